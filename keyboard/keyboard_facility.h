#pragma once
// What the program needs of the platform's keyboard: one implementation per
// platform (X11, Windows) plus an in-memory one for tests.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "keyboard/key_event.h"

namespace kalamora {

// Raised when a hotkey cannot be bound or unbound, or the hook cannot be
// installed; what() says why.
class KeyboardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KeyboardFacility {
public:
    // Returns true to let the event through, false to block it.
    using KeyHook = std::function<bool(const KeyEvent&)>;
    // The caret may have moved without a key (a click, another window).
    using CaretMovedHook = std::function<void()>;
    using HotkeyCallback = std::function<void()>;

    virtual ~KeyboardFacility() = default;

    // True while the named key is physically held; "shift", "ctrl" and
    // "alt" mean either key of that name.
    virtual bool is_key_down(const std::string& name) = 0;
    virtual bool is_caps_lock_on() = 0;

    // Sends one press and release of the named key to the focused window.
    virtual void tap_key(const std::string& name) = 0;
    // Types UTF-8 text at the caret of the focused window.
    virtual void type_text(const std::string& text) = 0;
    // Backspace count times, then text, as one ordered batch where the
    // platform allows it.
    virtual void erase_and_type(std::size_t count, const std::string& text) {
        for (std::size_t i = 0; i < count; ++i) tap_key("backspace");
        if (!text.empty()) type_text(text);
    }

    // Installs the blocking hook; it runs on the facility's hook thread.
    virtual void install_key_hook(KeyHook handler, CaretMovedHook on_caret_moved) = 0;
    // Tells the facility whether the hook may block keys at all; in English
    // mode a facility can stop intercepting.
    virtual void set_blocking(bool enabled) { (void)enabled; }

    // Throws KeyboardError for a malformed hotkey or a failed binding. The
    // callback runs on the facility's hotkey thread; the key is not swallowed.
    virtual void register_hotkey(const std::string& hotkey, HotkeyCallback callback) = 0;
    // Throws KeyboardError when the hotkey is not bound.
    virtual void unregister_hotkey(const std::string& hotkey) = 0;

    // Undoes whatever the facility changed on the desktop; safe to call twice.
    virtual void shutdown() {}
};

}  // namespace kalamora
