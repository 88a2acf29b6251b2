/*
 * Checks a popup that lists numbered word suggestions: what its rows show, when it is visible,
 * that it leaves the keyboard focus alone, and where it lands. Most tests build a list with
 * list_of, hand it to show_suggestions and read the real widget back through its rows, pixels or
 * geometry, so they need a running QApplication. The last test passes plain numbers to
 * position_for instead, which makes the pointer's place an input rather than a property of the
 * desktop.
 */
#include "ui/suggestion_popup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace kalamora;

namespace {

// Must equal the colour the popup paints: drawn_marked compares it exactly, so even a slightly
// different shade counts as not highlighted.
const QColor MARK("#6366f1");

// Runs the event loop until the condition holds or five seconds pass.
bool wait_until(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so a state reached in the last pass of events
    // still counts, and one that already holds returns at once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// The highlighted index counts from 0, while the rows are numbered from 1 on screen. The point is
// where the list's top left corner goes when nothing is in the way.
ShownSuggestions list_of(std::vector<std::string> words, std::size_t highlighted, QPoint at = {100, 100}) {
    ShownSuggestions shown;
    shown.list.words = std::move(words);
    shown.list.highlighted = highlighted;
    shown.placed = true;
    shown.x = at.x();
    shown.y = at.y();
    return shown;
}

// Whether a row is drawn with the highlight's background (left of its text).
bool drawn_marked(QLabel* row) {
    // Rendering the row lets the check see painted pixels rather than a style setting. Column 3
    // must stay inside the padding: if text reached it, a glyph's colour could be read instead of
    // the background.
    const QImage image = row->grab().toImage();
    return image.pixelColor(3, image.height() / 2) == MARK;
}

TEST(SuggestionPopup, ListsTheWordsNumberedWithTheHighlightMarked) {
    // The first two words differ in a single vowel sign, U+0C47 against U+0C46, so swapped rows
    // are caught even though they look nearly alike.
    const std::string nenu = "\u0C28\u0C47\u0C28\u0C41", nenu_rules = "\u0C28\u0C46\u0C28\u0C41",
                      nanu = "\u0C28\u0C3E\u0C28\u0C41";
    struct Case {
        std::vector<std::string> words;
        std::size_t highlighted;
    };
    SuggestionPopup popup;
    // One popup through several lists: rows come and go with the list.
    for (const Case& c : {Case{{nenu_rules, nenu, nanu}, 0}, Case{{nenu_rules, nenu, nanu}, 1},
                          Case{{nenu, nenu_rules}, 1}, Case{{nenu, nenu_rules, nanu, "x", "y"}, 4}}) {
        // The row counts run 3, 3, 2, 5, which covers moving the highlight alone, shrinking and
        // growing. The rows are fetched again after each call because the set may have changed.
        popup.show_suggestions(list_of(c.words, c.highlighted));
        ASSERT_TRUE(popup.isVisible());
        const auto rows = popup.rows();
        ASSERT_EQ(rows.size(), c.words.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            EXPECT_EQ(rows[i]->text(), QString::number(i + 1) + "  " + QString::fromStdString(c.words[i]));
            // Comparing for equality checks both directions: the highlighted row is marked, and a
            // row that lost the highlight is no longer marked.
            EXPECT_EQ(drawn_marked(rows[i]), i == c.highlighted);
        }
    }
}

TEST(SuggestionPopup, UsesATeluguFontAndItsWindowTitle) {
    SuggestionPopup popup;
    popup.show_suggestions(list_of({"\u0C28\u0C47\u0C28\u0C41", "a"}, 0));
    EXPECT_EQ(popup.windowTitle(), "Kalamora suggestions");
    EXPECT_TRUE(popup.font().families().contains("Noto Sans Telugu"));
    EXPECT_EQ(popup.rows()[0]->font().families(), popup.font().families());
}

TEST(SuggestionPopup, AnEmptyListHidesIt) {
    SuggestionPopup popup;
    popup.show_suggestions(list_of({"a", "b"}, 0));
    ASSERT_TRUE(popup.isVisible());
    popup.show_suggestions(ShownSuggestions{});
    EXPECT_FALSE(popup.isVisible());
    popup.show_suggestions(list_of({"c", "d"}, 1));
    EXPECT_TRUE(popup.isVisible());
}

TEST(SuggestionPopup, NeverTakesTheFocus) {
    QLineEdit editor;
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    // The editor must really hold the focus first; otherwise the checks at the end could not show
    // that the popup left it alone.
    ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == &editor && editor.hasFocus(); }));

    SuggestionPopup popup;
    popup.show_suggestions(list_of({"a", "b"}, 0));
    ASSERT_TRUE(popup.isVisible());
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    popup.show_suggestions(list_of({"a", "b", "c"}, 2));  // and again, with another list
    // Lets pending activation and focus events arrive, so a popup that did take the focus would be
    // noticed below.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &editor);
    EXPECT_TRUE(editor.hasFocus());
    EXPECT_FALSE(popup.isActiveWindow());
}

