// The settings window's interactive work: filtering the whole key map for a
// typed search character, and converting a 10 KB playground text.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "ui/settings_window.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

using namespace kalamora;

namespace {

SettingsWindow& window() {
    static SettingsWindow w;
    return w;
}

void BM_FilterKeymapOneCharacter(benchmark::State& state) {
    SettingsWindow& w = window();
    bool flip = false;
    for (auto _ : state) {
        w.filter_keymap((flip = !flip) ? "k" : "a");
        benchmark::DoNotOptimize(w.table->rowCount());
    }
}
BENCHMARK(BM_FilterKeymapOneCharacter)->Unit(benchmark::kMicrosecond);

void BM_Playground10KB(benchmark::State& state) {
    SettingsWindow& w = window();
    QString text;
    while (text.size() < 10 * 1024) text += "namaskAram, meeru ela unnaru? bhAratadEsham kRuShNa\n";
    bool flip = false;
    for (auto _ : state) {
        // One change: the whole text is converted again, as on every keystroke.
        w.playground_input->setPlainText((flip = !flip) ? text : text + "a");
        benchmark::DoNotOptimize(w.playground_output->document()->characterCount());
    }
}
BENCHMARK(BM_Playground10KB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
