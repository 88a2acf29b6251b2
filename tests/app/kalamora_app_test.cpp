/*
 * Runs a whole KalamoraApp against an in-memory keyboard and checks what the user would notice:
 * text, bound hotkeys, tray menu, notifications, console lines and exit status. The fixture builds
 * the app, and the tests then act through the keyboard facility, the tray or the app itself. Work
 * that starts on another thread reaches the GUI thread through the event queue, so such tests call
 * processEvents before they look at the result. Tests of the process's end run their body in a
 * child process and judge it by its status and standard error.
 */
#include "main/kalamora_app.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "../ui/test_support.h"
#include "main/bounded_step.h"
#include "main/failure_logger.h"
#include "platform/memory/memory_keyboard.h"
#include "ui/settings_window.h"
#include "../ui/settings_window_probe.h"
#include "../ui/tray_probe.h"
#include <QCheckBox>
#include "ui/tray.h"

using namespace kalamora;

using namespace kalamora::testing_support;
namespace fs = std::filesystem;

namespace {

// Qt's application object keeps referring to argc and argv for as long as it lives, so they sit at
// namespace scope and outlast every app built here.
int argc = 1;
char arg0[] = "kalamora-test";
char* argv[] = {arg0, nullptr};

// One notification as the tray emitted it, with the thread its handler ran on.
struct Notification {
    QString title;
    QString message;
    bool on_gui_thread;
};

// Each test gets its own app through start, or builds one by hand when the facility needs setting
// up before the constructor sees it.
class AppTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // Set before any app exists, because Qt picks its platform plugin while the application
        // object is constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");  // no desktop notifications from the tests
    }

    // Writes the given config, or leaves the settings folder as it is when the text is empty, then
    // builds the app. Call app.reset() before a second start: the assignment would otherwise
    // construct the new app while the old one is still alive. The notification handler is
    // connected after construction, so notes holds nothing emitted by the constructor.
    void start(const std::string& config_text = "") {
        if (!config_text.empty()) spit(config_file(), config_text);
        auto facility = std::make_unique<kalamora::MemoryKeyboard>();
        // Taken before the move, which leaves facility null.
        kb = facility.get();
        testing::internal::CaptureStdout();
        app = std::make_unique<KalamoraApp>(argc, argv, std::move(facility));
        startup_output = testing::internal::GetCapturedStdout();
        QObject::connect(app->tray_icon(), &KalamoraTray::notification_shown,
                         [this](const QString& t, const QString& m) {
                             // A connection without a receiver object runs in the emitting thread,
                             // so this records where the tray really emitted.
                             notes.push_back({t, m, QThread::currentThread() == qApp->thread()});
                         });
    }
    void TearDown() override {
        // Members are destroyed in reverse order, which would end notes before app. Resetting here
        // keeps notes alive for as long as the tray can emit.
        app.reset();
        SandboxTest::TearDown();
    }

    std::unique_ptr<KalamoraApp> app;
    // Borrowed from the app, which owns the facility; not to be used after app.reset().
    kalamora::MemoryKeyboard* kb = nullptr;
    // In order of arrival; a second start in the same test adds to it.
    std::vector<Notification> notes;
    // What the constructor printed to standard output, and nothing printed later.
    std::string startup_output;
};

TEST_F(AppTest, StartsInEnglishAndBindsTheDefaultHotkeys) {
    start();
    EXPECT_FALSE(app->telugu_on());
    EXPECT_TRUE(menu_entries(*app->tray_icon()).english_action->isChecked());
    // The expected names stand in alphabetical order here and in the tests below, not toggle
    // first.
    EXPECT_EQ(kb->bound_hotkeys(), (std::vector<std::string>{"alt+e", "alt+t"}));
    EXPECT_TRUE(kb->started());
    kb->type_user("ka");  // English mode: keys pass untouched
    EXPECT_EQ(kb->text(), "ka");
}

