#pragma once
// What a keymap offers our level keys, for tests that report it; on the
// thread that owns the connection.
#include <X11/Xlib.h>

namespace kalamora::x11 {

struct KeymapCapacity {
    int free_keycodes = 0;
    int levels = 0;
    int slots = 0;
};
KeymapCapacity measure_capacity(Display* dpy);

}  // namespace kalamora::x11
