/*
 * Exercises the tray icon and its menu: badges, check marks, tooltip, hotkey labels, clicks and
 * notifications. make_tray wires the tray's three callbacks to a Calls record; a test then changes
 * the mode, triggers entries or calls the activation handler, and reads back the record or the
 * tray's state. The tests run no event loop themselves, so what they check must have happened by
 * the time each call returns.
 */
#include "ui/tray.h"
#include "tray_probe.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace kalamora;

namespace {

struct Calls {
    std::vector<int> toggles;  // 1 Telugu, 0 English
    int settings = 0;
    int exits = 0;
};

// The callbacks hold a reference to the record, so it must outlive the tray. Each test declares
// the record first, which makes it the last of the two to be destroyed.
std::unique_ptr<KalamoraTray> make_tray(Calls& calls) {
    return std::make_unique<KalamoraTray>(
        qApp, [&](bool t) { calls.toggles.push_back(t ? 1 : 0); }, [&] { ++calls.settings; }, [&] { ++calls.exits; });
}

TEST(Tray, StartsInEnglishWithTheEnglishEntryChecked) {
    Calls calls;
    auto tray = make_tray(calls);
    EXPECT_TRUE(menu_entries(*tray).english_action->isChecked());
    EXPECT_FALSE(menu_entries(*tray).telugu_action->isChecked());
    EXPECT_EQ(tray->toolTip(), "Kalamora: English Mode ACTIVE\nClick to open Key Map & Settings");
    // Both images are brought to one pixel format first, because images in different formats do
    // not compare equal even when they look the same.
    EXPECT_EQ(tray->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32),
              KalamoraTray::draw_badge(false).convertToFormat(QImage::Format_ARGB32));
}

TEST(Tray, UpdateModeSwapsBadgeCheckMarksAndTooltip) {
    Calls calls;
    auto tray = make_tray(calls);
    tray->update_mode(true);
    EXPECT_TRUE(menu_entries(*tray).telugu_action->isChecked());
    EXPECT_FALSE(menu_entries(*tray).english_action->isChecked());
    EXPECT_EQ(tray->toolTip(), "Kalamora: Telugu Mode ACTIVE\nClick to open Key Map & Settings");
    // One line break means two lines: no hotkeys have been set, so there is no third line for
    // them.
    EXPECT_EQ(tray->toolTip().count('\n'), 1);
    EXPECT_EQ(tray->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32),
              KalamoraTray::draw_badge(true).convertToFormat(QImage::Format_ARGB32));
    tray->update_mode(true);  // the active entry stays checked when chosen again
    EXPECT_TRUE(menu_entries(*tray).telugu_action->isChecked());
}

TEST(Tray, BadgesHaveTheirFillAndOutlineColours) {
    struct Case {
        bool telugu;
        QColor fill, outline;
    };
    for (const Case& c :
         {Case{true, QColor("#6366f1"), QColor("#a5b4fc")}, Case{false, QColor("#334155"), QColor("#64748b")}}) {
        QImage badge = KalamoraTray::draw_badge(c.telugu);
        ASSERT_EQ(badge.size(), QSize(64, 64));
        EXPECT_EQ(badge.pixelColor(7, 32), c.fill);     // inside, left of the text
        EXPECT_EQ(badge.pixelColor(32, 58), c.fill);    // inside, below the text
        EXPECT_EQ(badge.pixelColor(3, 32), c.outline);  // on the left edge of the 3 px outline
        EXPECT_EQ(badge.pixelColor(32, 3), c.outline);  // top edge
        EXPECT_EQ(badge.pixelColor(0, 0).alpha(), 0);   // outside the rounded corner
        EXPECT_EQ(badge.pixelColor(0, 32).alpha(), 0);  // outside the outline
    }
}

