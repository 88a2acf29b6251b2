/*
 * Tells letters from other code points and maps case one code point at a time, by binary search in
 * the included tables, which must therefore stay sorted: ranges by first, without overlap, and
 * pairs by lower.
 */
#include "engine/unicode.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace kalamora::unicode {
namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};
struct CasePair {
    char32_t lower;
    char32_t upper;
};

#include "engine/unicode_tables.inc"

}  // namespace

bool is_letter(char32_t cp) {
    // Finds the first range starting beyond cp, so only the range before it can hold cp; at the
    // beginning there is none.
    auto it = std::upper_bound(std::begin(LETTER_RANGES), std::end(LETTER_RANGES), cp,
                               [](char32_t v, const CodeRange& r) { return v < r.first; });
    if (it == std::begin(LETTER_RANGES)) return false;
    --it;
    return cp <= it->last;
}

char32_t to_upper(char32_t cp) {
    // ASCII skips the table: 'a' (97) gives 65, 'A'.
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    auto it = std::lower_bound(std::begin(CASE_PAIRS), std::end(CASE_PAIRS), cp,
                               [](const CasePair& p, char32_t v) { return p.lower < v; });
    return (it != std::end(CASE_PAIRS) && it->lower == cp) ? it->upper : cp;
}

char32_t to_lower(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // The search by upper needs its own order, so a re-sorted copy is built once, on the first
    // non-ASCII call.
    static const std::vector<CasePair> by_upper = [] {
        std::vector<CasePair> v(std::begin(CASE_PAIRS), std::end(CASE_PAIRS));
        std::sort(v.begin(), v.end(), [](const CasePair& a, const CasePair& b) { return a.upper < b.upper; });
        return v;
    }();
    auto it = std::lower_bound(by_upper.begin(), by_upper.end(), cp,
                               [](const CasePair& p, char32_t v) { return p.upper < v; });
    return (it != by_upper.end() && it->upper == cp) ? it->lower : cp;
}

}  // namespace kalamora::unicode
