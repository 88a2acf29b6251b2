#include "ui/settings_window.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

#include <QApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "engine/paths.h"
#include "platform/autostart.h"
#include "test_support.h"

using namespace kalamora;

namespace fs = std::filesystem;
using namespace kalamora::testing_support;

namespace {

const char* const FIXTURE_RULES = R"({
  "vowels": {"a": "అ", "aa": "ఆ"},
  "consonants": {"k": "క", "K": "ఖ"},
  "modifiers": {"a": "", "i": "ి"},
  "special": {"M": "ం", "~": "్", "_": "‌"}
})";

class SettingsWindowTest : public SandboxTest {
protected:
    void use_resources(bool rules, bool logo, bool icon_png, bool ico) {
        fs::path res = root / "res";
        fs::create_directories(res / "data");
        if (rules) spit(res / "data" / "telugu_rules.json", FIXTURE_RULES);
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(Qt::red);
        if (logo) img.save(QString::fromStdString((res / "kalamora_logo.png").string()));
        if (icon_png) img.save(QString::fromStdString((res / "icon.png").string()));
        if (ico) img.save(QString::fromStdString((res / "icon.ico").string()), "PNG");
        setenv("KALAMORA_RESOURCE_DIR", res.c_str(), 1);
    }

    std::vector<QString> column(SettingsWindow& w, int col) {
        std::vector<QString> out;
        for (int r = 0; r < w.table->rowCount(); ++r) out.push_back(w.table->item(r, col)->text());
        return out;
    }
};

TEST_F(SettingsWindowTest, ShellHasTitleGeometryAndTabsInOrder) {
    use_resources(true, true, false, true);
    SettingsWindow w;
    EXPECT_EQ(w.windowTitle(),
              QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 - Telugu Phonetic Transliteration & Key Map"));
    EXPECT_EQ(w.geometry(), QRect(220, 150, 840, 600));
    ASSERT_EQ(w.tabs->count(), 4);
    EXPECT_TRUE(w.tabs->tabText(0).startsWith("Key Map Table"));
    EXPECT_TRUE(w.tabs->tabText(1).startsWith("Settings && Hotkey"));  // shown as one "&"
    EXPECT_TRUE(w.tabs->tabText(2).startsWith("Live Playground"));
    EXPECT_TRUE(w.tabs->tabText(3).startsWith("About"));
    EXPECT_EQ(w.tabs->currentIndex(), 0);
    EXPECT_FALSE(w.logo_label->pixmap().isNull());
    EXPECT_FALSE(w.windowIcon().isNull());
}

TEST_F(SettingsWindowTest, LogoFallbacks) {
    use_resources(true, false, false, false);  // no images at all
    SettingsWindow bare;
    EXPECT_EQ(bare.logo_label->text(), QString::fromUtf8("\u0C15"));
    EXPECT_TRUE(bare.logo_label->styleSheet().contains("qlineargradient"));
    EXPECT_TRUE(bare.windowIcon().isNull());

    use_resources(true, false, true, false);  // only icon.png: logo and window icon
    SettingsWindow with_png;
    EXPECT_FALSE(with_png.logo_label->pixmap().isNull());
    EXPECT_LE(with_png.logo_label->pixmap().width(), 48);
    EXPECT_FALSE(with_png.windowIcon().isNull());
}

TEST_F(SettingsWindowTest, KeyMapRowsCategoriesAndExamples) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    ASSERT_EQ(w.all_rows.size(), 8u);  // the empty modifier makes no row
    const std::vector<QString> examples = column(w, 2);
    EXPECT_EQ(examples[0], QString::fromUtf8("a -> \u0C05"));
    EXPECT_EQ(examples[2], QString::fromUtf8("ka -> \u0C15"));
    EXPECT_EQ(examples[4], QString::fromUtf8("ki -> \u0C15\u0C3F"));
    EXPECT_EQ(examples[5], QString::fromUtf8("M -> \u0C02 (\u0C38\u0C41\u0C28\u0C4D\u0C28\u0C3E (Anusvara))"));
    EXPECT_EQ(examples[7], QString::fromUtf8("_ -> \u200C (ZWNJ)"));
    EXPECT_EQ(w.all_rows[4].cat,
              QString::fromUtf8("Guninthalu (\u0C17\u0C41\u0C23\u0C3F\u0C02\u0C24\u0C3E\u0C32\u0C41)"));
    EXPECT_EQ(w.table->item(0, 1)->text(), "a");
    EXPECT_EQ(w.table->item(0, 0)->text(), QString::fromUtf8("\u0C05"));
    EXPECT_EQ(w.table->item(0, 1)->foreground().color(), QColor(Qt::cyan));
    EXPECT_EQ(w.table->item(0, 0)->font().pointSize(), 15);
}

TEST_F(SettingsWindowTest, MissingRulesFileGivesAnEmptyTable) {
    use_resources(false, false, false, false);
    SettingsWindow w;
    EXPECT_EQ(w.table->rowCount(), 0);
    w.filter_keymap("k");
    EXPECT_EQ(w.table->rowCount(), 0);
}

TEST_F(SettingsWindowTest, SearchAndCategoryApplyTogether) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    w.search_box->setText("K");  // case-insensitive: finds the "k" rows too
    EXPECT_EQ(column(w, 1), (std::vector<QString>{"k", "K", "i"}));

    w.search_box->setText("virama");
    w.on_category_click(QString::fromUtf8("Special (\u0C2A\u0C4D\u0C30\u0C24\u0C4D\u0C2F\u0C47\u0C15\u0C02)"));
    EXPECT_EQ(column(w, 1), (std::vector<QString>{"~"}));
    EXPECT_EQ(w.search_box->text(), "virama");  // the category keeps the search

    for (auto& [label, button] : w.cat_buttons) {
        EXPECT_EQ(button->styleSheet().contains("#6366f1"), label == w.current_filter_category) << label.toStdString();
    }
    w.search_box->clear();
    w.on_category_click("All");
    EXPECT_EQ(w.table->rowCount(), 8);
    EXPECT_EQ(w.table->item(0, 1)->text(), "a");
}

