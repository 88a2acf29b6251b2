#include "keyboard/word_end_typing.h"

#include "keyboard/key_names.h"

namespace kalamora {

KeyDecision WordEndTyping::on_key(const KeyEvent& event, std::string_view word_before, const KeyDecision& live) {
    if (live.pass) {
        // The word ended at this key (or there was none): the key follows
        // the converted word.
        if (!live.ends_word || latin_ == 0) {
            latin_ = live.ends_word ? 0 : latin_;
            return live;
        }
        KeyDecision d = finish(word_before);
        d.pass = true;
        d.ends_word = true;
        return d;
    }
    KeyDecision d;  // the handler took the key: nothing of ours is typed
    if (event.kind != KeyKind::down) return d;
    if (KeyHandler::is_composing_key(event.name)) {
        // The letter goes to the program as typed.
        ++latin_;
        d.pass = true;
    } else if (event.name == keys::backspace && latin_ > 0) {
        // The user's own Backspace shortens the Latin by one letter.
        --latin_;
        d.pass = true;
    }
    // Anything else the handler takes (Tab through the list) only changes
    // the word to come.
    return d;
}

KeyDecision WordEndTyping::finish(std::string_view word) {
    KeyDecision d;
    if (latin_ == 0) return d;
    d.pass = false;
    d.erase_count = latin_;
    d.text = std::string(word);
    d.ends_word = true;
    latin_ = 0;
    return d;
}

}  // namespace kalamora
