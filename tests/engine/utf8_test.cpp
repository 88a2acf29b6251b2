/*
 * Checks the UTF-8 helpers on well-formed, malformed and cut-off byte sequences, and the letter
 * and case functions on Latin, Cyrillic and Telugu characters.
 */
#include "engine/utf8.h"

#include <gtest/gtest.h>

#include "engine/unicode.h"

namespace kalamora {
namespace {

TEST(Utf8, FindInvalidRejectsMalformedSequences) {
    struct Case {
        std::string text;
        // The index where the faulty sequence starts, not where the fault shows: "a\xE0\xB0z"
        // gives 1, although it is the "z" at 3 that breaks it.
        std::size_t bad;
    };
    const std::size_t ok = std::string::npos;
    const Case cases[] = {
        {"plain", ok},
        {"\u0C15\u0C4D x", ok},
        {"\xF0\x9F\x98\x80", ok},  // U+1F600
        {"ab\x80", 2},             // stray continuation
        {"\xC0\xAF", 0},           // overlong
        {"\xE0\x80\xAF", 0},       // overlong
        {"\xED\xA0\x80", 0},       // surrogate
        {"\xF4\x90\x80\x80", 0},   // past U+10FFFF
        {"a\xE0\xB0", 1},          // cut off at the end
        {"a\xE0\xB0z", 1},         // cut off inside
        {"\xFF", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::find_invalid(c.text), c.bad) << c.text;

    std::size_t tail = 0;
    // With true, a sequence cut off by the end of the text is no error, since more bytes may
    // follow. tail receives the offset where it starts, here 1, and not its length of 2.
    EXPECT_EQ(utf8::find_invalid("a\xE0\xB0", true, &tail), ok);
    EXPECT_EQ(tail, 1u);
}

TEST(Utf8, LengthAppendAndPopCountCodePoints) {
    std::string s;
    // These take 1, 3, 3 and 4 bytes, so a length of 4 shows that code points are counted and not
    // the 11 bytes.
    for (char32_t c : {U'a', U'\u0C15', U'\u200C', U'\U0001F600'}) utf8::append(s, c);
    EXPECT_EQ(utf8::length(s), 4u);
    EXPECT_EQ(utf8::decode(s), std::u32string(U"a\u0C15\u200C\U0001F600"));
    // The four bytes of the last character must go together, or the string would end in a broken
    // sequence.
    ASSERT_TRUE(utf8::pop_back(s));
    EXPECT_EQ(s, "a\u0C15\u200C");
}

TEST(Unicode, LettersAndCaseBeyondAscii) {
    EXPECT_TRUE(unicode::is_letter(U'a'));
    EXPECT_TRUE(unicode::is_letter(U'\u0436'));   // Cyrillic
    EXPECT_TRUE(unicode::is_letter(U'\u0C15'));   // Telugu KA
    EXPECT_FALSE(unicode::is_letter(U'\u0C4D'));  // virama is a mark
    EXPECT_FALSE(unicode::is_letter(U'5'));
    EXPECT_FALSE(unicode::is_letter(U'~'));
    EXPECT_EQ(unicode::to_upper(U'\u0436'), U'\u0416');
    EXPECT_EQ(unicode::to_lower(U'\u0416'), U'\u0436');
    EXPECT_EQ(unicode::to_upper(U'k'), U'K');
    EXPECT_EQ(unicode::to_lower(U'~'), U'~');
    // Telugu has no case, so the letter comes back unchanged.
    EXPECT_EQ(unicode::to_upper(U'\u0C15'), U'\u0C15');
}

}  // namespace
}  // namespace kalamora
