#include "engine/transliterator.h"

#include <algorithm>
#include <array>

#include "engine/utf8.h"

namespace kalamora {

const std::string VIRAMA = "\u0C4D";
const std::string ZWNJ = "\u200C";

const RuleTable SPECIAL_MAP = {
    {"M", "\u0C02"},
    {"H", "\u0C03"},
    {"~", "\u0C4D"},
    {"_", "\u200C"},
};

const RuleTable CONSONANTS_MAP = {
    {"ksha", "\u0C15\u0C4D\u0C37"}, {"Ksha", "\u0C15\u0C4D\u0C37"}, {"kSha", "\u0C15\u0C4D\u0C37"},
    {"KSHA", "\u0C15\u0C4D\u0C37"}, {"ksh", "\u0C15\u0C4D\u0C37"},  {"Ksh", "\u0C15\u0C4D\u0C37"},
    {"kSh", "\u0C15\u0C4D\u0C37"},  {"KSH", "\u0C15\u0C4D\u0C37"},
    {"jnya", "\u0C1C\u0C4D\u0C1E"}, {"Jnya", "\u0C1C\u0C4D\u0C1E"}, {"dnya", "\u0C1C\u0C4D\u0C1E"},
    {"Dnya", "\u0C1C\u0C4D\u0C1E"}, {"gnya", "\u0C1C\u0C4D\u0C1E"},
    {"nga", "\u0C19"}, {"nya", "\u0C1E"},
    {"kh", "\u0C16"}, {"Kh", "\u0C16"}, {"KH", "\u0C16"}, {"K", "\u0C16"},
    {"k", "\u0C15"},
    {"gh", "\u0C18"}, {"Gh", "\u0C18"}, {"GH", "\u0C18"}, {"G", "\u0C18"},
    {"g", "\u0C17"},
    {"ch", "\u0C1A"}, {"c", "\u0C1A"},
    {"Ch", "\u0C1B"}, {"CH", "\u0C1B"}, {"C", "\u0C1B"},
    {"jh", "\u0C1D"}, {"Jh", "\u0C1D"}, {"JH", "\u0C1D"}, {"J", "\u0C1D"},
    {"j", "\u0C1C"},
    {"Th", "\u0C20"}, {"TH", "\u0C20"},
    {"th", "\u0C25"},
    {"T", "\u0C1F"},
    {"Dh", "\u0C22"}, {"DH", "\u0C22"},
    {"dh", "\u0C27"},
    {"D", "\u0C21"},
    {"N", "\u0C23"},
    {"t", "\u0C24"},
    {"d", "\u0C26"},
    {"n", "\u0C28"},
    {"ph", "\u0C2B"}, {"Ph", "\u0C2B"}, {"PH", "\u0C2B"}, {"P", "\u0C2B"}, {"f", "\u0C2B"}, {"F", "\u0C2B"},
    {"p", "\u0C2A"},
    {"bh", "\u0C2D"}, {"Bh", "\u0C2D"}, {"BH", "\u0C2D"}, {"B", "\u0C2D"},
    {"b", "\u0C2C"},
    {"m", "\u0C2E"},
    {"y", "\u0C2F"}, {"Y", "\u0C2F"},
    {"r", "\u0C30"},
    {"l", "\u0C32"},
    {"v", "\u0C35"}, {"w", "\u0C35"}, {"V", "\u0C35"}, {"W", "\u0C35"},
    {"L", "\u0C33"},
    {"R", "\u0C31"},
    {"sh", "\u0C36"}, {"S", "\u0C36"},
    {"Sh", "\u0C37"}, {"SH", "\u0C37"},
    {"s", "\u0C38"},
    {"h", "\u0C39"},
    // Reachable because a longer key of this table beats the one-letter
    // special "~".
    {"~g", "\u0C19"}, {"~n", "\u0C1E"},
};

const RuleTable VOWEL_MODS = {
    {"aa", "\u0C3E"}, {"A", "\u0C3E"},
    {"a", ""},
    {"ii", "\u0C40"}, {"I", "\u0C40"}, {"ee", "\u0C40"},
    {"i", "\u0C3F"},
    {"uu", "\u0C42"}, {"U", "\u0C42"}, {"oo", "\u0C42"},
    {"u", "\u0C41"},
    {"R^I", "\u0C44"}, {"RU", "\u0C44"},
    {"R^i", "\u0C43"}, {"Ru", "\u0C43"},
    {"E", "\u0C47"}, {"ea", "\u0C47"},
    {"e", "\u0C46"},
    {"ai", "\u0C48"}, {"ay", "\u0C48"},
    {"O", "\u0C4B"}, {"oa", "\u0C4B"},
    {"o", "\u0C4A"},
    {"au", "\u0C4C"}, {"ou", "\u0C4C"}, {"av", "\u0C4C"},
};

const RuleTable INDEPENDENT_VOWELS = {
    {"aa", "\u0C06"}, {"A", "\u0C06"},
    {"a", "\u0C05"},
    {"ii", "\u0C08"}, {"I", "\u0C08"}, {"ee", "\u0C08"},
    {"i", "\u0C07"},
    {"uu", "\u0C0A"}, {"U", "\u0C0A"}, {"oo", "\u0C0A"},
    {"u", "\u0C09"},
    {"E", "\u0C0F"}, {"ea", "\u0C0F"},
    {"e", "\u0C0E"},
    {"ai", "\u0C10"}, {"ay", "\u0C10"},
    {"O", "\u0C13"}, {"oa", "\u0C13"},
    {"o", "\u0C12"},
    {"au", "\u0C14"}, {"ou", "\u0C14"}, {"av", "\u0C14"},
    // Reachable because a longer key of this table beats the consonant "R".
    {"R^I", "\u0C60"}, {"RU", "\u0C60"},
    {"R^i", "\u0C0B"}, {"Ru", "\u0C0B"},
};

namespace {

SortedKeys sorted_keys(const RuleTable& table) {
    SortedKeys keys;
    for (const auto& entry : table) keys.push_back(entry.first);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return keys;
}

bool is_latin_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "ay" and "av" read as vowels only at the end of a run of letters; inside a
// word ("kavi", "jayam") they are "a" followed by a consonant.
bool is_word_internal_ay_av(std::string_view key, std::string_view text, std::size_t at) {
    if (key != "ay" && key != "av") return false;
    std::size_t next = at + key.size();
    return next < text.size() && is_latin_letter(text[next]);
}

struct Rule {
    std::string key;
    std::string output;
    bool ends_in_lowercase_a;
};

// One table indexed by the key's first byte. Every key is ASCII, so a
// position whose byte is not ASCII matches nothing. Within a bucket, rules
// are longest first, which gives the same result as a scan of the whole
// sorted list.
class IndexedTable {
public:
    explicit IndexedTable(const RuleTable& table) {
        for (const auto& key : sorted_keys(table)) {
            auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == key; });
            auto first = static_cast<unsigned char>(key[0]);
            buckets_[first].push_back({key, it->second, key.back() == 'a'});
        }
    }

