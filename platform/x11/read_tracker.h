#pragma once
// Whether the focused application has read our keys, so a remapped place
// goes only once its last key has been read: a ping answered, or 400 ms for
// a window that answers none. Event thread only.
#include <X11/Xlib.h>

#include <chrono>
#include <map>

#include "platform/x11/focus_window.h"

namespace kalamora::x11 {

// An application reading a key after the remap would read the new symbol.
// Our keys reach it once no grab of ours holds the keyboard frozen; one that
// answers _NET_WM_PING (every GTK and Qt window) has read, and looked up,
// every event before its answer. For one that answers none (xterm), only
// time can tell: Xlib takes in a keymap change as it reads it from the
// socket, ahead of keys it read with it.
class ReadTracker {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds PING_WAIT{2};
    static constexpr std::chrono::milliseconds UNPINGED_SETTLE{400};

    void init(Display* dpy, Window root, FocusWindow& focus);

    // The record stream reported a key of ours.
    void recorded(KeyCode kc, Clock::time_point at) { last_recorded_[kc] = at; }
    // Whether the application has read our last key on kc; asks it when not.
    bool read(KeyCode kc);
    void on_ping_answer(const XClientMessageEvent& e);

    bool ping_out() const { return ping_out_; }
    // When asking again could tell more.
    Clock::time_point retry_at() const { return read_retry_; }

private:
    void ask_target();

    Display* dpy_ = nullptr;
    Window root_ = None;
    FocusWindow* focus_ = nullptr;
    Atom wm_protocols_ = None, net_wm_ping_ = None;
    Clock::time_point read_retry_{};
    std::map<KeyCode, Clock::time_point> last_recorded_;  // our keys, as the record stream reported them
    Clock::time_point read_up_to_{};                      // our keys recorded before this have been read
    Clock::time_point ping_covers_{};
    long ping_token_ = 0;
    bool ping_out_ = false;
};

}  // namespace kalamora::x11
