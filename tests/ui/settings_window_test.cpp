/*
 * Builds real settings windows in a sandbox folder, works their widgets through parts(w) and
 * compares what comes out: the config file, the autostart entry, the message boxes noted in boxes
 * and the calls made to the window's callbacks. A test puts its resources and config file in place
 * first and then constructs the window. The callbacks stand for the rest of the program: rebinding
 * the hotkey, taking over saved settings, forgetting learned words. The playground tests at the
 * end add a small dictionary and check the list and the output against the suggester and
 * transliterate.
 */
#include "ui/settings_window.h"
#include "settings_window_probe.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

#include <QApplication>
#include <QListWidget>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "engine/learned_words.h"
#include "system/paths.h"
#include "engine/suggester.h"
#include "engine/transliterator.h"
#include "engine/word_dictionary.h"
#include "keyboard/key_handler.h"
#include "platform/autostart.h"
#include "test_support.h"
#include <QHeaderView>

using namespace kalamora;

namespace fs = std::filesystem;
using namespace kalamora::testing_support;

namespace {

// Two vowels, two consonants, two modifiers and three specials: nine entries but eight rows in the
// key map. The tests count on these numbers and on the order, so an entry added here changes the
// row indexes they check.
const char* const FIXTURE_RULES = R"({
  "vowels": {"a": "అ", "aa": "ఆ"},
  "consonants": {"k": "క", "K": "ఖ"},
  "modifiers": {"a": "", "i": "ి"},
  "special": {"M": "ం", "~": "్", "_": "‌"}
})";

const QString LIST_CATEGORY = QString::fromUtf8("Suggestions (\u0C38\u0C42\u0C1A\u0C28\u0C32\u0C41)");
// Keys of the suggestion list's own rows, in table order. They are in the table even without a
// rules file, so LIST_KEY_ROWS is added where the rows are counted.
const std::vector<QString> LIST_KEYS = {"Tab", "Shift+Tab", "Space / Enter", ". , ? ! 0-9", "Casual spelling"};
const std::size_t LIST_KEY_ROWS = LIST_KEYS.size();

class SettingsWindowTest : public SandboxTest {
protected:
    // Writes the chosen files to root/res and points KALAMORA_RESOURCE_DIR at it; call it before
    // constructing the window that should find them. Files from an earlier call in the same test
    // stay, so a second call can add resources but not take them away.
    void use_resources(bool rules, bool logo, bool icon_png, bool ico) {
        fs::path res = root / "res";
        fs::create_directories(res / "data");
        if (rules) spit(res / "data" / "telugu_rules.json", FIXTURE_RULES);
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(Qt::red);
        if (logo) img.save(QString::fromStdString((res / "kalamora_logo.png").string()));
        if (icon_png) img.save(QString::fromStdString((res / "icon.png").string()));
        // PNG data under the .ico name, so that saving does not need a Qt plugin that writes ICO.
        if (ico) img.save(QString::fromStdString((res / "icon.ico").string()), "PNG");
        setenv("KALAMORA_RESOURCE_DIR", res.c_str(), 1);
    }

    // Reads the rows the table has now. A search or a category takes rows out of the table rather
    // than hiding them, so this gives just the rows that match.
    std::vector<QString> column(SettingsWindow& w, int col) {
        std::vector<QString> out;
        for (int r = 0; r < parts(w).table->rowCount(); ++r) out.push_back(parts(w).table->item(r, col)->text());
        return out;
    }
};

// Fonts Qt resolves (each a search of the font database) while a step runs,
// counted from its font-matching log.
int fonts_resolved_during(const std::function<void()>& step) {
    // Static because a Qt message handler is a plain function pointer, so the lambda below can
    // capture nothing; set to zero again on each call.
    static int resolved = 0;
    resolved = 0;
    // Debug output of Qt's own categories is off by default, and without this rule none of it
    // would reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.text.font.match.debug=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            // The category can be null. Other messages are dropped while the step runs, and the
            // count rests on the wording of Qt's own log line.
            if (context.category && std::strcmp(context.category, "qt.text.font.match") == 0 &&
                message.contains(QStringLiteral("QFontDatabasePrivate::match"))) {
                ++resolved;
            }
        });
    step();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.text.font.match.debug=false"));
    return resolved;
}

TEST_F(SettingsWindowTest, PreparedFontsLeaveNoneToResolveAtTheFirstOpening) {
    use_resources(true, true, false, true);
    // Run alone (as ctest runs each test) the process starts with no fonts
    // loaded; after other tests in the same process there is nothing to see.
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    // (while it runs, this test counts among the passed ones)
    if (run.successful_test_count() + run.failed_test_count() + run.skipped_test_count() > 1) {
        GTEST_SKIP() << "fonts already loaded by an earlier test in this process";
    }
    // This count must be above zero: it shows that the log is being read, without which the zero
    // below would prove nothing.
    EXPECT_GT(fonts_resolved_during([] { SettingsWindow::prepare_fonts(); }), 0);
    const int at_opening = fonts_resolved_during([] {
        // Kept free of parts(), which would build every page before the window is shown.
        SettingsWindow w;
        w.show();
        w.grab();  // painted, as a first opening is
    });
    EXPECT_EQ(at_opening, 0);
}

