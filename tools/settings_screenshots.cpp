// Renders the settings window's four tabs to PNG files, for the README.
//   QT_QPA_PLATFORM=offscreen settings_screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "ui/settings_window.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    kalamora::SettingsWindow window;
    window.show();
    window.playground_input->setPlainText("namaskAram, meeru ela unnaru?\nbhAratadEsham kRuShNa");
    const char* names[] = {"settings-keymap.png", "settings-hotkey.png", "settings-playground.png",
                           "settings-about.png"};
    for (int i = 0; i < 4; ++i) {
        window.tabs->setCurrentIndex(i);
        QApplication::processEvents();
        if (!window.grab().save(dir.filePath(names[i]))) return 1;
    }
    return 0;
}
