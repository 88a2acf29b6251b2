// Hotkeys as passive grabs, and their presses; event thread.
#include "platform/x11/hotkey_grabs.h"

#include "keyboard/key_names.h"
#include "platform/x11/x_error_trap.h"

namespace kalamora::x11 {
namespace {

// Alt counts as Mod1 and Win as Mod4; Ctrl+Shift gives 4 | 1 = 5. on_event maps the same bits
// back, so the two must agree.
unsigned mask_of(const Modifiers& m) {
    return (m.shift ? ShiftMask : 0) | (m.ctrl ? ControlMask : 0) | (m.alt ? Mod1Mask : 0) | (m.win ? Mod4Mask : 0);
}

}  // namespace

// Only the addresses of keymap and typing are kept: both must outlive this object, and release
// sees later changes to the typing set.
void HotkeyGrabs::init(Display* dpy, Window root, unsigned numlock_mask, const KeymapClaim& keymap,
                       const std::set<KeyCode>& typing) {
    dpy_ = dpy;
    root_ = root;
    numlock_mask_ = numlock_mask;
    keymap_ = &keymap;
    typing_ = &typing;
}

// A passive grab fires only on an exact modifier state, so each lock combination needs a grab of
// its own.
std::vector<unsigned> HotkeyGrabs::lock_variants() const {
    return {0u, static_cast<unsigned>(LockMask), numlock_mask_, LockMask | numlock_mask_};
}

// Several keycodes can carry the same base name, and each gets a grab. Our own keycodes are
// skipped, since what they type changes.
std::vector<HotkeyGrabs::Grab> HotkeyGrabs::grabs_for(const Hotkey& hotkey) const {
    std::vector<Grab> out;
    for (int code = keymap_->min_keycode(); code <= keymap_->max_keycode(); ++code) {
        const auto kc = static_cast<KeyCode>(code);
        if (keymap_->owns(kc)) continue;
        const std::string name = keymap_->base_name(kc);
        if (!name.empty() && hotkey.ends_with_key(name)) out.push_back({kc, mask_of(hotkey.modifiers)});
    }
    return out;
}

// One refusal makes the whole answer false, yet the grabs that succeeded stay in force until
// release. grabs_ is left alone; keep adds to it.
bool HotkeyGrabs::grab(const std::vector<Grab>& grabs) {
    XErrorTrap trap(dpy_);
    for (const auto& g : grabs) {
        for (unsigned locks : lock_variants()) {
            XGrabKey(dpy_, g.keycode, g.mods | locks, root_, False, GrabModeAsync, GrabModeAsync);
        }
    }
    return !trap.refused();
}

void HotkeyGrabs::release(const std::vector<Grab>& grabs) {
    for (const auto& g : grabs) {
        for (unsigned locks : lock_variants()) {
            XUngrabKey(dpy_, g.keycode, g.mods | locks, root_);
            // A typing key grabbed with the same modifiers gets its grab back.
            if (typing_->count(g.keycode) && (g.mods & ~static_cast<unsigned>(ShiftMask)) == 0) {
                XGrabKey(dpy_, g.keycode, g.mods | locks, root_, False, GrabModeAsync, GrabModeSync);
            }
        }
    }
    XFlush(dpy_);
}

void HotkeyGrabs::regrab() {
    std::vector<Grab> all;
    for (const Hotkey& hotkey : registry_.combinations()) {
        auto grabs = grabs_for(hotkey);
        all.insert(all.end(), grabs.begin(), grabs.end());
    }
    // The old grabs go before the new ones are made; the other way round, this would drop every
    // combination both lists share.
    release(grabs_);
    for (const auto& g : all) {
        for (unsigned locks : lock_variants()) {
            XGrabKey(dpy_, g.keycode, g.mods | locks, root_, False, GrabModeAsync, GrabModeAsync);
        }
    }
    grabs_ = std::move(all);
    XFlush(dpy_);
}

bool HotkeyGrabs::is_grab(KeyCode kc, unsigned state) const {
    const unsigned mods = state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const auto& g : grabs_) {
        // Lock and NumLock are ignored, any other extra bit refuses: with NumLock on Mod2,
        // Ctrl+NumLock (0x14) matches a Ctrl grab, but adding Mod5 (0x94) does not.
        if (g.keycode == kc && g.mods == mods && (state & ~(mods | LockMask | numlock_mask_)) == 0) return true;
    }
    return false;
}

bool HotkeyGrabs::on_event(const XKeyEvent& e, bool press) {
    const auto kc = static_cast<KeyCode>(e.keycode);
    if (!press) {
        // Matched by keycode alone, as the modifiers may have been let go before the key.
        if (!down_.erase(kc)) return false;
        auto caps = caps_lock_before_.find(kc);
        if (caps != caps_lock_before_.end()) {
            // The server toggled the lock before the grab took the key: put
            // it back as the user had it.
            XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, caps->second ? LockMask : 0);
            caps_lock_before_.erase(caps);
            XFlush(dpy_);
        }
        return true;
    }
    if (!is_grab(kc, e.state)) return false;
    // pressed_at_ stays at the first press, so repeats do not prolong held().
    if (!down_.insert(kc).second) return true;  // a repeat
    pressed_at_ = Clock::now();
    const std::string name = keymap_->base_name(kc);
    // An event's state is the one just before it, so this is the lock as it was before the press.
    if (name == keys::caps_lock) caps_lock_before_[kc] = (e.state & LockMask) != 0;
    Modifiers mods;
    mods.shift = (e.state & ShiftMask) != 0;
    mods.ctrl = (e.state & ControlMask) != 0;
    mods.alt = (e.state & Mod1Mask) != 0;
    mods.win = (e.state & Mod4Mask) != 0;
    // The callbacks only post to the GUI thread: called here, in order.
    for (auto& cb : registry_.matching(name, mods)) cb();
    return true;
}

}  // namespace kalamora::x11
