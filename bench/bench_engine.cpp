// transliterate throughput against ICU's Latin-Telugu transliterator, and the
// cost of one composing key through the handler.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/transliterator.h"
#include "keyboard/key_handler.h"

#ifdef KALAMORA_HAVE_ICU
#include <unicode/translit.h>
#include <unicode/unistr.h>
#endif

namespace {

const std::string& long_text() {
    static const std::string text = [] {
        const std::string sample =
            "namaskAram! meeru ela unnaru? nEnu bAgunnAnu. kRuShNa bhAratadEsham telugu bhAsha "
            "amma nAnna 2024 lO hyderAbAd ki veLLAmu, j~nAnaM kShEtram \u0C24\u0C46\u0C32\u0C41\u0C17\u0C41 "
            "avunu kavi jayam. ";
        std::string t;
        while (t.size() < 1 << 20) t += sample;
        return t;
    }();
    return text;
}

void BM_Transliterate(benchmark::State& state) {
    const std::string& text = long_text();
    for (auto _ : state) benchmark::DoNotOptimize(kalamora::transliterate(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Transliterate)->Unit(benchmark::kMillisecond);

#ifdef KALAMORA_HAVE_ICU
void BM_IcuLatinTelugu(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance("Latin-Telugu", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        state.SkipWithError("ICU has no Latin-Telugu transliterator");
        return;
    }
    const std::string& text = long_text();
    for (auto _ : state) {
        icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
        t->transliterate(s);
        std::string out;
        s.toUTF8String(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IcuLatinTelugu)->Unit(benchmark::kMillisecond);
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
    state.counters["ns_per_key"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComposingKey)->Arg(5)->Arg(10)->Arg(30);

}  // namespace
