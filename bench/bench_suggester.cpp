// Word suggestions as they run while typing: candidates after every key of
// real words typed casually (lower case), with the full dictionary and a
// learned list of 10,000 words, beside the rules alone on the same keys.
// Per-key times are kept so the tail (p99) shows, not only the mean. Also
// the dictionary's load time and the resident memory it adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/learned_words.h"
#include "engine/suggester.h"
#include "engine/transliterator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every prefix of every word, as the keys of the text produce them.
const std::vector<std::string>& typed_prefixes() {
    static const std::vector<std::string> prefixes = [] {
        std::ifstream in(KALAMORA_REAL_TEXT, std::ios::binary);
        std::vector<std::string> out;
        for (std::string w; in >> w && out.size() < 20000;) {
            std::string letters;
            for (char c : w) {
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                    letters += static_cast<char>(c | 0x20);
                    out.push_back(letters);
                }
            }
        }
        return out;
    }();
    return prefixes;
}

std::size_t resident_kib() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

std::shared_ptr<const kalamora::WordDictionary> dictionary() {
    static const auto d =
        std::make_shared<const kalamora::WordDictionary>(kalamora::WordDictionary::load_file(KALAMORA_DICTIONARY_FILE));
    return d;
}

// 10,000 learned words: dictionary words as a user might have picked them.
std::shared_ptr<kalamora::LearnedWords> full_learned_list() {
    auto learned = std::make_shared<kalamora::LearnedWords>();
    const kalamora::Suggester plain(dictionary());
    for (const std::string& p : typed_prefixes()) {
        if (learned->size() >= kalamora::LearnedWords::MAX_WORDS) break;
        for (const std::string& w : plain.suggest(p, 5)) learned->remember(w);
    }
    return learned;
}

void report_tail(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    state.counters["keys"] = static_cast<double>(micros.size());
}

template <typename PerKey>
void time_keys(benchmark::State& state, PerKey per_key) {
    const auto& keys = typed_prefixes();
    std::vector<double> micros;
    micros.reserve(keys.size());
    for (auto _ : state) {
        micros.clear();
        for (const std::string& k : keys) {
            const auto start = Clock::now();
            per_key(k);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    report_tail(state, micros);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

void BM_RulesPerKey(benchmark::State& state) {
    time_keys(state, [](const std::string& k) { benchmark::DoNotOptimize(kalamora::transliterate(k)); });
}
BENCHMARK(BM_RulesPerKey)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SuggestPerKey(benchmark::State& state) {
    const kalamora::Suggester suggester(dictionary());
    time_keys(state, [&](const std::string& k) { benchmark::DoNotOptimize(suggester.suggest(k, 5)); });
}
BENCHMARK(BM_SuggestPerKey)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SuggestPerKeyWith10000Learned(benchmark::State& state) {
    const kalamora::Suggester suggester(dictionary(), full_learned_list());
    static_cast<void>(suggester.suggest("a", 5));  // the learned words' index is built on first use
    time_keys(state, [&](const std::string& k) { benchmark::DoNotOptimize(suggester.suggest(k, 5)); });
}
BENCHMARK(BM_SuggestPerKeyWith10000Learned)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DictionaryLoad(benchmark::State& state) {
    std::size_t added = 0;
    for (auto _ : state) {
        const std::size_t before = resident_kib();
        auto d = kalamora::WordDictionary::load_file(KALAMORA_DICTIONARY_FILE);
        added = std::max(added, resident_kib() - std::min(before, resident_kib()));
        benchmark::DoNotOptimize(d.word_count());
    }
    state.counters["added_resident_MiB"] = static_cast<double>(added) / 1024.0;
}
BENCHMARK(BM_DictionaryLoad)->Unit(benchmark::kMillisecond);

}  // namespace