    // The longest rule that is a prefix of text at position at, or null.
    const Rule* match(std::string_view text, std::size_t at, bool skip_word_internal_ay_av = false) const {
        auto first = static_cast<unsigned char>(text[at]);
        if (first >= buckets_.size()) return nullptr;
        for (const Rule& rule : buckets_[first]) {
            if (text.compare(at, rule.key.size(), rule.key) != 0) continue;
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
    static const Tables instance;
    return instance;
}

std::size_t length_of(const Rule* rule) { return rule ? rule->key.size() : 0; }

}  // namespace

const SortedKeys& SORTED_SPECIAL() {
    static const SortedKeys keys = sorted_keys(SPECIAL_MAP);
    return keys;
}
const SortedKeys& SORTED_CONSONANTS() {
    static const SortedKeys keys = sorted_keys(CONSONANTS_MAP);
    return keys;
}
const SortedKeys& SORTED_VOWEL_MODS() {
    static const SortedKeys keys = sorted_keys(VOWEL_MODS);
    return keys;
}
const SortedKeys& SORTED_INDEP_VOWELS() {
    static const SortedKeys keys = sorted_keys(INDEPENDENT_VOWELS);
    return keys;
}

std::string transliterate(std::string_view text) {
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size() * 3);
    const Tables& t = tables();

    std::size_t i = 0;
    while (i < text.size()) {
        // Tables are tried in order special, consonant, vowel; a later
        // table's match wins only when it is strictly longer.
        const Rule* special = t.special.match(text, i);
        const Rule* consonant = t.consonants.match(text, i);
        const Rule* vowel = t.independent.match(text, i, true);
        std::size_t best = length_of(special);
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
            if (consonant->ends_in_lowercase_a) continue;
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
            std::size_t len = std::min(utf8::sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace kalamora
