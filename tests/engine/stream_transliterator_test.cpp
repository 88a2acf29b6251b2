#include "engine/stream_transliterator.h"

#include <gtest/gtest.h>

#include "engine/transliterator.h"

namespace kalamora {
namespace {

std::string run(const std::string& input, std::size_t piece, std::string* error = nullptr) {
    std::string out;
    StreamTransliterator s([&](std::string_view v) { out.append(v); });
    for (std::size_t i = 0; i < input.size() && s.ok(); i += piece) s.feed(std::string_view(input).substr(i, piece));
    if (s.ok()) s.finish();
    if (error) *error = s.error();
    return out;
}

TEST(StreamTransliterator, AnySplitOfTheInputGivesTheWholeResult) {
    const std::string text = "namaskAram kavi\nkRuShNa, j~nAnaM \u0C15ay av\n\nRushi 12 kay.";
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        EXPECT_EQ(run(text, piece), transliterate(text)) << "piece " << piece;
    }
}

TEST(StreamTransliterator, LongLineWithoutBreaksIsCutSafely) {
    std::string text;
    while (text.size() < 3 * 1024 * 1024) text += "kavi jayam kRuShNa avunu, ";
    std::string out;
    std::size_t largest_piece = 0;
    StreamTransliterator s([&](std::string_view v) {
        out.append(v);
        largest_piece = std::max(largest_piece, v.size());
    });
    for (std::size_t i = 0; i < text.size(); i += 65536) s.feed(std::string_view(text).substr(i, 65536));
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(out, transliterate(text));
    EXPECT_LT(largest_piece, 2u * 3 * 1024 * 1024 / 2);  // not held whole
}

TEST(StreamTransliterator, InvalidInputNamesLineAndOffset) {
    std::string error;
    std::string out = run("ka\nma\nab\xFFz\n", 4, &error);
    EXPECT_EQ(error, "invalid UTF-8 at line 3, byte offset 2");
    EXPECT_EQ(out, transliterate("ka\nma\n"));  // the bad line is not written

    run("ok\n\xE0\xB0", 100, &error);  // input ends inside a sequence
    EXPECT_EQ(error, "invalid UTF-8 at line 2, byte offset 0");
}

}  // namespace
}  // namespace kalamora
