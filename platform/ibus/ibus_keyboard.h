#pragma once
// The keyboard facility for desktops with IBus: Kalamora registers an input
// method engine with ibus-daemon and shows the word being typed as
// pre-edit text in the focused application, committing it whole when the
// word ends. The engine stays the selected input method while Kalamora runs
// (English mode passes every key) so the hotkeys work in both modes; the
// previously selected engine is given back at exit.
#include <functional>
#include <memory>
#include <string>

#include "keyboard/keyboard_facility.h"

namespace kalamora {

class IBusKeyboard final : public KeyboardFacility {
public:
    // Null when no ibus-daemon answers for this session; why_unavailable
    // then says why.
    static std::unique_ptr<IBusKeyboard> open(std::string* why_unavailable);
    ~IBusKeyboard() override;

    // Registers the engine and selects it (English mode).
    void start(FailureReporter report_failure) override;
    // Mode on/off from any thread; the word in progress is committed.
    void set_telugu(bool on) override;
    // From any thread, ordered with the keys; the list is shown in IBus's
    // candidate window.
    void set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) override;

    // Hotkeys are matched by the engine itself in both modes and consumed;
    // callbacks run on the engine's thread. Keys typed right after a hotkey
    // wait (briefly) for the mode it leads to.
    void register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) override;
    void unregister_hotkey(const Hotkey& hotkey) override;
    // The engine's IBus properties: the mode as the indicator's symbol, the
    // Telugu / English items, Settings… and Exit.
    void set_menu_listener(MenuListener listener) override;
    bool shows_menu() const override { return true; }
    bool is_input_method() const override { return true; }
    bool own_window_key(unsigned keysym, unsigned state) override;
    // Whether the desktop selects IBus's engine itself (GNOME): Kalamora
    // then follows its choice of source instead of selecting its engine.
    bool desktop_selects_engine() const;
    // The console line that says how Kalamora types here.
    std::string start_line() const;
    void shutdown() override;

    struct Impl;

private:
    IBusKeyboard();
    std::unique_ptr<Impl> impl_;
};

// The engine's name and the component's bus name, as installed.
inline constexpr const char* IBUS_ENGINE_NAME = "kalamora";
inline constexpr const char* IBUS_COMPONENT_NAME = "org.freedesktop.IBus.Kalamora";

}  // namespace kalamora
