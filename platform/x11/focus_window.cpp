// What the focused window is, by walking up the window tree; event thread.
#include "platform/x11/focus_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kalamora::x11 {

Window walk_up(Display* dpy, Window root, Window w, const std::function<Walk(Window)>& visit, int max_depth) {
    for (int depth = 0; depth < max_depth && w != None && w != PointerRoot && w != root; ++depth) {
        const Walk step = visit(w);
        if (step == Walk::found) return w;
        if (step == Walk::stop) return None;
        Window tree_root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &tree_root, &parent, &children, &count)) return None;
        if (children) XFree(children);
        w = parent;
    }
    return None;
}

void FocusWindow::init(Display* dpy, Window root) {
    dpy_ = dpy;
    root_ = root;
    net_wm_ping_ = XInternAtom(dpy, "_NET_WM_PING", False);
}

Window FocusWindow::query() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    return focus;
}

const std::vector<std::string>& FocusWindow::program(Window focus) {
    if (focus == named_window_) return program_names_;
    named_window_ = focus;
    program_names_.clear();
    walk_up(dpy_, root_, focus, [this](Window w) {
        XClassHint hint{};
        if (!XGetClassHint(dpy_, w, &hint)) return Walk::up;
        for (char* part : {hint.res_name, hint.res_class}) {
            if (part) {
                program_names_.emplace_back(part);
                XFree(part);
            }
        }
        return Walk::found;
    });
    return program_names_;
}

bool FocusWindow::is_ours(Window focus) {
    if (focus == own_checked_) return own_focus_;
    own_checked_ = focus;
    own_focus_ = false;
    if (net_wm_pid_ == None) net_wm_pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    walk_up(dpy_, root_, focus, [this](Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(dpy_, w, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                              &after, &data) == Success &&
                           type == XA_CARDINAL && format == 32 && count == 1 && data;
        long pid = 0;
        if (found) std::memcpy(&pid, data, sizeof pid);  // format 32 comes as long
        if (data) XFree(data);
        if (!found) return Walk::up;
        own_focus_ = pid == static_cast<long>(getpid()) && on_this_host(w);
        return Walk::found;
    });
    return own_focus_;
}

bool FocusWindow::on_this_host(Window w) {
    XTextProperty machine{};
    if (!XGetWMClientMachine(dpy_, w, &machine)) return true;  // nothing says otherwise
    char host[256] = {};
    const bool same = machine.value && gethostname(host, sizeof host - 1) == 0 &&
                      std::strncmp(reinterpret_cast<const char*>(machine.value), host, machine.nitems) == 0 &&
                      host[machine.nitems] == '\0';
    if (machine.value) XFree(machine.value);
    return same;
}

Window FocusWindow::ping_window(Window focus) {
    return walk_up(dpy_, root_, focus, [this](Window w) {
        Atom* protocols = nullptr;
        int count = 0;
        bool pings = false;
        if (XGetWMProtocols(dpy_, w, &protocols, &count)) {
            pings = std::find(protocols, protocols + count, net_wm_ping_) != protocols + count;
            XFree(protocols);
        }
        return pings ? Walk::found : Walk::up;
    });
}

// The window the focus is in: GTK gives the focus to a 1x1 window of its own
// inside the real one, which then stands for it.
Window FocusWindow::focus_area(Window w, XWindowAttributes& attrs) {
    constexpr int SMALLEST_AREA = 16;
    return walk_up(
        dpy_, root_, w,
        [&](Window at) {
            if (!XGetWindowAttributes(dpy_, at, &attrs)) return Walk::stop;
            const bool big =
                attrs.c_class == InputOutput && attrs.width >= SMALLEST_AREA && attrs.height >= SMALLEST_AREA;
            return big ? Walk::found : Walk::up;
        },
        8);
}

// Without an input method no X11 interface tells where the caret is. People
// click where they type, so the pointer resting inside the focused window is
// the best guess (the list goes just below it); a pointer elsewhere says
// nothing, and the list goes to the focused window's bottom-left corner.
void FocusWindow::place_list(ShownSuggestions& shown) {
    constexpr int BELOW_POINTER = 18;  // clears an I-beam pointer and the line under it
    shown.placed = false;
    Window focus = query();
    if (focus == None || focus == PointerRoot || focus == root_) return;
    XWindowAttributes attrs{};
    focus = focus_area(focus, attrs);
    if (focus == None) return;
    int left = 0, top = 0;
    Window child = None;
    if (!XTranslateCoordinates(dpy_, focus, root_, 0, 0, &left, &top, &child)) return;
    Window pointer_root = None, pointer_child = None;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned buttons = 0;
    const bool pointer_here = XQueryPointer(dpy_, root_, &pointer_root, &pointer_child, &px, &py, &wx, &wy, &buttons) &&
                              px >= left && px < left + attrs.width && py >= top && py < top + attrs.height;
    shown.x = pointer_here ? px : left;
    shown.y = pointer_here ? py + BELOW_POINTER : top + attrs.height;
    shown.placed = true;
}

}  // namespace kalamora::x11
