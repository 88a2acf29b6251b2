#include "engine/suggester.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "engine/transliterator.h"

namespace kalamora {
namespace {

// How a typed piece of Latin may be read, and what that reading costs: 0
// for the rules' own reading, more the less likely a casual typist meant it.
enum class Kind : std::uint8_t { consonant, sign, vowel, mark };

struct Reading {
    const char* latin;
    const char* telugu;  // empty for a consonant's own "a"
    float cost;
};

// clang-format off
const Reading CONSONANT_READINGS[] = {
    {"k", "క", 0}, {"k", "ఖ", 0.7F}, {"kh", "ఖ", 0}, {"kh", "క", 0.5F}, {"K", "ఖ", 0}, {"q", "క", 0.5F},
    {"g", "గ", 0}, {"g", "ఘ", 0.7F}, {"gh", "ఘ", 0}, {"gh", "గ", 0.6F}, {"G", "ఘ", 0},
    {"ch", "చ", 0}, {"c", "చ", 0}, {"c", "క", 0.7F}, {"ch", "ఛ", 0.5F}, {"chh", "ఛ", 0}, {"Ch", "ఛ", 0}, {"C", "ఛ", 0},
    {"j", "జ", 0}, {"j", "ఝ", 0.7F}, {"jh", "ఝ", 0}, {"J", "ఝ", 0}, {"z", "జ", 0.3F},
    {"T", "ట", 0}, {"Th", "ఠ", 0}, {"t", "త", 0}, {"t", "ట", 0.4F},
    {"th", "థ", 0}, {"th", "త", 0.25F}, {"th", "ఠ", 0.5F}, {"th", "ట", 0.6F},
    {"D", "డ", 0}, {"Dh", "ఢ", 0}, {"d", "ద", 0}, {"d", "డ", 0.4F}, {"d", "ధ", 0.65F},
    {"dh", "ధ", 0}, {"dh", "ద", 0.45F}, {"dh", "ఢ", 0.6F}, {"dh", "డ", 0.7F},
    {"N", "ణ", 0}, {"n", "న", 0}, {"n", "ణ", 0.45F},
    {"p", "ప", 0}, {"p", "ఫ", 0.8F}, {"ph", "ఫ", 0}, {"f", "ఫ", 0}, {"P", "ఫ", 0}, {"F", "ఫ", 0},
    {"b", "బ", 0}, {"b", "భ", 0.55F}, {"bh", "భ", 0}, {"bh", "బ", 0.6F}, {"B", "భ", 0},
    {"m", "మ", 0}, {"y", "య", 0}, {"Y", "య", 0},
    {"r", "ర", 0}, {"r", "ఱ", 0.6F}, {"R", "ఱ", 0},
    {"l", "ల", 0}, {"l", "ళ", 0.45F}, {"L", "ళ", 0},
    {"v", "వ", 0}, {"w", "వ", 0}, {"V", "వ", 0}, {"W", "వ", 0},
    {"s", "స", 0}, {"s", "శ", 0.45F}, {"s", "ష", 0.55F},
    {"sh", "శ", 0}, {"sh", "ష", 0.2F}, {"sh", "స", 0.5F}, {"S", "శ", 0}, {"Sh", "ష", 0}, {"SH", "ష", 0},
    {"h", "హ", 0},
    {"x", "క్ష", 0}, {"ksh", "క్ష", 0}, {"ks", "క్ష", 0.3F}, {"kS", "క్ష", 0.1F},
    {"jn", "జ్ఞ", 0.2F}, {"gn", "జ్ఞ", 0.2F}, {"gny", "జ్ఞ", 0}, {"jny", "జ్ఞ", 0}, {"dny", "జ్ఞ", 0},
    {"ng", "ఙ", 0.8F}, {"ny", "ఞ", 0.6F},
};

// After a consonant.
const Reading SIGN_READINGS[] = {
    {"a", "", 0}, {"a", "ా", 0.55F}, {"aa", "ా", 0}, {"A", "ా", 0}, {"aa", "", 0.8F},
    {"i", "ి", 0}, {"i", "ీ", 0.5F}, {"ii", "ీ", 0}, {"ee", "ీ", 0}, {"I", "ీ", 0}, {"ee", "ే", 0.35F},
    {"u", "ు", 0}, {"u", "ూ", 0.5F}, {"uu", "ూ", 0}, {"oo", "ూ", 0}, {"U", "ూ", 0}, {"oo", "ో", 0.35F},
    {"e", "ె", 0}, {"e", "ే", 0.3F}, {"E", "ే", 0}, {"ea", "ే", 0}, {"ae", "ే", 0.05F}, {"e", "ై", 0.8F},
    {"ai", "ై", 0}, {"ay", "ై", 0.1F}, {"ei", "ై", 0.3F},
    {"o", "ొ", 0}, {"o", "ో", 0.3F}, {"O", "ో", 0}, {"oa", "ో", 0},
    {"au", "ౌ", 0}, {"ou", "ౌ", 0}, {"ow", "ౌ", 0.2F},
    {"Ru", "ృ", 0}, {"R^i", "ృ", 0}, {"ru", "ృ", 0.35F}, {"ri", "ృ", 0.4F}, {"RU", "ౄ", 0},
};

// At the start of a word, or after a vowel.
const Reading VOWEL_READINGS[] = {
    {"a", "అ", 0}, {"a", "ఆ", 0.55F}, {"aa", "ఆ", 0}, {"A", "ఆ", 0},
    {"i", "ఇ", 0}, {"i", "ఈ", 0.5F}, {"ii", "ఈ", 0}, {"ee", "ఈ", 0}, {"I", "ఈ", 0}, {"ee", "ఏ", 0.35F},
    {"u", "ఉ", 0}, {"u", "ఊ", 0.5F}, {"uu", "ఊ", 0}, {"oo", "ఊ", 0}, {"U", "ఊ", 0}, {"oo", "ఓ", 0.35F},
    {"e", "ఎ", 0}, {"e", "ఏ", 0.3F}, {"E", "ఏ", 0}, {"ea", "ఏ", 0}, {"ae", "ఏ", 0.05F}, {"ye", "ఏ", 0.5F},
    {"ye", "ఎ", 0.5F},
    {"ai", "ఐ", 0}, {"ay", "ఐ", 0.1F},
    {"o", "ఒ", 0}, {"o", "ఓ", 0.3F}, {"O", "ఓ", 0}, {"oa", "ఓ", 0},
    {"au", "ఔ", 0}, {"ou", "ఔ", 0}, {"ow", "ఔ", 0.2F},
    {"Ru", "ఋ", 0}, {"R^i", "ఋ", 0}, {"ru", "ఋ", 0.4F}, {"ri", "ఋ", 0.45F},
};

// After a vowel: the anusvara and the visarga.
const Reading MARK_READINGS[] = {
    {"M", "ం", 0}, {"m", "ం", 0.2F}, {"n", "ం", 0.2F}, {"H", "ః", 0}, {"h", "ః", 0.6F},
};
// clang-format on

constexpr float CASE_COST = 0.5F;         // a capital where the reading has none, or the reverse
constexpr float DOUBLED_COST = 0.45F;     // a doubled consonant typed single, or a single one typed double
constexpr float INNER_VOWEL_COST = 0.5F;  // a vowel letter inside a word
constexpr float BARE_END_COST = 0.6F;     // a word ending in a consonant's own "a" typed without it
constexpr float COMMONNESS_WEIGHT = 3.5F;
constexpr float ZWNJ_COST = 0.05F;
constexpr float FINAL_AA_COST = 0.25F;
constexpr float MAX_COST = 2.6F;
constexpr float UNLISTED_COST = 0.3F;  // a spelling from the model rather than the dictionary
constexpr float MODEL_WEIGHT = 0.9F;   // per symbol, for the model's spellings
constexpr std::size_t BEAM = 24;

struct Unit {
    Kind kind;
    std::uint8_t length;  // Latin letters read
    float cost;
    std::uint8_t symbols[4];
    std::uint8_t symbol_count;
    std::uint8_t consonant_id;  // for doubled letters: which Latin spelled the consonant
};

bool equal_ignoring_case(char a, char b) {
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return low(a) == low(b);
}

// Every reading with its Telugu as symbols, made once.
struct KnownReading {
    Kind kind;
    std::string_view latin;
    float cost;
    std::uint8_t symbols[4];
    std::uint8_t symbol_count;
    std::uint8_t id;
    bool lengthens_final_a;  // "a" read as the sign of a long aa
};

const std::vector<KnownReading>& known_readings() {
    static const std::vector<KnownReading> all = [] {
        std::vector<KnownReading> out;
        auto add_table = [&](const Reading* table, std::size_t n, Kind kind) {
            for (std::size_t r = 0; r < n; ++r) {
                const std::vector<std::uint8_t> symbols = dict_symbol::from_utf8(table[r].telugu);
                KnownReading k{kind,
                               table[r].latin,
                               table[r].cost,
                               {},
                               static_cast<std::uint8_t>(symbols.size()),
                               static_cast<std::uint8_t>(r),
                               kind == Kind::sign && std::string_view(table[r].latin) == "a" && !symbols.empty()};
                std::copy(symbols.begin(), symbols.end(), k.symbols);
                out.push_back(k);
            }
        };
        add_table(CONSONANT_READINGS, std::size(CONSONANT_READINGS), Kind::consonant);
        add_table(SIGN_READINGS, std::size(SIGN_READINGS), Kind::sign);
        add_table(VOWEL_READINGS, std::size(VOWEL_READINGS), Kind::vowel);
        add_table(MARK_READINGS, std::size(MARK_READINGS), Kind::mark);
        return out;
    }();
    return all;
}

// The readings of every piece of the typed word, by where it starts.
std::vector<std::vector<Unit>> read_units(std::string_view latin) {
    std::vector<std::vector<Unit>> at(latin.size());
    for (const KnownReading& k : known_readings()) {
        const std::string_view key = k.latin;
        for (std::size_t p = 0; p + key.size() <= latin.size(); ++p) {
            float cost = k.cost;
            bool exact = true;
            bool match = true;
            for (std::size_t i = 0; i < key.size() && match; ++i) {
                match = equal_ignoring_case(key[i], latin[p + i]);
                exact = exact && key[i] == latin[p + i];
            }
            if (!match) continue;
            if (!exact) cost += CASE_COST;
            // A final long "aa" is the length typists drop most (ela,
            // chala, kuda for ఎలా, చాలా, కూడా).
            if (k.lengthens_final_a && p + 1 == latin.size()) cost = std::min(cost, FINAL_AA_COST);
            Unit u{k.kind, static_cast<std::uint8_t>(key.size()), cost, {}, k.symbol_count, k.id};
            std::copy(k.symbols, k.symbols + k.symbol_count, u.symbols);
            at[p].push_back(u);
        }
    }
    return at;
}

constexpr std::uint8_t VIRAMA_SYMBOL = 0x4D;

// Where a reading of the word stands: after a consonant (a sign, a virama
// or the consonant's own "a" comes next) or after a vowel.
struct Step {
    std::size_t pos;
    bool after_consonant;
    std::uint8_t consonant_id;      // the last consonant's reading
    std::uint8_t consonant_length;  // its Latin letters
};

// Calls next(unit, symbols, symbol_count, extra_cost, step) for every way the
// reading may go on from step. The symbols are what the reading adds.
template <typename Next>
void expand(const std::vector<std::vector<Unit>>& units, std::string_view latin, const Step& step, bool at_start,
            Next&& next) {
    const std::size_t pos = step.pos;
    if (pos == latin.size()) return;
    for (const Unit& u : units[pos]) {
        const Step after{pos + u.length, u.kind == Kind::consonant, u.consonant_id, u.length};
        if (step.after_consonant) {
            if (u.kind == Kind::sign) {
                next(u.symbols, u.symbol_count, u.cost, Step{pos + u.length, false, 0, 0});
            } else if (u.kind == Kind::consonant) {
                // A cluster: virama, then the consonant.
                std::uint8_t s[5] = {VIRAMA_SYMBOL};
                std::copy(u.symbols, u.symbols + u.symbol_count, s + 1);
                next(s, static_cast<std::uint8_t>(u.symbol_count + 1), u.cost, after);
                // The same consonant typed twice for one.
                if (u.consonant_id == step.consonant_id && u.length == step.consonant_length) {
                    next(s, 0, u.cost + DOUBLED_COST, Step{pos + u.length, true, step.consonant_id, u.length});
                }
            }
            continue;
        }
        if (u.kind == Kind::consonant) {
            next(u.symbols, u.symbol_count, u.cost, after);
            if (u.symbol_count == 1) {
                // A doubled consonant typed single.
                const std::uint8_t s[3] = {u.symbols[0], VIRAMA_SYMBOL, u.symbols[0]};
                next(s, 3, u.cost + DOUBLED_COST, after);
            }
        } else if (u.kind == Kind::vowel) {
            next(u.symbols, u.symbol_count, u.cost + (at_start ? 0.0F : INNER_VOWEL_COST),
                 Step{after.pos, false, 0, 0});
        } else if (u.kind == Kind::mark && !at_start) {
            next(u.symbols, u.symbol_count, u.cost, Step{after.pos, false, 0, 0});
        }
    }
}

struct Candidate {
    std::string word;
    float score;
};

constexpr float MAX_LEARNED_BONUS = 1.5F;

float learned_bonus(std::size_t count) {
    if (count == 0) return 0;
    return std::min(MAX_LEARNED_BONUS, 0.8F + 0.3F * std::log2(static_cast<float>(count)));
}

void add_candidate(std::unordered_map<std::string, float>& best, std::string word, float score) {
    auto it = best.find(word);
    if (it == best.end()) {
        best.emplace(std::move(word), score);
    } else if (score < it->second) {
        it->second = score;
    }
}

// Scores a word found for the typing: how far the typing is from its
// spelling, how rare the word is, and how often the user picked it.
struct Scorer {
    const LearnedWords* learned;
    bool learned_only;  // searching the learned words: their count alone ranks them