TEST_F(SettingsWindowTest, CloseHidesAndKeepsState) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    w.show();
    w.tabs->setCurrentIndex(2);
    w.search_box->setText("aa");
    EXPECT_FALSE(w.close());  // the close is refused: the window only hides
    EXPECT_TRUE(w.isHidden());
    w.show();
    EXPECT_EQ(w.tabs->currentIndex(), 2);
    EXPECT_EQ(w.search_box->text(), "aa");
}

TEST_F(SettingsWindowTest, SaveNormalisesTheHotkeyAndAnnouncesIt) {
    use_resources(true, false, false, false);
    std::vector<std::string> rebound;
    SettingsWindow w([&](const std::string& h) {
        rebound.push_back(h);
        return std::string();
    });
    w.hotkey_input->setText(" Ctrl+Shift+T ");
    w.save_preferences();
    EXPECT_EQ(rebound, (std::vector<std::string>{"ctrl+shift+t"}));
    EXPECT_NE(slurp(config_file()).find("\"telugu_toggle\": \"ctrl+shift+t\""), std::string::npos);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Settings Saved");
    EXPECT_EQ(boxes.shown[0].text,
              "Preferences saved successfully!\n\nYour new toggle hotkey [CTRL+SHIFT+T] is active.");
}

TEST_F(SettingsWindowTest, EmptyHotkeyWarnsAndWritesNothing) {
    use_resources(true, false, false, false);
    int rebound = 0;
    SettingsWindow w([&](const std::string&) {
        ++rebound;
        return std::string();
    });
    const std::string before = slurp(config_file());
    w.hotkey_input->setText("   ");
    w.autostart_chk->setChecked(true);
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
    spit(config_file(), "{\"hotkeys\": {\"telugu_toggle\": \"alt+t\", \"english\": \"ctrl+e\"}}");
    struct Case {
        const char* input;
        const char* mentions;
    };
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
        w.hotkey_input->setText(c.input);
        w.autostart_chk->setChecked(true);
        w.save_preferences();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.input;
        EXPECT_EQ(boxes.shown[0].kind, "warning");
        EXPECT_EQ(boxes.shown[0].title, "Invalid Hotkey");
        EXPECT_TRUE(boxes.shown[0].text.contains(QString::fromUtf8(c.mentions))) << boxes.shown[0].text.toStdString();
        EXPECT_TRUE(boxes.shown[0].text.contains(QString::fromUtf8(c.input).toLower()))
            << boxes.shown[0].text.toStdString();
        EXPECT_EQ(slurp(config_file()), before) << c.input;
        EXPECT_FALSE(fs::exists(kalamora::autostart::xdg_entry_path()));
        EXPECT_EQ(rebound, 0) << c.input;
    }
}

TEST_F(SettingsWindowTest, AHotkeyThatDoesNotBindGetsAWarningNotASuccessBox) {
    use_resources(true, false, false, false);
    SettingsWindow w([&](const std::string&) { return std::string("another program has taken the hotkey 'alt+k'"); });
    w.hotkey_input->setText("alt+k");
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
    w.preset_buttons.back()->click();
    EXPECT_EQ(w.hotkey_input->text(), "caps lock");
    EXPECT_EQ(slurp(config_file()), before);
    EXPECT_EQ(rebound, 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SettingsWindowTest, SaveAddsHotkeysAndKeepsUnknownMembersInPlace) {
    use_resources(true, false, false, false);
    spit(config_file(), "{\"mine\": [1, 2], \"auto_start\": false}");
    SettingsWindow w;
    EXPECT_FALSE(w.autostart_chk->isChecked());
    w.save_preferences();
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
    EXPECT_EQ(rebound, 0);
}

TEST_F(SettingsWindowTest, AutostartEntryIsWrittenAndRemoved) {
    use_resources(true, false, false, false);
    SettingsWindow w;
    w.autostart_chk->setChecked(true);
    w.save_preferences();
    const fs::path entry = root / "xdg" / "autostart" / "kalamora.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = slurp(entry);
    EXPECT_NE(text.find("Exec=\"" + kalamora::get_program_path().string() + "\""), std::string::npos) << text;

    w.autostart_chk->setChecked(false);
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
    w.autostart_chk->setChecked(true);
    testing::internal::CaptureStdout();
    w.save_preferences();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Autostart registry update error: ", 0), 0u) << out;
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
        auto it = std::find_if(w.quick_try_buttons.begin(), w.quick_try_buttons.end(),
                               [&](QPushButton* b) { return b->text() == c.word; });
        ASSERT_NE(it, w.quick_try_buttons.end()) << c.word;
        (*it)->click();
        EXPECT_EQ(w.playground_input->toPlainText(), c.word);
        EXPECT_EQ(w.playground_output->toPlainText(), QString::fromUtf8(c.telugu));
    }
    w.playground_input->setPlainText("meeru ela unnaru?\namma");
    EXPECT_EQ(
        w.playground_output->toPlainText(),
        QString::fromUtf8(
            "\u0C2E\u0C40\u0C30\u0C41 \u0C0E\u0C32 \u0C09\u0C28\u0C4D\u0C28\u0C30\u0C41?\n\u0C05\u0C2E\u0C4D\u0C2E"));
    w.playground_input->clear();
    EXPECT_EQ(w.playground_output->toPlainText(), "");
    EXPECT_EQ(w.quick_try_buttons.size(), 6u);
}

}  // namespace