// The box around the pixels of the text's colour.
QRect ink_box(const QImage& badge, const QColor& text) {
    QRect box;
    for (int y = 0; y < badge.height(); ++y) {
        for (int x = 0; x < badge.width(); ++x) {
            const QColor c = badge.pixelColor(x, y);
            if (std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) + std::abs(c.blue() - text.blue()) <
                60) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

TEST(Tray, EverySizeATrayAsksForHasABadgeOfItsOwnWithLargeText) {
    Calls calls;
    auto tray = make_tray(calls);
    for (bool telugu : {false, true}) {
        tray->update_mode(telugu);
        const QColor fill(telugu ? "#6366f1" : "#334155");
        const QColor text(telugu ? "#ffffff" : "#f8fafc");
        for (int size : KalamoraTray::BADGE_SIZES) {
            SCOPED_TRACE(std::to_string(size) + (telugu ? " Telugu" : " English"));
            const QImage badge = KalamoraTray::draw_badge(telugu, size).convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(badge.size(), QSize(size, size));
            // An icon holding too few sizes would return a scaled or smaller picture here, which
            // would not match the badge drawn for this size.
            EXPECT_EQ(tray->icon().pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32), badge);
            // In a small badge the curve may cut through the corner pixel, so partial coverage is
            // accepted here, unlike the fully transparent corner required at 64 px.
            EXPECT_LT(badge.pixelColor(0, 0).alpha(), 160);  // a rounded corner
            int filled = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) filled += badge.pixelColor(x, y) == fill ? 1 : 0;
            }
            EXPECT_GE(filled, size * size / 4);  // the badge's own colour around the text
            // The text is centred and fills most of the badge, so two
            // letters stay apart and readable at 16 px.
            const QRect ink = ink_box(badge, text);
            // At 16 px this asks for more than 6.4 rows and, below, 7.2 columns of ink, so at
            // least 7 by 8 pixels. The 64 px badge may use relatively lower text: 19.2 rows, so at
            // least 20.
            EXPECT_GE(ink.height(), size * (size == 64 ? 0.3 : 0.4));
            EXPECT_GE(ink.width(), size * 0.45);
            // Doubling the centre avoids halving the size. The slack grows with the badge: 4 at 16
            // px, which lets the centre be 2 px off, and 7 at 64 px.
            EXPECT_LE(std::abs(ink.center().x() * 2 - size), 3 + size / 16);
            // Keeps the text off the outermost ring of pixels, where it would run into the badge's
            // edge.
            EXPECT_TRUE(QRect(1, 1, size - 2, size - 2).contains(ink));
        }
    }
}

TEST(Tray, MenuHasSixEntriesInOrderWithTheirCallbacks) {
    Calls calls;
    auto tray = make_tray(calls);
    // Separators are actions too, so they take up indexes 2 and 4.
    const QList<QAction*> actions = tray->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Telugu (\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41) - Tenglish"));
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8("English (\u0C06\u0C02\u0C17\u0C4D\u0C32\u0C02)"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Open Settings && Key Map...");  // shown as one "&"
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->text(), "Exit Kalamora");
    EXPECT_TRUE(actions[0]->isCheckable() && actions[1]->isCheckable());
    EXPECT_FALSE(actions[3]->isCheckable() || actions[5]->isCheckable());

    actions[0]->trigger();
    actions[1]->trigger();
    actions[3]->trigger();
    actions[5]->trigger();
    // Exact equality also shows that each entry reports once: unchecking the other mode's entry
    // must not add a toggle of its own.
    EXPECT_EQ(calls.toggles, (std::vector<int>{1, 0}));
    EXPECT_EQ(calls.settings, 1);
    EXPECT_EQ(calls.exits, 1);
}

