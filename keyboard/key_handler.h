#pragma once
// Decides, for every key event, whether the key joins the composition (and
// is swallowed) or passes through, and what to type for it. It calls
// nothing back: the facility carries the decision out. Not thread-safe: the
// facility's event thread owns it, with its buffer and its copy of the mode.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

class Suggester;

// The suggestion list for the word being typed, as the facility shows it.
struct SuggestionList {
    std::vector<std::string> words;  // best first; empty: no list to show
    std::size_t highlighted = 0;     // the word shown in the text

    bool operator==(const SuggestionList& o) const { return words == o.words && highlighted == o.highlighted; }
    bool operator!=(const SuggestionList& o) const { return !(*this == o); }
};

// A list with where to show it: near the caret when the platform tells it
// (screen coordinates of the caret's bottom left), else placed is false.
struct ShownSuggestions {
    SuggestionList list;
    bool placed = false;
    int x = 0;
    int y = 0;
};

struct SuggestionOptions {
    bool show_list = true;         // offer the list (Tab / Shift+Tab move through it)
    bool casual_spelling = false;  // the best candidate is shown and committed instead of the rules' output
    std::size_t count = 5;         // candidates offered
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

    // Word suggestions; null turns them off. The list follows every key of
    // a word; Tab and Shift+Tab move through it (and show the highlighted
    // word), and the word that ends is the one shown. Ignoring the list
    // changes nothing unless casual_spelling is on.
    void set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options = {});
    void set_suggestion_options(SuggestionOptions options);
    // The list after the last key: empty when there is nothing to show.
    const SuggestionList& suggestions() const { return list_; }
    // The word ends as the list's word at index (a click on the list): erase
    // the word shown, type that one (pass is false, ends_word true), and the
    // word is learned. Outside the list nothing changes (pass is true).
    KeyDecision pick_suggestion(std::size_t index) noexcept;

    // Whether a key of this name joins the word in Telugu mode: one letter,
    // "~", "_" or "^". Facilities ask it to know which keys they must block.
    static bool is_composing_key(std::string_view name);

private:
    KeyDecision decide(const KeyEvent& event);
    KeyDecision retype(const CompositionResult& r);
    // After the letters changed: new candidates, and the word to show.
    KeyDecision compose(const CompositionResult& r);
    KeyDecision move_highlight(bool forward);
    // The word ends as shown; a word picked from the list is learned.
    void finish_word() noexcept;

    bool telugu_on_ = false;
    TypingBuffer buffer_;
    FailureReporter report_failure_;
    std::shared_ptr<const Suggester> suggester_;
    SuggestionOptions options_;
    std::vector<std::string> candidates_;  // for the current letters, best first
    SuggestionList list_;
    bool picked_ = false;  // the user moved through the list for this word
};

}  // namespace kalamora
