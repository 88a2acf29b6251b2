#pragma once
// The key path as the IBus engine needs it: one key in, whether it joined
// the word, and the word's current Telugu text.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "keyboard/key_event.h"
#include "keyboard/key_handler.h"

namespace kalamora {

struct ComposeDecision {
    bool pass = true;        // the key belongs to the application
    bool ends_word = false;  // a word was being composed before this key and is finished now
};

class WordComposer {
public:
    using FailureReporter = std::function<void(const std::string&)>;
    explicit WordComposer(FailureReporter report_failure = {});
    ~WordComposer();
    WordComposer(const WordComposer&) = delete;
    WordComposer& operator=(const WordComposer&) = delete;

    // Never throws; on a failure the key passes.
    ComposeDecision handle(const KeyEvent& event) noexcept;
    void set_telugu(bool on);
    bool telugu_on() const;
    // Forgets the word: whoever shows it has committed it already.
    void end_word();
    bool composing() const;
    std::string word() const;  // the word's Telugu text, empty when none

    // Word suggestions (null: none); the list follows every key.
    void set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options);
    const SuggestionList& suggestions() const;
    // The word ends as the list's word at index (a click on the list) and is
    // learned; returns that word, to commit, or empty (nothing changes) for
    // an index outside the list.
    std::string pick(std::size_t index) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kalamora