TEST(SuggestionPopup, StaysOnTheScreenAndOffTheCaretLine) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    SuggestionPopup popup;
    struct Case {
        const char* name;
        QPoint at;
    };
    // QRect::right() and bottom() are the last pixels inside the area, so subtracting 2 leaves
    // only three columns or rows from that point on, too few for the list. The last case starts
    // 300 px outside and has to be pulled back in.
    for (const Case& c : {Case{"in the middle", area.center()}, Case{"at the right edge", {area.right() - 2, 50}},
                          Case{"at the bottom", {60, area.bottom() - 2}},
                          Case{"at the bottom-right corner", area.bottomRight() - QPoint(2, 2)},
                          Case{"left of the screen", {area.left() - 300, 80}}}) {
        SCOPED_TRACE(c.name);
        popup.show_suggestions(list_of({"\u0C28\u0C47\u0C28\u0C41", "\u0C28\u0C46\u0C28\u0C41"}, 0, c.at));
        const QRect placed = popup.frameGeometry();
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        // Below the caret where it fits, else above its line: never over it.
        EXPECT_TRUE(placed.top() >= c.at.y() || placed.bottom() < c.at.y() - 16) << placed.top();
        // Only the centre has room to the right and below, so only there is the exact position
        // known without the popup's size.
        if (c.at == area.center()) {
            EXPECT_EQ(placed.topLeft(), c.at);
        }
    }
}

// Under Wine's desktop a key goes to the window under the pointer: the list
// is never put there. The caret's line ends at (300, 300); the list is
// 100x120 on an 800x600 screen.
TEST(SuggestionPopup, StaysClearOfThePointer) {
    const QRect area(0, 0, 800, 600);
    const QSize size(100, 120);
    const QPoint caret(300, 300);
    // Above means the list's bottom edge ends 24 px over the caret point, to clear the line: 300 -
    // 24 - 120 = 156.
    const QPoint below = caret, above(300, 300 - 24 - 120);
    struct Case {
        const char* name;
        QPoint at;
        QPoint pointer;
        QPoint expected;
    };
    // The list below covers x 300 to 399, so a pointer at 405 is near enough to push it away and
    // one at 409 is not. Above a caret at y 100 it would start at 100 - 24 - 120 = -44, off the
    // screen, so it moves sideways: 350 + 9 = 359 on the right, or 760 - 8 - 100 = 652 on the
    // left, where it ends at 751. Either way the pointer is 9 px from the nearest column of the
    // list.
    for (const Case& c : {
             Case{"pointer far away: below the caret", caret, {700, 50}, below},
             Case{"pointer where the list would go: above the caret's line", caret, {350, 350}, above},
             Case{"pointer just beside the list below: above the line", caret, {405, 330}, above},
             Case{"pointer out of reach of the margin: below", caret, {409, 330}, below},
             Case{"no room above, pointer below: beside the pointer, right", {300, 100}, {350, 150}, {359, 100}},
             Case{
                 "no room above, pointer below at the right edge: beside it, left", {780, 100}, {760, 150}, {652, 100}},
             Case{"no room below: above the caret's line", {300, 590}, {700, 50}, {300, 446}},
             Case{"no room below, pointer there: beside the pointer", {300, 590}, {350, 500}, {359, 446}},
         }) {
        SCOPED_TRACE(c.name);
        const QPoint placed = SuggestionPopup::position_for(c.at, size, area, c.pointer);
        EXPECT_EQ(placed, c.expected) << placed.x() << "," << placed.y();
        EXPECT_FALSE(QRect(placed, size).contains(c.pointer));
        EXPECT_TRUE(area.contains(QRect(placed, size)));
    }
}

}  // namespace
