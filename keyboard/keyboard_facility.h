#pragma once
// What the program needs of the platform's keyboard: one implementation per
// way of typing (X11, Windows) plus an in-memory one for tests. A facility
// owns a KeyHandler on its event thread: each key event carries the
// keyboard's state, the handler returns its decision and the facility
// carries it out in one ordered batch.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "keyboard/hotkey.h"
#include "keyboard/key_handler.h"
#include "keyboard/typing_way.h"

namespace kalamora {

// Raised when a hotkey cannot be bound or unbound, or the hook cannot be
// installed; what() says why.
class KeyboardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KeyboardFacility {
public:
    // Runs on the facility's event thread and must return at once: the
    // program forwards it to the GUI thread, which owns the mode.
    using HotkeyCallback = std::function<void()>;
    // Receives a description of an internal failure, never typed text.
    using FailureReporter = std::function<void(const std::string&)>;

    virtual ~KeyboardFacility() = default;

    // Starts handling key events, in English mode.
    virtual void start(FailureReporter report_failure) = 0;

    // The mode, as one command ordered with the key events: the word ends,
    // and in English mode every key passes untouched.
    virtual void set_telugu(bool on) = 0;

    // Throws KeyboardError for a failed binding.
    virtual void register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) = 0;
    // Throws KeyboardError when the hotkey is not bound.
    virtual void unregister_hotkey(const Hotkey& hotkey) = 0;

    // Word suggestions for the facility's handler (null: none), from any
    // thread, ordered with the key events.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overriders keep it; this default ignores it
    virtual void set_suggester(std::shared_ptr<const Suggester> /*suggester*/, SuggestionOptions /*options*/) {}

    // Where the list is shown: facilities whose platform shows it (IBus's
    // candidate window) need no listener; the others call it on their event
    // thread after every key that changes the list (an empty list: hide it).
    using SuggestionListener = std::function<void(const ShownSuggestions&)>;
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overriders keep it; this default ignores it
    virtual void set_suggestion_listener(SuggestionListener /*listener*/) {}

    // Which programs get the Latin letters converted once the word ends
    // instead of Telugu shown while typing; from any thread, ordered with
    // the key events. Facilities with an input method's pre-edit ignore it.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overriders keep it; this default ignores it
    virtual void set_typing_way(TypingWayChooser /*chooser*/) {}

    // The platform's own menu for Kalamora, where it has one (IBus's
    // properties: the desktop's input-source menu and mode indicator). The
    // listener runs on the facility's event thread with what the user chose
    // there; set it before start(). The menu follows set_telugu.
    enum class MenuCommand { telugu, english, settings, exit };
    using MenuListener = std::function<void(MenuCommand)>;
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overriders keep it; this default ignores it
    virtual void set_menu_listener(MenuListener /*listener*/) {}
    // Whether the desktop shows that menu: Kalamora is reachable there.
    virtual bool shows_menu() const { return false; }
    // Whether the facility is the desktop's input method (IBus). Kalamora's
    // own windows then use none, so they are no clients of it and stay
    // Latin; they hand it their key presses instead, as the window system
    // reports them (X keysym and state), and it runs the hotkey that
    // matches. Returns whether one did.
    virtual bool is_input_method() const { return false; }
    virtual bool own_window_key(unsigned /*keysym*/, unsigned /*state*/) { return false; }

    // Undoes whatever the facility changed on the desktop; safe to call twice.
    virtual void shutdown() {}
};

}  // namespace kalamora
