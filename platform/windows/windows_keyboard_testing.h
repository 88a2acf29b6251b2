#pragma once
// What tests and benchmarks may ask of the Windows facility beyond its
// interface; any thread.
#include <cstddef>
#include <functional>
#include <string>

#include "keyboard/key_handler.h"
#include "platform/windows/windows_keyboard.h"

namespace kalamora {

struct WindowsKeyboardTesting {
    // Tests and benchmarks that type into a window of their own process: it
    // is converted like another program's (Kalamora's own windows are
    // otherwise left alone). Before start().
    static void convert_own_windows(WindowsKeyboard& keyboard, bool convert);
    // Whether a word is being composed, as the hook thread has it.
    static bool is_composing(WindowsKeyboard& keyboard);
    // A function that sees every decision on the hook thread before it is
    // sent (a throw there fails open).
    using DecisionObserver = std::function<void(const KeyDecision&)>;
    static void set_decision_observer(WindowsKeyboard& keyboard, DecisionObserver observer);
    // One batch sent as the hook would send it.
    static void send_batch(WindowsKeyboard& keyboard, std::size_t erase_count, const std::string& text);

    // The hook callback's timing for the last key press the handler saw
    // (benchmarks): up to the decision (key name, handler, building the
    // batch), the whole callback (batch sent), and the batch's size.
    struct CallbackTiming {
        long long decision_ns = 0;
        long long total_ns = 0;
        std::size_t events = 0;
    };
    static CallbackTiming last_callback_timing(const WindowsKeyboard& keyboard);
};

}  // namespace kalamora
