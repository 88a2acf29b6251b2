// A window's first opening, in a process of its own, from construction to
// its first paint: the settings window, or a plain Qt window of the same
// size (a header and four tabs of one label each). Prints the wall-clock
// and the CPU milliseconds; bench/settings_open.py runs both in turns and
// reports the ratio. "prepared" opens the settings window after loading its
// fonts as the program does once it is idle after start.
//   settings_open settings|prepared|plain
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <memory>
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "ui/settings_window.h"
#include "ui/tray.h"

namespace {

class PaintSeen : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// CPU time of the process so far: on a machine shared with other work the
// wall clock also counts the time spent waiting for a core.
double cpu_ms() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

std::unique_ptr<QWidget> plain_window() {
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(QStringLiteral("Plain"));
    w->setGeometry(220, 150, 840, 600);
    auto* layout = new QVBoxLayout(w.get());
    layout->addWidget(new QLabel(QStringLiteral("Header")));
    auto* tabs = new QTabWidget();
    for (const char* name : {"One", "Two", "Three", "Four"}) {
        tabs->addTab(new QLabel(QString::fromLatin1(name)), QString::fromLatin1(name));
    }
    layout->addWidget(tabs);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool prepared = argc > 1 && std::strcmp(argv[1], "prepared") == 0;
    const bool settings = prepared || (argc > 1 && std::strcmp(argv[1], "settings") == 0);
    // As in the program, the tray's badges are drawn at start: the fonts are
    // known before any window opens.
    kalamora::KalamoraTray::draw_badge(false);
    kalamora::KalamoraTray::draw_badge(true);
    if (prepared) kalamora::SettingsWindow::prepare_fonts();
    QElapsedTimer timer;
    const double cpu_start = cpu_ms();
    timer.start();
    std::unique_ptr<QWidget> window = settings ? std::make_unique<kalamora::SettingsWindow>() : plain_window();
    const double constructed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    PaintSeen seen;
    window->installEventFilter(&seen);
    window->show();
    while (!seen.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::fprintf(stderr, "constructed in %.1f ms\n", constructed);
    std::printf("%.3f %.3f\n", static_cast<double>(timer.nsecsElapsed()) / 1e6, cpu_ms() - cpu_start);
    return 0;
}
