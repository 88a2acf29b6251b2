// The remapping pool of spare keycodes; on the thread that owns the connection.
#include "platform/x11/keycode_pool.h"

#include <X11/keysym.h>

#include <algorithm>

namespace kalamora::x11 {
namespace {

// A noncharacter that marks a keycode as one of ours, so a run that
// crashed can be cleaned up whatever its slots were holding.
constexpr KeySym MARKER = 0x0100FDD0;

void set_keysym(Display* dpy, KeyCode keycode, KeySym keysym) {
    if (keysym == NoSymbol) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(dpy, keycode, 1, &none, 1);
        return;
    }
    // The same symbol with and without Shift, then the marker.
    KeySym syms[3] = {keysym, keysym, MARKER};
    XChangeKeyboardMapping(dpy, keycode, 3, syms, 1);
}

// What the server holds for one keycode.
std::vector<KeySym> keysyms_of(Display* dpy, KeyCode keycode) {
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy, keycode, 1, &per);
    std::vector<KeySym> out;
    if (map) {
        out.assign(map, map + per);
        XFree(map);
    }
    while (!out.empty() && out.back() == NoSymbol) out.pop_back();
    return out;
}

// Whether a keycode still holds what set_keysym put there.
bool holds(Display* dpy, KeyCode keycode, KeySym keysym) {
    const std::vector<KeySym> now = keysyms_of(dpy, keycode);
    if (keysym == NoSymbol) return now.empty();
    return !now.empty() && now[0] == keysym && std::find(now.begin(), now.end(), MARKER) != now.end();
}

}  // namespace

bool KeycodePool::intact(Display* dpy) const {
    for (const Slot& slot : slots_) {
        if (!holds(dpy, slot.keycode, slot.keysym)) return false;
    }
    return true;
}

bool KeycodePool::is_leftover(const std::vector<KeySym>& keysyms) {
    if (std::find(keysyms.begin(), keysyms.end(), MARKER) != keysyms.end()) return true;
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
    // From the top down: the highest keycodes are the least likely to exist
    // on a physical keyboard.
    for (int code = max_code; code >= min_code && slots_.size() < SIZE; --code) {
        const std::ptrdiff_t row = code - min_code;
        std::vector<KeySym> syms(map + row * per, map + (row + 1) * per);
        const bool empty = std::all_of(syms.begin(), syms.end(), [](KeySym s) { return s == NoSymbol; });
        if (empty || is_leftover(syms)) {
            if (!empty) set_keysym(dpy, static_cast<KeyCode>(code), NoSymbol);
            slots_.push_back({static_cast<KeyCode>(code), NoSymbol, 0, {}, {}});
        }
    }
    XFree(map);

    // BackSpace, space (a key sent again behind our typing), the virama, the
    // common vowel signs, anusvara and the commonest consonants and vowels,
    // most used first.
    static const KeySym common[] = {
        XK_BackSpace, XK_space,  0x1000C4D, 0x1000C3E, 0x1000C3F, 0x1000C41, 0x1000C28, 0x1000C2E,
        0x1000C30,    0x1000C32, 0x1000C15, 0x1000C24, 0x1000C46, 0x1000C02, 0x1000C26, 0x1000C35,
        0x1000C2A,    0x1000C38, 0x1000C40, 0x1000C05, 0x1000C2F, 0x1000C1A, 0x1000C17, 0x1000C4A,
        0x1000C1F,    0x1000C2C, 0x1000C42, 0x1000C47, 0x1000C1C, 0x1000C37, 0x1000C36, 0x1000C39,
    };
    for (std::size_t i = 0; i < slots_.size() && i < sizeof common / sizeof common[0]; ++i) {
        set_keysym(dpy, slots_[i].keycode, common[i]);
        slots_[i].keysym = common[i];
    }
}

void KeycodePool::restore(Display* dpy) {
    for (Slot& slot : slots_) {
        if (slot.keysym != NoSymbol) {
            if (holds(dpy, slot.keycode, slot.keysym)) set_keysym(dpy, slot.keycode, NoSymbol);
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
            if (now < slot.ready_at) return 0;
            slot.last_used = clock_;
            slot.used_at = now;
            return slot.keycode;
        }
        const bool settled = slot.keysym == NoSymbol || now - slot.used_at >= SETTLE_TIME;
        if (settled && !busy(slot.keycode) && (!victim || slot.last_used < victim->last_used)) victim = &slot;
    }
    if (!victim) return 0;
    set_keysym(dpy, victim->keycode, keysym);
    victim->keysym = keysym;
    victim->last_used = clock_;
    victim->used_at = now;
    victim->ready_at = now + REMAP_DELAY;
    return 0;
}

KeycodePool::Clock::time_point KeycodePool::next_free_time() const {
    Clock::time_point earliest = Clock::time_point::max();
    for (const Slot& slot : slots_) {
        earliest = std::min(earliest, std::max(slot.used_at + SETTLE_TIME, slot.ready_at));
        if (slot.ready_at > Clock::now()) earliest = std::min(earliest, slot.ready_at);
    }
    return earliest;
}

void KeycodePool::processed(KeyCode keycode, Clock::time_point now) {
    for (Slot& slot : slots_) {
        if (slot.keycode == keycode) slot.used_at = std::max(slot.used_at, now);
    }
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
