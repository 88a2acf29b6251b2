#pragma once
// Romanized Telugu ("Tenglish") to Telugu script.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalamora {

// Key and output pairs, in definition order. Texts are UTF-8.
using RuleTable = std::vector<std::pair<std::string, std::string>>;
// Keys ordered longest first.
using SortedKeys = std::vector<std::string>;

extern const std::string VIRAMA;  // U+0C4D
extern const std::string ZWNJ;    // U+200C

extern const RuleTable SPECIAL_MAP;
extern const RuleTable CONSONANTS_MAP;
extern const RuleTable VOWEL_MODS;
extern const RuleTable INDEPENDENT_VOWELS;

const SortedKeys& SORTED_SPECIAL();
const SortedKeys& SORTED_CONSONANTS();
const SortedKeys& SORTED_VOWEL_MODS();
const SortedKeys& SORTED_INDEP_VOWELS();

// Pure and thread-safe: reads only the constant tables.
std::string transliterate(std::string_view text);

}  // namespace kalamora
