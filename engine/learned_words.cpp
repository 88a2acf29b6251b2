/*
 * Keeps two maps with the same keys under one mutex: pick counts, and a rising number that orders
 * words by last use. remember and forget_all change both and rewrite the whole file before
 * releasing the lock. load belongs before the first remember, which would otherwise overwrite the
 * file with only the words in memory.
 */
#include "engine/learned_words.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "system/atomic_file.h"
#include "engine/word_dictionary.h"

namespace kalamora {
namespace fs = std::filesystem;

LearnedWords::LearnedWords(fs::path path) : path_(std::move(path)) {}

std::string LearnedWords::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.clear();
    last_used_.clear();
    ++generation_;
    if (path_.empty()) return {};
    std::error_code ec;
    if (!fs::exists(path_, ec)) return {};
    std::ifstream in(path_, std::ios::binary);
    std::string reason;
    if (!in) {
        reason = "cannot be read";
    } else {
        std::string line;
        std::size_t number = 0;
        while (reason.empty() && std::getline(in, line)) {
            ++number;
            if (line.empty()) continue;
            const std::size_t tab = line.find('\t');
            const std::string word = line.substr(0, tab);
            std::size_t count = 0;
            // Without a tab, word is the whole line and tab + 1 wraps to 0; ok is then false, so
            // the digit loop never runs.
            bool ok = tab != std::string::npos && !dict_symbol::from_utf8(word).empty() && tab + 1 < line.size();
            // For "12" count goes 0, 1, 12. The limit is tested before each multiplication, so
            // another digit is refused once count reaches 1000000000.
            for (std::size_t i = tab + 1; ok && i < line.size(); ++i) {
                ok = line[i] >= '0' && line[i] <= '9' && count < 1000000000;
                count = count * 10 + static_cast<std::size_t>(line[i] - '0');
            }
            if (!ok || count == 0) {
                reason = "line " + std::to_string(number) + " is not a word and a count";
                break;
            }
            // A word on two lines gets the sum of both counts, and the later line sets its place
            // in the order of use.
            counts_[word] += count;
            last_used_[word] = ++order_;
        }
        if (reason.empty() && counts_.size() > MAX_WORDS) reason = "more than " + std::to_string(MAX_WORDS) + " words";
    }
    if (reason.empty()) return {};

    // Lines ahead of the bad one are already stored, so they are dropped too.
    counts_.clear();
    last_used_.clear();
    fs::path backup = path_;
    backup += ".bak";
    // Windows does not rename a file this stream still holds open.
    in.close();
    fs::rename(path_, backup, ec);
    if (ec) {
        return "Learned words file is damaged (" + reason + ") and could not be kept as " + backup.u8string() + ": " +
               ec.message() + "; learning starts afresh";
    }
    return "Learned words file is damaged (" + reason + "); kept it as " + backup.u8string() +
           " and learning starts afresh";
}

void LearnedWords::set_enabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = enabled;
}

bool LearnedWords::enabled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

// Returns true with learning off, and false, changing nothing, for a word that
// dict_symbol::from_utf8 turns into an empty result.
bool LearnedWords::remember(const std::string& word) {
    if (dict_symbol::from_utf8(word).empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_) return true;
    const bool new_word = counts_.find(word) == counts_.end();
    // A word already in the list never pushes another out, even at the cap.
    if (new_word && counts_.size() >= MAX_WORDS) {
        // Full: the word picked longest ago makes room.
        auto stalest = std::min_element(last_used_.begin(), last_used_.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
        // counts_ goes first, because the key belongs to the last_used_ entry erased next.
        counts_.erase(stalest->first);
        last_used_.erase(stalest);
    }
    ++counts_[word];
    last_used_[word] = ++order_;
    // Counts are read as they are; only a new word changes what is searched.
    if (new_word) ++generation_;
    return save_locked();
}

bool LearnedWords::forget_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.clear();
    last_used_.clear();
    ++generation_;
    return save_locked();
}

// The caller holds mutex_, which is not recursive. On a failed write the change stays in memory.
bool LearnedWords::save_locked() const {
    if (path_.empty()) return true;
    // Oldest first, so a file read back keeps the order of use.
    std::vector<std::pair<std::size_t, const std::string*>> order;
    // The pointers refer to keys of last_used_, which stay put while the lock is held.
    order.reserve(last_used_.size());
    for (const auto& [word, used] : last_used_) order.emplace_back(used, &word);
    std::sort(order.begin(), order.end());
    std::string text;
    for (const auto& [used, word] : order) text += *word + "\t" + std::to_string(counts_.at(*word)) + "\n";
    try {
        write_file_atomically(path_, text);
        return true;
    } catch (...) {
        return false;
    }
}

std::size_t LearnedWords::count(const std::string& word) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(word);
    return it == counts_.end() ? 0 : it->second;
}

std::size_t LearnedWords::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_.size();
}

std::vector<std::string> LearnedWords::words() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(counts_.size());
    for (const auto& e : counts_) out.push_back(e.first);
    return out;
}

std::size_t LearnedWords::generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

}  // namespace kalamora
