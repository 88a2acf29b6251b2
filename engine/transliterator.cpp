#include "engine/transliterator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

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

bool is_latin_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "ay" and "av" read as vowels only at the end of a run of letters; inside a
// word ("kavi", "jayam") they are "a" followed by a consonant.
bool vowel_only_before_non_letter(const std::string& key) { return key == "ay" || key == "av"; }

// The tables compiled into two tries, one for what can start a unit
// (special, consonant, independent vowel) and one for the vowel sign after a
// consonant. Each node already holds what to do when the walk stops there,
// so a unit is one walk of at most the longest key's length and one copy of
// a padded output slot.
constexpr std::size_t kSlot = units::kOutputSlack;
constexpr std::size_t kClassBits = 6;
constexpr std::size_t kClasses = 1 << kClassBits;  // byte classes: 0 for bytes no key has

enum Kind : std::uint8_t { kPass, kEmit, kConsonant };

struct Action {
    char out[kSlot] = {};
    std::uint8_t out_len = 0;
    std::uint8_t advance = 0;
    Kind kind = kPass;
};

struct NodeInfo {
    // What to do when the walk stops here; [1] applies instead when the node
    // ends a key that is a vowel only before a non-letter and a Latin letter
    // follows.
    Action acts[2];
    bool conditional = false;
};

struct Trie {
    std::vector<std::uint8_t> next;     // node * kClasses + class -> child, 0 for none
    std::vector<std::uint16_t> first2;  // two classes -> node after up to two steps | steps << 8
    std::vector<NodeInfo> info;

    struct View {
        const std::uint8_t* next;
        const std::uint16_t* first2;
        const NodeInfo* info;
    };
    View view() const { return {next.data(), first2.data(), info.data()}; }
};

struct Candidate {
    const std::pair<std::string, std::string>* rule = nullptr;
    bool consonant = false;
    std::size_t length() const { return rule ? rule->first.size() : 0; }
};

class Compiled {
public:
    Compiled() {
        for (const RuleTable* t : {&SPECIAL_MAP, &CONSONANTS_MAP, &VOWEL_MODS, &INDEPENDENT_VOWELS}) {
            for (const auto& [key, out] : *t) {
                for (unsigned char c : key) {
                    if (!cls_[c]) cls_[c] = static_cast<std::uint8_t>(++classes_);
                }
            }
        }
        if (classes_ >= kClasses) throw std::logic_error("too many key letters");
        for (int c = 0; c < 256; ++c) letter_[c] = is_latin_letter(static_cast<unsigned char>(c));

        Builder head;
        for (const auto& e : SPECIAL_MAP) head.add(e, 0);
        for (const auto& e : CONSONANTS_MAP) head.add(e, 1);
        for (const auto& e : INDEPENDENT_VOWELS) head.add(e, 2);
        Builder mods;
        for (const auto& e : VOWEL_MODS) mods.add(e, 2);

        std::size_t longest_head = 0, longest_mod = 0, longest_mod_out = VIRAMA.size();
        for (const RuleTable* t : {&SPECIAL_MAP, &CONSONANTS_MAP, &INDEPENDENT_VOWELS}) {
            for (const auto& e : *t) longest_head = std::max(longest_head, e.first.size());
        }
        for (const auto& e : VOWEL_MODS) {
            longest_mod = std::max(longest_mod, e.first.size());
            longest_mod_out = std::max(longest_mod_out, e.second.size());
        }
        lookahead_ = longest_head + longest_mod + 1;
        growth_ = 1;
        const auto grow = [&](std::size_t out, std::size_t in) { growth_ = std::max(growth_, (out + in - 1) / in); };
        for (const RuleTable* t : {&SPECIAL_MAP, &INDEPENDENT_VOWELS}) {
            for (const auto& e : *t) grow(e.second.size(), e.first.size());
        }
        for (const auto& e : CONSONANTS_MAP) grow(e.second.size() + longest_mod_out, e.first.size());
        for (const auto& e : VOWEL_MODS) grow(e.second.size(), e.first.size());

        compile(head, head_, false);
        compile(mods, mods_, true);
    }

    std::size_t lookahead() const { return lookahead_; }
    std::size_t growth() const { return growth_; }

