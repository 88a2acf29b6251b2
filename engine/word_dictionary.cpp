/*
 * Turns a word list into one binary image and answers lookups straight from it. build merges
 * duplicates, grows a trie, counts which symbol follows which context, and lays out nodes, a hash
 * table of log probabilities and a single-symbol table behind a header. from_bytes checks an image
 * and points into it, so both sides must agree on Header, Node, model_key and mix; changing one of
 * them calls for rebuilt files. child and find walk the trie, while log_prob probes the table with
 * ever shorter contexts.
 */
#include "engine/word_dictionary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>

#include "engine/utf8.h"

namespace kalamora {

namespace dict_symbol {

std::uint8_t from_code_point(char32_t cp) {
    // The block maps onto 0x00 to 0x7F, for example U+0C15 to 0x15, which leaves higher values for
    // ZWNJ and the markers.
    if (cp >= 0x0C00 && cp <= 0x0C7F) return static_cast<std::uint8_t>(cp - 0x0C00);
    if (cp == 0x200C) return ZWNJ;
    return NONE;
}

char32_t to_code_point(std::uint8_t symbol) {
    if (symbol == ZWNJ) return 0x200C;
    return 0x0C00 + symbol;
}

void append_utf8(std::string& out, std::uint8_t symbol) { utf8::append(out, to_code_point(symbol)); }

std::vector<std::uint8_t> from_utf8(std::string_view word) {
    std::vector<std::uint8_t> out;
    const std::optional<std::u32string> cps = utf8::decode(word);
    if (!cps) return {};
    for (char32_t cp : *cps) {
        const std::uint8_t s = from_code_point(cp);
        // A single foreign character empties the whole result, so a word is never stored or looked
        // up in part.
        if (s == NONE) return {};
        out.push_back(s);
    }
    return out;
}

}  // namespace dict_symbol

namespace {

constexpr char MAGIC[8] = {'K', 'L', 'M', 'R', 'D', 'I', 'C', 'T'};
constexpr std::uint32_t VERSION = 1;
constexpr std::uint8_t WORD_START = 0xFD;
constexpr int MODEL_ORDER = 4;  // symbols: three before and the one asked for

struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t header_size;
    std::uint64_t total_size;
    std::uint64_t checksum;  // FNV-1a over everything after the header
    std::uint32_t node_count;
    std::uint32_t word_count;
    std::uint64_t model_slots;
    std::uint64_t nodes_offset;
    std::uint64_t model_keys_offset;
    std::uint64_t model_values_offset;
    std::uint64_t unigram_offset;
};
static_assert(sizeof(WordDictionary::Node) == 8, "nodes are written as they are laid out");

std::uint64_t fnv1a(const char* data, std::size_t n) {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// Slots are picked by the low bits alone. Unmixed, the lowest eight hold just the symbol, and in a
// small table the same symbol after different contexts would start at the same slot.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// (context, symbol) as a key; never 0, which marks an empty slot.
std::uint64_t model_key(const std::uint8_t* context, std::size_t len, std::uint8_t symbol) {
    // The length goes in from bit 48, the context in the bytes from bit 8, the symbol in the
    // lowest byte. Context {0x15, 0x3E} with symbol 0x30 gives 0x00030000003E1530. The added 1
    // keeps the key non-zero without a context, and key >> 8 names the context alone.
    std::uint64_t k = (static_cast<std::uint64_t>(len) + 1) << 48;
    for (std::size_t i = 0; i < len; ++i) k |= static_cast<std::uint64_t>(context[i]) << (8 * (i + 1));
    return k | symbol;
}

std::size_t align8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

// Children are indices into the tree vector, whose elements move as it grows. The map keeps them
// sorted by symbol, an order that the binary search in child depends on.
struct BuildNode {
    std::map<std::uint8_t, std::uint32_t> children;
    std::uint8_t rank = 0;
};

template <typename T>
void put(std::string& out, std::size_t offset, const T* data, std::size_t count) {
    std::memcpy(&out[offset], data, sizeof(T) * count);
}

}  // namespace

std::string WordDictionary::build(const std::vector<std::pair<std::string, double>>& words, bool with_model) {
    // Each word once, with its highest weight.
    std::map<std::vector<std::uint8_t>, double> unique;
    for (const auto& [word, weight] : words) {
        std::vector<std::uint8_t> symbols = dict_symbol::from_utf8(word);
        if (symbols.empty() || symbols.size() > 64) continue;
        auto it = unique.find(symbols);
        if (it == unique.end()) {
            unique.emplace(std::move(symbols), weight);
        } else {
            it->second = std::max(it->second, weight);
        }
    }

    // Ranks 1..255 in proportion to the weights, so that a gap in weight
    // stays a gap in rank.
    double low = 0, high = 0;
    bool first = true;
    for (const auto& e : unique) {
        low = first ? e.second : std::min(low, e.second);
        high = first ? e.second : std::max(high, e.second);
        first = false;
    }
    auto rank_of = [&](double w) {
        // With all weights equal there is no range to divide by, and each word gets the top rank.
        // Otherwise weights 0, 50 and 100 become ranks 1, 128 and 255; the lowest is 1 because 0
        // means that no word ends at the node.
        if (high <= low) return static_cast<std::uint8_t>(255);
        return static_cast<std::uint8_t>(1 + std::lround(254.0 * (w - low) / (high - low)));
    };

    std::vector<BuildNode> tree(1);
    std::unordered_map<std::uint64_t, double> counts;  // the character model's counts
    for (const auto& [symbols, weight] : unique) {
        std::uint32_t at = 0;
        for (std::uint8_t s : symbols) {
            auto it = tree[at].children.find(s);
            if (it == tree[at].children.end()) {
                tree.emplace_back();
                it = tree[at].children.emplace(s, static_cast<std::uint32_t>(tree.size() - 1)).first;
            }
            at = it->second;
        }
        tree[at].rank = rank_of(weight);

        // Every word counts once: the model learns how words are spelled.
        if (!with_model) continue;
        std::vector<std::uint8_t> padded;
        padded.reserve(symbols.size() + MODEL_ORDER);
        for (int i = 0; i < MODEL_ORDER - 1; ++i) padded.push_back(WORD_START);
        for (std::uint8_t s : symbols) padded.push_back(s);
        padded.push_back(END_OF_WORD);
        // For symbols A B the padded form is S S S A B E, with S the start marker and E the end. A
        // is counted after nothing and S; B after nothing, A and S A; E after nothing, B, A B and
        // S A B. The break drops contexts that would only add padding, and log_prob has to skip
        // the same ones.
        for (std::size_t i = MODEL_ORDER - 1; i < padded.size(); ++i) {
            for (std::size_t len = 0; len < MODEL_ORDER; ++len) {
                counts[model_key(&padded[i - len], len, padded[i])] += 1.0;
                if (len > 0 && padded[i - len] == WORD_START) break;
            }
        }
    }

    // Breadth first, so each node's children are consecutive.
    std::vector<Node> nodes;
    nodes.reserve(tree.size());
    nodes.push_back({0, 0, 0, tree[0].rank});
    std::vector<std::uint32_t> order{0};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const BuildNode& b = tree[order[i]];
        // nodes[i] describes tree[order[i]], and both vectors grow together. Node i exists before
        // its children are appended, so first_child is greater than i, which from_bytes checks for
        // nodes with children. It also keeps index 0 free to mean "no such child".
        nodes[i].first_child = static_cast<std::uint32_t>(nodes.size());
        nodes[i].child_count = static_cast<std::uint16_t>(b.children.size());
        for (const auto& [symbol, index] : b.children) {
            nodes.push_back({0, 0, symbol, tree[index].rank});
            order.push_back(index);
        }
    }