TEST_F(AppTest, ConfiguredHotkeysAndDefaultsForAMissingMember) {
    start("{\"hotkeys\": {\"telugu_toggle\": \"f8\", \"english\": \"ctrl+shift+e\"}}");
    EXPECT_EQ(kb->bound_hotkeys(), (std::vector<std::string>{"ctrl+shift+e", "f8"}));
    app.reset();
    // A valid file without a hotkeys member counts as both hotkeys missing, so both defaults are
    // bound.
    start("{\"auto_start\": false}");
    EXPECT_EQ(kb->bound_hotkeys(), (std::vector<std::string>{"alt+e", "alt+t"}));
}

TEST_F(AppTest, HotkeyFromAnotherThreadUpdatesTheTrayOnTheGuiThread) {
    start();
    // The join makes sure the hotkey has been reported before the event queue is run; otherwise
    // the checks could come too early.
    std::thread hotkey_thread([this] { kb->fire_hotkey("alt+t"); });
    hotkey_thread.join();
    QCoreApplication::processEvents();  // the GUI thread owns the mode
    EXPECT_TRUE(app->telugu_on());
    EXPECT_TRUE(menu_entries(*app->tray_icon()).telugu_action->isChecked());
    ASSERT_EQ(notes.size(), 1u);
    // The hotkey fired on another thread, so this holds only if the change was handed over to the
    // GUI thread.
    EXPECT_TRUE(notes[0].on_gui_thread);
    EXPECT_EQ(notes[0].title, QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 (Kalamora)"));
    EXPECT_EQ(notes[0].message, QString::fromUtf8("Telugu Mode Active (\u0C24\u0C46)"));

    kb->type_user("ka");
    EXPECT_EQ(kb->text(), "\u0C15");

    std::thread([this] { kb->fire_hotkey("alt+t"); }).join();  // twice: back to English
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->telugu_on());
    EXPECT_TRUE(menu_entries(*app->tray_icon()).english_action->isChecked());
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(AppTest, KeysTypedIntoKalamorasOwnWindowsStayLatin) {
    start();
    app->set_mode(true);
    QCoreApplication::processEvents();
    // The word is still open when the focus moves, so the test also covers what becomes of it.
    kb->type_user("ka");  // a word open in another program
    kb->focus_window_of(MemoryKeyboard::own_process_id());
    kb->type_user("namaskAram, meeru ");
    // The text runs on across windows: the first letter is the converted "ka" from the other
    // program, and what follows passed through as typed.
    EXPECT_EQ(kb->text(), "\u0C15namaskAram, meeru ");
    EXPECT_TRUE(app->telugu_on());
    // The open word was ended by the move, so later keys cannot alter it.
    EXPECT_FALSE(kb->handler().buffer().is_active());

    // The hotkeys still work there.
    kb->hold("alt");
    kb->press("t");
    kb->release("alt");
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->telugu_on());
    kb->hold("alt");
    kb->press("t");
    kb->release("alt");
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->telugu_on());

    // Any id other than our own will do; it stands for a foreign window. Conversion resumes
    // without the mode being set again.
    kb->focus_window_of(MemoryKeyboard::own_process_id() + 1);  // another program again
    kb->type_user("amma ");
    EXPECT_EQ(kb->text(), "\u0C15namaskAram, meeru \u0C05\u0C2E\u0C4D\u0C2E ");
}

TEST_F(AppTest, SetModeCommitsAndAlwaysAnnounces) {
    start();
    app->set_mode(true);
    // A lone consonant leaves the word open, giving the next call something to commit.
    kb->type_user("k");
    EXPECT_TRUE(kb->handler().buffer().is_active());
    // The mode does not change here, yet the open word must be committed and a notification shown.
    app->set_mode(true);
    EXPECT_FALSE(kb->handler().buffer().is_active());
    kb->fire_hotkey("alt+e");
    kb->fire_hotkey("alt+e");  // English hotkey in English mode announces again
    QCoreApplication::processEvents();
    // Two calls of set_mode(true) and two presses of alt+e make four; the last two are the English
    // ones, and the second of them changed nothing.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[2].message, "English Mode Active (EN)");
    EXPECT_EQ(notes[3].message, "English Mode Active (EN)");
    EXPECT_FALSE(app->telugu_on());
}

