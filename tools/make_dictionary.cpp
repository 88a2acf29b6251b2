// make_dictionary: builds the suggestions' dictionary file from Telugu word
// lists (one word a line; a Hunspell .dic is read too: its count line and
// "/flags" are skipped).
//   make_dictionary OUT LIST...
// No list carries word frequencies, so how common a word is is estimated
// from what the lists do show: in how many lists it appears, how many
// longer words start with it (common stems and words have many inflected
// forms) and its length (common words are short).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/utf8.h"
#include "engine/word_dictionary.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: make_dictionary OUT LIST...\n";
        return 2;
    }
    std::map<std::string, int> sources;  // word -> lists it appears in
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << "make_dictionary: cannot read " << argv[i] << "\n";
            return 1;
        }
        std::map<std::string, bool> here;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line = line.substr(0, line.find('/'));
            line = line.substr(0, line.find_first_of(" \t"));
            if (line.empty() || kalamora::dict_symbol::from_utf8(line).empty()) continue;
            here[line] = true;
        }
        for (const auto& e : here) ++sources[e.first];
    }
    if (sources.empty()) {
        std::cerr << "make_dictionary: no Telugu words in the lists\n";
        return 1;
    }

    std::vector<std::string> sorted;
    sorted.reserve(sources.size());
    for (const auto& e : sources) sorted.push_back(e.first);  // std::map keeps them in byte order

    std::vector<std::pair<std::string, double>> words;
    words.reserve(sorted.size());
    for (const std::string& w : sorted) {
        // Words that start with w: the range from w to w followed by the
        // highest byte.
        auto first = std::upper_bound(sorted.begin(), sorted.end(), w);
        auto last = std::lower_bound(first, sorted.end(), w + "\xF4");
        // Only continuations that add a letter of their own count: a vowel
        // sign, virama or anusvara right after w makes another word of its
        // last letter, not a form of w.
        double longer = 0;
        for (auto it = first; it != last; ++it) {
            const std::optional<std::u32string> rest = kalamora::utf8::decode(std::string_view(*it).substr(w.size()));
            if (!rest || rest->empty()) continue;
            const char32_t next = (*rest)[0];
            if ((next >= 0x0C15 && next <= 0x0C39) || next == 0x200C || (next >= 0x0C05 && next <= 0x0C14)) longer += 1;
        }
        const auto length = static_cast<double>(kalamora::utf8::length(w));
        const double weight = 2.0 * sources[w] + 0.35 * std::log2(1.0 + longer) - 0.04 * length;
        words.emplace_back(w, weight);
    }
    const std::string bytes = kalamora::WordDictionary::build(words);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "make_dictionary: cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << "make_dictionary: " << words.size() << " words, " << bytes.size() / 1024 << " KiB\n";
    return 0;
}