TEST(Tray, ShowsTheHotkeysAsBoundInTheTooltipAndBesideTheModeEntries) {
    struct Case {
        // Key names go in as lower-case text and come out capitalised in the labels. An empty name
        // means the key is not bound, and its part of the line is left out.
        QString toggle, english;
        QString keys_line;  // the tooltip's third line
    };
    const QString telugu = QString::fromUtf8("Telugu (\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41) - Tenglish");
    const QString english = QString::fromUtf8("English (\u0C06\u0C02\u0C17\u0C4D\u0C32\u0C02)");
    const Case cases[] = {
        {"alt+t", "alt+e", "Alt+T: Telugu on/off, Alt+E: English"},
        {"ctrl+shift+t", "f9", "Ctrl+Shift+T: Telugu on/off, F9: English"},
        {"caps lock", "", "Caps Lock: Telugu on/off"},
    };
    Calls calls;
    auto tray = make_tray(calls);
    for (const Case& c : cases) {
        tray->set_hotkeys(c.toggle, c.english);
        // The hotkey line has to survive a mode change, which rewrites the first line of the same
        // tooltip.
        for (bool mode : {false, true}) {
            tray->update_mode(mode);
            const QStringList lines = tray->toolTip().split('\n');
            ASSERT_EQ(lines.size(), 3) << c.toggle.toStdString();
            EXPECT_EQ(lines[0], mode ? "Kalamora: Telugu Mode ACTIVE" : "Kalamora: English Mode ACTIVE");
            EXPECT_EQ(lines[2], c.keys_line);
        }
        // After a tab, Qt's menu shows the text as the entry's shortcut.
        const QStringList toggle_parts = menu_entries(*tray).telugu_action->text().split('\t');
        EXPECT_EQ(toggle_parts.value(0), telugu);
        // The expected shortcut is cut out of the tooltip line: the text before the first colon,
        // so "Alt+T: Telugu on/off, Alt+E: English" gives "Alt+T". For the English entry the part
        // after the comma is taken first, which gives "Alt+E".
        EXPECT_EQ(toggle_parts.value(1), c.keys_line.section(':', 0, 0));
        EXPECT_EQ(menu_entries(*tray).english_action->text(),
                  c.english.isEmpty() ? english : english + "\t" + c.keys_line.section(", ", 1).section(':', 0, 0));
    }
    // The same tray had keys a moment ago, so this also shows that old shortcuts are removed from
    // the entries and the tooltip.
    tray->set_hotkeys({}, {});  // nothing bound: nothing promised
    EXPECT_EQ(menu_entries(*tray).telugu_action->text(), telugu);
    EXPECT_EQ(tray->toolTip().count('\n'), 1);
}

TEST(Tray, ClicksOpenTheSettingsButTheContextMenuDoesNot) {
    Calls calls;
    auto tray = make_tray(calls);
    // Calling the handler directly stands in for real clicks, which need a system tray to come
    // from.
    tray->on_tray_activated(QSystemTrayIcon::Context);
    tray->on_tray_activated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(calls.settings, 0);
    tray->on_tray_activated(QSystemTrayIcon::Trigger);
    tray->on_tray_activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(calls.settings, 2);
}

TEST(Tray, WithoutATrayMessagesGoToTheDesktopsNotificationService) {
    Calls calls;
    auto tray = make_tray(calls);
    // Stops the test where a tray exists, since the messages might then take another route and the
    // checks below would not apply.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
    struct Sent {
        QString title, message;
        bool warning;
        int timeout;
    };
    std::vector<Sent> sent;
    // Replaces the notification service, so nothing appears on a desktop and the arguments can be
    // inspected.
    tray->desktop_notifier = [&](const QString& t, const QString& m, bool w, int ms) {
        sent.push_back({t, m, w, ms});
        return true;
    };
    int shown = 0;
    QObject::connect(tray.get(), &KalamoraTray::notification_shown, [&] { ++shown; });
    tray->show_notification("Kalamora", "Telugu Mode Active");
    tray->show_warning("Kalamora", "Typing is unavailable: no display");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].message, "Telugu Mode Active");
    EXPECT_FALSE(sent[0].warning);
    // An ordinary message asks for 1.5 seconds, a warning for 5.
    EXPECT_EQ(sent[0].timeout, 1500);
    EXPECT_EQ(sent[1].message, "Typing is unavailable: no display");
    EXPECT_TRUE(sent[1].warning);
    EXPECT_EQ(sent[1].timeout, 5000);
    // The signal must be emitted once for each message on this route too, not just when a tray
    // displays it.
    EXPECT_EQ(shown, 2);
}

}  // namespace
