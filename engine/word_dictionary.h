#pragma once
// The Telugu word list used for suggestions: a trie of words with how
// common each is, and a character model of Telugu spelling learned from
// the same list. Kept in one binary file that loads with one read; built
// at build time from word lists (tools/make_dictionary). Immutable once
// loaded, so any thread may read it.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalamora {

// A dictionary file that cannot be used (missing, truncated, foreign);
// what() says which and why.
class DictionaryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A Telugu code point (U+0C00-U+0C7F) or ZWNJ as one byte of the trie.
namespace dict_symbol {
constexpr std::uint8_t ZWNJ = 0x80;
constexpr std::uint8_t NONE = 0xFF;
std::uint8_t from_code_point(char32_t cp);  // NONE when not Telugu
char32_t to_code_point(std::uint8_t symbol);
void append_utf8(std::string& out, std::uint8_t symbol);
// The symbols of a UTF-8 Telugu word; empty when it holds anything else.
std::vector<std::uint8_t> from_utf8(std::string_view word);
}  // namespace dict_symbol

class WordDictionary {
public:
    static constexpr const char* FILE_NAME = "telugu_words.bin";

    // The built file from words and their weights (higher: more common).
    // Words that are not Telugu are skipped; a repeated word keeps its
    // highest weight. Without the model, the spelling model stays flat
    // (for small lists searched as words only).
    static std::string build(const std::vector<std::pair<std::string, double>>& words, bool with_model = true);

    // Throws DictionaryError.
    static WordDictionary load_file(const std::string& path);
    static WordDictionary from_bytes(std::string bytes);

    WordDictionary() = default;  // empty: no words, a flat spelling model

    struct Node {
        std::uint32_t first_child;  // index of the first child; children are consecutive, by symbol
        std::uint16_t child_count;
        std::uint8_t symbol;  // the symbol leading here
        std::uint8_t rank;    // 0: no word ends here; else 1 (rarest) .. 255 (most common)
    };
    static constexpr std::uint32_t ROOT = 0;

    bool empty() const { return word_count_ == 0; }
    std::size_t word_count() const { return word_count_; }
    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    // The child reached by symbol, or 0 when there is none (the root is
    // nobody's child).
    std::uint32_t child(std::uint32_t index, std::uint8_t symbol) const;
    // The node of a whole word (UTF-8), or 0.
    std::uint32_t find(std::string_view word) const;

    // log10 P(symbol | the symbols before it), from the character model;
    // history holds the word's symbols so far (only the last few count).
    // symbol END_OF_WORD asks for the word ending here.
    static constexpr std::uint8_t END_OF_WORD = 0xFE;
    float log_prob(const std::uint8_t* history, std::size_t history_len, std::uint8_t symbol) const;

    std::size_t byte_size() const { return bytes_ ? bytes_->size() : 0; }

private:
    std::shared_ptr<const std::string> bytes_;  // shared, so copies stay valid
    const Node* nodes_ = nullptr;
    std::size_t node_count_ = 0;
    std::size_t word_count_ = 0;
    // Character model: open-addressed tables of (context, symbol) keys.
    const std::uint64_t* model_keys_ = nullptr;
    const float* model_values_ = nullptr;
    std::size_t model_slots_ = 0;
    const float* unigram_ = nullptr;  // 256 entries
};

}  // namespace kalamora
