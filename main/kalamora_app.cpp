#include "main/kalamora_app.h"

#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "system/console.h"
#include "system/error_text.h"
#include "system/paths.h"
#include "keyboard/hotkey.h"
#include "main/bounded_step.h"
#include "main/failure_logger.h"
#include "main/kalamora_application.h"
#include "main/own_windows.h"
#include "ui/desktop_notifications.h"
#include "ui/message_boxes.h"
#include "ui/settings_window.h"
#include "ui/suggestion_popup.h"
#include "ui/tray.h"

namespace kalamora {

namespace {

// How long leaving the event loop and destroying everything may take before
// the process is ended anyway: a desktop that stops answering must not keep
// alive a program the user has closed.
std::atomic<std::chrono::milliseconds::rep> exit_watchdog_ms{5000};

// How long the desktop may take to remove the icon and hide the windows at
// exit. Wine's shell takes 2 s to remove the last icon of its tray when no
// window manager answers it; real Windows and Linux trays take milliseconds.
constexpr std::chrono::milliseconds DESKTOP_TEARDOWN_LIMIT{250};

// When the settings window's fonts are loaded after start: by then the tray
// is up and the dictionary, loaded on a thread of its own, has long been read.
constexpr std::chrono::milliseconds SETTINGS_FONTS_DELAY{3000};

void arm_exit_watchdog() {
    // Detached on purpose: it must outlive main's return, and the process
    // ending takes it along.
    const std::chrono::milliseconds limit{exit_watchdog_ms.load()};
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        kalamora::log_unhandled_failure("Exit watchdog: Kalamora had not ended " + std::to_string(limit.count()) +
                                        " ms after it was asked to; ended it");
        kalamora::end_process_now(EXIT_FAILURE);
    }).detach();
}

std::string to_upper_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
}

}  // namespace

