// Fuzzes transliterate and TypingBuffer: no crash, every output code point
// is passed through from the input or Telugu (U+0C00-U+0C7F, U+200C), and the
// buffer's invariants hold after every operation.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/buffer.h"
#include "engine/transliterator.h"
#include "engine/utf8.h"

using namespace kalamora;

static void check(bool ok) {
    if (!ok) std::abort();
}

static bool is_telugu(char32_t c) { return (c >= 0x0C00 && c <= 0x0C7F) || c == 0x200C; }

static void check_output(const std::u32string& input, const std::string& output) {
    auto decoded = utf8::decode(output);
    check(decoded.has_value());
    std::set<char32_t> seen(input.begin(), input.end());
    for (char32_t c : *decoded) check(is_telugu(c) || seen.count(c) > 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto input = utf8::decode(text);
    if (!input) return 0;  // the engine is given valid UTF-8 only
    check_output(*input, transliterate(text));

    // Each input code point is one key: 0x08 is Backspace, 0x20 ends the word.
    TypingBuffer buffer;
    std::size_t out_len = 0;
    for (char32_t c : *input) {
        CompositionResult r;
        if (c == 0x08) {
            bool was_active = buffer.is_active();
            r = buffer.backspace();
            check(r.erase_count == (was_active ? out_len : 0));
        } else if (c == 0x20) {
            buffer.commit();
            out_len = 0;
            check(!buffer.is_active() && buffer.get_telugu().empty() && buffer.get_out_len() == 0);
            continue;
        } else {
            r = buffer.add(c);
            check(r.erase_count == out_len);
        }
        out_len = utf8::length(r.output);
        check(buffer.get_telugu() == r.output);
        check(buffer.get_telugu() == (buffer.get_eng().empty() ? std::string() : transliterate(buffer.get_eng())));
        check(buffer.get_out_len() == utf8::length(buffer.get_telugu()));
        check(buffer.is_active() == !buffer.get_eng().empty());
        check(buffer.is_active() || buffer.get_out_len() == 0);
    }
    return 0;
}