TEST_F(SettingsWindowTest, ShellHasTitleGeometryAndTabsInOrder) {
    use_resources(true, true, false, true);
    SettingsWindow w;
    EXPECT_EQ(w.windowTitle(),
              QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 - Telugu Phonetic Transliteration & Key Map"));
    EXPECT_EQ(w.geometry(), QRect(220, 150, 840, 600));
    ASSERT_EQ(parts(w).tabs->count(), 4);
    EXPECT_TRUE(parts(w).tabs->tabText(0).startsWith("Key Map Table"));
    EXPECT_TRUE(parts(w).tabs->tabText(1).startsWith("Settings && Hotkey"));  // shown as one "&"
    EXPECT_TRUE(parts(w).tabs->tabText(2).startsWith("Live Playground"));
    EXPECT_TRUE(parts(w).tabs->tabText(3).startsWith("About"));
    EXPECT_EQ(parts(w).tabs->currentIndex(), 0);
    EXPECT_FALSE(parts(w).logo_label->pixmap().isNull());
    EXPECT_FALSE(w.windowIcon().isNull());
    w.show();  // every tab fits: the window does not grow
    // parts() has built all the pages by now, so a page that needs more room than the window gives
    // would show here.
    EXPECT_EQ(w.size(), QSize(840, 600));
}

// The rows out of view are measured just after the first paint.
void wait_for_columns_sized_to_every_row(SettingsWindow& w) {
    // Runs the event loop for up to ten seconds, since the remaining rows are measured in later
    // events. Until the two counts are equal a column may still be too narrow for a row not yet
    // measured.
    EXPECT_TRUE(QTest::qWaitFor([&] { return parts(w).keymap_rows_measured == parts(w).all_rows.size(); }, 10000));
}

TEST_F(SettingsWindowTest, KeyMapColumnsFitTheirWidestCellAndTitle) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    w.show();
    QApplication::processEvents();
    wait_for_columns_sized_to_every_row(w);
    for (int column : {0, 1}) {
        SCOPED_TRACE(column);
        // Read first, because resizeColumnToContents below overwrites the width; after that call
        // the column holds the value to compare with.
        const int width = parts(w).table->columnWidth(column);
        parts(w).table->resizeColumnToContents(column);  // what sizing over every cell and the title gives
        EXPECT_GE(width, parts(w).table->columnWidth(column));
        EXPECT_LE(width, parts(w).table->columnWidth(column) + 40);  // and not much more
    }
}

TEST_F(SettingsWindowTest, KeyMapColumnsFitAWidestRowFarOutOfView) {
    // Forty short rows, then the widest of each column at the end.
    std::string vowels;
    // Each short entry ends in a comma and the long one does not, so the pieces join to a valid
    // JSON object.
    for (int i = 0; i < 40; ++i) vowels += "\"v" + std::to_string(i) + "\": \"\u0C05\", ";
    vowels += "\"a_very_long_romanized_key\": \"\u0C05\u0C15\u0C4D\u0C37\u0C30\u0C2E\u0C3E\u0C32\u0C15\u0C4D\u0C37\"";
    fs::create_directories(root / "res" / "data");
    spit(root / "res" / "data" / "telugu_rules.json", "{\"vowels\": {" + vowels + "}}");
    setenv("KALAMORA_RESOURCE_DIR", (root / "res").c_str(), 1);
    SettingsWindow w;
    // The list's own rows are five, so more than 40 rows shows that the rules file was read.
    ASSERT_GT(parts(w).all_rows.size(), 40U);
    w.show();
    wait_for_columns_sized_to_every_row(w);
    for (int column : {0, 1}) {
        SCOPED_TRACE(column);
        const int width = parts(w).table->columnWidth(column);
        parts(w).table->resizeColumnToContents(column);
        EXPECT_GE(width, parts(w).table->columnWidth(column));
        EXPECT_LE(width, parts(w).table->columnWidth(column) + 40);
    }
}

TEST_F(SettingsWindowTest, EachTabIsInTheWindowOnceShown) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    w.show();
    // One widget from each page, in tab order. Its window() is w only if the page is inside the
    // window; a page left without a parent would be a window of its own.
    const QWidget* pages[] = {parts(w).table, parts(w).hotkey_input, parts(w).playground_input, parts(w).about_hotkeys};
    for (int i = 0; i < 4; ++i) {
        parts(w).tabs->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(pages[i]->window(), &w) << i;
        EXPECT_TRUE(pages[i]->isVisible()) << i;
    }
    parts(w).tabs->setCurrentIndex(0);  // shown once, a page stays
    EXPECT_EQ(parts(w).playground_input->window(), &w);
}

TEST_F(SettingsWindowTest, LogoFallbacks) {
    use_resources(true, false, false, false);  // no images at all
    SettingsWindow bare;
    EXPECT_EQ(parts(bare).logo_label->text(), QString::fromUtf8("\u0C15"));
    EXPECT_TRUE(parts(bare).logo_label->styleSheet().contains("qlineargradient"));
    EXPECT_TRUE(bare.windowIcon().isNull());

    // The folder is the one used above, now with icon.png added; kalamora_logo.png is still not
    // there, so the logo has to come from the icon.
    use_resources(true, false, true, false);  // only icon.png: logo and window icon
    SettingsWindow with_png;
    EXPECT_FALSE(parts(with_png).logo_label->pixmap().isNull());
    EXPECT_LE(parts(with_png).logo_label->pixmap().width(), 48);
    EXPECT_FALSE(with_png.windowIcon().isNull());
}

