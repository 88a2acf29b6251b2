#pragma once
// Clicks anywhere on the X display, as XInput 2 raw events on the root
// window (they come whatever window or grab has the pointer). An XIM client
// tells its input method nothing when a click moves its caret or starts a
// selection, so the IBus engine learns of the click here. Nothing is read
// but that a caret button was pressed. One thread.
#include <X11/Xlib.h>

#include <atomic>
#include <memory>

namespace kalamora::x11 {

class PointerClicks {
public:
    // Null where there is no X display (Wayland without Xwayland) or no
    // XInput 2.1; the IBus engine then types on without clicks.
    static std::unique_ptr<PointerClicks> open();
    ~PointerClicks();
    PointerClicks(const PointerClicks&) = delete;
    PointerClicks& operator=(const PointerClicks&) = delete;

    // The connection's descriptor, readable when events have come.
    int fd() const { return ConnectionNumber(dpy_); }
    // Reads the events that have come; whether a caret button was pressed
    // among them. False for good once the display is gone.
    bool take_clicks();
    bool lost() const { return lost_.load(); }

private:
    PointerClicks(Display* dpy, int opcode);
    Display* dpy_;
    int opcode_;
    std::atomic<bool> lost_{false};
};

// Whether a press of this button ends the word: left, middle (paste) and
// right; the wheel's do not.
bool is_caret_button(int button);

}  // namespace kalamora::x11
