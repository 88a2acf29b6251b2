// Renders the settings window's four tabs to PNG files, for the README, and
// the tray badges at every size a tray asks for (tray-badges.png).
//   QT_QPA_PLATFORM=offscreen settings_screenshots OUTPUT_DIR [DICTIONARY]
// The playground shows the suggestion list from DICTIONARY, by default the
// built one; learned words are left out so the pictures do not depend on
// whoever runs it.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstdio>
#include <memory>

#include "system/paths.h"
#include "engine/suggester.h"
#include "engine/word_dictionary.h"
#include "ui/settings_window.h"
#include "ui/tray.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

namespace {

// Each size as drawn and enlarged 6x pixel for pixel, on a dark and a light
// tray, English above Telugu.
QImage badge_sheet() {
    constexpr int ZOOM = 6, GAP = 12;
    int width = GAP;
    for (int size : kalamora::KalamoraTray::BADGE_SIZES) width += size * ZOOM + GAP;
    const int row = 64 * ZOOM + 64 + 3 * GAP;
    QImage sheet(width, 2 * 2 * row, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    int y = 0;
    for (const char* tray : {"#1f2937", "#e5e7eb"}) {
        for (bool telugu : {false, true}) {
            p.fillRect(0, y, width, row, QColor(tray));
            int x = GAP;
            for (int size : kalamora::KalamoraTray::BADGE_SIZES) {
                const QImage badge = kalamora::KalamoraTray::draw_badge(telugu, size);
                p.drawImage(x, y + GAP, badge);
                p.drawImage(QRect(x, y + 64 + 2 * GAP, size * ZOOM, size * ZOOM), badge);
                p.setPen(QColor(tray == QString("#1f2937") ? "#ffffff" : "#000000"));
                p.drawText(QRect(x + 70, y + GAP, 80, 20), Qt::AlignLeft, QString::number(size) + " px");
                x += size * ZOOM + GAP;
            }
            y += row;
        }
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: settings_screenshots OUTPUT_DIR [DICTIONARY]\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const std::string dictionary_path = argc == 3 ? argv[2] : kalamora::get_dictionary_path().u8string();
    std::shared_ptr<const kalamora::Suggester> suggester;
    try {
        suggester = std::make_shared<const kalamora::Suggester>(
            std::make_shared<const kalamora::WordDictionary>(kalamora::WordDictionary::load_file(dictionary_path)));
    } catch (const kalamora::DictionaryError& e) {
        std::fprintf(stderr, "settings_screenshots: %s\n", e.what());
        return 1;
    }
    kalamora::SettingsWindow window;
    window.set_suggester(suggester);
    window.show();
    // Ends with a word being typed, its dictionary spelling picked from the list.
    window.set_playground_text("namaskAram, meeru ela unnaru?\nbhAratadEsham kRuShNa nenu");
    window.pick_playground_suggestion(0);
    const char* names[] = {"settings-keymap.png", "settings-hotkey.png", "settings-playground.png",
                           "settings-about.png"};
    for (int i = 0; i < 4; ++i) {
        window.show_page(i);
        QApplication::processEvents();
        if (!window.grab().save(dir.filePath(names[i]))) return 1;
    }
    return badge_sheet().save(dir.filePath("tray-badges.png")) ? 0 : 1;
}