TEST_F(SettingsWindowTest, KeyMapRowsCategoriesAndExamples) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    ASSERT_EQ(parts(w).all_rows.size(), 8u + LIST_KEY_ROWS);  // the empty modifier makes no row
    // Rows follow the sections of the rules: vowels at 0 and 1, consonants at 2 and 3, the one
    // modifier at 4 and the specials from 5 to 7. A modifier is shown on a consonant, so "i" has
    // the example "ki".
    const std::vector<QString> examples = column(w, 2);
    EXPECT_EQ(examples[0], QString::fromUtf8("a -> \u0C05"));
    EXPECT_EQ(examples[2], QString::fromUtf8("ka -> \u0C15"));
    EXPECT_EQ(examples[4], QString::fromUtf8("ki -> \u0C15\u0C3F"));
    EXPECT_EQ(examples[5], QString::fromUtf8("M -> \u0C02 (\u0C38\u0C41\u0C28\u0C4D\u0C28\u0C3E (Anusvara))"));
    EXPECT_EQ(examples[7], QString::fromUtf8("_ -> \u200C (ZWNJ)"));
    EXPECT_EQ(parts(w).all_rows[4].cat,
              QString::fromUtf8("Guninthalu (\u0C17\u0C41\u0C23\u0C3F\u0C02\u0C24\u0C3E\u0C32\u0C41)"));
    EXPECT_EQ(parts(w).table->item(0, 1)->text(), "a");
    EXPECT_EQ(parts(w).table->item(0, 0)->text(), QString::fromUtf8("\u0C05"));
    EXPECT_EQ(parts(w).table->item(0, 1)->foreground().color(), QColor(Qt::cyan));
    EXPECT_EQ(parts(w).table->item(0, 0)->font().pointSize(), 15);
}

TEST_F(SettingsWindowTest, MissingRulesFileLeavesOnlyTheListKeys) {
    use_resources(false, false, false, false);
    SettingsWindow w;
    EXPECT_EQ(column(w, 1), LIST_KEYS);
    w.filter_keymap("aa");
    EXPECT_EQ(parts(w).table->rowCount(), 0);
}

TEST_F(SettingsWindowTest, ListKeysAreFoundBySearchAndCategory) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    struct Case {
        const char* search;
        bool list_category;  // else "All"
        std::vector<QString> keys;
    };
    // A row is found by more than its key: "punctuation" is in no key, and "TAB" also finds "Space
    // / Enter". An empty search matches the whole category.
    const Case cases[] = {
        {"shift", false, {"Shift+Tab"}},
        {"TAB", true, {"Tab", "Shift+Tab", "Space / Enter"}},
        {"", true, LIST_KEYS},
        {"casual", false, {"Casual spelling"}},
        {"punctuation", true, {". , ? ! 0-9"}},
        {"\u0C28\u0C47\u0C28\u0C41", true, {"Tab", "Shift+Tab"}},  // by the Telugu example
        {"aa", true, {}},                                          // the category keeps rules rows out
    };
    for (const Case& c : cases) {
        w.on_category_click(c.list_category ? LIST_CATEGORY : QStringLiteral("All"));
        parts(w).search_box->setText(QString::fromUtf8(c.search));
        EXPECT_EQ(column(w, 1), c.keys) << c.search;
    }
}

TEST_F(SettingsWindowTest, SearchAndCategoryApplyTogether) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    parts(w).search_box->setText("K");  // case-insensitive: finds the "k" rows too ("click", "keys" in the list keys)
    // The "i" row matches through its example "ki"; the two vowel rows do not match.
    EXPECT_EQ(column(w, 1), (std::vector<QString>{"k", "K", "i", ". , ? ! 0-9", "Casual spelling"}));

    parts(w).search_box->setText("virama");
    // Here the category comes after the search, the other way round from the test above; the
    // result must not depend on the order.
    w.on_category_click(QString::fromUtf8("Special (\u0C2A\u0C4D\u0C30\u0C24\u0C4D\u0C2F\u0C47\u0C15\u0C02)"));
    EXPECT_EQ(column(w, 1), (std::vector<QString>{"~"}));
    EXPECT_EQ(parts(w).search_box->text(), "virama");  // the category keeps the search

    for (auto& [label, button] : parts(w).cat_buttons) {
        // The colour marks the chosen button, so it must be on that one and off the others, not
        // merely added with each click.
        EXPECT_EQ(button->styleSheet().contains("#6366f1"), label == parts(w).current_filter_category)
            << label.toStdString();
    }
    parts(w).search_box->clear();
    w.on_category_click("All");
    EXPECT_EQ(parts(w).table->rowCount(), 8 + static_cast<int>(LIST_KEY_ROWS));
    EXPECT_EQ(parts(w).table->item(0, 1)->text(), "a");
}

TEST_F(SettingsWindowTest, CloseHidesAndKeepsState) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    w.show();
    parts(w).tabs->setCurrentIndex(2);
    parts(w).search_box->setText("aa");
    EXPECT_FALSE(w.close());  // the close is refused: the window only hides
    EXPECT_TRUE(w.isHidden());
    w.show();
    EXPECT_EQ(parts(w).tabs->currentIndex(), 2);
    EXPECT_EQ(parts(w).search_box->text(), "aa");
}

TEST_F(SettingsWindowTest, SaveNormalisesTheHotkeyAndAnnouncesIt) {
    use_resources(true, false, false, false);
    std::vector<std::string> rebound;
    // The first callback rebinds the hotkey and returns why that failed; an empty string means
    // that it is bound and the success box may follow.
    SettingsWindow w([&](const std::string& h) {
        rebound.push_back(h);
        return std::string();
    });
    parts(w).hotkey_input->setText(" Ctrl+Shift+T ");
    w.save_preferences();
    // Trimmed, in lower case and announced once: the callback, the file and the box must agree on
    // the same hotkey.
    EXPECT_EQ(rebound, (std::vector<std::string>{"ctrl+shift+t"}));
    EXPECT_NE(slurp(config_file()).find("\"telugu_toggle\": \"ctrl+shift+t\""), std::string::npos);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Settings Saved");
    EXPECT_EQ(boxes.shown[0].text,
              "Preferences saved successfully!\n\nYour new toggle hotkey [CTRL+SHIFT+T] is active.");
}

