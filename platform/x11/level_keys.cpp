// Claiming spare keycodes for our level keys, and handing out their places
// as we type; on the thread that owns the connection.
#include "platform/x11/level_keys.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/x11/level_keys_xkb.h"

namespace kalamora::x11 {

using namespace xkb_keys;

// Clears only our own records and sends nothing to the server. repeating_ is left alone:
// stop_repeat() skips keys whose auto-repeat is already off, so after a second claim that list
// alone still tells restore_repeat() which keys to turn on again.
void LevelKeys::forget() {
    original_.reset();
    keys_.clear();
    own_mod_keys_.clear();
    mod_keys_.clear();
    syms_.clear();
    static_.clear();
    dynamic_.clear();
    level_mask_ = 0;
}

// Plans everything on a local copy of the keymap and sends it with one XkbSetMap near the end, so
// a return before that leaves the server's keymap as it was.
bool LevelKeys::claim(Display* dpy, const std::vector<KeySym>& required, const std::vector<KeySym>& optional) {
    forget();
    Desc owner = get_map(dpy);
    XkbDescPtr xkb = owner.get();
    if (!xkb || !xkb->server) return false;
    // A second, separate copy: xkb is edited below, while restore_xkb() needs the keys as they
    // were before that.
    original_ = {get_map(dpy).release(), free_desc};

    // Free keycodes, from the top down: the highest are the least likely to
    // exist on a physical keyboard.
    std::vector<int> free;
    // Keys recognised as already set up our way count as free too, so they are taken again. As the
    // list runs downwards, free.back() is the lowest free keycode, and the modifier keys below are
    // taken from that end.
    for (int kc = xkb->max_key_code; kc >= xkb->min_key_code; --kc) {
        if (key_empty(xkb, kc) || is_leftover(xkb, kc) || is_our_mod_key(xkb, kc)) free.push_back(kc);
    }

    // A level modifier is pressed with an existing key that only sets it
    // (ISO_Level3_Shift for Mod5), or with a key of our own when no key has
    // that modifier; a modifier another kind of key uses is left alone.
    std::vector<std::pair<int, unsigned>> make_keys;
    for (unsigned m : LEVEL_MODS) {
        KeyCode existing = 0;
        bool other_use = false;
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            if (!(xkb->map->modmap[kc] & m) || is_our_mod_key(xkb, kc)) continue;
            const XkbAction* act = XkbKeyHasActions(xkb, kc) ? XkbKeyActionsPtr(xkb, kc) : nullptr;
            // Both must hold: the key's action sets modifiers, and the modifier map ties the key
            // to m and nothing else.
            const bool sets_only_m = act && act->type == XkbSA_SetMods && xkb->map->modmap[kc] == m;
            const KeySym sym = XkbKeySymsPtr(xkb, kc)[0];
            if (sets_only_m && !existing && sym == XK_ISO_Level3_Shift) {
                existing = static_cast<KeyCode>(kc);
            } else if (!sets_only_m || sym != XK_ISO_Level3_Shift) {
                // A Mode_switch key that only sets m does not block the modifier, but it is not
                // borrowed either, so we make our own key. A second ISO_Level3_Shift key that only
                // sets m reaches neither branch: the lowest keycode stays chosen.
                other_use = other_use || !(sets_only_m && sym == XK_Mode_switch);
            }
        }
        if (existing) {
            mod_keys_[m] = existing;
            level_mask_ |= m;
        } else if (!other_use && !free.empty()) {
            make_keys.push_back({free.back(), m});
            mod_keys_[m] = static_cast<KeyCode>(free.back());
            own_mod_keys_.push_back(static_cast<KeyCode>(free.back()));
            free.pop_back();
            level_mask_ |= m;
        }
    }
    std::vector<unsigned> level_mods;  // usable levels, by their modifiers
    // Bit 0 of the level stands for Mod3 and bit 1 for Mod5. If only Mod5 is usable, levels 0 and
    // 2 remain, with modifiers 0 and Mod5Mask.
    for (int level = 0; level < LEVELS; ++level) {
        const unsigned mods = (level & 1 ? Mod3Mask : 0u) | (level & 2 ? Mod5Mask : 0u);
        if ((mods & ~level_mask_) == 0) level_mods.push_back(mods);
    }
    std::size_t capacity = free.size() * level_mods.size();
    // With 10 free keycodes and 4 levels there are 40 places, so up to 38 required symbols fit
    // beside the dynamic ones. forget() is needed on refusal because the loop above has already
    // recorded modifier keys.
    if (level_mods.size() < 2 || capacity < required.size() + DYNAMIC_PLACES) {
        forget();
        return false;
    }
    // A Shift key of our own, where one keycode can be spared: with it the
    // shifted symbols of the user's keys are typed on those keys, with no
    // remap. The user's own Shift keys are never pressed for them.
    if ((free.size() - 1) * level_mods.size() >= required.size() + DYNAMIC_PLACES) {
        // free cannot be empty here, since a capacity of 0 was refused above, so the subtraction
        // in the test does not wrap. Shift stays out of level_mask_ because it selects no level on
        // our keys.
        make_keys.push_back({free.back(), ShiftMask});
        mod_keys_[ShiftMask] = static_cast<KeyCode>(free.back());
        own_mod_keys_.push_back(static_cast<KeyCode>(free.back()));
        free.pop_back();
        capacity = free.size() * level_mods.size();
    }

