#pragma once
// Words the user picked from the suggestion list, with how often, so they
// rank higher afterwards. Kept in a capped plain UTF-8 file in the settings
// folder, one "word<TAB>count" a line; nothing but picked words is ever
// stored. Thread-safe: the facility's thread remembers, the settings
// window forgets.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kalamora {

class LearnedWords {
public:
    static constexpr const char* FILE_NAME = "learned_words.txt";
    static constexpr std::size_t MAX_WORDS = 10000;

    // path empty: kept in memory only.
    explicit LearnedWords(std::filesystem::path path = {});

    // Reads the file. A damaged one (not UTF-8 Telugu, bad counts) is kept
    // as <file>.bak and learning starts afresh; returns a console line
    // saying so, else empty.
    std::string load();

    // Learning off: remember() does nothing (what is known still ranks).
    void set_enabled(bool enabled);
    bool enabled() const;

    // Counts one pick and writes the file. Returns false when writing failed.
    bool remember(const std::string& word);
    // Empties the list and the file.
    bool forget_all();

    std::size_t count(const std::string& word) const;  // 0: never picked
    std::size_t size() const;
    // The words, for searching them like dictionary words.
    std::vector<std::string> words() const;
    // Grows each time a word comes or goes (not when a count grows), so
    // users of words() know to look again.
    std::size_t generation() const;

private:
    bool save_locked() const;

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::size_t> counts_;
    std::size_t order_ = 0;
    std::unordered_map<std::string, std::size_t> last_used_;  // for dropping the stalest when full
    bool enabled_ = true;
    std::size_t generation_ = 0;
};

}  // namespace kalamora
