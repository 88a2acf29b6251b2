/*
 * Counts, encodes, checks, decodes and trims UTF-8 text, with no state kept between calls.
 * find_invalid walks the text and passes each non-ASCII sequence to check_sequence; decode runs it
 * first and can then step by sequence_length without further tests. length and pop_back look just
 * at continuation bytes, so their input has to be valid already.
 */
#include "engine/utf8.h"

#include <cstdint>
#include <cstring>

namespace kalamora::utf8 {

std::size_t length(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx; what is left is one lead or ASCII byte for
        // each code point.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+0C15 becomes E0 B0 95: the top four bits are 0, the middle six 0x30 and the last six
        // 0x15.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode(char32_t cp) {
    std::string s;
    append(s, cp);
    return s;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

namespace {

// Checks one sequence at text[i]. Returns its length, 0 when invalid, or -1
// when it is valid so far but cut off by the end of the text.
int check_sequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t len = sequence_length(lead);
    // The byte is not ASCII here, so length 1 means that it cannot start a sequence.
    if (len == 1) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        // Reached only when the bytes so far were valid: a final E0 B0 gives -1, but E0 20 gives
        // 0.
        if (i + k >= text.size()) return -1;
        unsigned char c = byte(i + k);
        unsigned char lo = 0x80, hi = 0xBF;
        if (k == 1) {
            // Exclude overlong forms, surrogates and code points past U+10FFFF.
            if (lead == 0xE0)
                lo = 0xA0;
            else if (lead == 0xED)
                hi = 0x9F;
            else if (lead == 0xF0)
                lo = 0x90;
            else if (lead == 0xF4)
                hi = 0x8F;
        }
        if (c < lo || c > hi) return 0;
    }
    return static_cast<int>(len);
}

}  // namespace

std::size_t find_invalid(std::string_view text, bool allow_truncated_tail, std::size_t* tail_start) {
    if (tail_start) *tail_start = text.size();
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            // Eight ASCII bytes at a time: most streamed text is ASCII.
            std::uint64_t word;
            // Copied because text.data() + i need not be aligned. The mask tests the top bit of
            // each byte, so byte order does not matter.
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        int n = check_sequence(text, i);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
        } else if (n < 0 && allow_truncated_tail) {
            if (tail_start) *tail_start = i;
            return std::string_view::npos;
        } else {
            // This is where the bad sequence starts, even if one of its later bytes is the wrong
            // one.
            return i;
        }
    }
    return std::string_view::npos;
}

std::optional<std::u32string> decode(std::string_view text) {
    // The loop below reads len bytes without a bounds check and depends on this test.
    if (find_invalid(text) != std::string_view::npos) return std::nullopt;
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = sequence_length(lead);
        // Keeps the lead's payload bits. For E0 B0 95, cp goes from 0 to 0x30 to 0x0C15.
        char32_t cp = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

bool pop_back(std::string& text) {
    if (text.empty()) return false;
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    text.erase(i);
    return true;
}

}  // namespace kalamora::utf8
