// Whether the application has read our keys (pings, or a settle time); event thread.
#include "platform/x11/read_tracker.h"

namespace kalamora::x11 {

void ReadTracker::init(Display* dpy, Window root, FocusWindow& focus) {
    dpy_ = dpy;
    root_ = root;
    focus_ = &focus;
    wm_protocols_ = XInternAtom(dpy, "WM_PROTOCOLS", False);
    net_wm_ping_ = XInternAtom(dpy, "_NET_WM_PING", False);
}

bool ReadTracker::read(KeyCode kc) {
    auto it = last_recorded_.find(kc);
    if (it == last_recorded_.end() || it->second <= read_up_to_) return true;
    ask_target();
    return false;
}

void ReadTracker::ask_target() {
    const auto now = Clock::now();
    if (now < read_retry_) return;
    if (ping_out_) {
        read_up_to_ = ping_covers_;  // no answer in time: typing goes on rather than stall
        ping_out_ = false;
    }
    // A grabbed key waiting for us may hold our keys back: it goes first.
    XSync(dpy_, False);
    if (XEventsQueued(dpy_, QueuedAlready) > 0) return;
    const Window target = focus_->ping_window(focus_->query());
    if (target == None) {
        read_up_to_ = now - UNPINGED_SETTLE;
        read_retry_ = now + std::chrono::milliseconds(20);
        return;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = wm_protocols_;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(net_wm_ping_);
    ev.xclient.data.l[1] = ++ping_token_;
    ev.xclient.data.l[2] = static_cast<long>(target);
    XSendEvent(dpy_, target, False, NoEventMask, &ev);
    XFlush(dpy_);
    ping_out_ = true;
    ping_covers_ = now;
    read_retry_ = now + PING_WAIT;
}

// Answers come to the root window (GTK's and Qt's both).
void ReadTracker::on_ping_answer(const XClientMessageEvent& e) {
    if (!ping_out_ || e.window != root_ || e.message_type != wm_protocols_ ||
        static_cast<Atom>(e.data.l[0]) != net_wm_ping_ || e.data.l[1] != ping_token_) {
        return;
    }
    read_up_to_ = ping_covers_;
    ping_out_ = false;
    read_retry_ = {};
}

}  // namespace kalamora::x11
