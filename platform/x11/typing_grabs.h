#pragma once
// The typing grabs: every key that types or moves the caret, so it reaches
// the handler in order and can never overtake text we are still typing; and
// the clicks, held while Latin letters wait for their word's end.
// Event thread only.
#include <X11/Xlib.h>

#include <set>

#include "platform/x11/keymap_claim.h"

namespace kalamora::x11 {

class TypingGrabs {
public:
    void init(Display* dpy, Window root, unsigned numlock_mask);

    // Grabs what is wanted and releases what is not, key by key: a key is
    // never left ungrabbed in between, where it could overtake our typing.
    // Hotkey grabs on the same keys need putting back after.
    void grab(const KeymapClaim& keymap);
    void release();
    bool holds(KeyCode kc) const { return grabbed_.count(kc) > 0; }
    const std::set<KeyCode>& keys() const { return grabbed_; }

    void grab_buttons();
    void release_buttons();
    bool buttons_held() const { return buttons_grabbed_; }

private:
    static bool wanted(const KeymapClaim& keymap, KeyCode kc);

    Display* dpy_ = nullptr;
    Window root_ = None;
    unsigned numlock_mask_ = Mod2Mask;
    std::set<KeyCode> grabbed_;
    bool buttons_grabbed_ = false;
};

}  // namespace kalamora::x11
