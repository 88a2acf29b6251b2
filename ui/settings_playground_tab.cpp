// The playground and About tabs.
#include <algorithm>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <QKeyEvent>
#include <QListWidget>

#include "engine/suggester.h"
#include "engine/transliterator.h"
#include "keyboard/key_handler.h"
#include "keyboard/hotkey.h"
#include "ui/installed_fonts.h"
#include "ui/settings_window.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

namespace kalamora {

namespace {

// A stretch of the input: a word (the keys that join a word while typing)
// or what lies between words. start counts code points.
struct Run {
    // Counted from 0 over the whole input. A character outside the Basic Multilingual Plane takes
    // two QChars but moves this by one, so it is no index into a QString.
    int start = 0;
    QString text;
    bool word = false;
};

// Asks KeyHandler::is_composing_key about each code point and opens a new run whenever the answer
// changes, so runs alternate between words and gaps and none is empty. With letters joining a word
// and a space ending it, "amma nanna" gives a word at 0, a gap at 4 and a word at 5. Empty input
// gives no runs.
std::vector<Run> split_words(const QString& input) {
    std::vector<Run> runs;
    int index = 0;
    // Going by code points keeps a surrogate pair in one piece; half a pair could not be turned
    // into valid UTF-8 for the key check.
    for (const char32_t cp : input.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        const bool word = KeyHandler::is_composing_key(one.toStdString());
        // The empty test has to come first, since back() on an empty vector is undefined.
        if (runs.empty() || runs.back().word != word) runs.push_back({index, QString(), word});
        runs.back().text += one;
        ++index;
    }
    return runs;
}

// Returns the first exact match, byte for byte, or -1, which the caller takes as "nothing to
// highlight".
int index_of(const std::vector<std::string>& words, const std::string& word) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word) return static_cast<int>(i);
    }
    return -1;
}

// Built by a function because the font rule is put together at run time. The families are those
// the output field asks for.
QString list_style() {
    return "QListWidget { background-color: #0b0f19; border: 1px solid #334155; border-radius: 6px; font-size: 17px; " +
           font_family_rule({"Mandali", "Gautami", "Segoe UI"}) +
           " }"
           "QListWidget::item { color: #cbd5e1; padding: 2px 10px; }"
           "QListWidget::item:selected { background-color: #6366f1; color: white; border-radius: 4px; }";
}

}  // namespace

