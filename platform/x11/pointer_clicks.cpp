/*
 * Listens on an X connection of its own for caret-button presses anywhere on the display. open()
 * asks the root window for raw button presses once the server proves new enough, and take_clicks()
 * drains what has arrived into a single yes or no. Both the reading loop and the destructor go by
 * lost_, which is handed to the connection watcher.
 */
#include "platform/x11/pointer_clicks.h"

#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include "platform/x11/connection_loss.h"

namespace kalamora::x11 {

bool is_caret_button(int button) { return button >= 1 && button <= 3; }

std::unique_ptr<PointerClicks> PointerClicks::open() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return nullptr;
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 1;  // 2.1: raw events whatever grab is active
    // XIQueryVersion overwrites major and minor with what the server offers, so the comparison
    // reads its answer: 2.0 is refused, 2.1 passes.
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    XFlush(dpy);
    return std::unique_ptr<PointerClicks>(new PointerClicks(dpy, opcode));
}

PointerClicks::PointerClicks(Display* dpy, int opcode) : dpy_(dpy), opcode_(opcode) { watch_connection(dpy_, &lost_); }

PointerClicks::~PointerClicks() {
    unwatch_connection(dpy_);
    if (lost_) {
        // As the keyboard facility does: a lost display's record is left
        // behind (the toolkit may be tearing Xlib down in exit() by now).
        ::close(ConnectionNumber(dpy_));
        return;
    }
    XCloseDisplay(dpy_);
}

bool PointerClicks::take_clicks() {
    bool click = false;
    // lost_ is tested again after XPending, since that call reads the socket and may be what finds
    // the connection gone.
    while (!lost_ && XPending(dpy_) > 0 && !lost_) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(dpy_, cookie)) continue;
        if (cookie->evtype == XI_RawButtonPress &&
            is_caret_button(static_cast<const XIRawEvent*>(cookie->data)->detail))
            click = true;
        XFreeEventData(dpy_, cookie);
    }
    return click && !lost_;
}

}  // namespace kalamora::x11
