// The settings and hotkey tab.
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "system/console.h"
#include "keyboard/hotkey.h"
#include "keyboard/keyboard_facility.h"
#include "keyboard/typing_way.h"
#include "system/paths.h"
#include "platform/autostart.h"
#include "ui/message_boxes.h"
#include "ui/installed_fonts.h"
#include "ui/settings_window.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

namespace kalamora {

namespace {

// Scoped to the frame itself, so its labels and check boxes do not each get
// a border and padding of their own.
const char* const FRAME_STYLE =
    "QFrame#settingsBox { background-color: #0b0f19; border: 1px solid #334155; border-radius: 8px; padding: 16px; }"
    "QFrame#settingsBox QLabel, QFrame#settingsBox QCheckBox { background: transparent; }"
    // The style's own indicator barely shows on this background when unchecked.
    "QFrame#settingsBox QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid #64748b; "
    "border-radius: 3px; background: #0f172a; }"
    "QFrame#settingsBox QCheckBox::indicator:checked { background: #6366f1; border-color: #a5b4fc; }";
const char* const TITLE_STYLE = "font-size: 15px; font-weight: bold; color: #6366f1;";

// The label has no parent yet; it gets one from the layout it is added to.
QLabel* box_title(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(TITLE_STYLE);
    return label;
}

}  // namespace

// Fills the widgets from config once, when the page is built. Editing them changes nothing outside
// the page until save_preferences reads them back; the button for learned words is the exception
// and acts at once, after a question.
QWidget* SettingsWindow::create_settings_tab() {
    auto* tab = new QWidget();
    auto* layout = new QVBoxLayout(tab);

    auto* hotkey_box = new QFrame();
    // FRAME_STYLE selects by this name. Without it the frame would lose its background, border and
    // padding, and the check boxes their visible indicator.
    hotkey_box->setObjectName("settingsBox");
    hotkey_box->setStyleSheet(FRAME_STYLE);
    auto* hotkey_layout = new QVBoxLayout(hotkey_box);
    hotkey_layout->addWidget(box_title(QStringLiteral("Keyboard Hotkey Configuration")));
    auto* description = new QLabel(
        QStringLiteral("Set your custom global hotkey to seamlessly toggle Telugu typing in ANY application:"));
    description->setStyleSheet("color: #94a3b8; font-size: 12px; margin-bottom: 8px;");
    hotkey_layout->addWidget(description);

    auto* input_row = new QHBoxLayout();
    input_row->addWidget(new QLabel(QStringLiteral("Active Hotkey:")));
    hotkey_input = new QLineEdit(QString::fromStdString(config.toggle_hotkey().text));
    hotkey_input->setFixedWidth(160);
    hotkey_input->setStyleSheet(font_family_rule({"Consolas"}, "monospace") +
                                " font-size: 14px; font-weight: bold; text-align: center; color: #38bdf8;");
    input_row->addWidget(hotkey_input);
    input_row->addSpacing(24);

    // The presets share the hotkey's row, so the tab fits the window.
    input_row->addWidget(new QLabel(QStringLiteral("Presets:")));
    for (const char* preset : {"alt+t", "ctrl+shift+t", "alt+shift+t", "f8", "caps lock"}) {
        auto* button = new QPushButton(QString::fromLatin1(preset));
        button->setStyleSheet("background-color: #1e293b; color: #94a3b8; font-size: 11px; padding: 4px 10px;");
        const QString text = QString::fromLatin1(preset);
        // A preset only fills the field, so it passes the same checks as a typed hotkey when the
        // settings are saved. The text is captured by value because the loop variable is gone by
        // the time of the click.
        connect(button, &QPushButton::clicked, this, [this, text] { hotkey_input->setText(text); });
        preset_buttons.push_back(button);
        input_row->addWidget(button);
    }
    input_row->addStretch();
    hotkey_layout->addLayout(input_row);
    layout->addWidget(hotkey_box);
    layout->addSpacing(8);

    auto* prefs_box = new QFrame();
    prefs_box->setObjectName("settingsBox");
    prefs_box->setStyleSheet(FRAME_STYLE);
    auto* prefs_layout = new QVBoxLayout(prefs_box);
    prefs_layout->addWidget(box_title(QStringLiteral("System Preferences")));
    autostart_chk =
        new QCheckBox(QStringLiteral("Automatically launch Kalamora on Windows startup (sits in System Tray)"));
    autostart_chk->setChecked(config.auto_start());
    notify_chk = new QCheckBox(QStringLiteral("Show toast notification when toggling language"));
    notify_chk->setChecked(config.show_notifications());
    prefs_layout->addWidget(autostart_chk);
    prefs_layout->addWidget(notify_chk);
    // Only typing without an input method (the Windows hook, X11 without
    // IBus) has a choice to make.
    auto* way_row = new QHBoxLayout();
    auto* way_label = new QLabel(QStringLiteral("Terminals and word processors:"));
    way_row->addWidget(way_label);
    typing_way_box = new QComboBox();
    const QString way_tip = QStringLiteral(
        "Without an input method, Kalamora cannot know how much Telugu one Backspace removes in these programs, "
        "so it shows your Latin letters and converts the word when it ends. Under IBus every program gets the "
        "word in one piece and this choice does not matter.");
    way_label->setToolTip(way_tip);
    typing_way_box->setToolTip(way_tip);
    // The second argument is the item's data, the name that save_preferences stores, so the
    // visible wording can change without touching saved settings. These names must equal what
    // typing_way_name returns: findData gives -1 for an unknown one, nothing would be selected,
    // and saving would store an empty string.
    typing_way_box->addItem(
        QStringLiteral("Automatic: Latin until the word ends in terminals, Vim and word processors"),
        QStringLiteral("automatic"));
    typing_way_box->addItem(QStringLiteral("Telugu while typing, in every program"), QStringLiteral("while_typing"));
    typing_way_box->addItem(QStringLiteral("Latin until the word ends, in every program"),
                            QStringLiteral("at_word_end"));
    // A stored name that does not parse counts as automatic. Going through the enum and back means
    // findData is given the program's own spelling of the name, not the text from the settings.
    const TypingWay way = parse_typing_way(config.typing_way()).value_or(TypingWay::automatic);
    typing_way_box->setCurrentIndex(
        typing_way_box->findData(QString::fromStdString(std::string(typing_way_name(way)))));
    way_row->addWidget(typing_way_box);
    way_row->addStretch();
    prefs_layout->addLayout(way_row);
    prefs_layout->addSpacing(8);

    // In the same box and in two columns, so the tab still fits the window.
    auto* words_layout = new QGridLayout();
    // The title takes row 0 across both columns; the four controls fill rows 1 and 2 below it.
    words_layout->addWidget(box_title(QStringLiteral("Word suggestions")), 0, 0, 1, 2);
    show_suggestions_chk = new QCheckBox(QStringLiteral("Show word suggestions while typing"));
    show_suggestions_chk->setChecked(config.show_suggestions());
    casual_spelling_chk = new QCheckBox(QStringLiteral("Casual spelling: Space commits the best suggestion"));
    casual_spelling_chk->setChecked(config.casual_spelling());
    learn_words_chk = new QCheckBox(QStringLiteral("Learn the words I pick"));
    learn_words_chk->setChecked(config.learn_words());
    forget_learned_button = new QPushButton(QStringLiteral("Forget learned words"));
    forget_learned_button->setStyleSheet(
        "background-color: #1e293b; color: #94a3b8; font-size: 11px; padding: 4px 10px;");
    // Without a callback there is nothing that could forget the words, so the button is greyed
    // out. forget_learned_words tests the callback again before using it.
    forget_learned_button->setEnabled(static_cast<bool>(on_forget_learned_callback));
    connect(forget_learned_button, &QPushButton::clicked, this, [this] { forget_learned_words(); });
    words_layout->addWidget(show_suggestions_chk, 1, 0);
    words_layout->addWidget(casual_spelling_chk, 2, 0);
    words_layout->addWidget(learn_words_chk, 1, 1);
    words_layout->addWidget(forget_learned_button, 2, 1, Qt::AlignLeft);
    // The second column takes the spare width, which keeps the first no wider than its check boxes
    // need.
    words_layout->setColumnStretch(1, 1);
    words_layout->setHorizontalSpacing(32);
    // words_layout belonged to no widget until now; adding it here gives its check boxes, title
    // and button prefs_box as their parent, and with it the frame's style.
    prefs_layout->addLayout(words_layout);
    layout->addWidget(prefs_box);
    layout->addSpacing(8);

    save_button = new QPushButton(QStringLiteral("Save && Apply Settings"));  // shows one "&"
    save_button->setStyleSheet(
        "background-color: #22c55e; color: white; font-weight: bold; font-size: 14px; padding: 10px 24px;");
    connect(save_button, &QPushButton::clicked, this, [this] { save_preferences(); });
    layout->addWidget(save_button, 0, Qt::AlignLeft);
    layout->addStretch();
    return tab;
}

// Works in a fixed order: check the hotkey, copy the widgets into config, set autostart, write the
// file, tell the rest of the program through the callbacks, then refresh the other pages. The
// hotkey checks come first, so a refused hotkey leaves config and the file as they were.
void SettingsWindow::save_preferences() {
    build_page(SETTINGS_PAGE);  // what it saves is read from this page's widgets
    // Brought to one form before it is checked, stored and bound: " Alt+T " becomes "alt+t". Text
    // of nothing but spaces becomes empty and is refused below.
    const std::string hotkey = hotkey_input->text().trimmed().toLower().toStdString();
    if (hotkey.empty()) {
        message_boxes().warning(this, QStringLiteral("Invalid Hotkey"), QStringLiteral("Hotkey cannot be empty!"));
        return;
    }
    // As the program bound it: one that does not parse fell back to the default.
    const std::string problem = kalamora::toggle_hotkey_problem(hotkey, config.english_hotkey().in_force());
    // An empty text means the hotkey is acceptable; otherwise it is the message to show. The check
    // is given the English hotkey in force, since the two share the keyboard.
    if (!problem.empty()) {
        kalamora::message_boxes().warning(this, QStringLiteral("Invalid Hotkey"), QString::fromStdString(problem));
        return;
    }
    config.set_toggle_hotkey(kalamora::Hotkey::parse(hotkey));  // checked above
    config.set_auto_start(autostart_chk->isChecked());
    config.set_show_notifications(notify_chk->isChecked());
    config.set_show_suggestions(show_suggestions_chk->isChecked());
    config.set_casual_spelling(casual_spelling_chk->isChecked());
    config.set_learn_words(learn_words_chk->isChecked());
    // Stores the item's data, such as "at_word_end", and not the sentence shown in the box.
    config.set_typing_way(typing_way_box->currentData().toString().toStdString());

    // A std::exception raised in there is caught and printed, so it does not stop the settings
    // from being written.
    update_windows_autostart(autostart_chk->isChecked());

    std::string error;
    // A failed write ends here with the reason, before any callback is run.
    if (!config.save(&error)) {
        message_boxes().warning(this, QStringLiteral("Settings Not Saved"),
                                QStringLiteral("Your settings were not saved:\n%1").arg(QString::fromStdString(error)));
        return;
    }
    // An empty result means there is nothing to report, and a missing callback counts the same.
    // The error is held until the other callbacks have run, so a hotkey that cannot be bound does
    // not hold back the notification and suggestion settings.
    const std::string bind_error = on_hotkey_changed_callback ? on_hotkey_changed_callback(hotkey) : std::string();
    if (on_notifications_changed_callback) on_notifications_changed_callback(notify_chk->isChecked());
    if (on_suggestions_changed_callback) on_suggestions_changed_callback(config);
    // The remembered words were ranked under the settings before this save. They must go before
    // the refresh, which would otherwise use them again.
    playground_best.clear();
    on_playground_text_changed();  // casual spelling changes what the playground shows
    // Told last, when everything else has been applied. Returning here skips update_about_hotkeys,
    // so an About page that is already built goes on showing the hotkey it had.
    if (!bind_error.empty()) {
        kalamora::message_boxes().warning(
            this, QStringLiteral("Hotkey Not Bound"),
            QStringLiteral("Preferences saved, but the toggle hotkey [%1] could not be bound:\n%2\n\n"
                           "The previous toggle hotkey stays active.")
                .arg(QString::fromStdString(kalamora::quote_hotkey(hotkey)).toUpper(),
                     QString::fromStdString(bind_error)));
        return;
    }
    // Reached only without a bind error. It does nothing if the About page is not built, as that
    // page reads the hotkeys when it is made.
    update_about_hotkeys();
    kalamora::message_boxes().information(
        this, QStringLiteral("Settings Saved"),
        QStringLiteral("Preferences saved successfully!\n\nYour new toggle hotkey [%1] is active.")
            .arg(QString::fromStdString(hotkey).toUpper()));
}

// Asks first, then leaves the forgetting to the callback, whose false result means the file could
// not be emptied. Declining the question changes nothing.
void SettingsWindow::forget_learned_words() {
    if (!on_forget_learned_callback) return;
    if (!message_boxes().question(this, QStringLiteral("Forget Learned Words"),
                                  QStringLiteral("Forget every word you picked from the suggestions?\n\n"
                                                 "They will no longer rank higher."))) {
        return;
    }
    if (!on_forget_learned_callback()) {
        message_boxes().warning(this, QStringLiteral("Learned Words Not Forgotten"),
                                QStringLiteral("The file of learned words (learned_words.txt in the settings "
                                               "folder) could not be emptied, so they may come back when "
                                               "Kalamora starts again."));
        return;
    }
    // Cleared before the refresh so finished words are looked up again. Picks made in the
    // playground are kept apart in playground_picks, so words picked there keep their chosen form.
    playground_best.clear();
    on_playground_text_changed();  // the order may change
    message_boxes().information(this, QStringLiteral("Learned Words Forgotten"),
                                QStringLiteral("The words you picked are forgotten."));
}

// A failure is printed to the console and not shown in a message box; the caller gets no result
// and carries on.
void SettingsWindow::update_windows_autostart(bool enable) {
    try {
        // The program path is fetched inside the try as well, so a std::exception from that call
        // is handled in the same way.
        autostart::set_enabled(enable, get_program_path());
    } catch (const std::exception& e) {
        print_line(std::string("Autostart registry update error: ") + e.what());
    }
}

}  // namespace kalamora