TEST_F(AppTest, NotificationsOffShowNoneAndASavedChangeAppliesAtOnce) {
    start("{\"show_notifications\": false}");
    app->set_mode(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(notes.empty());
    // The setting silences the notification alone; the menu still follows the mode.
    EXPECT_TRUE(menu_entries(*app->tray_icon()).telugu_action->isChecked());

    app->open_settings();
    parts(*app->settings()).notify_chk->setChecked(true);
    // Captured to keep the console lines of saving out of the test output.
    testing::internal::CaptureStdout();
    app->settings()->save_preferences();
    testing::internal::GetCapturedStdout();
    app->set_mode(false);
    QCoreApplication::processEvents();
    // The first switch was silent and opening and saving added nothing, so the single entry
    // belongs to the switch after the save.
    EXPECT_EQ(notes.size(), 1u);
}

// Runs one start per config and compares the bound hotkeys, the toggle in force and the console
// lines. A bad hotkey must not disturb the other one: with "f8" and "ctrl+", f8 stays and English
// alone returns to alt+e.
TEST_F(AppTest, EachConfiguredHotkeyStandsAloneAndFallsBackToItsDefault) {
    struct Case {
        std::string config;
        std::vector<std::string> bound;
        std::string toggle;
        std::vector<std::string> lines;  // the startup lines about hotkeys
    };
    // Far longer than a console line should carry: of its 300 letters the expected message shows
    // 80, followed by "...".
    const std::string long_name(300, 'z');
    // The third config holds a bell and a line feed once its JSON is decoded; the message must
    // show them as \x07\x0a, or the report would break over two lines. In the last config both
    // names mean alt+e. The toggle is bound first, so the English one is refused as a duplicate
    // and a single hotkey remains.
    const Case cases[] = {
        {R"({"hotkeys": {"telugu_toggle": "alt+nope"}})",
         {"alt+e", "alt+t"},
         "alt+t",
         {"Error adding hotkey alt+nope: unknown key name 'nope'; using alt+t instead"}},
        {R"({"hotkeys": {"telugu_toggle": "f8", "english": "ctrl+"}})",
         {"alt+e", "f8"},
         "f8",
         {"Error adding hotkey ctrl+: empty key name in hotkey 'ctrl+'; using alt+e instead"}},
        {R"({"hotkeys": {"telugu_toggle": "alt+\u0007\n", "english": ")" + long_name + R"("}})",
         {"alt+e", "alt+t"},
         "alt+t",
         {"Error adding hotkey alt+\\x07\\x0a: unknown key name '\\x07\\x0a'; using alt+t instead",
          "Error adding hotkey " + std::string(80, 'z') + "...: unknown key name '" + std::string(80, 'z') +
              "...'; using alt+e instead"}},
        {R"({"hotkeys": {"telugu_toggle": "alt+e", "english": "Alt + E"}})",
         {"alt+e"},
         "alt+e",
         {"Error adding hotkey Alt + E: hotkey 'Alt + E' is already bound as 'alt+e'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        start(c.config);
        EXPECT_EQ(kb->bound_hotkeys(), c.bound);
        EXPECT_EQ(app->toggle_hotkey(), c.toggle);
        EXPECT_TRUE(kb->started());
        std::vector<std::string> lines;  // the tray's own notice aside
        std::istringstream in(startup_output);
        for (std::string line; std::getline(in, line);) {
            // rfind with position 0 matches at the start of the line only, so this drops the
            // tray's notice, which may mention a hotkey too.
            if (line.find("hotkey") != std::string::npos && line.rfind("No system tray", 0) != 0) lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        // Ends this app before the next case builds its own.
        app.reset();
    }
}

// Checks the texts that promise hotkeys to the user against those in force: a refused name such as
// "alt+nope" must appear as its default, Alt+T.
TEST_F(AppTest, TheTrayAndTheFirstStartsBalloonShowTheBoundHotkeys) {
    struct Case {
        std::string config;  // empty: the first start, no file yet
        QString keys_line;   // the tooltip's last line
        QString welcome;     // the first start's balloon
    };
    const Case cases[] = {
        {"", "Alt+T: Telugu on/off, Alt+E: English", "\nPress Alt+T to type Telugu,\nAlt+E to return to English."},
        {R"({"hotkeys": {"telugu_toggle": "ctrl+shift+t", "english": "f9"}})",
         "Ctrl+Shift+T: Telugu on/off, F9: English", ""},
        {R"({"hotkeys": {"telugu_toggle": "alt+nope"}})", "Alt+T: Telugu on/off, Alt+E: English", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        start(c.config);
        // Section -1 is the part after the last line break, which leaves the tooltip's other lines
        // free to change.
        EXPECT_EQ(app->tray_icon()->toolTip().section('\n', -1), c.keys_line);
        // The first line says where Kalamora is: in the tray, or without one.
        const QString where =
            QSystemTrayIcon::isSystemTrayAvailable()
                ? QStringLiteral("Kalamora runs in the notification area.")
                : QStringLiteral("Kalamora runs without a tray icon; start it again for its settings.");
        // A config that was already there means this is no first start, so the message must be
        // empty.
        EXPECT_EQ(app->first_start_message(), c.welcome.isEmpty() ? QString() : where + c.welcome);
        app.reset();
        // The first start writes a default file; removing it lets each case begin without one.
        fs::remove(config_file());
    }

    // Rebinding shows the new one at once.
    start("{}");
    testing::internal::CaptureStdout();
    // An empty string means success; otherwise it is the reason for the failure.
    EXPECT_EQ(app->on_hotkey_changed("ctrl+alt+k"), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->tray_icon()->toolTip().section('\n', -1), "Ctrl+Alt+K: Telugu on/off, Alt+E: English");
    // Qt shows the part of a menu text after the tab in the shortcut column.
    EXPECT_TRUE(menu_entries(*app->tray_icon()).telugu_action->text().endsWith("\tCtrl+Alt+K"));
}

TEST_F(AppTest, AHotkeyTheDesktopRefusesLeavesTheMenuWorking) {
    auto facility = std::make_unique<kalamora::MemoryKeyboard>();
    // Has to be set before the app is built, since the constructor binds the hotkeys; hence no
    // start() here.
    facility->refuse_hotkeys(true);
    kb = facility.get();
    testing::internal::CaptureStdout();
    app = std::make_unique<KalamoraApp>(argc, argv, std::move(facility));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error adding hotkey alt+t: the desktop refused the hotkey 'alt+t'\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Error adding hotkey alt+e: the desktop refused the hotkey 'alt+e'\n"), std::string::npos)
        << out;
    EXPECT_TRUE(kb->bound_hotkeys().empty());
    EXPECT_TRUE(kb->started());
    // One line break means two lines: the line naming the hotkeys is left out.
    EXPECT_EQ(app->tray_icon()->toolTip().count('\n'), 1);  // no hotkey is promised
    // No config file exists, so this is a first start, and still no welcome appears, as it would
    // tell the user to press keys that do nothing.
    EXPECT_TRUE(app->first_start_message().isEmpty());
    menu_entries(*app->tray_icon()).telugu_action->trigger();  // the menu still switches
    EXPECT_TRUE(app->telugu_on());
}

TEST_F(AppTest, RebindingBindsTheNewHotkeyBeforeLettingTheOldOneGo) {
    start();
    struct Case {
        const char* hotkey;
        bool ok;
        const char* line;
        std::vector<std::string> bound;
        const char* toggle;
    };
    // The rows run in order on one app, so each begins with what the row before left bound. The
    // two failing rows therefore repeat ctrl+shift+t. "CTRL + shift + T" is that same combination
    // spelled differently: the binding keeps its name, while toggle_hotkey takes over the user's
    // spelling.
    const Case cases[] = {
        {"ctrl+shift+t",
         true,
         "Hotkey successfully updated to: ctrl+shift+t\n",
         {"alt+e", "ctrl+shift+t"},
         "ctrl+shift+t"},
        {"ctrl+bogus",
         false,
         "Error binding new hotkey ctrl+bogus: unknown key name 'bogus'\n",
         {"alt+e", "ctrl+shift+t"},
         "ctrl+shift+t"},
        {"Alt + E",
         false,
         "Error binding new hotkey Alt + E: hotkey 'Alt + E' is already bound as 'alt+e'\n",
         {"alt+e", "ctrl+shift+t"},
         "ctrl+shift+t"},
        {"CTRL + shift + T",
         true,
         "Hotkey successfully updated to: CTRL + shift + T\n",
         {"alt+e", "ctrl+shift+t"},
         "CTRL + shift + T"},
        {"f8", true, "Hotkey successfully updated to: f8\n", {"alt+e", "f8"}, "f8"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const std::string error = app->on_hotkey_changed(c.hotkey);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        // The reason must be empty exactly when the row expects success.
        EXPECT_EQ(error.empty(), c.ok) << c.hotkey << ": " << error;
        EXPECT_EQ(kb->bound_hotkeys(), c.bound) << c.hotkey;
        EXPECT_EQ(app->toggle_hotkey(), c.toggle);
    }

    // The desktop refuses the new one: the old one keeps working.
    kb->refuse_hotkeys(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(app->on_hotkey_changed("alt+shift+t").empty());
    testing::internal::GetCapturedStdout();
    // f8 from the last row is still bound, and the key press below shows that it also still works.
    EXPECT_EQ(kb->bound_hotkeys(), (std::vector<std::string>{"alt+e", "f8"}));
    kb->press("f8");
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->telugu_on());
}

TEST_F(AppTest, SettingsOpenOnceAndComeForward) {
    start();
    // Trigger is Qt's name for a plain click on the icon.
    app->tray_icon()->on_tray_activated(QSystemTrayIcon::Trigger);
    SettingsWindow* first = app->settings();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    first->showMinimized();
    app->open_settings();
    // The same window object comes back, restored from its minimized state, and no second one is
    // made.
    EXPECT_EQ(app->settings(), first);
    EXPECT_FALSE(first->isMinimized());
    // Closing hides the window without deleting it, which is why first may still be used below.
    first->close();
    EXPECT_TRUE(first->isHidden());
    app->open_settings();
    EXPECT_TRUE(first->isVisible());
}

TEST_F(AppTest, ThePlatformMenuSwitchesTheModeAndOpensTheSettings) {
    start();
    using Command = KeyboardFacility::MenuCommand;
    // Joined at once, so the command is already waiting when the events are processed.
    std::thread([this] { kb->choose_menu(Command::telugu); }).join();  // the facility's thread
    QCoreApplication::processEvents();
    EXPECT_TRUE(app->telugu_on());
    // The facility is told of the new mode as well, even though the command came from it.
    EXPECT_TRUE(kb->telugu_on());
    EXPECT_TRUE(menu_entries(*app->tray_icon()).telugu_action->isChecked());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].message, QString::fromUtf8("Telugu Mode Active (\u0C24\u0C46)"));
    kb->choose_menu(Command::english);
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->telugu_on());
    EXPECT_FALSE(kb->telugu_on());
    // The tray's menu reaches the facility too, which shows the mode in its own menu.
    menu_entries(*app->tray_icon()).telugu_action->trigger();
    // No processEvents is needed: trigger runs its handlers directly on this thread.
    EXPECT_TRUE(kb->telugu_on());
    kb->choose_menu(Command::settings);
    QCoreApplication::processEvents();
    // The window does not exist until it is asked for, so the pointer is checked before use.
    ASSERT_NE(app->settings(), nullptr);
    EXPECT_TRUE(app->settings()->isVisible());
}

TEST_F(AppTest, WithoutATrayTheStartLineSaysWhereKalamoraIsReachable) {
    start();
    // The wording checked below depends on this, so the test stops here on a desktop that has a
    // tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen, no session bus
    std::string line = app->start_line();
    EXPECT_EQ(line.find("system tray."), std::string::npos) << line;
    // Searching at position 0 and finding the text there means that the line starts with it.
    EXPECT_EQ(line.rfind("Kalamora running; this desktop shows no system tray, so there is no tray icon. "
                         "Press [ALT+T] to toggle Telugu.",
                         0),
              0u)
        << line;
    EXPECT_NE(line.find("mode changes are not shown"), std::string::npos) << line;
    // This facility shows no menu of its own, so the line must not point the user to one.
    EXPECT_EQ(line.find("IBus"), std::string::npos) << line;
    EXPECT_NE(line.find("Starting kalamora again opens the settings window."), std::string::npos) << line;
    EXPECT_EQ(startup_output.find("system tray"), std::string::npos) << startup_output;
    app.reset();

    auto facility = std::make_unique<kalamora::MemoryKeyboard>();
    // Set before the app is built, as a facility with its own menu would have it from the start.
    facility->show_menu(true);  // as IBus's properties are shown
    app = std::make_unique<KalamoraApp>(argc, argv, std::move(facility));
    line = app->start_line();
    EXPECT_NE(line.find("The input method's menu (IBus) shows the mode, switches it, opens the settings and exits."),
              std::string::npos)
        << line;
}

TEST_F(AppTest, ExitFromThePlatformMenuEndsTheProcessWithStatusZero) {
    // The threadsafe style runs the test binary afresh for the child instead of continuing from a
    // fork, which matters because the app and its facility use threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The timer fires once run() has entered the event loop. The message comes after app.reset(),
    // so finding it together with status 0 shows that the loop returned and the destructors
    // finished, not that the process was cut short.
    EXPECT_EXIT(
        {
            start();
            // From the facility's thread, as IBus reports it.
            QTimer::singleShot(
                0, [this] { std::thread([this] { kb->choose_menu(KeyboardFacility::MenuCommand::exit); }).join(); });
            const int status = app->run();
            app.reset();
            std::fputs("the event loop returned\n", stderr);
            std::exit(status);
        },
        ::testing::ExitedWithCode(0), "the event loop returned");
}

TEST_F(AppTest, ExitFromTheTrayMenuEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start();
            QTimer::singleShot(0, [this] {
                menu_entries(*app->tray_icon()).exit_action->trigger();
                // Written while the loop is still running: the icon must be gone as soon as the
                // Exit action returns, before the slower part of the shutdown.
                if (!app->tray_icon()->isVisible()) std::fputs("the icon went first\n", stderr);
            });
            const int status = app->run();  // Exit leaves the event loop
            app.reset();                    // and every destructor runs
            std::fputs("the event loop returned\n", stderr);
            std::exit(status);
        },
        ::testing::ExitedWithCode(0), "the icon went first\nthe event loop returned");
}

TEST_F(AppTest, AnEndThatHangsIsEndedByTheWatchdogWithAFailureStatusAndALoggedLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The endless sleep keeps the main thread from ever ending, so nothing but the watchdog can
    // stop the child. Status 1 tells this end from a normal one.
    EXPECT_EXIT(
        {
            start();
            KalamoraApp::set_exit_watchdog(std::chrono::milliseconds(200));
            app->exit_app();
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // a destructor that never returns
        },
        ::testing::ExitedWithCode(1), "Exit watchdog: Kalamora had not ended 200 ms after it was asked to");
    // The child wrote this log and the parent reads it, so the entry must have reached the disk
    // file before the process was ended.
    EXPECT_NE(
        slurp(config_file().parent_path() / "kalamora_error.log")
            .find("--- ERROR ---\nExit watchdog: Kalamora had not ended 200 ms after it was asked to; ended it\n"),
        std::string::npos);
}

// A step of the exit that waits on the desktop (Wine's shell takes 2 s to
// remove an icon) ends the process at its limit, with status 0 and nothing
// logged; a step that returns in time leaves the process to go on.
TEST_F(AppTest, AnExitStepThatOutlastsItsLimitEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Status 3 would mean that run_bounded had returned, so status 0 proves that the process ended
    // inside the step.
    EXPECT_EXIT(
        {
            run_bounded(std::chrono::milliseconds(100), [] {
                std::fputs("the step began\n", stderr);
                for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // a shell that does not answer
            });
            std::fputs("the step returned\n", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "the step began");
    EXPECT_FALSE(std::filesystem::exists(config_file().parent_path() / "kalamora_error.log"));
}

TEST_F(AppTest, AnExitStepThatReturnsInTimeLeavesTheProcessGoingOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The counter shows that the step ran once, and status 3 that the code after it was reached.
    // The parentheses are escaped because the expected text is a regular expression.
    EXPECT_EXIT(
        {
            int steps = 0;
            run_bounded(std::chrono::milliseconds(100), [&] { ++steps; });
            std::fprintf(stderr, "the step ran %d time(s) and returned\n", steps);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "the step ran 1 time\\(s\\) and returned");
}

// An event handler that throws is logged, and the event loop goes on.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        // Limited to the event the test posts; the others go on to QObject as usual.
        if (e->type() == QEvent::User) throw std::runtime_error("handler broke");
        return QObject::event(e);
    }
};

TEST_F(AppTest, FailureInAnEventHandlerIsLoggedAndTheLoopGoesOn) {
    start();
    Thrower thrower;
    bool later_ran = false;
    // postEvent takes ownership of the event, so it is not deleted here.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // Queued beside the failing event, to show that the same processEvents call carries on past
    // the exception.
    QTimer::singleShot(0, [&] { later_ran = true; });
    testing::internal::CaptureStderr();
    QCoreApplication::processEvents();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(later_ran);
    EXPECT_NE(err.find("Unhandled Exception: std::runtime_error: handler broke"), std::string::npos) << err;
    const std::string log = slurp(root / "appdata" / "Kalamora" / "kalamora_error.log");
    // Compared whole, so a second entry for the same failure would be noticed.
    EXPECT_EQ(log, "\n--- ERROR ---\nstd::runtime_error: handler broke\n");
}

TEST_F(AppTest, WithoutKeyboardAccessTeluguIsNeverAnnouncedAndTheReasonIsShown) {
    testing::internal::CaptureStdout();
    // No facility is passed, so kb stays null; the last argument is the reason the user gets to
    // see.
    app = std::make_unique<KalamoraApp>(argc, argv, nullptr, "no X11 display (DISPLAY is not set)");
    testing::internal::GetCapturedStdout();
    QObject::connect(app->tray_icon(), &KalamoraTray::notification_shown, [this](const QString& t, const QString& m) {
        // The thread flag is filled in as true without looking; this test does not check it.
        notes.push_back({t, m, true});
    });
    EXPECT_TRUE(app->tray_icon()->toolTip().contains("Typing is unavailable: no X11 display (DISPLAY is not set)"));
    app->set_mode(true);
    menu_entries(*app->tray_icon()).telugu_action->trigger();  // the menu, as a user would
    QCoreApplication::processEvents();
    EXPECT_FALSE(app->telugu_on());
    // Triggering the Telugu entry must not leave it checked: the menu has to go back to the mode
    // really in force.
    EXPECT_TRUE(menu_entries(*app->tray_icon()).english_action->isChecked());
    EXPECT_FALSE(menu_entries(*app->tray_icon()).telugu_action->isChecked());
    ASSERT_EQ(notes.size(), 1u);  // one warning, no "Telugu Mode Active"
    EXPECT_EQ(notes[0].message, "Typing is unavailable: no X11 display (DISPLAY is not set)");
}

TEST_F(AppTest, TheFailureLogIsRotatedPastOneMegabyte) {
    const fs::path dir = root / "appdata" / "Kalamora";
    // No app is started here to create the folder.
    fs::create_directories(dir);
    // 1 << 20 is 1,048,576 bytes, one megabyte.
    const std::string old_entries(1 << 20, 'x');
    spit(dir / "kalamora_error.log", old_entries);
    testing::internal::CaptureStderr();
    kalamora::log_unhandled_failure("std::runtime_error: one more");
    // The first call moves the full log aside and starts a new one. This one must append to it: a
    // second rotation would replace the old entries in kalamora_error.log.1.
    kalamora::log_unhandled_failure("std::runtime_error: and another");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(dir / "kalamora_error.log.1"), old_entries);
    EXPECT_EQ(slurp(dir / "kalamora_error.log"),
              "\n--- ERROR ---\nstd::runtime_error: one more\n\n--- ERROR ---\nstd::runtime_error: and another\n");
}

}  // namespace
