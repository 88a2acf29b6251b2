#pragma once
// Decides, for every key event, whether the key joins the composition (and
// is swallowed) or passes through, and what to type for it. It calls
// nothing back: the facility carries the decision out. Not thread-safe: the
// facility's event thread owns it, with its buffer and its copy of the mode.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "engine/buffer.h"
#include "keyboard/key_event.h"

namespace kalamora {

struct KeyDecision {
    bool pass = true;             // let the user's key through
    std::size_t erase_count = 0;  // erase this many code points before the caret,
    std::string text;             // then type this
    bool ends_word = false;       // a word ended at this key, its text left as typed

    bool operator==(const KeyDecision& o) const {
        return pass == o.pass && erase_count == o.erase_count && text == o.text && ends_word == o.ends_word;
    }
};

class KeyHandler {
public:
    // Receives a description of an internal failure: its kind and message,
    // never typed text.
    using FailureReporter = std::function<void(const std::string&)>;

    explicit KeyHandler(FailureReporter report_failure = {});

    // Never throws: on any failure the key passes and the word ends (fail
    // open).
    KeyDecision handle_key_event(const KeyEvent& event) noexcept;

    // The mode; a change ends the word.
    void set_telugu(bool on) noexcept;
    bool telugu_on() const { return telugu_on_; }

    // A click or a focus change may have moved the caret: end the word so
    // the next key erases nothing it did not type.
    void end_word() noexcept;

    const TypingBuffer& buffer() const { return buffer_; }

    // Whether a key of this name joins the word in Telugu mode: one letter,
    // "~", "_" or "^". Facilities ask it to know which keys they must block.
    static bool is_composing_key(std::string_view name);

private:
    KeyDecision decide(const KeyEvent& event);
    KeyDecision retype(const CompositionResult& r);

    bool telugu_on_ = false;
    TypingBuffer buffer_;
    FailureReporter report_failure_;
};

}  // namespace kalamora