TEST_F(SettingsWindowTest, AboutShowsTheHotkeysAsSaved) {
    use_resources(true, false, false, false);
    // Written before the window is constructed, so that the window finds it. The file has lower
    // case, and the sentence below gives each part of a hotkey a capital: "ctrl+shift+e" is shown
    // as Ctrl+Shift+E.
    spit(config_file(), R"({"hotkeys": {"telugu_toggle": "f8", "english": "ctrl+shift+e"}})");
    SettingsWindow w([](const std::string&) { return std::string(); });
    EXPECT_EQ(parts(w).about_hotkeys->text(),
              "Press F8 to switch Telugu on and off, Ctrl+Shift+E to return to English.");
    parts(w).hotkey_input->setText("alt+k");
    w.save_preferences();
    // Saving updates the sentence in the open window; the English hotkey was not touched and must
    // come through as it was.
    EXPECT_EQ(parts(w).about_hotkeys->text(),
              "Press Alt+K to switch Telugu on and off, Ctrl+Shift+E to return to English.");
}

TEST_F(SettingsWindowTest, EmptyHotkeyWarnsAndWritesNothing) {
    use_resources(true, false, false, false);
    int rebound = 0;
    SettingsWindow w([&](const std::string&) {
        ++rebound;
        return std::string();
    });
    // Taken after the window is constructed, so that the comparison covers the save alone.
    const std::string before = slurp(config_file());
    parts(w).hotkey_input->setText("   ");
    // Ticked so that a save which went ahead in part would leave an autostart entry, which is
    // looked for below.
    parts(w).autostart_chk->setChecked(true);
    w.save_preferences();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "warning");
    EXPECT_EQ(boxes.shown[0].title, "Invalid Hotkey");
    EXPECT_EQ(boxes.shown[0].text, "Hotkey cannot be empty!");
    EXPECT_EQ(slurp(config_file()), before);
    EXPECT_FALSE(fs::exists(kalamora::autostart::xdg_entry_path()));
    EXPECT_EQ(rebound, 0);
}

TEST_F(SettingsWindowTest, AHotkeyThatCannotWorkIsRefusedWithNothingSavedOrRebound) {
    use_resources(true, false, false, false);
    // The English hotkey is set because the last case has to collide with it.
    spit(config_file(), "{\"hotkeys\": {\"telugu_toggle\": \"alt+t\", \"english\": \"ctrl+e\"}}");
    struct Case {
        const char* input;
        const char* mentions;
    };
    // In order: a name that is no key, modifiers alone, and ordinary keys without Ctrl, Alt or
    // Win, where Shift does not count. "Ctrl + E" is well formed, but without its spaces and in
    // lower case it is the ctrl+e that is taken.
    const Case cases[] = {
        {"alt+nope", "unknown key name 'nope'"}, {"ctrl+shift", "no key"},         {"t", "no Ctrl, Alt or Win"},
        {"Shift+T", "no Ctrl, Alt or Win"},      {"space", "no Ctrl, Alt or Win"}, {"Ctrl + E", "switches to English"},
    };
    for (const auto& c : cases) {
        boxes.shown.clear();
        int rebound = 0;
        SettingsWindow w([&](const std::string&) {
            ++rebound;
            return std::string();
        });
        const std::string before = slurp(config_file());
        parts(w).hotkey_input->setText(c.input);
        parts(w).autostart_chk->setChecked(true);
        w.save_preferences();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.input;
        EXPECT_EQ(boxes.shown[0].kind, "warning");
        EXPECT_EQ(boxes.shown[0].title, "Invalid Hotkey");
        EXPECT_TRUE(boxes.shown[0].text.contains(QString::fromUtf8(c.mentions))) << boxes.shown[0].text.toStdString();
        // The box quotes what was typed in lower case with its spaces kept, "ctrl + e" for the
        // last case.
        EXPECT_TRUE(boxes.shown[0].text.contains(QString::fromUtf8(c.input).toLower()))
            << boxes.shown[0].text.toStdString();
        EXPECT_EQ(slurp(config_file()), before) << c.input;
        EXPECT_FALSE(fs::exists(kalamora::autostart::xdg_entry_path()));
        EXPECT_EQ(rebound, 0) << c.input;
    }
}

TEST_F(SettingsWindowTest, AHotkeyThatDoesNotBindGetsAWarningNotASuccessBox) {
    use_resources(true, false, false, false);
    // A reason returned here means that the hotkey did not bind. The single box is then the
    // warning, with the reason in it, in place of the success box.
    SettingsWindow w([&](const std::string&) { return std::string("another program has taken the hotkey 'alt+k'"); });
    parts(w).hotkey_input->setText("alt+k");
    w.save_preferences();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "warning");
    EXPECT_EQ(boxes.shown[0].title, "Hotkey Not Bound");
    EXPECT_TRUE(boxes.shown[0].text.contains("[ALT+K]"));
    EXPECT_TRUE(boxes.shown[0].text.contains("another program has taken the hotkey 'alt+k'"));
    EXPECT_TRUE(boxes.shown[0].text.contains("previous toggle hotkey stays active"));
}