    std::size_t convert(const char* s, std::size_t i, std::size_t stop, std::size_t end, char*& out) const {
        // Units that start lookahead_ before the end never reach it: no
        // bounds checks for them.
        const std::size_t fast_stop = std::min(stop, end > lookahead_ ? end - lookahead_ : 0);
        i = run<true>(s, i, fast_stop, end, out);
        return run<false>(s, i, stop, end, out);
    }

private:
    struct Builder {
        struct Node {
            std::map<unsigned char, std::size_t> children;
            const std::pair<std::string, std::string>* rule[3] = {nullptr, nullptr, nullptr};
        };
        std::vector<Node> nodes{1};
        void add(const std::pair<std::string, std::string>& entry, int table) {
            std::size_t n = 0;
            for (unsigned char c : entry.first) {
                auto it = nodes[n].children.find(c);
                if (it == nodes[n].children.end()) {
                    nodes.emplace_back();
                    it = nodes[n].children.emplace(c, nodes.size() - 1).first;
                }
                n = it->second;
            }
            nodes[n].rule[table] = &entry;
        }
    };

    static unsigned char byte(const char* s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

    template <bool kFast>
    std::size_t run(const char* s, std::size_t i, std::size_t stop, std::size_t end, char*& out_ref) const {
        // Everything in locals: a store through the output pointer could
        // change any member as far as the compiler knows.
        const std::uint8_t* const cls = cls_;
        const bool* const letter = letter_;
        const Trie::View head = head_.view(), mods = mods_.view();
        char* out = out_ref;

        // Follows the text from j as deep as the trie goes, leaves j after
        // the deepest node, and returns what stopping there decides.
        const auto walk = [&](const Trie::View& t, std::size_t& j) -> const Action& {
            std::size_t node = 0;
            bool deeper = true;
            if (kFast || j + 2 <= end) {
                // The first two steps in one look-up: most keys are that short.
                const std::uint16_t e = t.first2[(std::size_t{cls[byte(s, j)]} << kClassBits) | cls[byte(s, j + 1)]];
                node = e & 0xFF;
                j += e >> 8;
                deeper = (e >> 8) == 2;
            }
            if (deeper) {
                while (kFast || j < end) {
                    const std::size_t child = t.next[node * kClasses + cls[byte(s, j)]];
                    if (!child) break;
                    node = child;
                    ++j;
                }
            }
            const NodeInfo& n = t.info[node];
            if (kFast) return n.acts[n.conditional & letter[byte(s, j)]];
            return n.acts[n.conditional && j < end && letter[byte(s, j)]];
        };

        while (i < stop) {
            std::size_t j = i;
            const Action& a = walk(head, j);
            if (a.kind == kPass) {
                const unsigned char lead = byte(s, i);
                if (lead < 0x80) {
                    *out++ = static_cast<char>(lead);
                    ++i;
                } else {
                    const std::size_t len = std::min(utf8::sequence_length(lead), end - i);
                    std::memcpy(out, s + i, len);
                    out += len;
                    i += len;
                }
                continue;
            }
            std::memcpy(out, a.out, kSlot);
            out += a.out_len;
            i += a.advance;
            if (a.kind == kConsonant) {
                j = i;
                const Action& v = walk(mods, j);
                std::memcpy(out, v.out, kSlot);
                out += v.out_len;
                i += v.advance;
            }
        }
        out_ref = out;
        return i;
    }

    static Action emit(const std::string& text, std::size_t advance, Kind kind) {
        Action a;
        if (text.size() > kSlot) throw std::logic_error("rule output too long");
        std::memcpy(a.out, text.data(), text.size());
        a.out_len = static_cast<std::uint8_t>(text.size());
        a.advance = static_cast<std::uint8_t>(advance);
        a.kind = kind;
        return a;
    }

    // Tables are tried in order special, consonant, vowel; a later table's
    // match wins only when it is strictly longer.
    static Action resolve(Candidate special, Candidate consonant, Candidate vowel, bool vowel_sign) {
        if (vowel_sign) {
            if (!vowel.rule) return emit(VIRAMA, 0, kEmit);
            return emit(vowel.rule->second, vowel.length(), kEmit);
        }
        Candidate best = special;
        if (consonant.length() > best.length()) best = consonant;
        if (vowel.length() > best.length()) best = vowel;
        if (!best.rule) return Action{};
        const auto& [key, out] = *best.rule;
        if (best.consonant && key.back() != 'a') return emit(out, key.size(), kConsonant);
        return emit(out, key.size(), kEmit);
    }

    void compile(const Builder& b, Trie& trie, bool vowel_sign) {
        if (b.nodes.size() > 255) throw std::logic_error("trie too large");
        auto& next = trie.next;
        auto& info = trie.info;
        next.assign(b.nodes.size() * kClasses, 0);
        info.assign(b.nodes.size(), NodeInfo{});
        struct Item {
            std::size_t node;
            Candidate special, consonant, vowel;
        };
        std::vector<Item> stack{{0, {}, {}, {}}};
        while (!stack.empty()) {
            Item it = stack.back();
            stack.pop_back();
            const auto& node = b.nodes[it.node];
            if (node.rule[0]) it.special = {node.rule[0], false};
            if (node.rule[1]) it.consonant = {node.rule[1], true};
            Candidate here_if_no_letter = it.vowel;  // a key that needs no letter after it
            bool conditional = false;
            if (node.rule[2]) {
                here_if_no_letter = {node.rule[2], false};
                if (vowel_only_before_non_letter(node.rule[2]->first)) {
                    conditional = true;
                } else {
                    it.vowel = here_if_no_letter;
                }
            }
            NodeInfo& ni = info[it.node];
            ni.acts[0] = resolve(it.special, it.consonant, here_if_no_letter, vowel_sign);
            ni.acts[1] = resolve(it.special, it.consonant, it.vowel, vowel_sign);
            ni.conditional = conditional;
            for (const auto& [c, child] : node.children) {
                next[it.node * kClasses + cls_[c]] = static_cast<std::uint8_t>(child);
                Item down{child, it.special, it.consonant, it.vowel};
                if (conditional && !is_latin_letter(c)) down.vowel = here_if_no_letter;
                stack.push_back(down);
            }
        }
        trie.first2.assign(kClasses * kClasses, 0);
        for (std::size_t c0 = 0; c0 < kClasses; ++c0) {
            for (std::size_t c1 = 0; c1 < kClasses; ++c1) {
                std::size_t node = 0, steps = 0;
                for (std::size_t c : {c0, c1}) {
                    std::size_t child = c ? next[node * kClasses + c] : 0;
                    if (!child) break;
                    node = child;
                    ++steps;
                }
                trie.first2[(c0 << kClassBits) | c1] = static_cast<std::uint16_t>(node | steps << 8);
            }
        }
    }

    std::uint8_t cls_[256] = {};
    bool letter_[256] = {};
    std::size_t classes_ = 0;
    Trie head_, mods_;
    std::size_t lookahead_ = 0, growth_ = 0;
};

const Compiled& compiled() {
    static const Compiled instance;
    return instance;
}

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

namespace units {

std::size_t lookahead() { return compiled().lookahead(); }
std::size_t max_growth() { return compiled().growth(); }

std::size_t convert(std::string_view text, std::size_t from, std::size_t stop, char*& out) {
    return compiled().convert(text.data(), from, std::min(stop, text.size()), text.size(), out);
}

}  // namespace units

std::string transliterate(std::string_view text) {
    std::string out;
    const Compiled& c = compiled();
    // Converted in blocks so the output grows with what is written rather
    // than with the worst case for the whole text.
    constexpr std::size_t kBlock = 64 * 1024;
    std::size_t i = 0, written = 0;
    while (i < text.size()) {
        std::size_t stop = std::min(text.size(), i + kBlock);
        std::size_t need = written + (stop - i + c.lookahead()) * c.growth() + kSlot;
        if (out.size() < need) out.resize(std::max(need, out.size() + out.size() / 2));
        char* p = out.data() + written;
        i = c.convert(text.data(), i, stop, text.size(), p);
        written = static_cast<std::size_t>(p - out.data());
    }
    out.resize(written);
    return out;
}

}  // namespace kalamora
