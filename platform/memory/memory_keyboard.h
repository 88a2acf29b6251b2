#pragma once
// An in-memory keyboard facility that behaves like a focused text editor:
// user keys go through the key handler, passed keys edit the text, the
// handler's typing edits it without coming back as user keys. Used by tests and benchmarks.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "keyboard/hotkey_registry.h"
#include "keyboard/key_handler.h"
#include "keyboard/keyboard_facility.h"
#include "keyboard/suggestion_reporter.h"

namespace kalamora {

class MemoryKeyboard final : public KeyboardFacility {
public:
    // KeyboardFacility
    void start(FailureReporter report_failure) override;
    void set_telugu(bool on) override;
    void register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) override;
    void unregister_hotkey(const Hotkey& hotkey) override;
    void set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) override;
    void set_suggestion_listener(SuggestionListener listener) override;
    void set_menu_listener(MenuListener listener) override { menu_listener_ = std::move(listener); }
    bool shows_menu() const override { return shows_menu_; }

    // The user's side. key is a base key: a letter in lower case, a digit,
    // a symbol as typed ("~", "_", "."), or a name ("space", "left", ...).
    // Letters arrive in the handler in the case Shift and Caps Lock give
    // them. Returns whether the key was let through.
    bool press(const std::string& key);
    void hold(const std::string& modifier);  // "shift", "ctrl", "alt"
    void release(const std::string& modifier);
    void press_caps_lock();                   // toggles, through the handler
    void click(std::size_t caret);            // moves the caret
    void type_user(const std::string& keys);  // press() for each character; ' ' is space

    // Moves the focus to a window of the given process, as a click on
    // another window would: the word ends. Keys typed into a window of this
    // process (Kalamora's own) pass untouched.
    void focus_window_of(long process_id);
    static long own_process_id();

    // Fires a bound hotkey as the facility's event thread would.
    void fire_hotkey(const std::string& hotkey);
    // A choice in the platform's menu, as the facility's event thread would
    // report it; show_menu(true) makes the facility claim such a menu.
    void choose_menu(MenuCommand command) {
        if (menu_listener_) menu_listener_(command);
    }
    void show_menu(bool shows) { shows_menu_ = shows; }

    std::string text() const;  // the editor's whole text, UTF-8
    std::string text_before_caret() const;
    std::size_t caret() const;
    std::vector<std::string> sent() const;  // injected actions: "backspace", "type:..."
    void clear_sent();
    std::vector<std::string> bound_hotkeys() const;
    std::vector<std::string> swallowed() const;  // keys taken by a hotkey, in order
    bool caps_lock() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return caps_;
    }
    bool started() const { return started_; }
    bool telugu_on() const { return handler_.telugu_on(); }
    const KeyHandler& handler() const { return handler_; }
    // Makes register_hotkey fail for every hotkey, like a desktop that
    // refuses the binding.
    void refuse_hotkeys(bool refuse) { refuse_hotkeys_ = refuse; }
    // Makes typing throw, like a display that went away.
    void fail_typing(bool fail) { fail_typing_ = fail; }

private:
    bool deliver(KeyKind kind, const std::string& name);
    void send(const KeyDecision& decision);
    void apply_passed_key(const std::string& key, const std::string& typed);
    void insert(const std::u32string& s);
    void erase_before_caret();
    // Tells the listener when the handler's list differs from the one last told.
    void report_suggestions();

    mutable std::mutex mutex_;
    std::u32string text_;
    std::size_t caret_ = 0;
    std::set<std::string> held_;
    bool caps_ = false;
    bool started_ = false;
    bool refuse_hotkeys_ = false;
    bool fail_typing_ = false;
    long focused_process_ = 0;  // the editor belongs to another program
    std::vector<std::string> sent_;
    std::vector<std::string> swallowed_;
    HotkeyRegistry hotkeys_;
    FailureReporter report_failure_;
    KeyHandler handler_;
    std::shared_ptr<const Suggester> suggester_;
    SuggestionOptions suggestion_options_;
    SuggestionReporter reporter_;  // an editor in memory has no screen position
    MenuListener menu_listener_;
    bool shows_menu_ = false;
};

}  // namespace kalamora