    // Conditional probabilities: count(context + symbol) / count(context).
    std::unordered_map<std::uint64_t, double> context_totals;
    for (const auto& [key, c] : counts) context_totals[key >> 8] += c;
    std::vector<std::pair<std::uint64_t, float>> entries;
    float unigram[256];
    double total_unigrams = 0;
    for (const auto& [key, c] : counts)
        if ((key >> 48) == 1) total_unigrams += c;
    // Each symbol starts as if seen half a time, so one that the list never contains still has a
    // finite logarithm. The loop below replaces the entries that were counted. Without a model the
    // total is 0 and all stay at log10(0.5 / 128), about -2.41.
    for (float& u : unigram) u = static_cast<float>(std::log10(0.5 / (total_unigrams + 128.0)));
    for (const auto& [key, c] : counts) {
        // A symbol seen 4 times after a context seen 10 times gets log10(0.4), about -0.4. The
        // total includes pairs too rare to be stored, so dropping them does not raise the others.
        const auto p = static_cast<float>(std::log10(c / context_totals[key >> 8]));
        if ((key >> 48) == 1) {
            unigram[key & 0xFF] = static_cast<float>(std::log10((c + 0.5) / (total_unigrams + 128.0)));
        } else if (c >= 2) {  // single sightings say little and cost room
            entries.emplace_back(key, p);
        }
    }
    // A power of two lets a mask pick the slot. At most half the slots are filled, so a probe for
    // an absent key reaches an empty one and stops. 20 entries give 64 slots.
    std::size_t slots = 16;
    while (slots < entries.size() * 2) slots *= 2;
    std::vector<std::uint64_t> keys(slots, 0);
    std::vector<float> values(slots, 0);
    for (const auto& [key, value] : entries) {
        std::size_t i = mix(key) & (slots - 1);
        while (keys[i] != 0) i = (i + 1) & (slots - 1);
        keys[i] = key;
        values[i] = value;
    }

