// The typing keys' and the clicks' grabs; event thread.
#include "platform/x11/typing_grabs.h"

#include <string>

#include "engine/utf8.h"
#include "platform/x11/keysym_names.h"
#include "platform/x11/x_error_trap.h"

namespace kalamora::x11 {

namespace {

// The buttons that move a caret; the wheel (4-7) only scrolls.
constexpr unsigned CARET_BUTTONS[] = {Button1, Button2, Button3};

}  // namespace

void TypingGrabs::init(Display* dpy, Window root, unsigned numlock_mask) {
    dpy_ = dpy;
    root_ = root;
    numlock_mask_ = numlock_mask;
}

// Modifiers, function keys and chords with Ctrl, Alt or Super are not grabbed.
bool TypingGrabs::wanted(const KeymapClaim& keymap, KeyCode kc) {
    static const std::set<std::string> editing = {"backspace", "space",  "enter", "tab", "esc",
                                                  "delete",    "insert", "home",  "end", "page up",
                                                  "page down", "left",   "right", "up",  "down"};
    for (int level = 0; level < 2; ++level) {
        // A dead key counts as its character within a word.
        if (!dead_key_character(keymap.keysym_at(kc, level)).empty()) return true;
        const std::string name = key_name(keymap.keysym_at(kc, level));
        if (name.empty()) continue;
        if (editing.count(name)) return true;
        auto cp = utf8::decode(name);
        if (cp && cp->size() == 1) return true;  // letters, digits, punctuation
    }
    return false;
}

void TypingGrabs::grab(const KeymapClaim& keymap) {
    std::set<KeyCode> want;
    for (int code = keymap.min_keycode(); code <= keymap.max_keycode(); ++code) {
        const auto kc = static_cast<KeyCode>(code);
        if (!keymap.owns(kc) && wanted(keymap, kc)) want.insert(kc);
    }
    for (KeyCode kc : grabbed_) {
        if (!want.count(kc)) XUngrabKey(dpy_, kc, AnyModifier, root_);
    }
    const std::vector<unsigned> levels = keymap.level_variants();
    for (KeyCode kc : want) {
        if (grabbed_.count(kc)) continue;
        // Also while we hold a level modifier: a user's key arriving
        // between our modifier's press and release stays in order.
        for (unsigned level : levels) {
            for (unsigned shift : {0u, static_cast<unsigned>(ShiftMask)}) {
                for (unsigned lock : {0u, static_cast<unsigned>(LockMask)}) {
                    for (unsigned num : {0u, numlock_mask_}) {
                        XGrabKey(dpy_, kc, level | shift | lock | num, root_, False, GrabModeAsync, GrabModeSync);
                    }
                }
            }
        }
    }
    grabbed_ = std::move(want);
}

void TypingGrabs::release() {
    for (KeyCode kc : grabbed_) XUngrabKey(dpy_, kc, AnyModifier, root_);
    grabbed_.clear();
}

void TypingGrabs::grab_buttons() {
    if (buttons_grabbed_) return;
    bool refused = false;
    {
        XErrorTrap trap(dpy_);
        for (unsigned button : CARET_BUTTONS) {
            XGrabButton(dpy_, button, AnyModifier, root_, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None,
                        None);
        }
        refused = trap.refused();
    }
    buttons_grabbed_ = true;
    // Another client holds the clicks: a click leaves the word as typed.
    if (refused) release_buttons();
}

void TypingGrabs::release_buttons() {
    if (!buttons_grabbed_) return;
    for (unsigned button : CARET_BUTTONS) XUngrabButton(dpy_, button, AnyModifier, root_);
    buttons_grabbed_ = false;
}

}  // namespace kalamora::x11
