#pragma once
// Romanized Telugu ("Tenglish") to Telugu script.
#include <cstddef>
#include <cstdint>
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

extern const RuleTable SPECIAL_MAP;
extern const RuleTable CONSONANTS_MAP;
extern const RuleTable VOWEL_MODS;
extern const RuleTable INDEPENDENT_VOWELS;

// NOLINTBEGIN(readability-identifier-naming): documented names of the sorted lists, built on first use
const SortedKeys& SORTED_SPECIAL();
const SortedKeys& SORTED_CONSONANTS();
const SortedKeys& SORTED_VOWEL_MODS();
const SortedKeys& SORTED_INDEP_VOWELS();
// NOLINTEND(readability-identifier-naming)

// Pure and thread-safe: reads only the constant tables.
std::string transliterate(std::string_view text);

// Converting a long text piece by piece (the streaming converter), with
// the same result as converting it at once.
namespace units {

// Where the conversion stands: the few bytes read but not yet final.
struct Cursor {
    std::uint32_t state = 0;
};

// Room needed at out for converting n more bytes (with what the cursor
// holds and the end of the text).
std::size_t max_output(std::size_t n);
constexpr std::size_t OUTPUT_SLACK = 32;  // the writer may touch this much past its output

// Converts text, which continues what the cursor has read; a character that
// passes through must not be cut between two calls. Writes at out and
// advances it.
void convert(std::string_view text, Cursor& cursor, char*& out);
// The end of the text: writes what the cursor still holds.
void finish(Cursor& cursor, char*& out);

}  // namespace units

}  // namespace kalamora
