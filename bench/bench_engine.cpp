// transliterate against ICU's Latin-Telugu transliterator and against the
// first matcher (kept in the tests as the reference), on real text: Telugu
// dictionary words typed the way people type them, one sentence a line. Both
// convert line by line, as an application would; the streaming converter
// behind kalamora-translit runs over the whole text. Also the cost of one
// composing key through the handler.
//
// ICU is not timed on one large string: its in-place replacement is
// quadratic in the string's length, which says nothing about real use.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/stream_transliterator.h"
#include "engine/transliterator.h"
#include "keyboard/key_handler.h"
#include "reference_transliterator.h"

#ifdef KALAMORA_HAVE_ICU
#include <unicode/translit.h>
#include <unicode/unistr.h>
#endif

namespace {

struct RealText {
    std::string whole;
    std::vector<std::string> lines;
    std::size_t words = 0;
};

const RealText& real_text() {
    static const RealText text = [] {
        RealText t;
        std::ifstream in(KALAMORA_REAL_TEXT, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        t.whole = ss.str();
        std::istringstream lines(t.whole);
        for (std::string line; std::getline(lines, line);) t.lines.push_back(line + "\n");
        std::istringstream words(t.whole);
        for (std::string w; words >> w;) ++t.words;
        return t;
    }();
    return text;
}

void report(benchmark::State& state) {
    const RealText& t = real_text();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.whole.size()));
    // Seconds per word, shown with its SI prefix ("48n" is 48 ns).
    state.counters["time_per_word"] = benchmark::Counter(static_cast<double>(state.iterations() * t.words),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_KalamoraLineByLine(benchmark::State& state) {
    const RealText& t = real_text();
    if (t.whole.empty()) return state.SkipWithError("no real text file");
    for (auto _ : state) {
        for (const auto& line : t.lines) benchmark::DoNotOptimize(kalamora::transliterate(line));
    }
    report(state);
}
BENCHMARK(BM_KalamoraLineByLine)->Unit(benchmark::kMillisecond);

void BM_KalamoraStream(benchmark::State& state) {
    const RealText& t = real_text();
    if (t.whole.empty()) return state.SkipWithError("no real text file");
    for (auto _ : state) {
        std::size_t written = 0;
        kalamora::StreamTransliterator stream([&](std::string_view out) { written += out.size(); });
        for (std::size_t i = 0; i < t.whole.size(); i += 65536) stream.feed(std::string_view(t.whole).substr(i, 65536));
        stream.finish();
        benchmark::DoNotOptimize(written);
    }
    report(state);
}
BENCHMARK(BM_KalamoraStream)->Unit(benchmark::kMillisecond);

void BM_FirstMatcherLineByLine(benchmark::State& state) {
    const RealText& t = real_text();
    if (t.whole.empty()) return state.SkipWithError("no real text file");
    for (auto _ : state) {
        for (const auto& line : t.lines) benchmark::DoNotOptimize(kalamora::reference::transliterate(line));
    }
    report(state);
}
BENCHMARK(BM_FirstMatcherLineByLine)->Unit(benchmark::kMillisecond);

#ifdef KALAMORA_HAVE_ICU
void BM_IcuLatinTeluguLineByLine(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> tr(
        icu::Transliterator::createInstance("Latin-Telugu", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) return state.SkipWithError("ICU has no Latin-Telugu transliterator");
    const RealText& t = real_text();
    if (t.whole.empty()) return state.SkipWithError("no real text file");
    for (auto _ : state) {
        for (const auto& line : t.lines) {
            icu::UnicodeString s = icu::UnicodeString::fromUTF8(line);
            tr->transliterate(s);
            std::string out;
            s.toUTF8String(out);
            benchmark::DoNotOptimize(out);
        }
    }
    report(state);
}
BENCHMARK(BM_IcuLatinTeluguLineByLine)->Unit(benchmark::kMillisecond);
#endif

// One key through the handler at the end of a word of state.range(0)
// letters: the last letter is typed, then erased again by Backspace, so the
// word keeps its length without pausing the timer. Both are full handler
// decisions (transliterate, erase and retype text); the figure is per key.
void BM_ComposingKey(benchmark::State& state) {
    kalamora::KeyHandler handler;
    handler.set_telugu(true);
    const std::string word = "namaskAramkRuShNabhAratadEsham";
    const auto letters = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i + 1 < letters; ++i) {
        handler.handle_key_event({kalamora::KeyKind::down, std::string(1, word[i]), {}, false});
    }
    const kalamora::KeyEvent letter{kalamora::KeyKind::down, std::string(1, word[letters - 1]), {}, false};
    const kalamora::KeyEvent backspace{kalamora::KeyKind::down, "backspace", {}, false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(handler.handle_key_event(letter));
        benchmark::DoNotOptimize(handler.handle_key_event(backspace));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2));
    state.counters["ns_per_key"] = benchmark::Counter(static_cast<double>(state.iterations() * 2),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComposingKey)->Arg(5)->Arg(10)->Arg(30);

}  // namespace
