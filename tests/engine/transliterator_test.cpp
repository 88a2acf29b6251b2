/*
 * Checks transliterate against fixed pairs of romanized input and expected Telugu, and then checks
 * the rule tables themselves. The pairs are grouped by the rule they pin: basic conversion, edge
 * cases, longest key, "ay" and "av", and consonant keys that include an "a". Expected text is
 * mostly written as code point escapes, so that the virama U+0C4D and the invisible U+200C can be
 * seen and counted.
 */
#include "engine/transliterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kalamora {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // EXPECT lets the remaining pairs run after a mismatch, and the message names the input
        // that failed.
        EXPECT_EQ(transliterate(c.input), c.expected) << "input: " << c.input;
    }
}

// A consonant with no vowel after it takes a virama: in "namaskAram" the "s" joins the "k" that
// way, and the last "m" ends in one. In "n_na" the underscore adds U+200C after the virama, which
// keeps the two letters from joining.
TEST(Transliterate, WorkedExamples) {
    expect_all({
        {"", ""},
        {"k", "\u0C15\u0C4D"},
        {"ka", "\u0C15"},
        {"ksh", "\u0C15\u0C4D\u0C37\u0C4D"},
        {"ksha", "\u0C15\u0C4D\u0C37"},
        {"kshuu", "\u0C15\u0C4D\u0C37\u0C42"},
        {"nna", "\u0C28\u0C4D\u0C28"},
        {"amma", "\u0C05\u0C2E\u0C4D\u0C2E"},
        {"telugu", "\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41"},
        {"namaskAram", "\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C2E\u0C4D"},
        {"kRuShNa", "\u0C15\u0C43\u0C37\u0C4D\u0C23"},
        {"bhAratadEsham", "\u0C2D\u0C3E\u0C30\u0C24\u0C26\u0C47\u0C36\u0C2E\u0C4D"},
        {"kaM", "\u0C15\u0C02"},
        {"n_na", "\u0C28\u0C4D\u200C\u0C28"},
        {"meeru ela unnaru?", "\u0C2E\u0C40\u0C30\u0C41 \u0C0E\u0C32 \u0C09\u0C28\u0C4D\u0C28\u0C30\u0C41?"},
        {"kalamora", "\u0C15\u0C32\u0C2E\u0C4A\u0C30"},
    });
}

// "nga" is a key only with its "a", so "ngi" falls back to "n" and "g". "k~" has two viramas, one
// because no vowel follows "k" and one written by "~" itself. The capital A of "KSHA" is not a
// vowel sign, so a virama follows.
TEST(Transliterate, EdgeCases) {
    expect_all({
        {"n", "\u0C28\u0C4D"},
        {"N", "\u0C23\u0C4D"},
        {"nga", "\u0C19"},
        {"nya", "\u0C1E"},
        {"ngi", "\u0C28\u0C4D\u0C17\u0C3F"},
        {"KSHA", "\u0C15\u0C4D\u0C37\u0C4D"},
        {"k_", "\u0C15\u0C4D\u200C"},
        {"kaH", "\u0C15\u0C03"},
        {"123", "123"},
        {"x", "x"},
        {"qzXQZ", "qzXQZ"},
        {"^", "^"},
        {"tha", "\u0C25"},
        {"Tha", "\u0C20"},
        {"cha", "\u0C1A"},
        {"Cha", "\u0C1B"},
        {"kay", "\u0C15\u0C48"},
        {"kav", "\u0C15\u0C4C"},
        {"k~", "\u0C15\u0C4D\u0C4D"},
        {"\u0C15a", "\u0C15\u0C05"},  // Telugu text passes; "a" then stands alone
        {"ee", "\u0C08"},
        {"oo", "\u0C0A"},
        {"kE kea kO koa", "\u0C15\u0C47 \u0C15\u0C47 \u0C15\u0C4B \u0C15\u0C4B"},
    });
}