// Typing runs from the input's textChanged to on_playground_text_changed, which fills the output
// and the list. A click or Tab goes through pick_playground_suggestion and ends in the same
// refresh. The signal is connected before the output and the list exist, so no text may be put
// into the input until they do.
QWidget* SettingsWindow::create_playground_tab() {
    auto* tab = new QWidget();
    auto* layout = new QVBoxLayout(tab);

    auto* description = new QLabel(
        QStringLiteral("Type in phonetic English (Tenglish) below to test real-time Telugu transformation:"));
    description->setStyleSheet("color: #94a3b8; margin-bottom: 6px;");
    layout->addWidget(description);

    auto* columns = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    left->addWidget(new QLabel(QStringLiteral("English Input (Tenglish):")));
    playground_input = new QTextEdit();
    // Pasted formatting is dropped, as only the plain text is ever read.
    playground_input->setAcceptRichText(false);
    playground_input->setPlaceholderText(QStringLiteral("Type here... (e.g. namaskAram, meeru ela unnaru?)"));
    connect(playground_input, &QTextEdit::textChanged, this, [this] { on_playground_text_changed(); });
    // Lets eventFilter see Tab before the editor turns it into a tab character.
    playground_input->installEventFilter(this);
    left->addWidget(playground_input);

    auto* right = new QVBoxLayout();
    right->addWidget(new QLabel(QString::fromUtf8("\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41 (Telugu Output):")));
    playground_output = new QTextEdit();
    playground_output->setReadOnly(true);
    playground_output->setStyleSheet("font-size: 18px; color: #38bdf8; " +
                                     font_family_rule({"Mandali", "Gautami", "Segoe UI"}));
    right->addWidget(playground_output);
    columns->addLayout(left);
    columns->addLayout(right);
    layout->addLayout(columns);

    playground_suggestions_label = new QLabel();
    playground_suggestions_label->setStyleSheet("color: #94a3b8;");
    layout->addWidget(playground_suggestions_label);
    playground_suggestions = new QListWidget();
    playground_suggestions->setFlow(QListView::LeftToRight);
    playground_suggestions->setWrapping(false);
    playground_suggestions->setSpacing(2);
    playground_suggestions->setFocusPolicy(Qt::NoFocus);  // typing goes on in the input
    playground_suggestions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    playground_suggestions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    playground_suggestions->setFixedHeight(46);
    playground_suggestions->setStyleSheet(list_style());
    // itemClicked comes from the mouse alone; setCurrentRow does not emit it, so refilling the
    // list during a refresh cannot count as a pick.
    connect(playground_suggestions, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pick_playground_suggestion(playground_suggestions->row(item)); });
    layout->addWidget(playground_suggestions);
    // Has to follow the creation of the input, output, label and list, because set_suggester uses
    // them all once playground_input is set. The parameter is a copy of the shared pointer, so
    // handing the member to its own setter does not lose it.
    set_suggester(playground_suggester);  // the one handed over before this page was built

    auto* quick_row = new QHBoxLayout();
    quick_row->addWidget(new QLabel(QStringLiteral("Quick Try:")));
    for (const char* word : {"telugu", "amma", "namaskAram", "kalamora", "kRuShNa", "bhAratadEsham"}) {
        auto* button = new QPushButton(QString::fromLatin1(word));
        button->setStyleSheet("background-color: #1e293b; color: #94a3b8; padding: 4px 10px; font-size: 11px;");
        const QString text = QString::fromLatin1(word);
        // Replaces the whole input; the textChanged signal then takes the same path as typing.
        connect(button, &QPushButton::clicked, this, [this, text] { playground_input->setPlainText(text); });
        quick_try_buttons.push_back(button);
        quick_row->addWidget(button);
    }
    quick_row->addStretch();
    layout->addLayout(quick_row);
    return tab;
}

// Works before and after the page exists: before, it just stores the pointer, and
// create_playground_tab calls it again. The remembered best words go because they came from the
// previous suggester. A null pointer hides the list, and words without a pick then show the rules'
// output.
void SettingsWindow::set_suggester(std::shared_ptr<const Suggester> suggester) {
    playground_suggester = std::move(suggester);
    playground_best.clear();
    if (!playground_input) return;  // kept for when the page is built
    playground_suggestions->setVisible(playground_suggester != nullptr);
    playground_suggestions_label->setText(
        playground_suggester ? QStringLiteral("Suggestions for the word being typed (a click, or Tab / Shift+Tab in "
                                              "the input, shows another):")
                             : QStringLiteral("Word suggestions are unavailable: the dictionary is not loaded."));
    on_playground_text_changed();
}

