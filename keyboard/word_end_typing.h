#pragma once
// Typing for programs that decide themselves what one Backspace removes of
// Telugu text (terminals, Vim, word processors that autocorrect): the
// user's Latin letters reach the program as typed, and when the word ends
// they are erased, one Backspace per ASCII letter, and the Telugu word is
// typed once, before the key that ended it. Nothing Telugu is ever erased.
// Not thread-safe: the facility's event thread owns it beside the handler.
#include <cstddef>
#include <string>
#include <string_view>

#include "keyboard/key_handler.h"

namespace kalamora {

class WordEndTyping {
public:
    // The edit for one key. word_before is the handler's text of the word
    // before the key, live what the handler decided for it.
    KeyDecision on_key(const KeyEvent& event, std::string_view word_before, const KeyDecision& live);
    // The word ends where the caret still is (a mode change, a click that
    // leaves the caret, a word picked from the list): the edit that
    // replaces the Latin letters with word. Nothing to do when none are shown.
    KeyDecision finish(std::string_view word);
    // The caret went elsewhere (another window): the Latin letters stay.
    void abandon() { latin_ = 0; }

    // Latin letters of the open word shown in the program.
    std::size_t latin_shown() const { return latin_; }

private:
    std::size_t latin_ = 0;
};

}  // namespace kalamora