TEST_F(SettingsWindowTest, PresetOnlyFillsTheInput) {
    use_resources(true, false, false, false);
    int rebound = 0;
    SettingsWindow w([&](const std::string&) {
        ++rebound;
        return std::string();
    });
    const std::string before = slurp(config_file());
    // The last preset is Caps Lock. A click fills in the text and goes no further; nothing is
    // written or bound until the user saves.
    parts(w).preset_buttons.back()->click();
    EXPECT_EQ(parts(w).hotkey_input->text(), "caps lock");
    EXPECT_EQ(slurp(config_file()), before);
    EXPECT_EQ(rebound, 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SettingsWindowTest, SaveAddsHotkeysAndKeepsUnknownMembersInPlace) {
    use_resources(true, false, false, false);
    // One member the program does not know, one it does, and no hotkeys, so the file written shows
    // both what is kept and what is added.
    spit(config_file(), "{\"mine\": [1, 2], \"auto_start\": false}");
    SettingsWindow w;
    EXPECT_FALSE(parts(w).autostart_chk->isChecked());
    w.save_preferences();
    // Members already in the file keep their place, "mine" included, and the missing ones come
    // after them. The text is compared whole, so the indentation and the lack of a final newline
    // count too.
    EXPECT_EQ(slurp(config_file()),
              "{\n  \"mine\": [\n    1,\n    2\n  ],\n  \"auto_start\": false,\n"
              "  \"hotkeys\": {\n    \"telugu_toggle\": \"alt+t\"\n  },\n  \"show_notifications\": true\n}");
}

TEST_F(SettingsWindowTest, FailedWriteWarnsAndRebindsNothing) {
    use_resources(true, false, false, false);
    int rebound = 0;
    SettingsWindow w([&](const std::string&) {
        ++rebound;
        return std::string();
    });
    // Done with the window already open, so that just the write fails: a plain file now has the
    // name of the folder that the config file needs.
    fs::remove_all(root / "appdata" / "Kalamora");
    spit(root / "appdata" / "Kalamora", "a file where the folder was");
    testing::internal::CaptureStdout();
    w.save_preferences();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error saving config: "), std::string::npos);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "warning");
    EXPECT_EQ(boxes.shown[0].title, "Settings Not Saved");
    EXPECT_EQ(boxes.shown[0].text.toStdString().rfind("Your settings were not saved:\n", 0), 0u);
    EXPECT_GT(boxes.shown[0].text.size(), QString("Your settings were not saved:\n").size());  // and why
    EXPECT_EQ(slurp(root / "appdata" / "Kalamora"), "a file where the folder was");
    // A hotkey that did not get into the file must not be bound either, or the running program and
    // its settings would disagree.
    EXPECT_EQ(rebound, 0);
}

TEST_F(SettingsWindowTest, AutostartEntryIsWrittenAndRemoved) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    parts(w).autostart_chk->setChecked(true);
    w.save_preferences();
    const fs::path entry = root / "xdg" / "autostart" / "kalamora.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = slurp(entry);
    // The path is in quotes, so that one with spaces is still read as one program.
    EXPECT_NE(text.find("Exec=\"" + kalamora::get_program_path().string() + "\""), std::string::npos) << text;

    parts(w).autostart_chk->setChecked(false);
    // Neither save may print anything: the first removes the entry, the second finds none.
    testing::internal::CaptureStdout();
    w.save_preferences();
    w.save_preferences();  // removing a missing entry is no error
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(SettingsWindowTest, AutostartFailureIsReportedAndSavingGoesOn) {
    use_resources(true, false, false, false);
    spit(root / "xdg" / "autostart", "a file where the folder should be");
    int rebound = 0;
    SettingsWindow w([&](const std::string&) {
        ++rebound;
        return std::string();
    });
    parts(w).autostart_chk->setChecked(true);
    testing::internal::CaptureStdout();
    w.save_preferences();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Autostart registry update error: ", 0), 0u) << out;
    // The failure is printed and the save carries on: the hotkey is still rebound and one box is
    // shown.
    EXPECT_EQ(rebound, 1);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(SettingsWindowTest, PlaygroundConvertsLive) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    struct Case {
        const char* word;
        const char* telugu;
    };
    for (const Case& c :
         {Case{"kalamora", "\u0C15\u0C32\u0C2E\u0C4A\u0C30"}, Case{"kRuShNa", "\u0C15\u0C43\u0C37\u0C4D\u0C23"},
          Case{"bhAratadEsham", "\u0C2D\u0C3E\u0C30\u0C24\u0C26\u0C47\u0C36\u0C2E\u0C4D"}}) {
        auto it = std::find_if(parts(w).quick_try_buttons.begin(), parts(w).quick_try_buttons.end(),
                               [&](QPushButton* b) { return b->text() == c.word; });
        ASSERT_NE(it, parts(w).quick_try_buttons.end()) << c.word;
        (*it)->click();
        EXPECT_EQ(parts(w).playground_input->toPlainText(), c.word);
        EXPECT_EQ(parts(w).playground_output->toPlainText(), QString::fromUtf8(c.telugu));
    }
    // Set from code, not typed, and still converted; the question mark, the spaces and the line
    // break come through as they are.
    parts(w).playground_input->setPlainText("meeru ela unnaru?\namma");
    EXPECT_EQ(
        parts(w).playground_output->toPlainText(),
        QString::fromUtf8(
            "\u0C2E\u0C40\u0C30\u0C41 \u0C0E\u0C32 \u0C09\u0C28\u0C4D\u0C28\u0C30\u0C41?\n\u0C05\u0C2E\u0C4D\u0C2E"));
    parts(w).playground_input->clear();
    EXPECT_EQ(parts(w).playground_output->toPlainText(), "");
    EXPECT_EQ(parts(w).quick_try_buttons.size(), 6u);
}

TEST_F(SettingsWindowTest, SuggestionBoxesAreSavedAndLeftOutAtTheirDefaults) {
    use_resources(true, false, false, false);
    struct Case {
        bool show, casual, learn;
        std::vector<std::string> members;  // the suggestion members the file must hold
    };
    // The cases run on one config file, in order, and each after the first starts from what the
    // one before saved. The last has the defaults again, so it shows that members are taken out,
    // not just left unwritten.
    const Case cases[] = {
        {true, false, true, {}},
        {false, false, true, {"\"show_suggestions\": false"}},
        {true, true, true, {"\"casual_spelling\": true"}},
        {true, false, false, {"\"learn_words\": false"}},
        {false, true, false, {"\"show_suggestions\": false", "\"casual_spelling\": true", "\"learn_words\": false"}},
        {true, false, true, {}},  // back to the defaults: out of the file again
    };
    // The defaults are the list shown, casual spelling off and learning on; a case with no members
    // must give this text exactly.
    const std::string default_file = Settings().serialize();
    for (const Case& c : cases) {
        std::vector<std::string> handed;  // what the controller got, as saved
        SettingsWindow w(nullptr, nullptr, [&](const Settings& saved) { handed.push_back(saved.serialize()); });
        parts(w).show_suggestions_chk->setChecked(c.show);
        parts(w).casual_spelling_chk->setChecked(c.casual);
        parts(w).learn_words_chk->setChecked(c.learn);
        w.save_preferences();
        const std::string file = slurp(config_file());
        EXPECT_EQ(handed, std::vector<std::string>{file});
        for (const char* member : {"show_suggestions", "casual_spelling", "learn_words"}) {
            // Checks both ways: a member that the case names must be there, and one it does not
            // name must be absent.
            const bool wanted = std::any_of(c.members.begin(), c.members.end(),
                                            [&](const std::string& m) { return m.find(member) != std::string::npos; });
            EXPECT_EQ(file.find(member) != std::string::npos, wanted) << member << "\n" << file;
        }
        for (const std::string& member : c.members) EXPECT_NE(file.find(member), std::string::npos) << file;
        if (c.members.empty()) {
            EXPECT_EQ(file, default_file);
        }

        SettingsWindow reopened;  // the boxes show what was saved
        EXPECT_EQ(parts(reopened).show_suggestions_chk->isChecked(), c.show);
        EXPECT_EQ(parts(reopened).casual_spelling_chk->isChecked(), c.casual);
        EXPECT_EQ(parts(reopened).learn_words_chk->isChecked(), c.learn);
    }
}

TEST_F(SettingsWindowTest, TheTypingWayIsChosenSavedAndLeftOutWhenAutomatic) {
    use_resources(true, false, false, false);
    struct Case {
        const char* in_file;  // "typing_way" before, or null
        const char* shown;    // what the box shows for it
        const char* picked;   // what the user picks
        const char* member;   // what the file then holds, or null
    };
    const Case cases[] = {
        {nullptr, "automatic", "at_word_end", "\"typing_way\": \"at_word_end\""},
        {"at_word_end", "at_word_end", "while_typing", "\"typing_way\": \"while_typing\""},
        {"while_typing", "while_typing", "automatic", nullptr},
        {"sideways", "automatic", "automatic", nullptr},  // not a way: automatic, and it goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked);
        Settings before;
        if (c.in_file) before.set_typing_way(c.in_file);
        // Each case saves its own starting file from fresh settings, so unlike the suggestion
        // boxes these do not build on one another.
        ASSERT_TRUE(before.save());
        std::vector<std::string> handed;
        SettingsWindow w(nullptr, nullptr, [&](const Settings& saved) { handed.push_back(saved.typing_way()); });
        QComboBox* box = parts(w).typing_way_box;
        EXPECT_EQ(box->currentData().toString().toStdString(), c.shown);
        // findData gives -1 for a way the box does not offer, which leaves no item chosen; the
        // assertion below catches that.
        box->setCurrentIndex(box->findData(QString::fromLatin1(c.picked)));
        ASSERT_GE(box->currentIndex(), 0);
        w.save_preferences();
        // The way is handed on also when the pick is automatic, though the file then has no such
        // member.
        EXPECT_EQ(handed, std::vector<std::string>{c.picked});
        const std::string file = slurp(config_file());
        EXPECT_EQ(file.find("typing_way") != std::string::npos, c.member != nullptr) << file;
        if (c.member) {
            EXPECT_NE(file.find(c.member), std::string::npos) << file;
        }
    }
}

TEST_F(SettingsWindowTest, SuggestionSettingsAreNotHandedOnWhenNothingWasSaved) {
    use_resources(true, false, false, false);
    int handed = 0;
    SettingsWindow w(nullptr, nullptr, [&](const Settings&) { ++handed; });
    parts(w).casual_spelling_chk->setChecked(true);
    parts(w).hotkey_input->setText("t");  // refused
    w.save_preferences();
    // The second way to fail: the hotkey is valid now, but a plain file takes the place of the
    // config folder. The window was built before this, so its reading is not affected.
    fs::remove_all(root / "appdata" / "Kalamora");
    spit(root / "appdata" / "Kalamora", "a file where the folder was");
    parts(w).hotkey_input->setText("alt+t");
    testing::internal::CaptureStdout();
    w.save_preferences();  // cannot write
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(handed, 0);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].title, "Settings Not Saved");
}

