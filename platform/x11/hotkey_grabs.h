#pragma once
// The hotkeys: each bound one is a passive grab of its key with its exact
// modifiers, in every Lock and NumLock combination, so the press, its
// repeats and its release come to us and never reach the application.
// Event thread only.
#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "keyboard/hotkey.h"
#include "keyboard/hotkey_registry.h"
#include "platform/x11/keymap_claim.h"

namespace kalamora::x11 {

class HotkeyGrabs {
public:
    using Clock = std::chrono::steady_clock;
    struct Grab {
        KeyCode keycode;
        unsigned mods;
    };

    // typing: the keys the typing grabs hold, whose grabs come back when a
    // hotkey on the same key goes.
    void init(Display* dpy, Window root, unsigned numlock_mask, const KeymapClaim& keymap,
              const std::set<KeyCode>& typing);

    HotkeyRegistry& registry() { return registry_; }
    // The grabs for a hotkey on this keymap; empty when no key is its key.
    std::vector<Grab> grabs_for(const Hotkey& hotkey) const;
    // False when another client holds one of the combinations.
    bool grab(const std::vector<Grab>& grabs);
    void release(const std::vector<Grab>& grabs);
    // Adds grabs made for a newly bound hotkey.
    void keep(const std::vector<Grab>& grabs) { grabs_.insert(grabs_.end(), grabs.begin(), grabs.end()); }
    // Every bound hotkey grabbed again: after the typing keys' grabs changed
    // (an ungrab of a key takes all its modifiers) or the keymap did.
    void regrab();
    void release_all() { release(grabs_); }

    // A key event one of our hotkey grabs took; false for any other.
    bool on_event(const XKeyEvent& e, bool press);
    // A hotkey's key is down (not for longer than its wait).
    bool held(Clock::time_point now, Clock::duration wait) const { return !down_.empty() && now - pressed_at_ < wait; }
    bool any_down() const { return !down_.empty(); }

private:
    std::vector<unsigned> lock_variants() const;
    bool is_grab(KeyCode kc, unsigned state) const;

    Display* dpy_ = nullptr;
    Window root_ = None;
    unsigned numlock_mask_ = Mod2Mask;
    const KeymapClaim* keymap_ = nullptr;
    const std::set<KeyCode>* typing_ = nullptr;
    HotkeyRegistry registry_;
    std::vector<Grab> grabs_;
    std::set<KeyCode> down_;
    Clock::time_point pressed_at_{};
    std::map<KeyCode, bool> caps_lock_before_;  // hotkey keys that are Caps Lock, and its state at the press
};

}  // namespace kalamora::x11