// Each word as typing would leave it: a word picked from the list, the best
// candidate with casual spelling, else the rules' output. The word at the
// end is the one being typed; its list is shown.
void SettingsWindow::on_playground_text_changed() {
    if (!playground_input) return;  // the page is not built yet
    const std::vector<Run> runs = split_words(playground_input->toPlainText());
    // Place and spelling must both match. In "amma amma" a pick for the first word has start 0, so
    // the second, at 5, is not changed by it.
    auto find_pick = [this](const Run& run) {
        return std::find_if(playground_picks.begin(), playground_picks.end(), [&](const PlaygroundPick& pick) {
            return pick.start == run.start && pick.latin == run.text;
        });
    };
    // A pick lasts while its word is unchanged in its place.
    std::vector<PlaygroundPick> kept;
    // A letter typed in front of a picked word at 5 moves it to 6, so its pick is not kept.
    for (const Run& run : runs) {
        auto pick = run.word ? find_pick(run) : playground_picks.end();
        if (pick != playground_picks.end()) kept.push_back(*pick);
    }
    // Assigned after the loop because find_pick still searches the old list there. Iterators into
    // the old list end here, so the calls below look picks up afresh.
    playground_picks = std::move(kept);

    const bool casual = config.casual_spelling();
    auto suggest = [this](const std::string& latin) {
        if (!playground_suggester) return std::vector<std::string>();
        try {
            return playground_suggester->suggest(latin, SuggestionOptions{}.count);
        } catch (...) {
            return std::vector<std::string>();  // as while typing: the rules' output stands
        }
    };
    // These four describe the word being typed and are cleared on every pass. If the text now ends
    // in a gap, the list stays empty, and neither Tab nor a click can act on an earlier word.
    playground_word_start = -1;
    playground_word.clear();
    playground_candidates.clear();
    playground_highlighted = -1;
    QString output;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        const std::string latin = run.text.toStdString();
        // Each run is converted alone, gaps too, so a word's output does not depend on its
        // neighbours.
        const std::string rules = transliterate(latin);
        if (!run.word) {
            output += QString::fromStdString(rules);
            continue;
        }
        // Only the last run counts as being typed, wherever the cursor is. In "amma " the last run
        // is the space, so "amma" is already finished.
        const bool typing = i + 1 == runs.size();
        auto pick = find_pick(run);
        const bool picked = pick != playground_picks.end();
        // Every change of text walks the whole input again. Finished words therefore take their
        // best candidate from playground_best, and the suggester is asked once for each spelling
        // rather than at every key.
        if (!typing && !picked && casual && playground_suggester) {
            auto best = playground_best.find(latin);
            if (best == playground_best.end()) {
                const std::vector<std::string> found = suggest(latin);
                // Bounds the memory by starting over. The clearing comes before the emplace, since
                // it would invalidate the iterator that best receives.
                if (playground_best.size() >= 4096) playground_best.clear();
                // With no candidates the rules' output is stored, so an empty answer is remembered
                // as well.
                best = playground_best.emplace(latin, found.empty() ? rules : found.front()).first;
            }
            output += QString::fromStdString(best->second);
            continue;
        }
        // The word being typed gets a fresh list: learning elsewhere may
        // have changed the order.
        const std::vector<std::string> candidates = typing ? suggest(latin) : std::vector<std::string>();
        // Position in candidates of the form to show, or -1. A finished word has no candidates
        // here, so it stays -1 and the output below comes from the pick or the rules.
        int shown = -1;
        if (picked) {
            shown = index_of(candidates, pick->telugu.toStdString());
        } else if (casual && !candidates.empty()) {
            shown = 0;
        } else {
            shown = index_of(candidates, rules);
        }
        // The list is stored only along with a row to highlight. So whenever playground_candidates
        // is not empty, playground_highlighted is a valid index into it, which eventFilter relies
        // on.
        if (typing && shown >= 0) {
            playground_word_start = run.start;
            playground_word = run.text;
            playground_candidates = candidates;
            playground_highlighted = shown;
        }
        // Taken from the pick itself, since the word may be finished, with no list, or a fresh
        // list may lack the picked form.
        if (picked) {
            output += pick->telugu;
        } else {
            output += QString::fromStdString(shown >= 0 ? candidates[static_cast<std::size_t>(shown)] : rules);
        }
    }
    playground_output->setPlainText(output);

    // Rows are added in the order of playground_candidates, so a clicked row number is also the
    // candidate's index.
    playground_suggestions->clear();
    for (const std::string& word : playground_candidates) playground_suggestions->addItem(QString::fromStdString(word));
    if (playground_highlighted >= 0) playground_suggestions->setCurrentRow(playground_highlighted);
}

