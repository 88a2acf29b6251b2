// What a keymap offers our level keys, for tests; on the thread that owns the connection.
#include "platform/x11/level_keys_testing.h"

#include "platform/x11/level_keys_xkb.h"

namespace kalamora::x11 {

using namespace xkb_keys;

KeymapCapacity measure_capacity(Display* dpy, std::size_t wanted) {
    KeymapCapacity c;
    Desc xkb = get_map(dpy);
    if (!xkb) return c;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        if (key_empty(xkb.get(), kc) || is_leftover(xkb.get(), kc) || is_our_mod_key(xkb.get(), kc)) ++c.free_keycodes;
    }
    int mods = 0;
    for (unsigned m : LEVEL_MODS) {
        bool used = false;
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            if ((xkb->map->modmap[kc] & m) && !is_our_mod_key(xkb.get(), kc)) used = true;
        }
        // Mod5 is the third level's modifier on common keymaps; Mod3 is
        // usually unused, and then takes a key of its own.
        if (m == Mod5Mask || !used) ++mods;
        if (m == Mod3Mask && !used) --c.free_keycodes;
    }
    c.levels = 1 << mods;
    // A keycode goes to a Shift key of ours where the rest still hold what
    // must have a place.
    if ((c.free_keycodes - 1) * c.levels >= static_cast<int>(wanted)) --c.free_keycodes;
    c.slots = c.free_keycodes * c.levels;
    return c;
}

}  // namespace kalamora::x11