    Header h{};
    std::memcpy(h.magic, MAGIC, sizeof MAGIC);
    h.version = VERSION;
    h.header_size = sizeof(Header);
    h.node_count = static_cast<std::uint32_t>(nodes.size());
    h.word_count = static_cast<std::uint32_t>(unique.size());
    h.model_slots = slots;
    // Offsets are rounded up to 8 so that from_bytes can use the arrays in place. With 3 nodes and
    // 16 slots the sections start at 80, 104, 232 and 296, and the file has 1320 bytes.
    h.nodes_offset = align8(sizeof(Header));
    h.model_keys_offset = align8(h.nodes_offset + nodes.size() * sizeof(Node));
    h.model_values_offset = align8(h.model_keys_offset + slots * sizeof(std::uint64_t));
    h.unigram_offset = align8(h.model_values_offset + slots * sizeof(float));
    h.total_size = align8(h.unigram_offset + sizeof unigram);

    std::string out(h.total_size, '\0');
    put(out, h.nodes_offset, nodes.data(), nodes.size());
    put(out, h.model_keys_offset, keys.data(), keys.size());
    put(out, h.model_values_offset, values.data(), values.size());
    put(out, h.unigram_offset, unigram, 256);
    // Needs all sections in place. The header goes in last because it carries this sum, which does
    // not cover it.
    h.checksum = fnv1a(out.data() + sizeof(Header), out.size() - sizeof(Header));
    put(out, 0, &h, 1);
    return out;
}

WordDictionary WordDictionary::load_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DictionaryError("cannot open the dictionary " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw DictionaryError("cannot read the dictionary " + path);
    try {
        return from_bytes(std::move(bytes));
    } catch (const DictionaryError& e) {
        throw DictionaryError(path + ": " + e.what());
    }
}

