#pragma once
// Transliterates a stream of any length and shape in constant memory and in
// one pass: each byte is read once by the converter, whose cursor carries the
// few letters not final yet from one read to the next.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/transliterator.h"

namespace kalamora {

class StreamTransliterator {
public:
    using Sink = std::function<void(std::string_view)>;
    explicit StreamTransliterator(Sink sink);

    // Returns false once the input has proved not to be valid UTF-8. Output
    // is written whole lines at a time (or in pieces for lines longer than
    // LINE_HOLD), so every line before the bad one is written and the bad
    // one normally is not.
    bool feed(std::string_view bytes);
    // Flushes what is left; false if the input ended inside a sequence.
    bool finish();

    bool ok() const { return error_.empty(); }
    // "invalid UTF-8 at line N, byte offset M" (both counted from the start
    // of their line, lines from 1, offsets from 0).
    const std::string& error() const { return error_; }

    // Input and output held at the moment: bounded, whatever the input.
    std::size_t held() const { return in_.size() + out_len_; }

    // Output of one line kept back before it is written anyway.
    static constexpr std::size_t LINE_HOLD = std::size_t{64} * 1024;

private:
    void feed_slice(std::string_view bytes);
    void check_new_bytes(std::size_t end);
    void convert(std::size_t end);
    void write_lines(bool everything);
    void fail_at(std::size_t bad);

    Sink sink_;
    units::Cursor cursor_;
    std::string in_;  // input not yet converted; [0, checked_) is valid UTF-8
    std::size_t checked_ = 0;
    std::unique_ptr<char[]> out_;  // converted text not yet written
    std::size_t out_len_ = 0;
    std::size_t no_newline_ = 0;    // out_[0, no_newline_) is known to hold no line end
    std::uint64_t in_offset_ = 0;   // offset in the whole input of in_[0]
    std::uint64_t lines_ = 0;       // newlines among the checked bytes
    std::uint64_t line_start_ = 0;  // offset in the whole input where the last checked line starts
    std::string error_;
};

}  // namespace kalamora
