/*
 * Checks the typing buffer, which takes a romanized word one character at a time and answers each
 * change with a number of code points to erase and the text to put in their place. A result
 * replaces the whole word so far, so erase_count equals the output length before the step. The
 * tests walk through single words first, then compare a long mixed run with transliterate().
 */
#include "engine/buffer.h"

#include <gtest/gtest.h>

#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace kalamora {
namespace {

TEST(TypingBuffer, TypingAmmaThenBackspace) {
    TypingBuffer b;
    struct Step {
        char key;  // 0 for backspace
        const char* eng;
        std::size_t erase;
        const char* out;
    };
    // Each erase value is the code point length of the output one row up: "amm" gives 5 code
    // points, so the next 'a' erases 5 and writes 4, and the backspace then erases those 4.
    const Step steps[] = {
        {'a', "a", 0, "\u0C05"},
        {'m', "am", 1, "\u0C05\u0C2E\u0C4D"},
        {'m', "amm", 3, "\u0C05\u0C2E\u0C4D\u0C2E\u0C4D"},
        {'a', "amma", 5, "\u0C05\u0C2E\u0C4D\u0C2E"},
        {0, "amm", 4, "\u0C05\u0C2E\u0C4D\u0C2E\u0C4D"},
    };
    for (const auto& s : steps) {
        CompositionResult r = s.key ? b.add(static_cast<char32_t>(s.key)) : b.backspace();
        EXPECT_EQ(r.erase_count, s.erase) << s.eng;
        EXPECT_EQ(r.output, s.out) << s.eng;
        EXPECT_EQ(b.get_eng(), s.eng);
        EXPECT_EQ(b.get_telugu(), s.out);
        EXPECT_EQ(b.get_out_len(), utf8::length(s.out));
    }
}

TEST(TypingBuffer, BackspaceOnEmptyAndLastCharacter) {
    TypingBuffer b;
    EXPECT_EQ(b.backspace(), (CompositionResult{0, ""}));
    EXPECT_FALSE(b.is_active());

    // One key gives two code points, the consonant and its virama, so taking back that key erases
    // 2.
    b.add(U'k');  // క్
    EXPECT_EQ(b.backspace(), (CompositionResult{2, ""}));
    EXPECT_FALSE(b.is_active());
    EXPECT_EQ(b.get_out_len(), 0u);
    EXPECT_EQ(b.backspace(), (CompositionResult{0, ""}));
}

TEST(TypingBuffer, CommitEndsTheWordAndEraseCountsCodePoints) {
    TypingBuffer b;
    b.commit();  // on empty: nothing changes
    EXPECT_FALSE(b.is_active());
    for (char32_t c : std::u32string(U"ksha")) b.add(c);
    EXPECT_EQ(b.get_telugu(), "\u0C15\u0C4D\u0C37");
    EXPECT_EQ(b.add(U'M').erase_count, 3u);  // three code points, nine bytes
    b.commit();
    EXPECT_FALSE(b.is_active());
    EXPECT_EQ(b.get_telugu(), "");
    EXPECT_EQ(b.add(U'a'), (CompositionResult{0, "\u0C05"}));
}

TEST(TypingBuffer, NonAsciiCodePointsAreAddedAndRemovedWhole) {
    TypingBuffer b;
    b.add(U'\u0436');  // Cyrillic letter: passes through transliterate
    EXPECT_EQ(b.get_telugu(), "\u0436");
    EXPECT_EQ(b.backspace(), (CompositionResult{1, ""}));
    EXPECT_EQ(b.get_eng(), "");
}

// Any mix of adds, backspaces and commits keeps the output equal to the
// conversion of the romanized word, and its length right.
TEST(TypingBuffer, MixedOperationsKeepInvariants) {
    TypingBuffer b;
    // The periods 97, 7 and 4 share no factor, so commits and backspaces keep shifting against the
    // cycle of four keys.
    for (int i = 0; i < 20000; ++i) {
        if (i % 97 == 96) {
            b.commit();
        } else if (i % 7 == 6) {
            b.backspace();
        } else {
            b.add(U"kaMr"[i % 4]);
        }
        ASSERT_EQ(b.get_telugu(), transliterate(b.get_eng()));
        ASSERT_EQ(b.get_out_len(), utf8::length(b.get_telugu()));
    }
}

}  // namespace
}  // namespace kalamora
