/*
 * Gives tests direct access to a SettingsWindow's widgets and state through a struct of references
 * to its members. Get one with parts(w) and use it only while that window is alive. Nothing is
 * copied, so a probe that is kept shows later changes, and a write through it goes to the window
 * itself.
 */
#pragma once
// The settings window's widgets and state, for tests that drive it as a
// user would and check what it shows.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

#include "ui/settings_window.h"

namespace kalamora {

struct SettingsWindowProbe {
    explicit SettingsWindowProbe(SettingsWindow& w)
        : tabs(w.tabs),
          logo_label(w.logo_label),
          search_box(w.search_box),
          current_filter_category(w.current_filter_category),
          cat_buttons(w.cat_buttons),
          table(w.table),
          all_rows(w.all_rows),
          keymap_rows_measured(w.keymap_rows_measured),
          hotkey_input(w.hotkey_input),
          preset_buttons(w.preset_buttons),
          autostart_chk(w.autostart_chk),
          notify_chk(w.notify_chk),
          show_suggestions_chk(w.show_suggestions_chk),
          casual_spelling_chk(w.casual_spelling_chk),
          learn_words_chk(w.learn_words_chk),
          forget_learned_button(w.forget_learned_button),
          typing_way_box(w.typing_way_box),
          save_button(w.save_button),
          about_hotkeys(w.about_hotkeys),
          playground_input(w.playground_input),
          playground_output(w.playground_output),
          quick_try_buttons(w.quick_try_buttons),
          playground_suggestions_label(w.playground_suggestions_label),
          playground_suggestions(w.playground_suggestions),
          config(w.config) {
        // The references above are bound to the window's pointer variables, not to the widgets, so
        // they see what build_pages assigns here although they were bound first. It runs at each
        // parts(w) call, so calling it again must leave pages that are already built as they are.
        w.build_pages();  // every page's widgets, as if each tab had been shown
    }

    QTabWidget*& tabs;
    QLabel*& logo_label;
    QLineEdit*& search_box;
    QString& current_filter_category;
    std::vector<std::pair<QString, QPushButton*>>& cat_buttons;
    QTableWidget*& table;
    std::vector<KeymapRow>& all_rows;
    std::size_t& keymap_rows_measured;
    QLineEdit*& hotkey_input;
    std::vector<QPushButton*>& preset_buttons;
    QCheckBox*& autostart_chk;
    QCheckBox*& notify_chk;
    QCheckBox*& show_suggestions_chk;
    QCheckBox*& casual_spelling_chk;
    QCheckBox*& learn_words_chk;
    QPushButton*& forget_learned_button;
    QComboBox*& typing_way_box;
    QPushButton*& save_button;
    QLabel*& about_hotkeys;
    QTextEdit*& playground_input;
    QTextEdit*& playground_output;
    std::vector<QPushButton*>& quick_try_buttons;
    QLabel*& playground_suggestions_label;
    QListWidget*& playground_suggestions;
    Settings& config;
};

// A test that must see the window as at a first opening has to do without this call, since it
// builds all the pages.
inline SettingsWindowProbe parts(SettingsWindow& w) { return SettingsWindowProbe(w); }

}  // namespace kalamora