    int type_index = find_our_type(xkb);
    if (type_index < 0) {
        XkbKeyTypePtr t = XkbAddKeyType(xkb, XInternAtom(dpy, "KALAMORA", False), 3, False, LEVELS);
        if (!t) return false;
        type_index = static_cast<int>(t - xkb->map->types);
        t->mods.mask = t->mods.real_mods = Mod3Mask | Mod5Mask;
        t->mods.vmods = 0;
        // Mod3 gives level 1, Mod5 level 2 and both level 3, the same numbering as the bits above.
        // No entry is needed for neither: XKB falls back to the first level when no entry matches.
        const unsigned entry_mods[] = {Mod3Mask, Mod5Mask, Mod3Mask | Mod5Mask};
        for (int i = 0; i < 3; ++i) {
            t->map[i].active = True;
            t->map[i].level = static_cast<unsigned char>(i + 1);
            t->map[i].mods.mask = t->map[i].mods.real_mods = static_cast<unsigned char>(entry_mods[i]);
            t->map[i].mods.vmods = 0;
        }
    }

    // Every free key gets our type; then the symbols, most used first,
    // level by level: the base level needs no modifier around the key.
    for (int kc : free) {
        clear_key(xkb, kc);
        XkbMapChangesRec changes{};
        int types[XkbNumKbdGroups] = {type_index};
        if (XkbChangeTypesOfKey(xkb, kc, 1, XkbGroup1Mask, types, &changes) != Success) return false;
        KeySym* syms = XkbResizeKeySyms(xkb, kc, LEVELS);
        if (!syms) return false;
        for (int level = 0; level < LEVELS; ++level) syms[level] = NoSymbol;
        // Marks the type and the lack of actions as set on purpose, so the server does not work
        // them out again from the symbols.
        xkb->server->c_explicit[kc] = XkbExplicitKeyType1Mask | XkbExplicitInterpretMask;
        syms_[static_cast<KeyCode>(kc)].assign(LEVELS, NoSymbol);
        keys_.push_back(static_cast<KeyCode>(kc));
    }
    std::vector<KeySym> all = required;
    // Cannot go below zero, as capacity was checked against the same sum. With 36 places and 30
    // required symbols, 4 optional ones get in.
    const std::size_t room = std::min(optional.size(), capacity - required.size() - DYNAMIC_PLACES);
    all.insert(all.end(), optional.begin(), optional.begin() + static_cast<std::ptrdiff_t>(room));
    std::size_t next = 0;
    // Whatever the symbols leave over becomes dynamic. These are the last places visited, so they
    // sit on the highest usable levels.
    for (unsigned mods : level_mods) {
        const int level = (mods & Mod3Mask ? 1 : 0) | (mods & Mod5Mask ? 2 : 0);
        for (int kc : free) {
            const Slot slot{static_cast<KeyCode>(kc), level, mods};
            if (next < all.size()) {
                // The pointer is fetched anew for each place because XkbResizeKeySyms() may have
                // moved the symbol array since an earlier key was set up.
                XkbKeySymsPtr(xkb, kc)[level] = syms_[static_cast<KeyCode>(kc)][static_cast<std::size_t>(level)] =
                    all[next];
                static_[all[next++]] = slot;
            } else {
                dynamic_.push_back({slot, NoSymbol, 0, {}, {}});
            }
        }
    }
    for (const auto& [kc, m] : make_keys) {
        clear_key(xkb, kc);
        XkbMapChangesRec changes{};
        int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
        XkbChangeTypesOfKey(xkb, kc, 1, XkbGroup1Mask, types, &changes);
        // A symbol that types nothing, yet keeps the key from looking unused as NoSymbol would.
        XkbResizeKeySyms(xkb, kc, 1)[0] = XK_VoidSymbol;
        XkbAction* act = XkbResizeKeyActions(xkb, kc, 1);
        if (!act) return false;
        act->mods.type = XkbSA_SetMods;
        act->mods.flags = XkbSA_ClearLocks;
        act->mods.mask = act->mods.real_mods = static_cast<unsigned char>(m);
        XkbSetModActionVMods(&act->mods, 0);
        xkb->map->modmap[kc] = static_cast<unsigned char>(m);
        xkb->server->c_explicit[kc] = XkbExplicitInterpretMask | XkbExplicitKeyType1Mask;
    }
    // Toolkits fetch the keymap when notified: under a server grab they
    // see it only once our type has its names too.
    XGrabServer(dpy);
    // The server takes key symbols only together with the types.
    const bool ok = XkbSetMap(dpy, SET_MASK | XkbKeyTypesMask, xkb) == True;
    if (ok) name_type(dpy, type_index);
    XUngrabServer(dpy);
    if (ok) stop_repeat(dpy);
    XFlush(dpy);
    return ok;
}

