#pragma once
// A scoped trap for Xlib's errors, on the thread that makes the requests:
// errors of the requests made while it lives are noted, not fatal, and the
// quiet handler that ignores them is back when it ends.
#include <X11/Xlib.h>

namespace kalamora::x11 {

// Installs the process's quiet handler: other clients may hold a grab we ask
// for, or a keycode may vanish with a layout change; such errors must never
// end the program.
void ignore_x_errors();

class XErrorTrap {
public:
    // Waits for earlier requests, so their errors are not counted.
    explicit XErrorTrap(Display* dpy);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // After waiting for the requests made so far: whether any failed, and
    // whether another client held what we asked for (BadAccess).
    bool failed();
    bool refused();

private:
    Display* dpy_;
    XErrorHandler previous_;
};

}  // namespace kalamora::x11
