#pragma once
// What a keymap offers our level keys, for tests that report it; on the
// thread that owns the connection.
#include <X11/Xlib.h>

#include <cstddef>

namespace kalamora::x11 {

struct KeymapCapacity {
    int free_keycodes = 0;
    int levels = 0;
    int slots = 0;
};
// wanted: the places that must be had (required and dynamic).
KeymapCapacity measure_capacity(Display* dpy, std::size_t wanted);

}  // namespace kalamora::x11
