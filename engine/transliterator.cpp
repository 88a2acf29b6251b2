#include "engine/transliterator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <array>
#include <stdexcept>
#include <unordered_map>

#include "engine/utf8.h"

namespace kalamora {

const std::string VIRAMA = "\u0C4D";

// clang-format off
const RuleTable SPECIAL_MAP = {
    {"M", "\u0C02"},
    {"H", "\u0C03"},
    {"~", "\u0C4D"},
    {"_", "\u200C"},
};
// clang-format on

// clang-format off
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
// clang-format on

// clang-format off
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
// clang-format on

// clang-format off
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
// clang-format on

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

using Rule = std::pair<std::string, std::string>;

// One step of the conversion on a short text: the tables as two tries, one
// for what can start a unit (special, consonant, independent vowel) and one
// for the vowel sign after a consonant. Only used to build the automaton.
class UnitDecider {
public:
    UnitDecider() {
        for (const auto& e : SPECIAL_MAP) add(head_, e, 0);
        for (const auto& e : CONSONANTS_MAP) add(head_, e, 1);
        for (const auto& e : INDEPENDENT_VOWELS) add(head_, e, 2);
        for (const auto& e : VOWEL_MODS) add(mods_, e, 2);
    }

    // How text starts a unit, as if text were all there is: len bytes that
    // write out, then a vowel sign when sign_follows. final tells whether
    // more text could change this.
    struct Head {
        std::size_t len;
        std::string_view out;
        bool sign_follows;
        bool final;
    };
    Head head(std::string_view text) const {
        std::size_t j = 0;
        Found f = walk(head_, text, j);
        const bool final = j < text.size();
        const Rule* vowel = f.letter_follows(text, j) ? f.vowel : f.vowel_here;
        // Tables are tried in order special, consonant, vowel; a later
        // table's match wins only when it is strictly longer.
        const Rule* best = f.special;
        bool consonant = false;
        if (length(f.consonant) > length(best)) {
            best = f.consonant;
            consonant = true;
        }
        if (length(vowel) > length(best)) {
            best = vowel;
            consonant = false;
        }
        if (!best) {
            std::size_t len = std::min(utf8::sequence_length(static_cast<unsigned char>(text[0])), text.size());
            return {len, text.substr(0, len), false, final};
        }
        // A consonant key that carries its own "a" ("ksha", "nga") reads that
        // "a" as the start of its vowel sign, so "kshai" is a consonant with
        // ai's sign, never a consonant followed by an independent vowel.
        if (consonant && best->first.back() == 'a') return {best->first.size() - 1, best->second, true, final};
        return {best->first.size(), best->second, consonant, final};
    }

    // The vowel sign (or virama) for text that follows a consonant.
    struct Sign {
        std::size_t len;
        std::string_view out;
        bool final;
    };
    Sign sign(std::string_view text) const {
        std::size_t j = 0;
        Found m = walk(mods_, text, j);
        const Rule* mod = m.letter_follows(text, j) ? m.vowel : m.vowel_here;
        if (!mod) return {0, VIRAMA, j < text.size()};
        return {mod->first.size(), mod->second, j < text.size()};
    }

private:
    struct Node {
        std::array<std::uint16_t, 128> children{};  // 0: none (the root is nobody's child)
        const Rule* rule[3] = {nullptr, nullptr, nullptr};
    };
    // The longest key of each table along a walk. vowel_here is a key that
    // holds only if no Latin letter follows it; vowel is the longest without
    // that condition.
    struct Found {
        const Rule* special = nullptr;
        const Rule* consonant = nullptr;
        const Rule* vowel = nullptr;
        const Rule* vowel_here = nullptr;
        bool letter_follows(std::string_view text, std::size_t j) const {
            return vowel_here != vowel && j < text.size() && is_latin_letter(static_cast<unsigned char>(text[j]));
        }
    };

    static std::size_t length(const Rule* r) { return r ? r->first.size() : 0; }

    static void add(std::vector<Node>& trie, const Rule& entry, int table) {
        std::size_t n = 0;
        for (const char ch : entry.first) {
            const auto c = static_cast<unsigned char>(ch);
            if (c >= 128) throw std::logic_error("keys are ASCII");
            if (!trie[n].children[c]) {
                trie.emplace_back();
                trie[n].children[c] = static_cast<std::uint16_t>(trie.size() - 1);
            }
            n = trie[n].children[c];
        }
        trie[n].rule[table] = &entry;
    }

    // Follows text from j as deep as the trie goes and leaves j after the
    // deepest node.
    static Found walk(const std::vector<Node>& trie, std::string_view text, std::size_t& j) {
        Found f;
        std::size_t n = 0;
        while (true) {
            const Node& node = trie[n];
            if (node.rule[0]) f.special = node.rule[0];
            if (node.rule[1]) f.consonant = node.rule[1];
            f.vowel_here = f.vowel;
            if (node.rule[2]) {
                f.vowel_here = node.rule[2];
                if (!vowel_only_before_non_letter(node.rule[2]->first)) f.vowel = node.rule[2];
            }
            if (j >= text.size()) break;
            const auto c = static_cast<unsigned char>(text[j]);
            const std::size_t child = c < 128 ? node.children[c] : 0;
            if (!child) break;
            // A conditional key passed on the way was followed by this byte.
            if (f.vowel_here != f.vowel && !is_latin_letter(static_cast<unsigned char>(text[j])))
                f.vowel = f.vowel_here;
            n = child;
            ++j;
        }
        return f;
    }

