#pragma once
// What the focused window is: the program it belongs to, whether it is one
// of ours, the window that answers pings, where the suggestion list goes.
// Event thread only.
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "keyboard/suggestion_reporter.h"

namespace kalamora::x11 {

enum class Walk { up, found, stop };

// Visits w and its ancestors below the root until visit says found (that
// window is returned) or stop (None); at most max_depth windows.
Window walk_up(Display* dpy, Window root, Window w, const std::function<Walk(Window)>& visit, int max_depth = 1 << 16);

class FocusWindow {
public:
    void init(Display* dpy, Window root);

    // The window with the keyboard focus, asked once per key.
    Window query();
    // The focused program's names: both parts of WM_CLASS of the focus
    // window or of its nearest ancestor that has one.
    const std::vector<std::string>& program(Window focus);
    // Whether the window is one of this process's: the top-level window
    // around it names our process id (_NET_WM_PID) and our host.
    bool is_ours(Window focus);
    // The window around the focus that answers _NET_WM_PING, or None.
    Window ping_window(Window focus);
    // Where the suggestion list goes for the focus.
    void place_list(ShownSuggestions& shown);

private:
    Window focus_area(Window w, XWindowAttributes& attrs);
    bool on_this_host(Window w);

    Display* dpy_ = nullptr;
    Window root_ = None;
    Atom net_wm_ping_ = None, net_wm_pid_ = None;
    Window named_window_ = None;
    std::vector<std::string> program_names_;  // of named_window_
    Window own_checked_ = None;
    bool own_focus_ = false;
};

}  // namespace kalamora::x11
