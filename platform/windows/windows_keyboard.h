#pragma once
// The keyboard facility on Windows: a low-level keyboard hook on a thread of
// its own, SendInput for typing, low-level mouse and foreground-window
// events for caret moves.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "keyboard/key_handler.h"
#include "keyboard/keyboard_facility.h"

namespace kalamora {

// Marks every event we inject, so the hook ignores exactly those.
inline constexpr unsigned long long KALAMORA_INJECTED_MARK = 0x4B4C4D52ull;  // "KLMR"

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

    // Tests and benchmarks: whether a word is being composed; a function
    // that sees every decision on the hook thread before it is sent (a
    // throw there fails open); one batch sent as the hook would send it.
    // Tests and benchmarks that type into a window of their own process:
    // it is converted like another program's (Kalamora's own windows are
    // otherwise left alone). Before start().
    void convert_own_windows(bool convert);
    using DecisionObserver = std::function<void(const KeyDecision&)>;
    bool is_composing();
    void set_decision_observer(DecisionObserver observer);
    void send_batch(std::size_t erase_count, const std::string& text);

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
