/*
 * Keeps the typed letters beside the length of the text shown for them, and turns each change into
 * an erase-and-type pair. Every added or erased letter converts the whole word again, while commit
 * forgets the word without erasing anything.
 */
#include "engine/buffer.h"

#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace kalamora {

CompositionResult TypingBuffer::retype() {
    CompositionResult result;
    // Taken before last_out_len is replaced: with 3 code points shown and 2 to come, this returns
    // 3 and stores 2.
    result.erase_count = last_out_len;
    last_telugu = eng.empty() ? std::string() : transliterate(eng);
    last_out_len = utf8::length(last_telugu);
    result.output = last_telugu;
    return result;
}

CompositionResult TypingBuffer::add(char32_t ch) {
    utf8::append(eng, ch);
    return retype();
}

CompositionResult TypingBuffer::backspace() {
    if (eng.empty()) return {};
    utf8::pop_back(eng);
    return retype();
}

// The letters stay as typed, so the next add or backspace converts them afresh and replaces this
// text.
CompositionResult TypingBuffer::show(std::string telugu) {
    CompositionResult result;
    result.erase_count = last_out_len;
    last_telugu = std::move(telugu);
    last_out_len = utf8::length(last_telugu);
    result.output = last_telugu;
    return result;
}

void TypingBuffer::commit() {
    eng.clear();
    last_telugu.clear();
    last_out_len = 0;
}

bool TypingBuffer::is_active() const { return !eng.empty(); }

std::string TypingBuffer::get_eng() const { return eng; }

std::string TypingBuffer::get_telugu() const { return last_telugu; }

std::size_t TypingBuffer::get_out_len() const { return last_out_len; }

}  // namespace kalamora
