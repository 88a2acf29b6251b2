#pragma once
// Small UTF-8 helpers. All engine texts are UTF-8 std::strings; lengths that
// reach the user (erase counts) are counted in code points.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalamora::utf8 {

// Number of code points in a valid UTF-8 text.
std::size_t length(std::string_view text);

// Appends the UTF-8 encoding of one code point.
void append(std::string& out, char32_t cp);

std::string encode(char32_t cp);

// Decodes the whole text; nullopt when it is not valid UTF-8.
std::optional<std::u32string> decode(std::string_view text);

// Byte length of the sequence that starts with this lead byte (1 for
// anything that is not a valid lead, so callers always make progress).
std::size_t sequence_length(unsigned char lead);

// Offset of the first invalid byte, or npos when the text is valid.
// With allow_truncated_tail, an incomplete but so far valid sequence at the
// very end is not an error (used by streaming readers); its start is
// reported through tail_start.
std::size_t find_invalid(std::string_view text, bool allow_truncated_tail = false, std::size_t* tail_start = nullptr);

// Removes the last code point; returns false on an empty text.
bool pop_back(std::string& text);

}  // namespace kalamora::utf8
