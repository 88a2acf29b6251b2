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
    using FailureReporter = std::function<void(const std::string&)>;

    // Null when no ibus-daemon answers for this session; why_unavailable
    // then says why.
    static std::unique_ptr<IBusKeyboard> open(std::string* why_unavailable);
    ~IBusKeyboard() override;

    // Registers the engine and selects it (English mode).
    void start(FailureReporter report_failure);
    // Mode on/off from any thread; the word in progress is committed.
    void set_telugu(bool on);

    // KeyboardFacility. The engine never injects keys: the key path's
    // erase-and-type requests are answered with pre-edit text instead.
    bool is_key_down(const std::string&) override { return false; }
    bool is_caps_lock_on() override { return false; }
    void tap_key(const std::string&) override {}
    void type_text(const std::string&) override {}
    void erase_and_type(std::size_t, const std::string&) override {}
    void install_key_hook(KeyHook handler, CaretMovedHook on_caret_moved) override;
    void set_blocking(bool enabled) override { set_telugu(enabled); }
    // Hotkeys are matched by the engine itself in both modes and consumed;
    // callbacks run on the engine's thread.
    void register_hotkey(const std::string& hotkey, HotkeyCallback callback) override;
    void unregister_hotkey(const std::string& hotkey) override;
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
