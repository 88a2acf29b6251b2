#pragma once
// Transliterates a stream of any length in constant memory. The text is cut
// only before characters that no rule key contains (spaces, digits,
// punctuation, non-ASCII), where the result cannot depend on what follows.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kalamora {

class StreamTransliterator {
public:
    using Sink = std::function<void(std::string_view)>;
    explicit StreamTransliterator(Sink sink);

    // Returns false once the input has proved not to be valid UTF-8. Output
    // is written whole lines at a time (or in large pieces for very long
    // lines), so the bad line is normally not written at all.
    bool feed(std::string_view bytes);
    // Flushes what is left; false if the input ended inside a sequence.
    bool finish();

    bool ok() const { return error_.empty(); }
    // "invalid UTF-8 at line N, byte offset M" (both counted from the start
    // of their line, lines from 1, offsets from 0).
    const std::string& error() const { return error_; }

private:
    void flush_up_to(std::size_t end);
    void set_error(std::size_t offset_in_pending);

    Sink sink_;
    std::string pending_;           // bytes not yet converted
    std::size_t line_ = 1;          // line number at the start of pending_
    std::size_t line_flushed_ = 0;  // bytes of that line already converted
    std::string error_;
};

}  // namespace kalamora
