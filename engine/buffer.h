#pragma once
// The composition: the romanized word being typed and the Telugu text last
// put before the caret for it. Not thread-safe: one thread owns it.
#include <cstddef>
#include <string>

namespace kalamora {

// What the key handler must do after a change: erase this many code points
// before the caret, then type output.
struct CompositionResult {
    std::size_t erase_count = 0;
    std::string output;

    bool operator==(const CompositionResult& o) const { return erase_count == o.erase_count && output == o.output; }
};

class TypingBuffer {
public:
    TypingBuffer() = default;
    TypingBuffer(const TypingBuffer&) = delete;
    TypingBuffer& operator=(const TypingBuffer&) = delete;
    TypingBuffer(TypingBuffer&&) = default;
    TypingBuffer& operator=(TypingBuffer&&) = default;

    CompositionResult add(char32_t ch);
    CompositionResult backspace();
    // Shows other text for the same letters (a word picked from the
    // suggestions): erases the text shown so far and types this.
    CompositionResult show(std::string telugu);
    void commit();

    bool is_active() const;
    std::string get_eng() const;
    std::string get_telugu() const;
    std::size_t get_out_len() const;

private:
    CompositionResult retype();

    std::string eng;
    std::string last_telugu;
    std::size_t last_out_len = 0;
};

}  // namespace kalamora