// Keys of a later table win over a shorter key of an earlier one.
TEST(Transliterate, LongerKeyOfLaterTableWins) {
    // In "Rushi" the vowel "Ru" has length 2 and beats the consonant "R" with 1. In "kRu" the "k"
    // is taken first, so "Ru" is read as a vowel sign. "~a" has no longer key, so "~" writes its
    // virama and "a" stands alone.
    expect_all({
        {"~g", "\u0C19\u0C4D"},
        {"~ga", "\u0C19"},
        {"~na", "\u0C1E"},
        {"j~nAnaM", "\u0C1C\u0C4D\u0C1E\u0C3E\u0C28\u0C02"},
        {"RuShi", "\u0C0B\u0C37\u0C3F"},
        {"Rushi", "\u0C0B\u0C36\u0C3F"},  // "sh" stays శ
        {"Ru", "\u0C0B"},
        {"RU", "\u0C60"},
        {"R^i", "\u0C0B"},
        {"R^I", "\u0C60"},
        {"kRu", "\u0C15\u0C43"},
        {"kR^I", "\u0C15\u0C44"},
        {"R", "\u0C31\u0C4D"},  // the consonant itself is unchanged
        {"Ra", "\u0C31"},
        {"~", "\u0C4D"},
        {"~a", "\u0C4D\u0C05"},
    });
}

// "ay" and "av" are vowels only where no letter follows.
TEST(Transliterate, AyAvInsideWords) {
    // In "kayM" the "M" rules out "ay", so "a" is read as the inherent vowel, "y" takes a virama
    // and "M" adds its sign. "kai" and "kau" give the same signs as "kay" and "kav" without
    // depending on what follows.
    expect_all({
        {"kavi", "\u0C15\u0C35\u0C3F"},
        {"avunu", "\u0C05\u0C35\u0C41\u0C28\u0C41"},
        {"jayam", "\u0C1C\u0C2F\u0C2E\u0C4D"},
        {"kay", "\u0C15\u0C48"},
        {"kav", "\u0C15\u0C4C"},
        {"ay", "\u0C10"},
        {"av", "\u0C14"},
        {"kay kav.", "\u0C15\u0C48 \u0C15\u0C4C."},
        {"kayM", "\u0C15\u0C2F\u0C4D\u0C02"},  // any Latin letter counts, "M" too
        {"kai", "\u0C15\u0C48"},
        {"kau", "\u0C15\u0C4C"},
    });
}

// Consonant keys that carry their own "a": that "a" starts a longer vowel
// sign as after any other consonant; alone it is the inherent vowel.
TEST(Transliterate, ConsonantKeysWithTheirOwnA) {
    // In "kshayam" the key "ksha" gives back its "a". There "ay" is followed by a letter, so the
    // sign is the plain "a", and "ya" and "m" follow. In "jnyav" the text ends after "av", so the
    // longer sign is used.
    expect_all({
        {"kShai", "\u0C15\u0C4D\u0C37\u0C48"},
        {"kshaa", "\u0C15\u0C4D\u0C37\u0C3E"},
        {"jnyaa", "\u0C1C\u0C4D\u0C1E\u0C3E"},
        {"jnyav", "\u0C1C\u0C4D\u0C1E\u0C4C"},
        {"kshauramu", "\u0C15\u0C4D\u0C37\u0C4C\u0C30\u0C2E\u0C41"},
        {"ngaa", "\u0C19\u0C3E"},
        {"ksha", "\u0C15\u0C4D\u0C37"},
        {"kshi", "\u0C15\u0C4D\u0C37\u0C3F"},
        {"kshayam", "\u0C15\u0C4D\u0C37\u0C2F\u0C2E\u0C4D"},  // "ay" inside a word stays "a" + "y"
        {"ksha ", "\u0C15\u0C4D\u0C37 "},
    });
}

TEST(Transliterate, TablesHaveTheirSizesAndSortedKeysAreLongestFirst) {
    // Fixed sizes make a rule added to or dropped from a table show up here, so these numbers
    // change together with the tables.
    EXPECT_EQ(SPECIAL_MAP.size(), 4u);
    EXPECT_EQ(CONSONANTS_MAP.size(), 78u);  // 76 plus "~g" and "~n"
    EXPECT_EQ(VOWEL_MODS.size(), 26u);
    EXPECT_EQ(INDEPENDENT_VOWELS.size(), 26u);
    for (const SortedKeys* keys :
         {&SORTED_SPECIAL(), &SORTED_CONSONANTS(), &SORTED_VOWEL_MODS(), &SORTED_INDEP_VOWELS()}) {
        // Keys of equal length may stand in any order. Longest first is what lets a scan stop at
        // its first hit.
        EXPECT_TRUE(std::is_sorted(keys->begin(), keys->end(),
                                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); }));
        // A set drops repeats, so equal sizes mean that no key is listed twice.
        EXPECT_EQ(std::set<std::string>(keys->begin(), keys->end()).size(), keys->size());
    }
}

}  // namespace
}  // namespace kalamora
