#include "engine/stream_transliterator.h"

#include <algorithm>
#include <cstring>

#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace kalamora {
namespace {

// Input taken in at a time, so that the buffers stay small whatever the
// caller passes to one feed.
constexpr std::size_t SLICE = std::size_t{64} * 1024;

}  // namespace

StreamTransliterator::StreamTransliterator(Sink sink) : sink_(std::move(sink)) {
    // Room for a held line and the conversion of one slice.
    out_.reset(new char[LINE_HOLD + units::max_output(SLICE + 4)]);
    in_.reserve(SLICE + 4);
}

bool StreamTransliterator::feed(std::string_view bytes) {
    while (ok() && !bytes.empty()) {
        std::size_t n = std::min(bytes.size(), SLICE);
        feed_slice(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return ok();
}

void StreamTransliterator::feed_slice(std::string_view bytes) {
    in_.append(bytes.data(), bytes.size());
    std::size_t tail = in_.size();
    std::size_t bad = utf8::find_invalid(std::string_view(in_).substr(checked_), true, &tail);
    if (bad != std::string_view::npos) return fail_at(checked_ + bad);
    check_new_bytes(checked_ + tail);
    convert(checked_);
    write_lines(false);
}

bool StreamTransliterator::finish() {
    if (!ok()) return false;
    if (checked_ < in_.size()) {
        fail_at(checked_);  // the input ends inside a sequence
        return false;
    }
    char* out = out_.get() + out_len_;
    units::finish(cursor_, out);
    out_len_ = static_cast<std::size_t>(out - out_.get());
    write_lines(true);
    return true;
}

// Counts the lines of in_[checked_, end), now known to be valid.
void StreamTransliterator::check_new_bytes(std::size_t end) {
    const char* p = in_.data() + checked_;
    const char* stop = in_.data() + end;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) != nullptr) {
        ++lines_;
        ++p;
        line_start_ = in_offset_ + static_cast<std::size_t>(p - in_.data());
    }
    checked_ = end;
}

// Converts in_[0, end), which is valid UTF-8, and drops it from in_; the
// cursor keeps what is not final yet.
void StreamTransliterator::convert(std::size_t end) {
    char* out = out_.get() + out_len_;
    units::convert(std::string_view(in_.data(), end), cursor_, out);
    out_len_ = static_cast<std::size_t>(out - out_.get());
    in_.erase(0, end);
    checked_ -= end;
    in_offset_ += end;
}

// Writes the converted text up to its last line end (all of it when asked,
// or when one line has grown past LINE_HOLD) and keeps the rest.
void StreamTransliterator::write_lines(bool everything) {
    std::size_t upto = out_len_;
    if (!everything && out_len_ <= LINE_HOLD) {
        // Only the text converted since the last look can hold a line end.
        const char* base = out_.get();
        std::size_t k = out_len_;
        while (k > no_newline_ && base[k - 1] != '\n') --k;
        upto = k > no_newline_ ? k : 0;
    }
    if (upto > 0) {
        sink_(std::string_view(out_.get(), upto));
        std::memmove(out_.get(), out_.get() + upto, out_len_ - upto);
        out_len_ -= upto;
    }
    no_newline_ = out_len_;
}

// Writes every line before the one that holds in_[bad] and records where
// the bad byte is.
void StreamTransliterator::fail_at(std::size_t bad) {
    check_new_bytes(bad);
    error_ = "invalid UTF-8 at line " + std::to_string(lines_ + 1) + ", byte offset " +
             std::to_string(in_offset_ + bad - line_start_);
    // Nothing after a line end depends on what follows it, so the lines
    // before the bad one convert as they would in the whole text.
    convert(bad);
    char* out = out_.get() + out_len_;
    units::finish(cursor_, out);
    out_len_ = static_cast<std::size_t>(out - out_.get());
    std::size_t k = out_len_;
    while (k > 0 && out_[k - 1] != '\n') --k;
    out_len_ = k;
    write_lines(true);
    in_.clear();
    checked_ = 0;
}

}  // namespace kalamora