    std::vector<Node> head_{1}, mods_{1};
};

// The whole conversion as one automaton that reads a byte at a time. A state
// is the text read but not yet converted (at most a few key letters); on
// each byte it moves to the next state and writes the units that byte made
// final. Bytes that no key holds make everything before them final and then
// pass through themselves. Built once from the tables; the bytes of one key
// letter each are a class of their own, the rest fall into two classes.
constexpr std::size_t CLASS_BITS = 6;
constexpr std::size_t CLASSES = std::size_t{1} << CLASS_BITS;
constexpr std::size_t SLOT = 32;  // emission slot: up to 31 bytes and the length

struct Step {
    std::uint16_t next;
    std::uint16_t emit;
};

class Automaton {
public:
    Automaton() {
        std::vector<unsigned char> sample;  // one byte for each class
        for (const RuleTable* t : {&SPECIAL_MAP, &CONSONANTS_MAP, &VOWEL_MODS, &INDEPENDENT_VOWELS}) {
            for (const auto& [key, out] : *t) {
                for (const char ch : key) {
                    const auto c = static_cast<unsigned char>(ch);
                    if (!cls_[c]) {
                        sample.push_back(c);
                        cls_[c] = static_cast<std::uint8_t>(sample.size());
                    }
                }
            }
        }
        other_letter_ = static_cast<std::uint8_t>(sample.size() + 1);
        other_ = static_cast<std::uint8_t>(sample.size() + 2);
        if (other_ >= CLASSES) throw std::logic_error("too many key letters");
        for (int c = 0; c < 256; ++c) {
            if (!cls_[c]) cls_[c] = is_latin_letter(static_cast<unsigned char>(c)) ? other_letter_ : other_;
        }
        unsigned char other_letter_sample = 0;
        for (unsigned char c = 'A'; c <= 'z'; ++c) {
            if (cls_[c] == other_letter_) {
                other_letter_sample = c;
                break;
            }
        }
        sample.push_back(other_letter_sample);
        sample.push_back(' ');

        growth_ = 1;
        const auto grow = [&](std::size_t out, std::size_t in) { growth_ = std::max(growth_, (out + in - 1) / in); };
        std::size_t longest_mod_out = VIRAMA.size();
        for (const auto& e : VOWEL_MODS) longest_mod_out = std::max(longest_mod_out, e.second.size());
        for (const RuleTable* t : {&SPECIAL_MAP, &INDEPENDENT_VOWELS, &VOWEL_MODS}) {
            for (const auto& e : *t) grow(e.second.size(), e.first.size());
        }
        for (const auto& e : CONSONANTS_MAP) grow(e.second.size() + longest_mod_out, e.first.size());

        build(sample);
    }

    std::size_t growth() const { return growth_; }
    std::size_t longest_pending() const { return longest_pending_; }

    // Reads s from i up to stop (a character that passes through may reach
    // on to end) and returns where it stopped.
    std::size_t run(const char* s, std::size_t i, std::size_t stop, std::size_t end, std::uint32_t& state_ref,
                    char*& out_ref) const {
        // Locals, not members: a store through the output pointer could
        // change any member as far as the compiler knows.
        const std::uint8_t* const cls = cls_;
        const Step* const steps = steps_.data();
        const char* const pool = pool_.data();
        const std::size_t first_other = other_letter_;
        std::size_t state = state_ref;
        char* out = out_ref;
        while (i < stop) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            const std::size_t c = cls[b];
            const Step step = steps[(state << CLASS_BITS) | c];
            const char* slot = pool + std::size_t{step.emit} * SLOT;
            std::memcpy(out, slot, SLOT);
            out += static_cast<unsigned char>(slot[SLOT - 1]);
            state = step.next;
            if (c < first_other) {
                ++i;
            } else if (b < 0x80) {
                *out++ = static_cast<char>(b);
                ++i;
            } else {
                // A character that passes through whole, as the one-step
                // conversion reads it.
                const std::size_t len = std::min(utf8::sequence_length(b), end - i);
                std::memcpy(out, s + i, len);
                out += len;
                i += len;
            }
        }
        state_ref = static_cast<std::uint32_t>(state);
        out_ref = out;
        return i;
    }

    void finish(std::uint32_t& state, char*& out) const {
        const char* slot = pool_.data() + std::size_t{end_emit_[state]} * SLOT;
        std::memcpy(out, slot, SLOT);
        out += static_cast<unsigned char>(slot[SLOT - 1]);
        state = 0;
    }

private:
    // A state is the text read but not final: either the start of a unit
    // ('h') or, once a consonant is known and written, the text after it
    // ('s'), which is all its vowel sign depends on.
    struct Pending {
        char kind;
        std::string text;
        bool operator==(const Pending& o) const { return kind == o.kind && text == o.text; }
    };

