/*
 * Converts romanized text to Telugu by taking the longest matching key at each position. Four
 * lookup tables are built once from the engine's rule maps, and each answers with its longest key
 * that fits. The main loop weighs the special, consonant and independent-vowel answers against
 * each other. After a consonant it asks the vowel signs what follows, and writes a virama when
 * none does. Text that no key matches is copied through a character at a time.
 */
#include "reference_transliterator.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace kalamora::reference {
namespace {

bool is_latin_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "ay" and "av" read as vowels only at the end of a run of letters.
bool is_word_internal_ay_av(std::string_view key, std::string_view text, std::size_t at) {
    // In "kavi" the key "av" at 1 is followed by "i", so this is true and "a" is matched instead.
    // In "kav" or "kav." no letter follows and "av" stands as a vowel.
    if (key != "ay" && key != "av") return false;
    std::size_t next = at + key.size();
    return next < text.size() && is_latin_letter(text[next]);
}

struct Rule {
    std::string key;
    std::string output;
    // Capital A does not count: "KSHA" gives nothing back and takes a virama at the end of the
    // text.
    bool ends_in_lowercase_a;
};

class IndexedTable {
public:
    explicit IndexedTable(const RuleTable& table) {
        SortedKeys keys;
        for (const auto& entry : table) keys.push_back(entry.first);
        // The order survives the split into buckets, so the first hit in match() is the longest.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const auto& key : keys) {
            auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == key; });
            // Keys must be non-empty and start with an ASCII byte, because the array has 128
            // buckets and is indexed unchecked.
            buckets_[static_cast<unsigned char>(key[0])].push_back({key, it->second, key.back() == 'a'});
        }
    }

    const Rule* match(std::string_view text, std::size_t at, bool skip_word_internal_ay_av = false) const {
        // The cast matters where char is signed: a Telugu byte would otherwise become a negative
        // index. Bytes from 128 up have no bucket. The caller must pass a position inside the
        // text.
        auto first = static_cast<unsigned char>(text[at]);
        if (first >= buckets_.size()) return nullptr;
        for (const Rule& rule : buckets_[first]) {
            if (text.compare(at, rule.key.size(), rule.key) != 0) continue;
            // Going on, not returning, lets the shorter "a" in the same bucket match.
            if (skip_word_internal_ay_av && is_word_internal_ay_av(rule.key, text, at)) continue;
            return &rule;
        }
        return nullptr;
    }

private:
    std::array<std::vector<Rule>, 128> buckets_;
};

struct Tables {
    IndexedTable special{SPECIAL_MAP};
    IndexedTable consonants{CONSONANTS_MAP};
    IndexedTable vowel_mods{VOWEL_MODS};
    IndexedTable independent{INDEPENDENT_VOWELS};
};

const Tables& tables() {
    // Built on the first call and not during static initialisation, where the order against the
    // rule maps could matter. The rules that match() points to live as long as this object.
    static const Tables instance;
    return instance;
}

std::size_t length_of(const Rule* rule) { return rule ? rule->key.size() : 0; }

}  // namespace

std::string transliterate(std::string_view text) {
    std::string out;
    if (text.empty()) return out;
    const Tables& t = tables();

    std::size_t i = 0;
    while (i < text.size()) {
        // Tables are tried in order special, consonant, vowel; a later
        // table's match wins only when it is strictly longer.
        const Rule* special = t.special.match(text, i);
        const Rule* consonant = t.consonants.match(text, i);
        const Rule* vowel = t.independent.match(text, i, true);
        std::size_t best = length_of(special);
        // A missing match counts as 0. For "~ga" the special "~" has length 1 and the consonant
        // "~g" has 2, so the consonant wins.
        if (length_of(consonant) > best) {
            special = nullptr;
            best = length_of(consonant);
        } else {
            consonant = nullptr;
        }
        if (length_of(vowel) > best) {
            special = nullptr;
            consonant = nullptr;
        } else {
            vowel = nullptr;
        }

        if (special) {
            out += special->output;
            i += special->key.size();
        } else if (consonant) {
            out += consonant->output;
            i += consonant->key.size();
            // Its own "a" begins its vowel sign ("kshai": the sign of "ai").
            if (consonant->ends_in_lowercase_a) --i;
            // A sign replaces the virama: "ka" gives the bare letter, "k" the letter and a virama.
            // The bounds test is needed because match() reads text[at].
            const Rule* mod = i < text.size() ? t.vowel_mods.match(text, i, true) : nullptr;
            if (mod) {
                out += mod->output;
                i += mod->key.size();
            } else {
                out += VIRAMA;
            }
        } else if (vowel) {
            out += vowel->output;
            i += vowel->key.size();
        } else {
            // The minimum keeps a sequence cut off by the end of the text from running past it.
            std::size_t len = std::min(utf8::sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace kalamora::reference