TEST_F(SettingsWindowTest, ForgetLearnedWordsAsksFirstAndSaysWhenItFailed) {
    use_resources(true, false, false, false);
    const std::string word = "\u0C28\u0C47\u0C28\u0C41";
    struct Case {
        const char* name;
        bool yes;
        bool writable;
        bool forgotten;
        std::vector<std::string> boxes;  // kinds, in order
    };
    // In the third case the words are gone from memory although the file could not be written, and
    // the user gets a warning in place of the confirmation.
    const Case cases[] = {
        {"no", false, true, false, {"question"}},
        {"yes", true, true, true, {"question", "information"}},
        {"yes, file cannot be written", true, false, true, {"question", "warning"}},
    };
    for (const Case& c : cases) {
        boxes.shown.clear();
        boxes.answer_yes = c.yes;
        fs::remove_all(root / "learned");
        // The second path needs "a file" to be a folder, and below it becomes a plain file, so
        // that nothing can be written under it.
        const fs::path file =
            c.writable ? root / "learned" / "learned_words.txt" : root / "learned" / "a file" / "learned_words.txt";
        fs::create_directories(root / "learned");
        LearnedWords learned(file);
        learned.remember(word);
        const std::string before = c.writable ? slurp(file) : std::string();
        if (!c.writable) spit(root / "learned" / "a file", "not a folder");
        int asked = 0;
        // The fourth callback does the forgetting and returns how it went; it must not run when
        // the user answers no.
        SettingsWindow w(nullptr, nullptr, nullptr, [&] {
            ++asked;
            return learned.forget_all();
        });
        parts(w).forget_learned_button->click();
        std::vector<std::string> kinds;
        for (const ShownBox& box : boxes.shown) kinds.push_back(box.kind);
        EXPECT_EQ(kinds, c.boxes) << c.name;
        EXPECT_EQ(asked, c.yes ? 1 : 0) << c.name;
        EXPECT_EQ(learned.count(word), c.forgotten ? 0u : 1u) << c.name;
        if (c.writable) {
            EXPECT_EQ(slurp(file), c.forgotten ? std::string() : before) << c.name;
        } else {
            EXPECT_TRUE(boxes.shown.back().text.contains("could not be emptied")) << c.name;
        }
    }
}

