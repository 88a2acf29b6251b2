#pragma once
// The keycodes we type on (fixed levels, or the remapping pool where the
// keymap has too few free keycodes), the real key for a symbol, and the
// level modifiers; claimed again after someone else's keymap change.
// Event thread only (or the opening thread before it starts).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/keycode_pool.h"
#include "platform/x11/level_keys.h"
#include "platform/x11/output_queue.h"

namespace kalamora::x11 {

// What the user holds now, as the record stream has it.
struct UserKeys {
    std::function<bool(KeyCode)> down;
    bool modifiers = false;  // Shift, Ctrl, Alt or Super
};

class KeymapClaim {
public:
    using Clock = std::chrono::steady_clock;
    // lost tells whether the connection has broken.
    void init(Display* dpy, std::function<bool()> lost);
    // Takes our keycodes: fixed levels if the keymap has room, else the pool.
    void claim();
    // Whether the keymap in force still holds our keys as we left them.
    bool intact();
    // The keymap's keycode range, read again after a change.
    void refresh_range() { XDisplayKeycodes(dpy_, &min_keycode_, &max_keycode_); }
    // Gives every keycode back as it was found.
    void restore();

    int min_keycode() const { return min_keycode_; }
    int max_keycode() const { return max_keycode_; }
    bool owns(KeyCode kc) const { return pool_.owns(kc) || levels_.owns(kc); }
    bool owns_range(int first, int count) const {
        return pool_.owns_range(first, count) || levels_.owns_range(first, count);
    }
    // The server processed a key of ours.
    void processed(KeyCode kc) {
        pool_.processed(kc);
        levels_.processed(kc);
    }

    KeySym keysym_at(KeyCode code, int level) const { return XkbKeycodeToKeysym(dpy_, code, 0, level); }
    // The key's name on its base level, letters in lower case.
    std::string base_name(KeyCode code) const;
    // A real key that types sym whatever the Shift and Lock state.
    KeyCode real_key_for(KeySym sym) const;
    // What a key types with this state (modifiers and group, as in a key event).
    KeySym reads_as(KeyCode kc, unsigned state) const;
    // The modifier we hold around a user's key we type on, so its echo is
    // known from the user's own press of that key; 0 when none is free.
    unsigned echo_marker() const;
    // While the user holds the key (or a modifier) a symbol would go on, it
    // waits this long for the release before a place of ours is remapped.
    static constexpr std::chrono::milliseconds KEY_UP_WAIT{300};
    // Where sym can be typed now; anywhere: a user's key will do too. busy
    // says a keycode still has keys of ours on their way or unread.
    Place place(KeySym sym, bool anywhere, const std::function<bool(KeyCode)>& busy, const UserKeys& user = {},
                Clock::time_point now = Clock::now());
    // When a place may have settled, after place() found none.
    Clock::time_point next_free_time() const;

    const std::map<unsigned, KeyCode>& level_keys() const { return levels_.modifier_keys(); }
    unsigned level_mask() const { return levels_.level_mask(); }
    // Every combination of the level modifiers, none included.
    std::vector<unsigned> level_variants() const;
    // The level modifiers we set with the user's own key (AltGr's), not one of ours.
    unsigned shared_level_mods() const;

private:
    Place real_place(KeySym sym, const UserKeys& user, bool& held) const;

    Display* dpy_ = nullptr;
    std::function<bool()> lost_;
    int min_keycode_ = 8, max_keycode_ = 255;
    LevelKeys levels_;
    KeycodePool pool_;
    bool warned_pool_ = false;
    std::optional<Clock::time_point> held_since_;  // waiting for the user to let go of a key
};

}  // namespace kalamora::x11
