#include "engine/buffer.h"

#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace kalamora {

CompositionResult TypingBuffer::retype_locked() {
    CompositionResult result;
    result.erase_count = last_out_len;
    last_telugu = eng.empty() ? std::string() : transliterate(eng);
    last_out_len = utf8::length(last_telugu);
    result.output = last_telugu;
    return result;
}

CompositionResult TypingBuffer::add(char32_t ch) {
    std::lock_guard<std::mutex> lock(mutex_);
    utf8::append(eng, ch);
    return retype_locked();
}

CompositionResult TypingBuffer::backspace() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (eng.empty()) return {};
    utf8::pop_back(eng);
    return retype_locked();
}

void TypingBuffer::commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    eng.clear();
    last_telugu.clear();
    last_out_len = 0;
}

bool TypingBuffer::is_active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !eng.empty();
}

std::string TypingBuffer::get_eng() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return eng;
}

std::string TypingBuffer::get_telugu() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_telugu;
}

std::size_t TypingBuffer::get_out_len() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_out_len;
}

}  // namespace kalamora