    // The word's score, also kept in out.
    float operator()(std::unordered_map<std::string, float>& out, std::string word, float cost,
                     std::uint8_t rank) const {
        const std::size_t picked = learned ? learned->count(word) : 0;
        if (learned_only && picked == 0) return MAX_COST + COMMONNESS_WEIGHT;
        const float rarity = learned_only ? 0.0F : 1.0F - static_cast<float>(rank) / 255.0F;
        const float score = cost + COMMONNESS_WEIGHT * rarity - learned_bonus(picked);
        add_candidate(out, std::move(word), score);
        return score;
    }
    // The most a word's score can fall below its reading's cost.
    float best_bonus() const { return learned ? MAX_LEARNED_BONUS : 0.0F; }
};

// A reading under way, kept in an arena: its symbols are found by
// following the parents.
struct Partial {
    std::uint32_t parent;
    std::uint32_t node;  // in the dictionary's tree (dictionary search only)
    Step step;
    float cost;
    float model;  // log10 probability of the symbols so far (model search only)
    std::uint8_t symbols[5];
    std::uint8_t symbol_count;
    std::uint8_t depth;  // symbols from the start
};

constexpr std::uint32_t NO_PARENT = 0xFFFFFFFF;

std::vector<std::uint8_t> symbols_of(const std::vector<Partial>& arena, std::uint32_t index) {
    std::vector<std::uint8_t> out(arena[index].depth);
    std::size_t end = out.size();
    for (std::uint32_t i = index; i != NO_PARENT; i = arena[i].parent) {
        const Partial& p = arena[i];
        end -= p.symbol_count;
        std::copy(p.symbols, p.symbols + p.symbol_count, out.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

std::string to_utf8(const std::vector<std::uint8_t>& symbols) {
    std::string out;
    for (std::uint8_t s : symbols) dict_symbol::append_utf8(out, s);
    return out;
}

// Dictionary words whose spelling the typing may stand for, cheapest
// reading first.
void search_dictionary(const WordDictionary& dict, const std::vector<std::vector<Unit>>& units, std::string_view latin,
                       const Scorer& score, std::size_t want, std::unordered_map<std::string, float>& out) {
    if (dict.empty()) return;
    // The best scores found so far: once the cheapest reading left cannot
    // beat the want-th of them, nothing left can make the list.
    std::vector<float> best;
    auto found = [&](float s) {
        best.insert(std::upper_bound(best.begin(), best.end(), s), s);
        if (best.size() > want) best.pop_back();
    };
    std::vector<Partial> arena;
    arena.push_back({NO_PARENT, WordDictionary::ROOT, Step{0, false, 0, 0}, 0, 0, {}, 0, 0});
    auto later = [&arena](std::uint32_t a, std::uint32_t b) { return arena[a].cost > arena[b].cost; };
    std::vector<std::uint32_t> queue{0};
    std::unordered_map<std::uint64_t, float> done;
    std::size_t budget = 60000;
    while (!queue.empty() && budget-- > 0) {
        std::pop_heap(queue.begin(), queue.end(), later);
        const std::uint32_t index = queue.back();
        queue.pop_back();
        const Partial s = arena[index];
        if (best.size() == want && s.cost - score.best_bonus() > best.back()) break;
        const std::uint64_t key = (std::uint64_t{s.node} << 24) | (std::uint64_t{s.step.pos} << 9) |
                                  (std::uint64_t{s.step.after_consonant} << 8) | s.step.consonant_id;
        if (!done.emplace(key, s.cost).second) continue;

        if (s.step.pos == latin.size()) {
            float end_cost = s.cost;
            if (s.step.after_consonant) {
                // A final consonant: with a virama, or with its own "a" left untyped.
                const std::uint32_t v = dict.child(s.node, VIRAMA_SYMBOL);
                if (v != 0 && dict.node(v).rank != 0) {
                    std::vector<std::uint8_t> word = symbols_of(arena, index);
                    word.push_back(VIRAMA_SYMBOL);
                    found(score(out, to_utf8(word), end_cost, dict.node(v).rank));
                }
                end_cost += BARE_END_COST;
            }
            if (dict.node(s.node).rank != 0 && end_cost <= MAX_COST) {
                found(score(out, to_utf8(symbols_of(arena, index)), end_cost, dict.node(s.node).rank));
            }
            continue;
        }
        if (s.depth > 60) continue;
        // A zero-width non-joiner is never typed casually: a word that
        // has one is reached without it.
        if (const std::uint32_t z = dict.child(s.node, dict_symbol::ZWNJ); z != 0) {
            Partial p{index,  z,
                      s.step, s.cost + ZWNJ_COST,
                      0,      {dict_symbol::ZWNJ},
                      1,      static_cast<std::uint8_t>(s.depth + 1)};
            arena.push_back(p);
            queue.push_back(static_cast<std::uint32_t>(arena.size() - 1));
            std::push_heap(queue.begin(), queue.end(), later);
        }
        expand(units, latin, s.step, s.node == WordDictionary::ROOT,
               [&](const std::uint8_t* symbols, std::uint8_t count, float cost, const Step& next) {
                   const float total = s.cost + cost;
                   if (total > MAX_COST) return;
                   std::uint32_t at = s.node;
                   for (std::uint8_t i = 0; i < count; ++i) {
                       at = dict.child(at, symbols[i]);
                       if (at == 0) return;
                   }
                   Partial p{index, at, next, total, 0, {}, count, static_cast<std::uint8_t>(s.depth + count)};
                   std::copy(symbols, symbols + count, p.symbols);
                   arena.push_back(p);
                   queue.push_back(static_cast<std::uint32_t>(arena.size() - 1));
                   std::push_heap(queue.begin(), queue.end(), later);
               });
    }
}

// Likely spellings from the character model, for words the dictionary
// lacks: a beam over the typing, position by position.
void search_model(const WordDictionary& dict, const std::vector<std::vector<Unit>>& units, std::string_view latin,
                  std::unordered_map<std::string, float>& out) {
    std::vector<Partial> arena;
    arena.push_back({NO_PARENT, 0, Step{0, false, 0, 0}, 0, 0, {}, 0, 0});
    std::vector<std::vector<std::uint32_t>> at(latin.size() + 1);
    at[0].push_back(0);
    auto rank = [&arena](std::uint32_t i) { return arena[i].cost - MODEL_WEIGHT * arena[i].model; };
    std::vector<std::uint8_t> history;
    for (std::size_t pos = 0; pos <= latin.size(); ++pos) {
        auto& here = at[pos];
        std::sort(here.begin(), here.end(), [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
        if (here.size() > BEAM) here.resize(BEAM);
        for (const std::uint32_t index : here) {
            const Partial s = arena[index];
            history = symbols_of(arena, index);
            if (pos == latin.size()) {
                if (s.step.after_consonant) history.push_back(VIRAMA_SYMBOL);
                if (history.empty()) continue;
                const float end = dict.log_prob(history.data(), history.size(), WordDictionary::END_OF_WORD);
                const float model = s.model + end;
                const float per_symbol = -model / static_cast<float>(history.size() + 1);
                add_candidate(out, to_utf8(history),
                              s.cost + COMMONNESS_WEIGHT + UNLISTED_COST + MODEL_WEIGHT * per_symbol);
                continue;
            }
            expand(units, latin, s.step, pos == 0,
                   [&](const std::uint8_t* symbols, std::uint8_t count, float cost, const Step& next) {
                       float model = s.model;
                       const std::size_t base = history.size();
                       for (std::uint8_t i = 0; i < count; ++i) {
                           model += dict.log_prob(history.data(), history.size(), symbols[i]);
                           history.push_back(symbols[i]);
                       }
                       history.resize(base);
                       Partial p{index, 0,  next,  s.cost + cost,
                                 model, {}, count, static_cast<std::uint8_t>(s.depth + count)};
                       std::copy(symbols, symbols + count, p.symbols);
                       arena.push_back(p);
                       at[next.pos].push_back(static_cast<std::uint32_t>(arena.size() - 1));
                   });
        }
    }
}

bool typed_letters_only(std::string_view latin) {
    for (char c : latin) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '^';
        if (!letter) return false;
    }
    return true;
}

}  // namespace

Suggester::Suggester(std::shared_ptr<const WordDictionary> dictionary, std::shared_ptr<LearnedWords> learned)
    : dictionary_(dictionary ? std::move(dictionary) : std::make_shared<const WordDictionary>()),
      learned_(std::move(learned)) {}

Suggester::~Suggester() = default;

std::vector<std::string> Suggester::suggest(std::string_view latin, std::size_t n) const {
    if (n == 0 || latin.empty()) return {};
    const std::string rules = transliterate(latin);
    // Longer typings than any word, and letters the readings do not know
    // (digits, "~", "_"), get the rules' output alone.
    if (latin.size() > 40 || !typed_letters_only(latin)) return {rules};

    const std::vector<std::vector<Unit>> units = read_units(latin);
    std::unordered_map<std::string, float> scores;
    search_dictionary(*dictionary_, units, latin, Scorer{learned_.get(), false}, n, scores);
    if (learned_) {
        std::shared_ptr<const WordDictionary> learned_words;
        {
            std::lock_guard<std::mutex> lock(learned_mutex_);
            if (learned_generation_ != learned_->generation()) {
                learned_generation_ = learned_->generation();
                std::vector<std::pair<std::string, double>> words;
                for (std::string& w : learned_->words()) words.emplace_back(std::move(w), 1.0);
                learned_dictionary_ = words.empty() ? nullptr
                                                    : std::make_shared<const WordDictionary>(WordDictionary::from_bytes(
                                                          WordDictionary::build(words, false)));
            }
            learned_words = learned_dictionary_;
        }
        if (learned_words) search_dictionary(*learned_words, units, latin, Scorer{learned_.get(), true}, n, scores);
    }
    std::unordered_map<std::string, float> spelled;
    search_model(*dictionary_, units, latin, spelled);
    for (auto& [word, score] : spelled) {
        if (scores.find(word) == scores.end()) scores.emplace(word, score);
    }

    std::vector<Candidate> ranked;
    ranked.reserve(scores.size());
    for (auto& [word, score] : scores) ranked.push_back({word, score});
    std::sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
        return a.score != b.score ? a.score < b.score : a.word < b.word;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && out.size() < n; ++i) out.push_back(std::move(ranked[i].word));
    if (std::find(out.begin(), out.end(), rules) == out.end()) {
        if (out.size() < n) {
            out.push_back(rules);
        } else if (n >= 2) {
            out.back() = rules;
        }
    }
    return out;
}

}  // namespace kalamora
