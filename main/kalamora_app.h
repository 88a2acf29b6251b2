#pragma once
// The program: owns the mode, the typing buffer, the tray, the settings
// window and the keyboard facility, and runs the event loop.
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/learned_words.h"
#include "settings/settings.h"
#include "engine/suggester.h"
#include "keyboard/keyboard_facility.h"
#include "main/app_bridge.h"

namespace kalamora {

class KalamoraApplication;
class OwnWindowHotkeys;
class KalamoraTray;
class SettingsWindow;
class SuggestionPopup;

class KalamoraApp {
public:
    // keyboard may be null where the desktop offers no system-wide keyboard
    // access; the tray and the settings still work.
    KalamoraApp(int& argc, char** argv, std::unique_ptr<KeyboardFacility> keyboard,
                const std::string& why_keyboard_unavailable = {});
    ~KalamoraApp();

    void setup_hooks();
    void load_suggestions();
    // Hotkey callbacks come from the facility's thread: the mode changes on
    // the GUI thread only.
    void post_to_gui(std::function<void()> fn);
    void toggle_mode();
    void set_mode(bool enabled);
    void on_mode_changed_gui(bool is_telugu);
    // Returns why the new hotkey could not be bound, empty on success.
    std::string on_hotkey_changed(const std::string& new_hotkey);
    void on_notifications_changed(bool enabled);
    // The suggestion settings as saved: the facility's list and learning follow.
    void on_suggestions_changed(const Settings& saved);
    void open_settings();
    // What the user chose in the platform's own menu (IBus's properties).
    void on_menu_command(KeyboardFacility::MenuCommand command);
    // Gives the desktop back and leaves the event loop: run() returns and
    // the destructors run. A watchdog ends the process if that hangs.
    void exit_app();
    // How long ending may take before the watchdog ends the process with a
    // failure status and a line in the error log (5 s).
    static void set_exit_watchdog(std::chrono::milliseconds limit);
    int run();
    // The line run() prints: where Kalamora can be reached on this desktop.
    std::string start_line() const;

    // For tests and the settings window.
    KalamoraTray* tray_icon() const { return tray.get(); }
    SettingsWindow* settings() const { return settings_window.get(); }
    bool telugu_on() const { return is_telugu_on; }
    const std::string& toggle_hotkey() const { return current_hotkey.text; }
    // The balloon shown on the first start (empty on later starts).
    const QString& first_start_message() const { return welcome_message; }
    // Null until the dictionary has loaded, and when it could not be (typing goes on without suggestions).
    std::shared_ptr<const Suggester> word_suggester() const { return suggester; }
    LearnedWords* learned() const { return learned_words.get(); }
    // Null until a facility first offers a list (IBus shows its own).
    SuggestionPopup* suggestion_popup() const { return popup.get(); }
    // On the GUI thread: the facility's list, shown beside the text or hidden.
    void show_suggestions(const ShownSuggestions& shown);

private:
    kalamora::Hotkey bind_or_default(const kalamora::HotkeySetting& setting,
                                     const kalamora::KeyboardFacility::HotkeyCallback& callback, bool& bound);
    // The tray shows the hotkeys that are bound.
    void show_hotkeys();

    std::unique_ptr<KalamoraApplication> app;
    std::unique_ptr<OwnWindowHotkeys> own_window_hotkeys;  // beside an input-method facility
    std::unique_ptr<AppBridge> bridge;
    Settings config;            // read once at start
    bool is_telugu_on = false;  // GUI thread only; the facility gets each change as a command
    std::unique_ptr<KeyboardFacility> keyboard;
    std::shared_ptr<LearnedWords> learned_words;
    std::shared_ptr<const Suggester> suggester;  // GUI thread; null until the dictionary is loaded
    Settings suggestion_settings;                // as last saved, for when the dictionary arrives
    std::thread dictionary_loader;
    std::unique_ptr<SettingsWindow> settings_window;
    std::unique_ptr<SuggestionPopup> popup;
    // The newest list from the facility's thread, and whether the GUI has
    // it still to show: a GUI thread that falls behind shows only the
    // newest list, not each one in turn.
    std::mutex list_mutex;
    ShownSuggestions newest_list;
    bool list_posted = false;
    kalamora::Hotkey current_hotkey;
    kalamora::Hotkey english_hotkey;
    std::string unavailable_reason;  // why nothing can be typed, when the keyboard is missing
    bool unavailable_warned = false;
    bool toggle_bound = false;
    bool english_bound = false;
    QString welcome_message;
    bool exiting = false;
    std::unique_ptr<KalamoraTray> tray;
};

}  // namespace kalamora
