#pragma once
// An in-memory keyboard facility that behaves like a focused text editor:
// user keys go through the hook, passed keys edit the text, injected keys
// edit it without coming back to the hook. Used by tests and benchmarks.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "keyboard/hotkey_registry.h"
#include "keyboard/keyboard_facility.h"

namespace kalamora {

class MemoryKeyboard : public KeyboardFacility {
public:
    // KeyboardFacility
    bool is_key_down(const std::string& name) override;
    bool is_caps_lock_on() override;
    void tap_key(const std::string& name) override;
    void type_text(const std::string& text) override;
    void erase_and_type(std::size_t count, const std::string& text) override;
    void install_key_hook(KeyHook handler, CaretMovedHook on_caret_moved) override;
    void register_hotkey(const std::string& hotkey, HotkeyCallback callback) override;
    void unregister_hotkey(const std::string& hotkey) override;

    // The user's side. key is a base key: a letter in lower case, a digit,
    // a symbol as typed ("~", "_", "."), or a name ("space", "left", ...).
    // Letters arrive in the hook in the case Shift and Caps Lock give them.
    // Returns whether the hook let the press through.
    bool press(const std::string& key);
    void hold(const std::string& modifier);     // "shift", "ctrl", "alt"
    void release(const std::string& modifier);
    void press_caps_lock();                     // toggles, through the hook
    void click(std::size_t caret);              // moves the caret
    void type_user(const std::string& keys);    // press() for each character; ' ' is space

    // Fires a bound hotkey as the platform's hotkey thread would.
    void fire_hotkey(const std::string& hotkey);

    std::string text() const;                   // the editor's whole text, UTF-8
    std::string text_before_caret() const;
    std::size_t caret() const;
    std::vector<std::string> sent() const;      // injected actions: "backspace", "type:..."
    void clear_sent();
    std::vector<std::string> bound_hotkeys() const;
    bool hook_installed() const { return static_cast<bool>(hook_); }
    bool blocking() const { return blocking_; }
    void set_blocking(bool enabled) override { blocking_ = enabled; }
    // Makes register_hotkey fail for every hotkey, like a desktop that
    // refuses the binding.
    void refuse_hotkeys(bool refuse) { refuse_hotkeys_ = refuse; }

private:
    bool deliver(const KeyEvent& event);
    void apply_passed_key(const std::string& key, const std::string& typed);
    void insert(const std::u32string& s);
    void erase_before_caret();

    mutable std::mutex mutex_;
    std::u32string text_;
    std::size_t caret_ = 0;
    std::set<std::string> held_;
    bool caps_ = false;
    bool blocking_ = false;
    bool refuse_hotkeys_ = false;
    std::vector<std::string> sent_;
    HotkeyRegistry hotkeys_;
    KeyHook hook_;
    CaretMovedHook caret_moved_;
};

}  // namespace kalamora
