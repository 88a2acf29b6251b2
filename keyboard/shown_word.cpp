#include "keyboard/shown_word.h"

#include "engine/utf8.h"

namespace kalamora {
namespace {

constexpr std::string_view AI = "\u0C48";
constexpr std::string_view AI_DECOMPOSED = "\u0C46\u0C56";

// The edit from what is shown to what should be.
KeyDecision edit(std::string_view from, std::string_view to) {
    std::size_t bytes = 0;
    while (bytes < from.size() && bytes < to.size()) {
        const std::size_t n = utf8::sequence_length(static_cast<unsigned char>(from[bytes]));
        if (from.compare(bytes, n, to, bytes, n) != 0) break;
        bytes += n;
    }
    KeyDecision d;
    d.pass = false;
    d.erase_count = utf8::length(from.substr(bytes));
    d.text = std::string(to.substr(bytes));
    return d;
}

}  // namespace

std::string shown_while_open(std::string_view word) {
    std::string out;
    out.reserve(word.size() + 3);
    for (std::size_t at = 0; at < word.size();) {
        const std::size_t found = word.find(AI, at);
        if (found == std::string_view::npos) {
            out.append(word.substr(at));
            break;
        }
        out.append(word.substr(at, found - at)).append(AI_DECOMPOSED);
        at = found + AI.size();
    }
    return out;
}

KeyDecision ShownWord::show(std::string_view word_before, const KeyDecision& decision) {
    // No word before this key: nothing of ours is left to edit (a click or a
    // new window ended the last one).
    if (word_before.empty()) shown_.clear();
    if (decision.pass) {
        if (!decision.ends_word) return decision;  // a modifier: the word goes on
        KeyDecision out = edit(shown_, word_before);
        out.pass = true;
        out.ends_word = true;
        shown_.clear();
        return out;
    }
    std::string after(word_before);
    for (std::size_t i = 0; i < decision.erase_count; ++i) utf8::pop_back(after);
    after += decision.text;
    const std::string target = shown_while_open(after);
    KeyDecision out = edit(shown_, target);
    out.ends_word = decision.ends_word;
    shown_ = target;
    return out;
}

KeyDecision ShownWord::finish(std::string_view word) {
    KeyDecision out = edit(shown_, word);
    out.ends_word = true;
    shown_.clear();
    return out;
}

}  // namespace kalamora