TEST_F(SettingsWindowTest, ForgetIsOffWithoutAnythingToForget) {
    use_resources(true, false, false, false);
    // No forget callback is given, so the button has nothing to call.
    SettingsWindow w;
    EXPECT_FALSE(parts(w).forget_learned_button->isEnabled());
}

// The playground with a small dictionary: the list for the word at the end
// of the input is the suggester's, and a pick shows in the output.
class PlaygroundSuggestionsTest : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        use_resources(true, false, false, false);
        auto dictionary = std::make_shared<const WordDictionary>(WordDictionary::from_bytes(WordDictionary::build({
            {"\u0C28\u0C47\u0C28\u0C41", 5.0},                          // నేను
            {"\u0C28\u0C40\u0C28\u0C41", 2.0},                          // నీను
            {"\u0C28\u0C3E\u0C28\u0C41", 1.0},                          // నాను
            {"\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C02", 4.0},  // నమస్కారం
        })));
        learned = std::make_shared<LearnedWords>();
        // Shares learned with the suggester, so a word taught through it would show in
        // learned->size().
        suggester = std::make_shared<const Suggester>(dictionary, learned);
    }

    std::vector<std::string> listed(SettingsWindow& w) {
        std::vector<std::string> out;
        for (int i = 0; i < parts(w).playground_suggestions->count(); ++i) {
            out.push_back(parts(w).playground_suggestions->item(i)->text().toStdString());
        }
        return out;
    }
    // Needs the item to be both current and selected; a current item that is not selected does not
    // count as highlighted and gives an empty string.
    std::string highlighted(SettingsWindow& w) {
        QListWidgetItem* item = parts(w).playground_suggestions->currentItem();
        return item && item->isSelected() ? item->text().toStdString() : std::string();
    }
    std::string output(SettingsWindow& w) { return parts(w).playground_output->toPlainText().toStdString(); }

    std::shared_ptr<LearnedWords> learned;
    std::shared_ptr<const Suggester> suggester;
};

TEST_F(PlaygroundSuggestionsTest, TheListIsTheSuggestersForTheWordBeingTyped) {
    SettingsWindow w;
    w.set_suggester(suggester);
    // isHidden and not isVisible: the window itself is not shown in this test, so its children
    // count as not visible.
    EXPECT_FALSE(parts(w).playground_suggestions->isHidden());
    struct Case {
        const char* typed;
        const char* word;  // the word the list is for; empty: no list
    };
    // The list belongs to the last word alone, and a space or a comma ends that word, after which
    // the list is empty.
    const Case cases[] = {
        {"nenu", "nenu"}, {"meeru nenu", "nenu"}, {"namaskaram", "namaskaram"}, {"nenu ", ""}, {"nenu, ", ""}, {"", ""},
    };
    for (const Case& c : cases) {
        parts(w).playground_input->clear();
        QTest::keyClicks(parts(w).playground_input, QString::fromUtf8(c.typed));
        // Nothing picked and casual spelling off: the text is the rules'.
        EXPECT_EQ(output(w), transliterate(c.typed)) << c.typed;
        if (*c.word == '\0') {
            EXPECT_TRUE(listed(w).empty()) << c.typed;
            continue;
        }
        const std::vector<std::string> expected = suggester->suggest(c.word, SuggestionOptions{}.count);
        ASSERT_GT(expected.size(), 1u) << c.typed;
        EXPECT_EQ(listed(w), expected) << c.typed;
        EXPECT_EQ(highlighted(w), transliterate(c.word)) << c.typed;
    }
    w.set_suggester(nullptr);
    EXPECT_TRUE(parts(w).playground_suggestions->isHidden());
    EXPECT_TRUE(parts(w).playground_suggestions_label->text().contains("unavailable"));
}

