#pragma once
// The program's only window: key map, settings and hotkey, playground and
// About, as four tabs. Closing it only hides it.
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/settings.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTextEdit;

namespace kalamora {

struct KeymapRow {
    QString tel;
    QString eng;
    QString ex;
    QString cat;
};

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // Rebinds the toggle hotkey; returns why it could not, empty on success.
    using HotkeyChanged = std::function<std::string(const std::string&)>;
    using NotificationsChanged = std::function<void(bool)>;

    explicit SettingsWindow(HotkeyChanged on_hotkey_changed_callback = nullptr,
                            NotificationsChanged on_notifications_changed_callback = nullptr);

    // Key map
    void on_category_click(const QString& category);
    void load_rules_into_table();
    void populate_table(const std::vector<KeymapRow>& rows);
    void filter_keymap(const QString& text);
    // Settings and hotkey
    void save_preferences();
    void update_windows_autostart(bool enable);
    // Playground
    void on_playground_text_changed();

    HotkeyChanged on_hotkey_changed_callback;
    NotificationsChanged on_notifications_changed_callback;
    Settings config;  // its own copy, loaded when the window is made

    QTabWidget* tabs = nullptr;
    QLabel* logo_label = nullptr;
    // Key map
    QLineEdit* search_box = nullptr;
    QString current_filter_category = QStringLiteral("All");
    std::vector<std::pair<QString, QPushButton*>> cat_buttons;
    QTableWidget* table = nullptr;
    std::vector<KeymapRow> all_rows;
    // Settings and hotkey
    QLineEdit* hotkey_input = nullptr;
    std::vector<QPushButton*> preset_buttons;
    QCheckBox* autostart_chk = nullptr;
    QCheckBox* notify_chk = nullptr;
    QPushButton* save_button = nullptr;
    // Playground
    QTextEdit* playground_input = nullptr;
    QTextEdit* playground_output = nullptr;
    std::vector<QPushButton*> quick_try_buttons;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void init_ui();
    QWidget* create_keymap_tab();
    QWidget* create_settings_tab();
    QWidget* create_playground_tab();
    QWidget* create_about_tab();
};

}  // namespace kalamora
