#include "platform/x11/keycode_pool.h"

#include <X11/keysym.h>

#include <algorithm>

namespace kalamora::x11 {
namespace {

void set_keysym(Display* dpy, KeyCode keycode, KeySym keysym) {
    KeySym syms[2] = {keysym, keysym};  // the same symbol with and without Shift
    XChangeKeyboardMapping(dpy, keycode, 2, syms, 1);
}

}  // namespace

bool KeycodePool::is_leftover(const std::vector<KeySym>& keysyms) {
    bool any = false;
    for (KeySym sym : keysyms) {
        if (sym == NoSymbol) continue;
        const KeySym cp = sym & ~static_cast<KeySym>(0x01000000);
        const bool unicode = (sym & 0xFF000000) == 0x01000000;
        const bool ours = unicode && ((cp >= 0x0C00 && cp <= 0x0C7F) || cp == 0x200C || cp == 0x200D);
        if (!ours) return false;
        any = true;
    }
    return any;
}

void KeycodePool::claim(Display* dpy) {
    slots_.clear();
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(dpy, &min_code, &max_code);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
    if (!map) return;
    // A spare keycode left holding BackSpace by a crashed run is ours too;
    // the keyboard's own BackSpace is the lowest keycode that has it.
    const KeyCode real_backspace = XKeysymToKeycode(dpy, XK_BackSpace);
    // From the top down: the highest keycodes are the least likely to exist
    // on a physical keyboard.
    for (int code = max_code; code >= min_code && slots_.size() < kSize; --code) {
        std::vector<KeySym> syms(map + (code - min_code) * per, map + (code - min_code + 1) * per);
        const bool empty = std::all_of(syms.begin(), syms.end(), [](KeySym s) { return s == NoSymbol; });
        const bool stray_backspace =
            code != real_backspace && std::all_of(syms.begin(), syms.end(), [](KeySym s) {
                return s == NoSymbol || s == XK_BackSpace;
            }) && std::find(syms.begin(), syms.end(), static_cast<KeySym>(XK_BackSpace)) != syms.end();
        if (empty || is_leftover(syms) || stray_backspace) {
            if (!empty) set_keysym(dpy, static_cast<KeyCode>(code), NoSymbol);
            slots_.push_back({static_cast<KeyCode>(code), NoSymbol, 0, {}});
        }
    }
    XFree(map);
}

void KeycodePool::restore(Display* dpy) {
    for (Slot& slot : slots_) {
        if (slot.keysym != NoSymbol) {
            set_keysym(dpy, slot.keycode, NoSymbol);
            slot.keysym = NoSymbol;
        }
    }
}

KeyCode KeycodePool::keycode_for(Display* dpy, KeySym keysym, const std::function<bool(KeyCode)>& busy,
                                 Clock::time_point now) {
    ++clock_;
    Slot* victim = nullptr;
    for (Slot& slot : slots_) {
        if (slot.keysym == keysym) {
            slot.last_used = clock_;
            slot.used_at = now;
            return slot.keycode;
        }
        const bool settled = slot.keysym == NoSymbol || now - slot.used_at >= kSettleTime;
        if (settled && !busy(slot.keycode) && (!victim || slot.last_used < victim->last_used)) victim = &slot;
    }
    if (!victim) return 0;
    set_keysym(dpy, victim->keycode, keysym);
    victim->keysym = keysym;
    victim->last_used = clock_;
    victim->used_at = now;
    return victim->keycode;
}

KeycodePool::Clock::time_point KeycodePool::next_free_time() const {
    Clock::time_point earliest = Clock::time_point::max();
    for (const Slot& slot : slots_) earliest = std::min(earliest, slot.used_at + kSettleTime);
    return earliest;
}

bool KeycodePool::owns(KeyCode keycode) const {
    return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keycode == keycode; });
}

bool KeycodePool::owns_range(int first, int count) const {
    for (int code = first; code < first + count; ++code) {
        if (!owns(static_cast<KeyCode>(code))) return false;
    }
    return count > 0;
}

}  // namespace kalamora::x11