WordDictionary WordDictionary::from_bytes(std::string bytes) {
    Header h{};
    // Tested before the header's size, so that a short foreign file is reported as foreign and not
    // as truncated.
    if (bytes.size() < sizeof(MAGIC) || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) {
        throw DictionaryError("not a Kalamora dictionary");
    }
    if (bytes.size() < sizeof(Header)) throw DictionaryError("the dictionary is truncated");
    std::memcpy(&h, bytes.data(), sizeof h);
    if (h.version != VERSION || h.header_size != sizeof(Header)) {
        throw DictionaryError("unsupported dictionary version " + std::to_string(h.version));
    }
    if (bytes.size() < h.total_size) throw DictionaryError("the dictionary is truncated");
    if (bytes.size() != h.total_size) throw DictionaryError("the dictionary has unexpected data at its end");
    if (fnv1a(bytes.data() + sizeof(Header), bytes.size() - sizeof(Header)) != h.checksum) {
        throw DictionaryError("the dictionary is damaged (checksum mismatch)");
    }
    const bool fits = h.node_count > 0 && h.nodes_offset % 8 == 0 &&
                      h.nodes_offset + std::uint64_t{h.node_count} * sizeof(Node) <= h.model_keys_offset &&
                      h.model_keys_offset % 8 == 0 && (h.model_slots & (h.model_slots - 1)) == 0 &&
                      h.model_keys_offset + h.model_slots * 8 <= h.model_values_offset &&
                      h.model_values_offset + h.model_slots * 4 <= h.unigram_offset &&
                      h.unigram_offset + std::uint64_t{256} * 4 <= h.total_size;
    if (!fits) throw DictionaryError("the dictionary's layout is inconsistent");

    WordDictionary d;
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    // Taken after the move, from the string's final place. Copies of the dictionary share that
    // string, so the raw pointers below stay valid while one of them lives.
    const char* base = shared->data();
    d.nodes_ = reinterpret_cast<const Node*>(base + h.nodes_offset);
    d.node_count_ = h.node_count;
    for (std::size_t i = 0; i < d.node_count_; ++i) {
        const Node& n = d.nodes_[i];
        // Children must lie inside the array and after their parent, so a walk down the tree
        // cannot go in circles.
        if (n.child_count > 0 && (n.first_child <= i || std::uint64_t{n.first_child} + n.child_count > d.node_count_)) {
            throw DictionaryError("the dictionary's word tree is inconsistent");
        }
    }
    d.word_count_ = h.word_count;
    d.model_keys_ = reinterpret_cast<const std::uint64_t*>(base + h.model_keys_offset);
    d.model_values_ = reinterpret_cast<const float*>(base + h.model_values_offset);
    d.model_slots_ = h.model_slots;
    d.unigram_ = reinterpret_cast<const float*>(base + h.unigram_offset);
    d.bytes_ = std::move(shared);
    return d;
}

std::uint32_t WordDictionary::child(std::uint32_t index, std::uint8_t symbol) const {
    if (!nodes_) return 0;
    const Node& n = nodes_[index];
    const Node* first = nodes_ + n.first_child;
    const Node* last = first + n.child_count;
    const Node* it = std::lower_bound(first, last, symbol, [](const Node& a, std::uint8_t s) { return a.symbol < s; });
    if (it == last || it->symbol != symbol) return 0;
    return static_cast<std::uint32_t>(it - nodes_);
}

std::uint32_t WordDictionary::find(std::string_view word) const {
    const std::vector<std::uint8_t> symbols = dict_symbol::from_utf8(word);
    if (symbols.empty() || !nodes_) return 0;
    std::uint32_t at = ROOT;
    for (std::uint8_t s : symbols) {
        at = child(at, s);
        if (at == 0) return 0;
    }
    // The path may exist merely as the beginning of a longer word; its last node then has rank 0.
    return nodes_[at].rank ? at : 0;
}

float WordDictionary::log_prob(const std::uint8_t* history, std::size_t history_len, std::uint8_t symbol) const {
    if (!model_keys_) return -2.0F;
    // The context, oldest first, padded with word starts.
    std::uint8_t context[MODEL_ORDER - 1];
    for (std::size_t i = 0; i < MODEL_ORDER - 1; ++i) {
        const std::size_t back = MODEL_ORDER - 1 - i;
        // History {A, B} fills the context as start marker, A, B.
        context[i] = back <= history_len ? history[history_len - back] : WORD_START;
    }
    // Longest context first; each step back costs (stupid backoff).
    float penalty = 0;
    for (std::size_t len = MODEL_ORDER - 1; len >= 1; --len) {
        const std::uint8_t* ctx = context + (MODEL_ORDER - 1 - len);
        // A context that starts inside the padding is only asked once.
        if (len > 1 && ctx[1] == WORD_START) continue;
        const std::uint64_t key = model_key(ctx, len, symbol);
        std::size_t i = mix(key) & (model_slots_ - 1);
        while (model_keys_[i] != 0) {
            if (model_keys_[i] == key) return model_values_[i] + penalty;
            i = (i + 1) & (model_slots_ - 1);
        }
        // Charged for each failed probe, not for skipped contexts. The values are base-10
        // logarithms, so this multiplies the probability by about 0.4; a symbol found at length 1
        // after misses at 3 and 2 loses 0.8.
        penalty -= 0.4F;
    }
    return unigram_[symbol] + penalty;
}

}  // namespace kalamora
