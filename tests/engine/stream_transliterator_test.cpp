/*
 * Checks that StreamTransliterator, fed its input in pieces, hands its callback the same text that
 * transliterate gives for the whole. The helpers feed the pieces, call finish only while the
 * stream is still good, and return the joined output with the error text. Two tests use inputs of
 * megabytes to bound the size of the pieces written, and one of them also bounds what the stream
 * holds back. The last test pins what is written, and what is reported, when the input is not
 * valid UTF-8.
 */
#include "engine/stream_transliterator.h"

#include <gtest/gtest.h>

#include "engine/transliterator.h"

namespace kalamora {
namespace {

// The piece size is in bytes and must not be 0, or the loop would not advance. substr shortens the
// last piece to what is left.
std::string run(const std::string& input, std::size_t piece, std::string* error = nullptr) {
    std::string out;
    StreamTransliterator s([&](std::string_view v) { out.append(v); });
    for (std::size_t i = 0; i < input.size() && s.ok(); i += piece) s.feed(std::string_view(input).substr(i, piece));
    if (s.ok()) s.finish();
    if (error) *error = s.error();
    return out;
}

// The input in two reads, cut at `cut`.
std::string run_cut(const std::string& input, std::size_t cut, std::string* error) {
    std::string out;
    StreamTransliterator s([&](std::string_view v) { out.append(v); });
    // A failed feed stops the chain, so neither the second part nor finish reaches a stream in
    // error. A cut at 0 or at the end makes one of the feeds empty, which must change nothing.
    if (s.feed(std::string_view(input).substr(0, cut)) && s.feed(std::string_view(input).substr(cut))) s.finish();
    *error = s.error();
    return out;
}

TEST(StreamTransliterator, AnySplitOfTheInputGivesTheWholeResult) {
    const std::string text = "namaskAram kavi\nkRuShNa, j~nAnaM \u0C15ay av\n\nRushi 12 kay.";
    // Pieces of one byte also split the three bytes of U+0C15.
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        EXPECT_EQ(run(text, piece), transliterate(text)) << "piece " << piece;
    }
}

// Keys split between reads, letters that decide only after a read ends, and
// characters cut in the middle: every cut gives the one-shot result.
TEST(StreamTransliterator, TrickyInputsCutAtEveryPosition) {
    const std::vector<std::string> cases = {
        "ksha kshuu KSHAR^I KSHR^i jnyaa gnyav",
        "kay kayam kav kavi ay ayx avq",
        "R^I RU~g~na ~ _ n_na k~",
        "\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41 a\u0C15a \U0001F600kSh\u00E9a",
        "amma\nnAnna\r\nkavi",
        "kshkshkshkshkshkshRuRuRu",
    };
    for (const auto& text : cases) {
        // Cut "kay kayam" after the first "kay" and the stream cannot yet tell whether "ay" is a
        // vowel: that depends on the next byte, which comes with the second read.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            std::string error;
            EXPECT_EQ(run_cut(text, cut, &error), transliterate(text)) << text << " cut at " << cut;
            EXPECT_EQ(error, "") << text << " cut at " << cut;
        }
    }
}

TEST(StreamTransliterator, LongWordAcrossManyReadsStaysSmall) {
    std::string word;
    while (word.size() < 3 * 1024 * 1024) word += "kavijayamkRuShNaavunukShEtraMjnyaa";
    std::string out;
    std::size_t largest_piece = 0, most_held = 0;
    StreamTransliterator s([&](std::string_view v) {
        out.append(v);
        largest_piece = std::max(largest_piece, v.size());
    });
    // The repeated unit is 34 bytes long and 4099 leaves 19 over, which shares no factor with 34,
    // so successive cuts fall at every offset in the unit.
    for (std::size_t i = 0; i < word.size(); i += 4099) {
        ASSERT_TRUE(s.feed(std::string_view(word).substr(i, 4099)));
        most_held = std::max(most_held, s.held());
    }
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(out, transliterate(word));
    EXPECT_LT(largest_piece, 1024u * 1024);  // written as it goes, not held whole
    // The bound does not depend on the input, a single run of over 3 MiB with no space or line
    // break.
    EXPECT_LT(most_held, 2 * StreamTransliterator::LINE_HOLD + 64 * 1024);
}

TEST(StreamTransliterator, OneLargeFeedIsTakenInSlices) {
    std::string text;
    while (text.size() < 2 * 1024 * 1024) text += "kavi jayam kRuShNa avunu,\n";
    std::string out;
    std::size_t largest_piece = 0;
    StreamTransliterator s([&](std::string_view v) {
        out.append(v);
        largest_piece = std::max(largest_piece, v.size());
    });
    // The whole text goes in with one call, so pieces under 1 MiB show that feed itself splits the
    // work.
    ASSERT_TRUE(s.feed(text));
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(out, transliterate(text));
    EXPECT_LT(largest_piece, 1024u * 1024);
}

TEST(StreamTransliterator, InvalidInputWritesTheLinesBeforeIt) {
    struct Case {
        std::string input;
        std::string written;  // romanized, converted for the comparison
        // Lines count from 1 and offsets from 0 within the line: in "ab\xFFz" on the third line
        // the bad byte is at offset 2.
        std::string error;
    };
    const std::vector<Case> cases = {
        {"ka\nma\nab\xFFz\n", "ka\nma\n", "invalid UTF-8 at line 3, byte offset 2"},
        {"ka\nma\nkha\n\xFF\n", "ka\nma\nkha\n", "invalid UTF-8 at line 4, byte offset 0"},
        {"\xC0\x80", "", "invalid UTF-8 at line 1, byte offset 0"},
        {"kay\n\xE0\xB0", "kay\n", "invalid UTF-8 at line 2, byte offset 0"},       // ends inside a sequence
        {"ok\nka \xED\xA0\x80", "ok\n", "invalid UTF-8 at line 2, byte offset 3"},  // a surrogate
    };
    for (const auto& c : cases) {
        // Line and offset must not depend on the cut. The input ending in \xE0\xB0 could still
        // become a valid character, so its error can only come from finish.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            std::string error;
            std::string out = run_cut(c.input, cut, &error);
            EXPECT_EQ(error, c.error) << c.written << " cut at " << cut;
            // The output stops at a line boundary: the valid "ab" before the bad byte is not
            // written.
            EXPECT_EQ(out, transliterate(c.written)) << c.written << " cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace kalamora
