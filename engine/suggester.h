#pragma once
// Telugu candidates for the Latin letters of a word as people really type
// them: capitals dropped, long vowels short or doubled, the anusvara as m
// or n, aspiration dropped or added, doubled consonants typed single and
// the reverse. Dictionary words close to the typing come first, ranked by
// closeness, how common they are and how often the user picked them; the
// spelling model adds likely spellings the dictionary lacks, and the
// rules' own output is always in the list. Thread-safe once built.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/learned_words.h"
#include "engine/word_dictionary.h"

namespace kalamora {

class Suggester {
public:
    static constexpr std::size_t DEFAULT_COUNT = 5;

    // learned may be null (nothing learned ranks higher).
    Suggester(std::shared_ptr<const WordDictionary> dictionary, std::shared_ptr<LearnedWords> learned = {});
    ~Suggester();

    // Up to n candidates, best first, without repeats. The rules' output
    // (transliterate) is always among them when n >= 2 (when it would not
    // fit it takes the last place). Empty for n == 0 or no letters.
    std::vector<std::string> suggest(std::string_view latin, std::size_t n = DEFAULT_COUNT) const;

    LearnedWords* learned() const { return learned_.get(); }
    const WordDictionary& dictionary() const { return *dictionary_; }

private:
    struct Search;
    std::shared_ptr<const WordDictionary> dictionary_;
    std::shared_ptr<LearnedWords> learned_;
    // The learned words as a small dictionary of their own, rebuilt when
    // the list changes.
    mutable std::mutex learned_mutex_;
    mutable std::shared_ptr<const WordDictionary> learned_dictionary_;
    mutable std::size_t learned_generation_ = static_cast<std::size_t>(-1);
};

}  // namespace kalamora