// Records the choice and refreshes; the refresh finds the new pick and moves the highlight to it.
// Earlier picks with the same start are removed first, so a place holds one pick at most.
void SettingsWindow::pick_playground_suggestion(int index) {
    // With no word being typed the candidates are empty and every index is turned away here.
    if (index < 0 || index >= static_cast<int>(playground_candidates.size())) return;
    const int start = playground_word_start;
    playground_picks.erase(std::remove_if(playground_picks.begin(), playground_picks.end(),
                                          [start](const PlaygroundPick& pick) { return pick.start == start; }),
                           playground_picks.end());
    // Stored before the refresh, which clears both the word and the candidates this reads.
    playground_picks.push_back(
        {start, playground_word, QString::fromStdString(playground_candidates[static_cast<std::size_t>(index)])});
    on_playground_text_changed();
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == playground_input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Shift+Tab usually arrives from Qt as Key_Backtab, but Key_Tab with the Shift modifier is
        // accepted too.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const int n = static_cast<int>(playground_candidates.size());
        // Only for the word being typed, as while typing; else Tab is a tab.
        if (tab && !chord && n > 1 && playground_input->textCursor().atEnd()) {
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            // Wraps at both ends. With 5 candidates and row 0 highlighted, going back gives (0 +
            // 4) % 5 = 4, and going forward from 4 gives 0. Adding n - 1 rather than subtracting 1
            // keeps the left side of % from going negative.
            pick_playground_suggestion((playground_highlighted + (forward ? 1 : n - 1)) % n);
            // Consumes the key, so the editor inserts no tab.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* SettingsWindow::create_about_tab() {
    auto* tab = new QWidget();
    auto* layout = new QVBoxLayout(tab);
    auto* title = new QLabel(QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 (Kalamora) v1.0.0"));
    title->setStyleSheet("font-size: 20px; font-weight: bold; color: #6366f1;");
    layout->addWidget(title);

    const QString text = QString::fromUtf8(
        "Inspired by the phonetic Telugu input tools that first let people write their language on an ordinary "
        "keyboard.\n\n"
        "Kalamora enables seamless, system-wide phonetic typing in Telugu across ANY desktop application "
        "(Notepad, MS Word, Chrome, WhatsApp Desktop, Slack, VS Code, etc.).\n\n"
        "\u2022 100% Offline & Private (Zero network telemetry)\n"
        "\u2022 Dynamic System Tray icon ('\u0C24\u0C46' / 'EN') showing active language\n"
        "\u2022 Live Hotkey Customization with Instant Re-registration\n"
        "\u2022 Complete Tenglish phonetic rules matrix (60+ letters)\n"
        "\u2022 Automatic startup on Windows boot\n\n"
        "Dedicated to the Telugu computing community, who keep our language alive on every screen.");
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    body->setStyleSheet("color: #94a3b8; font-size: 13px; line-height: 1.6;");
    layout->addWidget(body);
    // Kept as a member because save_preferences rewrites its text when the hotkey changes.
    about_hotkeys = new QLabel();
    about_hotkeys->setWordWrap(true);
    about_hotkeys->setStyleSheet("color: #e2e8f0; font-size: 13px; font-weight: 600;");
    layout->addWidget(about_hotkeys);
    update_about_hotkeys();
    layout->addStretch();
    return tab;
}

void SettingsWindow::update_about_hotkeys() {
    if (!about_hotkeys) return;  // the page reads them when it is built
    // The two-argument arg() fills both places in one pass, so a percent sign in the first
    // hotkey's text is not mistaken for a place marker.
    about_hotkeys->setText(QStringLiteral("Press %1 to switch Telugu on and off, %2 to return to English.")
                               .arg(QString::fromStdString(display_hotkey(config.toggle_hotkey().text)),
                                    QString::fromStdString(config.english_hotkey().in_force().display())));
}

}  // namespace kalamora
