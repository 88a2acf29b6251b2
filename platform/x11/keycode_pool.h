#pragma once
// Spare keycodes lent to characters that the keyboard map lacks. A slot
// keeps its character until it is the least recently used one and another
// character needs it: restoring right after each key makes applications read
// the wrong symbol. On the thread that owns the connection (the event thread).
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <vector>

namespace kalamora::x11 {

class KeycodePool {
public:
    static constexpr std::size_t SIZE = 32;
    using Clock = std::chrono::steady_clock;
    // A slot is remapped only this long after its last key went out:
    // applications may fetch the new map before they read that key.
    static constexpr std::chrono::milliseconds SETTLE_TIME{400};
    // After a remap, applications get this long to take the new map before
    // the first key on it: some lose keys while they reload it.
    static constexpr std::chrono::milliseconds REMAP_DELAY{60};

    // Finds spare keycodes: ones with no symbols, and ones that a crashed
    // run left behind (marked as ours, or holding only Telugu, ZWNJ or ZWJ
    // symbols), which it resets.
    // The slots start out holding the most common symbols, so typing at
    // speed rarely needs a remap: applications may read a remapped key late.
    void claim(Display* dpy);
    // Gives every slot back (no symbols). A slot that someone else remapped
    // meanwhile keeps what they put there: the keymap in force stays. Safe
    // to call twice.
    void restore(Display* dpy);

    // After someone else changed the keymap: whether every slot still holds
    // what we put there. If not, the slots are claimed again from the keymap
    // now in force (a new layout empties them or takes them).
    bool intact(Display* dpy) const;

    // A keycode that types keysym, remapping the least recently used slot
    // that is free; 0 when none is ready yet (or there are no slots). A slot
    // is free when none of its key events is still on its way and its last
    // one was processed SETTLE_TIME ago; it is ready REMAP_DELAY after a
    // remap.
    KeyCode keycode_for(Display* dpy, KeySym keysym, const std::function<bool(KeyCode)>& busy,
                        Clock::time_point now = Clock::now());
    // When to try again after keycode_for returned 0.
    Clock::time_point next_free_time() const;

    // The server processed a key of this slot: the settle time counts from
    // here, since the key may have waited behind a grab after we sent it.
    void processed(KeyCode keycode, Clock::time_point now = Clock::now());

    bool owns(KeyCode keycode) const;
    bool owns_range(int first, int count) const;
    std::size_t size() const { return slots_.size(); }

    // Whether a keycode holding these keysyms is a slot left over by us.
    static bool is_leftover(const std::vector<KeySym>& keysyms);

private:
    struct Slot {
        KeyCode keycode;
        KeySym keysym;  // NoSymbol while free
        unsigned long last_used;
        Clock::time_point used_at;
        Clock::time_point ready_at;
    };
    std::vector<Slot> slots_;
    unsigned long clock_ = 0;
};

}  // namespace kalamora::x11
