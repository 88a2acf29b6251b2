#pragma once
// The keyboard facility on Windows: a low-level keyboard hook on a thread of
// its own, SendInput for typing, low-level mouse and foreground-window
// events for caret moves.
#include <memory>
#include <string>

#include "keyboard/keyboard_facility.h"

namespace kalamora {

// Marks every event we inject, so the hook ignores exactly those.
inline constexpr unsigned long long KALAMORA_INJECTED_MARK = 0x4B4C4D52ull;  // "KLMR"

class WindowsKeyboard : public KeyboardFacility {
public:
    WindowsKeyboard();
    ~WindowsKeyboard() override;

    bool is_key_down(const std::string& name) override;
    bool is_caps_lock_on() override;
    void tap_key(const std::string& name) override;
    void type_text(const std::string& text) override;
    void erase_and_type(std::size_t count, const std::string& text) override;
    void install_key_hook(KeyHook handler, CaretMovedHook on_caret_moved) override;
    void register_hotkey(const std::string& hotkey, HotkeyCallback callback) override;
    void unregister_hotkey(const std::string& hotkey) override;
    void shutdown() override;

    // The hook callback's timing for the last key press the handler saw
    // (benchmarks): up to the decision (key name, handler, building the
    // batch), the whole callback (batch sent), and the batch's size.
    struct CallbackTiming {
        long long decision_ns = 0;
        long long total_ns = 0;
        std::size_t events = 0;
    };
    CallbackTiming last_callback_timing() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kalamora
