// Our keycodes, the real key for a symbol, the level modifiers; event thread.
#include "platform/x11/keymap_claim.h"

#include <utility>

#include "system/console.h"
#include "platform/x11/keysym_names.h"

namespace kalamora::x11 {

void KeymapClaim::init(Display* dpy, std::function<bool()> lost) {
    dpy_ = dpy;
    lost_ = std::move(lost);
    refresh_range();
}

void KeymapClaim::claim() {
    pool_.restore(dpy_);
    const LevelKeys::Placement placement = LevelKeys::placement();
    if (levels_.claim(dpy_, placement.required, placement.optional)) {
        XSync(dpy_, False);
        return;
    }
    // A server that went away mid-claim says nothing about its keymap.
    if (lost_ && lost_()) return;
    if (!warned_pool_) {
        warned_pool_ = true;
        print_error_line(
            "X11 keyboard: this keymap has too few free keycodes for fixed keys; typing may be unreliable "
            "under load");
    }
    pool_.claim(dpy_);
    XSync(dpy_, False);
}

bool KeymapClaim::intact() { return levels_.claimed() ? levels_.intact(dpy_) : pool_.intact(dpy_); }

void KeymapClaim::restore() {
    levels_.restore(dpy_);
    pool_.restore(dpy_);
}

std::string KeymapClaim::base_name(KeyCode code) const {
    std::string name = key_name(keysym_at(code, 0));
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] + 32);
    return name;
}

KeyCode KeymapClaim::real_key_for(KeySym sym) const {
    for (int code = min_keycode_; code <= max_keycode_; ++code) {
        const auto kc = static_cast<KeyCode>(code);
        if (owns(kc) || keysym_at(kc, 0) != sym) continue;
        const KeySym shifted = keysym_at(kc, 1);
        if (shifted == NoSymbol || shifted == sym) return kc;
    }
    return 0;
}

KeySym KeymapClaim::reads_as(KeyCode kc, unsigned state) const {
    KeySym sym = NoSymbol;
    unsigned consumed = 0;
    XkbLookupKeySym(dpy_, kc, state, &consumed, &sym);
    return sym;
}

unsigned KeymapClaim::echo_marker() const { return level_mask() & Mod3Mask; }

// A user's key that types sym at the level our own modifiers choose, with
// Caps Lock and the layout group as they are now; the echo marker held
// around it tells it from the user's own press of that key. held: such a key
// exists, but the user holds it (a second press of a held key is dropped)
// or holds a modifier that would change its level or make a shortcut.
Place KeymapClaim::real_place(KeySym sym, const UserKeys& user, bool& held) const {
    held = false;
    const unsigned marker = echo_marker();
    if (!marker) {
        const KeyCode kc = real_key_for(sym);
        held = kc && ((user.down && user.down(kc)) || user.modifiers);
        return Place{held ? KeyCode{0} : kc, 0, kc != 0 && !held};
    }
    XkbStateRec now{};
    if (XkbGetState(dpy_, XkbUseCoreKbd, &now) != Success) return Place{};
    const auto locked = static_cast<unsigned>(XkbBuildCoreState(now.locked_mods & (LockMask | Mod2Mask), now.group));
    std::vector<unsigned> adds{0u};
    if (levels_.modifier_keys().count(ShiftMask)) adds.push_back(ShiftMask);
    for (unsigned add : adds) {
        for (int code = min_keycode_; code <= max_keycode_; ++code) {
            const auto kc = static_cast<KeyCode>(code);
            if (owns(kc) || reads_as(kc, locked | marker | add) != sym) continue;
            if (user.modifiers || (user.down && user.down(kc))) {
                held = true;
                continue;
            }
            return Place{kc, marker | add, true};
        }
    }
    return Place{};
}

// Every character on a fixed level when we have them; then a user's key
// that types it, then a dynamic level. Without fixed levels, the pool.
Place KeymapClaim::place(KeySym sym, bool anywhere, const std::function<bool(KeyCode)>& busy, const UserKeys& user,
                         Clock::time_point now) {
    if (!levels_.claimed()) return Place{pool_.keycode_for(dpy_, sym, busy), 0, false};
    if (const LevelKeys::Slot* slot = levels_.static_slot(sym)) {
        held_since_.reset();
        return Place{slot->keycode, slot->mods, false};
    }
    if (anywhere) {
        bool held = false;
        const Place real = real_place(sym, user, held);
        if (real.keycode) {
            held_since_.reset();
            return real;
        }
        // Typed a moment later on the user's key rather than remapped now.
        if (held) {
            if (!held_since_) held_since_ = now;
            if (now - *held_since_ < KEY_UP_WAIT) return Place{};
        }
    }
    if (const LevelKeys::Slot* dyn = levels_.dynamic_slot(dpy_, sym, busy)) {
        held_since_.reset();
        return Place{dyn->keycode, dyn->mods, false};
    }
    return Place{};
}

KeymapClaim::Clock::time_point KeymapClaim::next_free_time() const {
    // A user's key is let go by the user, which the record stream reports.
    if (held_since_) return Clock::now() + std::chrono::milliseconds(5);
    return levels_.claimed() ? levels_.next_free_time() : pool_.next_free_time();
}

std::vector<unsigned> KeymapClaim::level_variants() const {
    std::vector<unsigned> out{0u};
    for (const auto& [mod, kc] : levels_.modifier_keys()) {
        if (!(mod & level_mask())) continue;  // our Shift: the grabs take Shift anyway
        const std::size_t n = out.size();
        for (std::size_t i = 0; i < n; ++i) out.push_back(out[i] | mod);
    }
    return out;
}

unsigned KeymapClaim::shared_level_mods() const {
    unsigned mods = 0;
    for (const auto& [mod, kc] : levels_.modifier_keys()) {
        if (!levels_.owns(kc)) mods |= mod;
    }
    return mods;
}

}  // namespace kalamora::x11
