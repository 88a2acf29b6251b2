#pragma once
// The program's only window: key map, settings and hotkey, playground and
// About, as four tabs. Closing it only hides it.
#include <QFont>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "settings/settings.h"

class QCheckBox;
class QComboBox;
class QCloseEvent;
class QPaintEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTextEdit;

namespace kalamora {

class Suggester;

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
    // The settings as saved: the word suggestions follow them.
    using SuggestionsChanged = std::function<void(const Settings&)>;
    // Empties the learned words; false when that failed.
    using ForgetLearned = std::function<bool()>;

    explicit SettingsWindow(HotkeyChanged on_hotkey_changed_callback = nullptr,
                            NotificationsChanged on_notifications_changed_callback = nullptr,
                            SuggestionsChanged on_suggestions_changed_callback = nullptr,
                            ForgetLearned on_forget_learned_callback = nullptr);

    ~SettingsWindow() override;

    // Loads the fonts the first opening draws with. Resolving a font is
    // most of that opening's cost; the program calls this once it is idle
    // after start, so the window a user opens later finds them loaded.
    static void prepare_fonts();

    // The playground's suggestions; null (no dictionary) shows none.
    void set_suggester(std::shared_ptr<const Suggester> suggester);

    // Key map
    void on_category_click(const QString& category);
    void load_rules_into_table();
    void populate_table(const std::vector<KeymapRow>& rows);
    void filter_keymap(const QString& text);
    // Sizes the first two columns to their title and the first rows of
    // the key map (all of them by default).
    void size_keymap_columns(std::size_t rows = static_cast<std::size_t>(-1));
    QFont header_font() const;
    QFont telugu_cell_font() const;
    static QFont key_cell_font();
    // Settings and hotkey
    void save_preferences();
    void update_windows_autostart(bool enable);
    void forget_learned_words();
    // Playground
    void on_playground_text_changed();
    // Shows candidate index of the list in place of the word being typed.
    void pick_playground_suggestion(int index);

    // For tools that show a page or the playground with text in it.
    void show_page(int index);
    void set_playground_text(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Tab / Shift+Tab in the playground's input move through its list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct SettingsWindowProbe;  // tests reach the widgets as a user would

    HotkeyChanged on_hotkey_changed_callback;
    NotificationsChanged on_notifications_changed_callback;
    SuggestionsChanged on_suggestions_changed_callback;
    ForgetLearned on_forget_learned_callback;
    Settings config;  // its own copy, loaded when the window is made

    QTabWidget* tabs = nullptr;
    QLabel* logo_label = nullptr;
    // Key map
    QLineEdit* search_box = nullptr;
    QString current_filter_category = QStringLiteral("All");
    std::vector<std::pair<QString, QPushButton*>> cat_buttons;
    QTableWidget* table = nullptr;
    std::vector<KeymapRow> all_rows;
    // The columns are sized to the rows in view before the first paint, and
    // to every row just after it: how many rows their widths account for.
    std::size_t keymap_rows_measured = 0;
    bool keymap_full_sizing_asked = false;
    // Settings and hotkey
    QLineEdit* hotkey_input = nullptr;
    std::vector<QPushButton*> preset_buttons;
    QCheckBox* autostart_chk = nullptr;
    QCheckBox* notify_chk = nullptr;
    QCheckBox* show_suggestions_chk = nullptr;
    QCheckBox* casual_spelling_chk = nullptr;
    QCheckBox* learn_words_chk = nullptr;
    QPushButton* forget_learned_button = nullptr;
    QComboBox* typing_way_box = nullptr;  // "automatic", "while_typing", "at_word_end" as item data
    QPushButton* save_button = nullptr;
    // About: the hotkeys as saved
    QLabel* about_hotkeys = nullptr;
    void update_about_hotkeys();
    // Playground
    QTextEdit* playground_input = nullptr;
    QTextEdit* playground_output = nullptr;
    std::vector<QPushButton*> quick_try_buttons;
    QLabel* playground_suggestions_label = nullptr;
    QListWidget* playground_suggestions = nullptr;
    std::shared_ptr<const Suggester> playground_suggester;
    // A word picked from the list, kept while the input still has these
    // letters at this place (code point offset), as typing keeps it.
    struct PlaygroundPick {
        int start = 0;
        QString latin;
        QString telugu;
    };
    std::vector<PlaygroundPick> playground_picks;
    // The list for the word at the end of the input, as shown.
    int playground_word_start = -1;
    QString playground_word;
    std::vector<std::string> playground_candidates;
    int playground_highlighted = -1;
    // With casual spelling, the best candidate of each finished word, so a
    // long text is not searched again at every key.
    std::unordered_map<std::string, std::string> playground_best;

    void init_ui();
    // Tabs 2-4 are built when first needed (until then their widgets are
    // null) and join the window when first shown.
    static constexpr int SETTINGS_PAGE = 1, PLAYGROUND_PAGE = 2, ABOUT_PAGE = 3;
    void build_page(int index);
    void build_pages();
    void attach_page(int index);
    std::array<bool, 3> pages_built{};
    std::array<std::unique_ptr<QWidget>, 3> waiting_pages;  // built, not yet shown
    QWidget* create_keymap_tab();
    QWidget* create_settings_tab();
    QWidget* create_playground_tab();
    QWidget* create_about_tab();
};

}  // namespace kalamora
