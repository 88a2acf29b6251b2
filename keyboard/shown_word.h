#pragma once
// What a facility that erases with Backspace and types again shows of the
// word being typed, and the edits that get it there.
#include <string>
#include <string_view>

#include "keyboard/key_handler.h"

namespace kalamora {

// Editors differ in what one Backspace takes. Most take one code point; GTK's
// entry and text view take a consonant together with a final ై (U+0C48), so
// "ay" followed by a vowel ("udayam") would lose the consonant. Its canonical
// decomposition, U+0C46 U+0C56, loses one code point per Backspace
// everywhere. So while a word is open ై is shown decomposed, and the edit
// that ends the word puts it back as one code point: the text left behind is
// the converter's. Edits keep what the old and the new text share at their
// start instead of erasing and typing it again.
class ShownWord {
public:
    // The edit for the handler's decision on one key; word_before is the
    // handler's text of the word before that key.
    KeyDecision show(std::string_view word_before, const KeyDecision& decision);
    // Ends the word in place (the mode changes): the edit that leaves
    // word, the handler's text, as it must stay.
    KeyDecision finish(std::string_view word);
    const std::string& shown() const { return shown_; }

private:
    std::string shown_;
};

// The word as shown while it is open.
std::string shown_while_open(std::string_view word);

}  // namespace kalamora