KalamoraApp::KalamoraApp(int& argc, char** argv, std::unique_ptr<KeyboardFacility> keyboard_facility,
                         const std::string& why_keyboard_unavailable)
    : keyboard(std::move(keyboard_facility)) {
    if (keyboard && keyboard->is_input_method()) keep_own_windows_off_input_method();
    app = std::make_unique<KalamoraApplication>(argc, argv);
    app->setQuitOnLastWindowClosed(false);

    bridge = std::make_unique<AppBridge>();
    // Auto connection: direct on the GUI thread, queued from the hotkey thread.
    QObject::connect(bridge.get(), &AppBridge::mode_changed, bridge.get(),
                     [this](bool is_telugu) { on_mode_changed_gui(is_telugu); });

    // Loading writes the file on the first start.
    std::error_code ignored;
    const bool first_start = !std::filesystem::exists(get_config_path(), ignored);
    config = Settings::load();
    is_telugu_on = false;

    load_suggestions();

    tray = std::make_unique<KalamoraTray>(
        app.get(), [this](bool enabled) { set_mode(enabled); }, [this] { open_settings(); }, [this] { exit_app(); });
    // Once the start has settled, the settings window's fonts are loaded
    // while nothing else happens: most of its first opening's cost, paid
    // before anyone waits for it.
    QTimer::singleShot(SETTINGS_FONTS_DELAY, app.get(), [this] {
        if (!settings_window && !exiting) SettingsWindow::prepare_fonts();
    });

    if (keyboard) {
        setup_hooks();
        if (keyboard->is_input_method()) {
            own_window_hotkeys = std::make_unique<OwnWindowHotkeys>(*keyboard);
            app->installEventFilter(own_window_hotkeys.get());
        }
        show_hotkeys();
        if (first_start && toggle_bound) {
            // A new user's only hint of how to start typing.
            // Short lines: Wine's balloon cuts a long one instead of wrapping it.
            welcome_message =
                (QSystemTrayIcon::isSystemTrayAvailable()
                     ? QStringLiteral("Kalamora runs in the notification area.\nPress ")
                     : QStringLiteral("Kalamora runs without a tray icon; start it again for its settings.\nPress ")) +
                QString::fromStdString(current_hotkey.display()) + QStringLiteral(" to type Telugu") +
                (english_bound ? QStringLiteral(",\n") + QString::fromStdString(english_hotkey.display()) +
                                     QStringLiteral(" to return to English.")
                               : QStringLiteral("."));
            tray->show_notification(QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 (Kalamora)"), welcome_message);
        }
    } else {
        unavailable_reason =
            why_keyboard_unavailable.empty() ? std::string("no keyboard access") : why_keyboard_unavailable;
        print_line("System-wide typing is unavailable on this desktop (" + unavailable_reason +
                   "); the tray and the settings still work.");
        tray->set_typing_unavailable(QString::fromStdString(unavailable_reason));
    }
}

KalamoraApp::~KalamoraApp() {
    own_window_hotkeys.reset();  // it holds the keyboard
    if (dictionary_loader.joinable()) dictionary_loader.join();
    if (keyboard) keyboard->shutdown();
    popup.reset();
    settings_window.reset();
    tray.reset();
}

// Binds the configured hotkey, or on failure its default, with one console
// line naming the hotkey that failed. Returns the hotkey that is bound, or
// the one that should have been when none could be.
kalamora::Hotkey KalamoraApp::bind_or_default(const kalamora::HotkeySetting& setting,
                                              const kalamora::KeyboardFacility::HotkeyCallback& callback, bool& bound) {
    using kalamora::quote_hotkey;
    bound = true;
    const kalamora::Hotkey& fallback = setting.fallback;
    if (setting.hotkey) {
        try {
            keyboard->register_hotkey(*setting.hotkey, callback);
            return *setting.hotkey;
        } catch (const std::exception& e) {
            if (*setting.hotkey == fallback) {
                print_line("Error adding hotkey " + quote_hotkey(setting.text) + ": " + e.what());
                bound = false;
                return *setting.hotkey;
            }
            print_line("Error adding hotkey " + quote_hotkey(setting.text) + ": " + e.what() + "; using " +
                       fallback.text + " instead");
        }
    } else {
        print_line("Error adding hotkey " + quote_hotkey(setting.text) + ": " + setting.problem + "; using " +
                   fallback.text + " instead");
    }
    try {
        keyboard->register_hotkey(fallback, callback);
        return fallback;
    } catch (const std::exception& e) {
        print_line("Error adding hotkey " + fallback.text + ": " + e.what());
        bound = false;
        return setting.in_force();
    }
}

void KalamoraApp::load_suggestions() {
    learned_words = std::make_shared<LearnedWords>(get_config_dir() / LearnedWords::FILE_NAME);
    const std::string damaged = learned_words->load();
    if (!damaged.empty()) print_line(damaged);
    learned_words->set_enabled(config.learn_words());
    suggestion_settings = config;
    // The dictionary loads beside the start: the tray and typing are ready
    // at once, the list follows a moment later.
    const std::filesystem::path path = get_dictionary_path();
    dictionary_loader = std::thread([this, path, learned = learned_words] {
        std::shared_ptr<const Suggester> loaded;
        std::string failure;
        try {
            auto dictionary = std::make_shared<const WordDictionary>(WordDictionary::load_file(path.u8string()));
            loaded = std::make_shared<const Suggester>(std::move(dictionary), learned);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        post_to_gui([this, loaded, failure] {
            if (!loaded) {
                print_line("Word suggestions are off: " + failure);
                return;
            }
            suggester = loaded;
            if (!popup && keyboard) {
                popup = std::make_unique<SuggestionPopup>();
                popup->prepare();
            }
            on_suggestions_changed(suggestion_settings);
            if (settings_window) settings_window->set_suggester(suggester);
        });
    });
}

void KalamoraApp::on_suggestions_changed(const Settings& saved) {
    suggestion_settings = saved;
    if (learned_words) learned_words->set_enabled(saved.learn_words());
    if (keyboard) {
        keyboard->set_typing_way(TypingWayChooser(parse_typing_way(saved.typing_way()).value_or(TypingWay::automatic),
                                                  saved.word_end_programs()));
    }
    if (!keyboard || !suggester) return;
    SuggestionOptions options;
    options.show_list = saved.show_suggestions();
    options.casual_spelling = saved.casual_spelling();
    keyboard->set_suggester(suggester, options);
}

void KalamoraApp::setup_hooks() {
    // Each hotkey stands alone: one that cannot be bound takes nothing from the other.
    current_hotkey = bind_or_default(
        config.toggle_hotkey(), [this] { post_to_gui([this] { toggle_mode(); }); }, toggle_bound);
    english_hotkey = bind_or_default(
        config.english_hotkey(), [this] { post_to_gui([this] { set_mode(false); }); }, english_bound);
    // Called on the facility's thread with every key that changes the list:
    // it only posts, so the key goes on at once. Lists that arrive while one
    // waits for the GUI replace it: drawing each in turn would only keep the
    // machine busier while the keys wait.
    keyboard->set_suggestion_listener([this](const ShownSuggestions& shown) {
        {
            std::lock_guard<std::mutex> lock(list_mutex);
            newest_list = shown;
            if (list_posted) return;
            list_posted = true;
        }
        post_to_gui([this] {
            ShownSuggestions latest;
            {
                std::lock_guard<std::mutex> lock(list_mutex);
                latest = newest_list;
                list_posted = false;
            }
            show_suggestions(latest);
        });
    });
    keyboard->set_menu_listener(
        [this](KeyboardFacility::MenuCommand command) { post_to_gui([this, command] { on_menu_command(command); }); });
    keyboard->start([](const std::string& description) { kalamora::log_unhandled_failure(description); });
    on_suggestions_changed(config);
}

void KalamoraApp::show_hotkeys() {
    tray->set_hotkeys(toggle_bound ? QString::fromStdString(current_hotkey.text) : QString(),
                      english_bound ? QString::fromStdString(english_hotkey.text) : QString());
}

void KalamoraApp::post_to_gui(std::function<void()> fn) {
    // Direct when already on the GUI thread, queued from any other.
    QMetaObject::invokeMethod(bridge.get(), std::move(fn), Qt::AutoConnection);
}

void KalamoraApp::show_suggestions(const ShownSuggestions& shown) {
    if (exiting) return;
    if (!popup) {
        if (shown.list.words.empty()) return;
        popup = std::make_unique<SuggestionPopup>();
    }
    popup->show_suggestions(shown);
}

void KalamoraApp::toggle_mode() { set_mode(!is_telugu_on); }

void KalamoraApp::set_mode(bool enabled) {
    if (enabled && !keyboard) {
        // Nothing can type: Telugu mode is never announced, the reason once.
        tray->update_mode(false);
        if (!unavailable_warned) {
            unavailable_warned = true;
            tray->show_warning(QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 (Kalamora)"),
                               QStringLiteral("Typing is unavailable: ") + QString::fromStdString(unavailable_reason));
        }
        return;
    }
    is_telugu_on = enabled;
    if (keyboard) keyboard->set_telugu(enabled);
    emit bridge->mode_changed(enabled);
}

void KalamoraApp::on_mode_changed_gui(bool is_telugu) {
    tray->update_mode(is_telugu);
    if (config.show_notifications()) {
        tray->show_notification(QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 (Kalamora)"),
                                is_telugu ? QString::fromUtf8("Telugu Mode Active (\u0C24\u0C46)")
                                          : QStringLiteral("English Mode Active (EN)"));
    }
}

std::string KalamoraApp::on_hotkey_changed(const std::string& new_text) {
    auto fail = [&](const std::string& error) {
        print_line("Error binding new hotkey " + kalamora::quote_hotkey(new_text) + ": " + error);
        return error;
    };
    if (!keyboard) return fail("system-wide typing is unavailable on this desktop");
    try {
        const kalamora::Hotkey new_hotkey = kalamora::Hotkey::parse(new_text);
        // An unbound current hotkey is bound anew even when it is the same.
        const bool same = toggle_bound && new_hotkey == current_hotkey;
        // The new one first: the old one stays bound unless it succeeded.
        if (!same) {
            keyboard->register_hotkey(new_hotkey, [this] { post_to_gui([this] { toggle_mode(); }); });
            if (toggle_bound) {
                try {
                    keyboard->unregister_hotkey(current_hotkey);
                } catch (...) {
                    // it was not bound
                }
            }
            toggle_bound = true;
        }
        current_hotkey = new_hotkey;
        show_hotkeys();
        print_line("Hotkey successfully updated to: " + kalamora::quote_hotkey(current_hotkey.text));
        return {};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

void KalamoraApp::on_notifications_changed(bool enabled) { config.set_show_notifications(enabled); }

void KalamoraApp::open_settings() {
    try {
        if (!settings_window) {
            settings_window = std::make_unique<SettingsWindow>(
                [this](const std::string& hotkey) { return on_hotkey_changed(hotkey); },
                [this](bool enabled) { on_notifications_changed(enabled); },
                [this](const Settings& saved) { on_suggestions_changed(saved); },
                [this] { return learned_words && learned_words->forget_all(); });
            settings_window->set_suggester(suggester);
        }
        if (settings_window->isMinimized()) settings_window->showNormal();
        settings_window->show();
        settings_window->raise();
        settings_window->activateWindow();
    } catch (...) {
        std::string error = describe_exception(std::current_exception());
        print_error_line("Failed to open settings window: " + error);
        try {
            message_boxes().critical(
                nullptr, QStringLiteral("Kalamora Error"),
                QStringLiteral("Failed to open settings window:\n") + QString::fromStdString(error));
        } catch (...) {
        }
    }
}

void KalamoraApp::on_menu_command(KeyboardFacility::MenuCommand command) {
    using Command = KeyboardFacility::MenuCommand;
    switch (command) {
        case Command::telugu:
            set_mode(true);
            break;
        case Command::english:
            set_mode(false);
            break;
        case Command::settings:
            open_settings();
            break;
        case Command::exit:
            exit_app();
            break;
    }
}

void KalamoraApp::set_exit_watchdog(std::chrono::milliseconds limit) { exit_watchdog_ms = limit.count(); }

void KalamoraApp::exit_app() {
    if (exiting) return;  // the tray and a signal may both ask
    exiting = true;
    arm_exit_watchdog();
    // The keyboard facility gives back what it borrowed on the desktop
    // (grabs, remapped keys, the hook) before anything else goes; then
    // what the user sees, so the icon is gone before the teardown. The icon
    // is removed, not left to the shell: on Windows an icon whose window has
    // died stays in the tray until the pointer passes over it. If the
    // desktop is slow to answer, the process ends at the limit; the shell
    // finishes removing the icon on its own.
    if (keyboard) keyboard->shutdown();
    run_bounded(DESKTOP_TEARDOWN_LIMIT, [this] {
        tray->hide();
        if (settings_window) settings_window->hide();
        if (popup) popup->hide();
    });
    // exit(), not quit(): quit() asks each window to close, and the
    // settings window only hides itself.
    app->exit(0);
}

std::string KalamoraApp::start_line() const {
    const std::string hotkey =
        keyboard ? " Press [" + to_upper_ascii(kalamora::quote_hotkey(current_hotkey.text)) + "] to toggle Telugu."
                 : "";
    if (QSystemTrayIcon::isSystemTrayAvailable()) return "Kalamora running in system tray." + hotkey;
    // Where the user can reach Kalamora without a tray icon.
    std::string line = "Kalamora running; this desktop shows no system tray, so there is no tray icon." + hotkey;
    if (keyboard && keyboard->shows_menu())
        line += " The input method's menu (IBus) shows the mode, switches it, opens the settings and exits.";
    line += DesktopNotifications::available()
                ? " Mode changes are shown as desktop notifications."
                : " No desktop notification service answers, so mode changes are not shown.";
    return line + " Starting kalamora again opens the settings window.";
}

int KalamoraApp::run() {
    print_line(start_line());
    return app->exec();
}

}  // namespace kalamora
