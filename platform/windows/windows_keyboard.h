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

struct WindowsKeyboardTesting;

class WindowsKeyboard final : public KeyboardFacility {
public:
    // Throws KeyboardError, with the system's reason, when the hook cannot
    // be installed.
    WindowsKeyboard();
    ~WindowsKeyboard() override;

    void start(FailureReporter report_failure) override;
    void set_telugu(bool on) override;
    void register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) override;
    void unregister_hotkey(const Hotkey& hotkey) override;
    void set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) override;
    void set_suggestion_listener(SuggestionListener listener) override;
    void set_typing_way(TypingWayChooser chooser) override;
    void shutdown() override;

    struct Impl;

private:
    friend struct WindowsKeyboardTesting;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kalamora