TEST_F(PlaygroundSuggestionsTest, AClickPicksAndThePickStaysWithItsWord) {
    SettingsWindow w;
    w.set_suggester(suggester);
    w.show();
    // A mouse click needs a page that is shown and laid out, so the window is shown and the
    // playground's tab chosen.
    parts(w).tabs->setCurrentIndex(2);
    QTest::keyClicks(parts(w).playground_input, "meeru nenu");
    const std::string rules_before = transliterate("meeru ");
    const std::string nenu = "\u0C28\u0C47\u0C28\u0C41";
    const std::vector<std::string> words = listed(w);
    const auto at = std::find(words.begin(), words.end(), nenu);
    ASSERT_NE(at, words.end());
    // If the rules gave this word already, picking it would change nothing and the test would pass
    // for no reason.
    ASSERT_NE(nenu, transliterate("nenu"));

    QListWidgetItem* item = parts(w).playground_suggestions->item(static_cast<int>(at - words.begin()));
    QWidget* viewport = parts(w).playground_suggestions->viewport();
    // The item's place is settled by the layout, so wait until its middle lies inside the view
    // before clicking there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return viewport->rect().contains(parts(w).playground_suggestions->visualItemRect(item).center()); }));
    // Item views take mouse events in their viewport, not in the widget itself.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, parts(w).playground_suggestions->visualItemRect(item).center());
    EXPECT_EQ(output(w), rules_before + nenu);
    EXPECT_EQ(highlighted(w), nenu);
    EXPECT_EQ(listed(w), words);  // the list stays, in its order

    QTest::keyClicks(parts(w).playground_input, ", ela");  // the word ends as picked
    EXPECT_EQ(output(w), rules_before + nenu + transliterate(", ela"));
    parts(w).playground_input->clear();
    QTest::keyClicks(parts(w).playground_input, "meeru nenu");  // typed again: not picked
    EXPECT_EQ(output(w), transliterate("meeru nenu"));
    EXPECT_EQ(learned->size(), 0u);  // trying words out teaches nothing
}

TEST_F(PlaygroundSuggestionsTest, TabAndShiftTabMoveThroughTheList) {
    SettingsWindow w;
    w.set_suggester(suggester);
    QTest::keyClicks(parts(w).playground_input, "nenu");
    const std::vector<std::string> words = listed(w);
    const int n = static_cast<int>(words.size());
    // With two words one step forward and one back would land on the same word, and two Tabs would
    // come back to the start.
    ASSERT_GT(n, 2);
    const int rules = static_cast<int>(std::find(words.begin(), words.end(), transliterate("nenu")) - words.begin());
    struct Case {
        std::vector<bool> forward;  // Tab, else Shift+Tab
        int moved;                  // from the rules' output
    };
    const Case cases[] = {{{true}, 1}, {{true, true}, 2}, {{false}, -1}, {{true, false}, 0}, {{}, 0}};
    for (const Case& c : cases) {
        parts(w).playground_input->clear();
        QTest::keyClicks(parts(w).playground_input, "nenu");
        for (bool forward : c.forward) {
            if (forward) {
                QTest::keyClick(parts(w).playground_input, Qt::Key_Tab);
            } else {
                // Qt delivers Shift+Tab as Key_Backtab, so that is the key to send.
                QTest::keyClick(parts(w).playground_input, Qt::Key_Backtab, Qt::ShiftModifier);
            }
        }
        // % keeps the sign in C++, hence the second + n. With the rules' output at 0, five words
        // and one step back, -1 % 5 is -1 and (-1 + 5) % 5 is 4, the last word.
        const std::string shown = words[static_cast<std::size_t>(((rules + c.moved) % n + n) % n)];
        EXPECT_EQ(parts(w).playground_input->toPlainText(), "nenu");  // no tab typed
        EXPECT_EQ(highlighted(w), shown) << c.moved;
        EXPECT_EQ(output(w), shown) << c.moved;
        QTest::keyClick(parts(w).playground_input, Qt::Key_Return);  // ends the word as shown
        EXPECT_EQ(output(w), shown + "\n") << c.moved;
        EXPECT_TRUE(listed(w).empty());
    }
    // Without a list for the word at the end, Tab is typed.
    QTest::keyClick(parts(w).playground_input, Qt::Key_Tab);
    // The last case left "nenu" and a line break in the input, so no word is being typed and the
    // Tab goes into the text.
    EXPECT_EQ(parts(w).playground_input->toPlainText(), "nenu\n\t");
}

TEST_F(PlaygroundSuggestionsTest, CasualSpellingShowsTheBestCandidate) {
    spit(config_file(), "{\"casual_spelling\": true}");
    SettingsWindow w;
    w.set_suggester(suggester);
    QTest::keyClicks(parts(w).playground_input, "nenu namaskaram");
    const std::string best_nenu = suggester->suggest("nenu")[0];
    const std::string best_namaskaram = suggester->suggest("namaskaram")[0];
    // Both words must differ from the rules' output, or the checks could not tell casual spelling
    // from plain conversion.
    ASSERT_NE(best_nenu, transliterate("nenu"));
    ASSERT_NE(best_namaskaram, transliterate("namaskaram"));
    // Both words are replaced, the finished one and the one still being typed.
    EXPECT_EQ(output(w), best_nenu + " " + best_namaskaram);
    EXPECT_EQ(highlighted(w), best_namaskaram);

    // Turned off and saved: the rules' output is shown again.
    parts(w).casual_spelling_chk->setChecked(false);
    // The text is not typed again: saving alone must convert it anew.
    w.save_preferences();
    EXPECT_EQ(output(w), transliterate("nenu namaskaram"));
    EXPECT_EQ(highlighted(w), transliterate("namaskaram"));
}

}  // namespace
