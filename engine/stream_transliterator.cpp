#include "engine/stream_transliterator.h"

#include <algorithm>

#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace kalamora {
namespace {

// A line longer than this is converted in pieces, cut at a safe character.
constexpr std::size_t kMaxPending = 1 << 20;

// Bytes that no rule key contains and that start a character: the result
// never depends on what lies on the other side of them.
bool is_cut_point(unsigned char c) {
    if (c >= 0x80) return (c & 0xC0) != 0x80;
    bool key_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '^' || c == '~' || c == '_';
    return !key_char;
}

}  // namespace

StreamTransliterator::StreamTransliterator(Sink sink) : sink_(std::move(sink)) {}

bool StreamTransliterator::feed(std::string_view bytes) {
    if (!ok()) return false;
    pending_.append(bytes.data(), bytes.size());

    // pending_ holds at most the unfinished line (or a piece of a long one),
    // so checking it whole stays cheap; a sequence cut between two reads is
    // completed by the next one.
    std::size_t tail = pending_.size();
    std::size_t bad = utf8::find_invalid(pending_, true, &tail);
    if (bad != std::string_view::npos) {
        set_error(bad);
        return false;
    }
    const std::size_t valid_end = tail;

    std::size_t last_newline = pending_.rfind('\n', valid_end == 0 ? 0 : valid_end - 1);
    if (last_newline != std::string::npos && last_newline < valid_end) {
        flush_up_to(last_newline + 1);
    } else if (valid_end > kMaxPending) {
        std::size_t cut = valid_end;
        while (cut > 0 && !is_cut_point(static_cast<unsigned char>(pending_[cut - 1]))) --cut;
        // cut - 1 is a safe character: converting up to and including it is
        // the same as converting the whole text.
        if (cut > 0) flush_up_to(cut);
    }
    return true;
}

bool StreamTransliterator::finish() {
    if (!ok()) return false;
    if (utf8::find_invalid(pending_) != std::string::npos) {
        std::size_t tail = pending_.size();
        std::size_t bad = utf8::find_invalid(pending_, true, &tail);
        set_error(bad != std::string::npos ? bad : tail);
        return false;
    }
    flush_up_to(pending_.size());
    return true;
}

void StreamTransliterator::flush_up_to(std::size_t end) {
    if (end == 0) return;
    std::string_view piece(pending_.data(), end);
    sink_(transliterate(piece));
    std::size_t newlines = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    if (newlines > 0) {
        line_ += newlines;
        line_flushed_ = end - (piece.rfind('\n') + 1);
    } else {
        line_flushed_ += end;
    }
    pending_.erase(0, end);
}

void StreamTransliterator::set_error(std::size_t offset) {
    std::string_view before(pending_.data(), offset);
    std::size_t newlines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t line = line_ + newlines;
    std::size_t column = newlines > 0 ? offset - (before.rfind('\n') + 1) : line_flushed_ + offset;
    error_ = "invalid UTF-8 at line " + std::to_string(line) + ", byte offset " + std::to_string(column);
}

}  // namespace kalamora
