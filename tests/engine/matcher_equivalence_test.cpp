// The table-driven matcher against the first one, kept as the reference:
// both must give the same bytes for every input.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/transliterator.h"
#include "reference_transliterator.h"

namespace kalamora {
namespace {

// Every byte of every key, plus a space and a Latin letter no key has, so
// that keys meet word ends and the letter that makes "ay" a consonant.
std::string alphabet() {
    std::set<char> letters{' ', 'x'};
    for (const RuleTable* t : {&SPECIAL_MAP, &CONSONANTS_MAP, &VOWEL_MODS, &INDEPENDENT_VOWELS}) {
        for (const auto& entry : *t) letters.insert(entry.first.begin(), entry.first.end());
    }
    return std::string(letters.begin(), letters.end());
}

TEST(MatcherEquivalence, EveryTextOfUpToFourSymbols) {
    const std::string symbols = alphabet();
    const std::size_t n = symbols.size();
    ASSERT_GT(n, 40u);
    std::size_t mismatches = 0, total = 0;
    std::string text;
    for (std::size_t len = 1; len <= 4; ++len) {
        std::size_t count = 1;
        for (std::size_t k = 0; k < len; ++k) count *= n;
        text.assign(len, ' ');
        for (std::size_t code = 0; code < count; ++code) {
            std::size_t c = code;
            for (std::size_t k = 0; k < len; ++k, c /= n) text[k] = symbols[c % n];
            ++total;
            if (transliterate(text) != reference::transliterate(text) && ++mismatches <= 10) {
                ADD_FAILURE() << "differs on [" << text << "]";
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << total;
}

// Words made of keys, stray letters, punctuation, Telugu, newlines and (for
// the one-shot function, which takes any bytes) broken UTF-8.
std::string random_text(std::mt19937& rng, std::size_t pieces) {
    std::vector<std::string> parts;
    for (const RuleTable* t : {&SPECIAL_MAP, &CONSONANTS_MAP, &VOWEL_MODS, &INDEPENDENT_VOWELS}) {
        for (const auto& entry : *t) parts.push_back(entry.first);
    }
    for (const char* extra : {" ", " ", "\n", ".", ",", "?", "1", "x", "q", "Z", "^", "\u0C15", "\u0C3E", "\u00E9",
                              "\U0001F600", "\xE0\xB0", "\xFF", "\xC3", "\x80"}) {
        parts.push_back(extra);
    }
    std::string text;
    for (std::size_t k = 0; k < pieces; ++k) text += parts[rng() % parts.size()];
    return text;
}

TEST(MatcherEquivalence, RandomMixedText) {
    std::mt19937 rng(16);
    for (int round = 0; round < 20000; ++round) {
        std::string text = random_text(rng, 1 + rng() % 40);
        ASSERT_EQ(transliterate(text), reference::transliterate(text)) << "input: " << text;
    }
    std::string big = random_text(rng, 300000);  // crosses the converter's internal blocks
    EXPECT_EQ(transliterate(big), reference::transliterate(big));
}

}  // namespace
}  // namespace kalamora
