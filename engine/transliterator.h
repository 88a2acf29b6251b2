#pragma once
// Romanized Telugu ("Tenglish") to Telugu script.
#include <cstddef>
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

// Converting a long text piece by piece (the streaming converter). A unit is
// what one step of transliterate reads: a key, a consonant with its vowel
// sign, or one character that passes through.
namespace units {

// Bytes that deciding a unit may read from its start: a unit that starts at
// least this far before the end of the text read so far is final.
std::size_t lookahead();
// Most output bytes for one input byte.
std::size_t max_growth();
// Bytes the writer may touch past the end of what it writes.
constexpr std::size_t kOutputSlack = 16;

// Converts the units of text that start before stop, beginning at from,
// reading nothing past the end of text. Writes at out and advances it: room
// for max_growth() bytes per byte consumed plus kOutputSlack is needed.
// Returns where the next unit starts (stop or up to lookahead() past it).
std::size_t convert(std::string_view text, std::size_t from, std::size_t stop, char*& out);

}  // namespace units

}  // namespace kalamora
