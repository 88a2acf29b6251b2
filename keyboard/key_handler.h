#pragma once
// Decides, for every key event in Telugu mode, whether the key joins the
// composition (and is swallowed) or passes through.
#include <atomic>
#include <functional>
#include <string>

#include "engine/buffer.h"
#include "keyboard/key_event.h"
#include "keyboard/keyboard_facility.h"

namespace kalamora {

class KeyHandler {
public:
    // Receives a description of an internal failure: its kind and message,
    // never typed text.
    using FailureReporter = std::function<void(const std::string&)>;

    KeyHandler(const std::atomic<bool>& is_telugu_on, TypingBuffer& buffer, KeyboardFacility& facility,
               FailureReporter report_failure = {});

    // True lets the event through. Never throws: on any failure the key
    // passes and the composition ends (fail open).
    bool handle_key_event(const KeyEvent& event) noexcept;

    bool is_caps_active() const;

    // A click or a focus change may have moved the caret: end the word so
    // the next key erases nothing it did not type.
    void on_caret_moved() noexcept;

private:
    bool decide(const KeyEvent& event);

    const std::atomic<bool>& is_telugu_on_;
    TypingBuffer& buffer_;
    KeyboardFacility& facility_;
    FailureReporter report_failure_;
};

}  // namespace kalamora