// Reads the server's map again and compares it with syms_, then checks the modifier keys, the
// user's own borrowed one included. With nothing claimed both loops are empty and the answer is
// true if the map can be read.
bool LevelKeys::intact(Display* dpy) const {
    Desc owner = get_map(dpy);
    XkbDescPtr xkb = owner.get();
    if (!xkb || !xkb->server) return false;
    for (const auto& [kc, mine] : syms_) {
        if (!is_leftover(xkb, kc) || XkbKeyNumSyms(xkb, kc) != LEVELS) return false;
        const KeySym* syms = XkbKeySymsPtr(xkb, kc);
        if (!std::equal(mine.begin(), mine.end(), syms)) return false;
    }
    for (const auto& [mod, kc] : mod_keys_) {
        if (!(xkb->map->modmap[kc] & mod)) return false;
    }
    return true;
}

// The result points into static_, so it must not be kept across claim() or restore(), which clear
// that map.
const LevelKeys::Slot* LevelKeys::static_slot(KeySym sym) const {
    auto it = static_.find(sym);
    return it == static_.end() ? nullptr : &it->second;
}

// Leaves a key alone once someone else has changed it; intact() tests the same conditions and
// reports the change.
void LevelKeys::set_level(Display* dpy, KeyCode keycode, int level, KeySym sym) {
    Desc owner = get_map(dpy);
    XkbDescPtr xkb = owner.get();
    if (!xkb || !xkb->server || !is_leftover(xkb, keycode) || XkbKeyNumSyms(xkb, keycode) != LEVELS) return;
    XkbKeySymsPtr(xkb, keycode)[level] = sym;
    // Recorded here so that intact() does not take our own remap for someone else's change.
    syms_[keycode][static_cast<std::size_t>(level)] = sym;
    XGrabServer(dpy);
    if (XkbSetMap(dpy, SET_MASK | XkbKeyTypesMask, xkb) == True) name_type(dpy, find_our_type(xkb));
    XUngrabServer(dpy);
    XFlush(dpy);
}

// A miss starts a remap and still returns null, so the caller has to ask again. Remapped at 0 ms,
// a place is refused at 10 ms and handed out at 25 ms; that use then keeps it from being remapped
// before 45 ms.
const LevelKeys::Slot* LevelKeys::dynamic_slot(Display* dpy, KeySym sym, const std::function<bool(KeyCode)>& busy,
                                               Clock::time_point now) {
    ++clock_;
    Dynamic* victim = nullptr;
    for (Dynamic& d : dynamic_) {
        if (d.keysym == sym) {
            // Returns instead of looking further, or a second place would be remapped for a symbol
            // already on its way.
            if (now < d.ready_at) return nullptr;
            d.last_used = clock_;
            d.used_at = now;
            return &d.slot;
        }
        const bool settled = d.keysym == NoSymbol || now - d.used_at >= SETTLE_TIME;
        // busy is asked by keycode, so keys of ours still under way on another level of the same
        // key hold this place back too. Places not used yet have last_used 0 and go first.
        if (settled && !busy(d.slot.keycode) && (!victim || d.last_used < victim->last_used)) victim = &d;
    }
    if (!victim) return nullptr;
    set_level(dpy, victim->slot.keycode, victim->slot.level, sym);
    victim->keysym = sym;
    victim->last_used = clock_;
    victim->used_at = now;
    victim->ready_at = now + REMAP_DELAY;
    return nullptr;
}

// The earliest moment worth another try, not a promise: busy is not considered here. Without
// dynamic places it is time_point::max().
LevelKeys::Clock::time_point LevelKeys::next_free_time() const {
    Clock::time_point earliest = Clock::time_point::max();
    for (const Dynamic& d : dynamic_) earliest = std::min(earliest, std::max(d.used_at + SETTLE_TIME, d.ready_at));
    return earliest;
}

// Restarts the settle time from when the server processed the key, for every dynamic place on that
// keycode. The max keeps an older time from shortening the wait.
void LevelKeys::processed(KeyCode keycode, Clock::time_point now) {
    for (Dynamic& d : dynamic_) {
        if (d.slot.keycode == keycode) d.used_at = std::max(d.used_at, now);
    }
}

// A modifier key borrowed from the user is only in mod_keys_, so it does not count as ours.
bool LevelKeys::owns(KeyCode keycode) const {
    return std::find(keys_.begin(), keys_.end(), keycode) != keys_.end() ||
           std::find(own_mod_keys_.begin(), own_mod_keys_.end(), keycode) != own_mod_keys_.end();
}

// One foreign keycode makes the whole range foreign, and an empty range is not ours.
bool LevelKeys::owns_range(int first, int count) const {
    for (int code = first; code < first + count; ++code) {
        if (!owns(static_cast<KeyCode>(code))) return false;
    }
    return count > 0;
}

}  // namespace kalamora::x11