    // Takes in what p holds, writing what is final. With flush everything
    // is final except a last byte that passes through on its own.
    static void settle(const UnitDecider& decide, Pending& p, std::string& emitted, bool flush) {
        while (!p.text.empty()) {
            if (p.kind == 's') {
                UnitDecider::Sign sg = decide.sign(p.text);
                if (!sg.final && !flush) return;
                emitted += sg.out;
                p.text.erase(0, sg.len);
                p.kind = 'h';
                continue;
            }
            UnitDecider::Head h = decide.head(p.text);
            if (!h.final && !flush) return;
            if (flush && !h.sign_follows && h.len == p.text.size()) return;  // the byte that passes
            emitted += h.out;
            p.text.erase(0, h.len);
            if (h.sign_follows) p.kind = 's';
        }
    }

    void build(const std::vector<unsigned char>& sample) {
        const UnitDecider decide;
        const auto key = [](const Pending& p) { return p.kind + p.text; };
        std::unordered_map<std::string, std::uint16_t> ids{{key({'h', ""}), 0}};
        std::vector<Pending> pending{{'h', ""}};
        std::unordered_map<std::string, std::uint16_t> emits;
        const auto emit_id = [&](const std::string& text) {
            if (text.size() >= SLOT) throw std::logic_error("emission too long");
            auto it = emits.find(text);
            if (it != emits.end()) return it->second;
            std::uint16_t id = static_cast<std::uint16_t>(emits.size());
            emits.emplace(text, id);
            pool_.resize(pool_.size() + SLOT, '\0');
            std::memcpy(&pool_[std::size_t{id} * SLOT], text.data(), text.size());
            pool_[std::size_t{id} * SLOT + SLOT - 1] = static_cast<char>(text.size());
            return id;
        };
        emit_id("");
        for (std::size_t st = 0; st < pending.size(); ++st) {
            steps_.resize((st + 1) * CLASSES, Step{0, 0});
            for (std::size_t c = 1; c <= sample.size(); ++c) {
                Pending p = pending[st];
                p.text += static_cast<char>(sample[c - 1]);
                std::string emitted;
                const bool passes_itself = c >= other_letter_;
                settle(decide, p, emitted, passes_itself);
                if (passes_itself) p = {'h', ""};  // run copies the byte itself
                auto [it, added] = ids.emplace(key(p), static_cast<std::uint16_t>(pending.size()));
                if (added) {
                    if (pending.size() >= 0xFFFF) throw std::logic_error("automaton too large");
                    pending.push_back(p);
                    longest_pending_ = std::max(longest_pending_, p.text.size());
                }
                steps_[(st << CLASS_BITS) | c] = Step{it->second, emit_id(emitted)};
            }
        }
        end_emit_.resize(pending.size());
        for (std::size_t st = 0; st < pending.size(); ++st) {
            Pending p = pending[st];
            std::string emitted;
            p.text += ' ';  // stands for the end: a byte no key holds
            settle(decide, p, emitted, true);
            end_emit_[st] = emit_id(emitted);
        }
        if (emits.size() > 0xFFFF) throw std::logic_error("automaton too large");
    }

    std::uint8_t cls_[256] = {};
    std::uint8_t other_letter_ = 0, other_ = 0;
    std::vector<Step> steps_;
    std::vector<std::uint16_t> end_emit_;
    std::string pool_;
    std::size_t growth_ = 1, longest_pending_ = 0;
};

// Never destroyed: a keyboard thread may still convert a key while exit()
// runs the static destructors (the display went away under the program).
const Automaton& automaton() {
    static const Automaton* instance = new Automaton;
    return *instance;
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

std::size_t max_output(std::size_t n) {
    const Automaton& a = automaton();
    return (n + a.longest_pending()) * a.growth() + OUTPUT_SLACK;
}

void convert(std::string_view text, Cursor& cursor, char*& out) {
    automaton().run(text.data(), 0, text.size(), text.size(), cursor.state, out);
}

void finish(Cursor& cursor, char*& out) { automaton().finish(cursor.state, out); }

}  // namespace units

std::string transliterate(std::string_view text) {
    const Automaton& a = automaton();
    std::string out;
    units::Cursor cursor;
    // Converted in blocks so the output grows with what is written rather
    // than with the worst case for the whole text.
    constexpr std::size_t BLOCK = std::size_t{64} * 1024;
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t stop = std::min(text.size(), i + BLOCK);
        // A character read last may run up to 3 bytes past stop.
        std::size_t need = written + units::max_output(stop - i + 3);
        if (out.size() < need) out.resize(std::max(need, out.size() + out.size() / 2));
        char* p = out.data() + written;
        i = a.run(text.data(), i, stop, text.size(), cursor.state, p);
        written = static_cast<std::size_t>(p - out.data());
    }
    if (out.size() < written + units::max_output(0)) out.resize(written + units::max_output(0));
    char* p = out.data() + written;
    units::finish(cursor, p);
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

}  // namespace kalamora
