// One scoped trap for Xlib errors; on the thread making the requests.
#include "platform/x11/x_error_trap.h"

#include <atomic>

namespace kalamora::x11 {
namespace {

int ignore(Display*, XErrorEvent*) { return 0; }

// Xlib's handler is process-wide: one trap at a time, on the event thread
// (or on the opening thread before it starts).
std::atomic<bool> any_error{false}, bad_access{false};
int note(Display*, XErrorEvent* e) {
    any_error = true;
    if (e->error_code == BadAccess) bad_access = true;
    return 0;
}

}  // namespace

void ignore_x_errors() { XSetErrorHandler(ignore); }

XErrorTrap::XErrorTrap(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    any_error = false;
    bad_access = false;
    previous_ = XSetErrorHandler(note);
}

XErrorTrap::~XErrorTrap() {
    XSync(dpy_, False);
    XSetErrorHandler(previous_ ? previous_ : ignore);
}

bool XErrorTrap::failed() {
    XSync(dpy_, False);
    return any_error;
}

bool XErrorTrap::refused() {
    XSync(dpy_, False);
    return bad_access;
}

}  // namespace kalamora::x11
