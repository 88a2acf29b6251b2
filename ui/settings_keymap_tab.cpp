// The key map tab: rows from the rules file, narrowed by category and search.
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <fstream>
#include <nlohmann/json.hpp>

#include "system/paths.h"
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

// The chosen category's button; the others are styled by the window's sheet.
const char* const ACTIVE_STYLE = "background-color: #6366f1; color: white; font-size: 11px; padding: 5px 12px;";

QString special_description(const QString& key) {
    if (key == "M") return QString::fromUtf8("\u0C38\u0C41\u0C28\u0C4D\u0C28\u0C3E (Anusvara)");
    if (key == "H") return QString::fromUtf8("\u0C35\u0C3F\u0C38\u0C30\u0C4D\u0C17 (Visarga)");
    if (key == "~") return QString::fromUtf8("\u0C2A\u0C4A\u0C32\u0C4D\u0C32\u0C41 (Virama)");
    return QStringLiteral("ZWNJ");
}

// A header section's padding and border as the window's style sheet gives
// them, and some room.
constexpr int HEADER_PADDING = 2 * 8 + 2 + 8, HEADER_PADDING_VERTICAL = 2 * 8 + 2;

const char* const SUGGESTIONS_CATEGORY = "Suggestions (\u0C38\u0C42\u0C1A\u0C28\u0C32\u0C41)";

// The keys of the suggestion list: they come from the key handler, not
// from the rules file, so they are listed even without one.
std::vector<KeymapRow> suggestion_rows() {
    struct Row {
        const char* tel;
        const char* eng;
        const char* ex;
    };
    // Short enough for the example column; the cell's tooltip has it whole anyway.
    const Row rows[] = {
        {"\u0C28\u0C46\u0C28\u0C41 \u2192 \u0C28\u0C47\u0C28\u0C41", "Tab",
         "Next suggestion, shown in place of the word (nenu: \u0C28\u0C46\u0C28\u0C41 \u2192 "
         "\u0C28\u0C47\u0C28\u0C41)"},
        {"\u0C28\u0C47\u0C28\u0C41 \u2192 \u0C28\u0C46\u0C28\u0C41", "Shift+Tab", "Previous suggestion"},
        {"\u2423", "Space / Enter", "End the word as shown: the rules' output unless Tab chose another"},
        {". , ? !", ". , ? ! 0-9", "Punctuation, digits, arrows, a click: end the word as shown, like Space"},
        {"\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C02", "Casual spelling",
         "Setting: word-ending keys commit the best suggestion instead"},
    };
    std::vector<KeymapRow> out;
    for (const Row& row : rows) {
        out.push_back({QString::fromUtf8(row.tel), QString::fromUtf8(row.eng), QString::fromUtf8(row.ex),
                       QString::fromUtf8(SUGGESTIONS_CATEGORY)});
    }
    return out;
}

using Json = nlohmann::ordered_json;  // rows keep the file's order

Json read_rules() {
    try {
        std::ifstream in(get_resource_path(std::filesystem::path("data") / "telugu_rules.json"), std::ios::binary);
        if (!in) return Json::object();
        Json rules = Json::parse(in, nullptr, false);
        return rules.is_object() ? rules : Json::object();
    } catch (...) {
        return Json::object();
    }
}

}  // namespace

QWidget* SettingsWindow::create_keymap_tab() {
    // Its widgets are made in the window's font: made in the default font,
    // some measure their text at once and load fonts nothing shows.
    auto* tab = new QWidget();
    tab->setFont(font());
    auto* layout = new QVBoxLayout(tab);

    auto* search_row = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("Search:"));
    label->setObjectName(QStringLiteral("searchLabel"));
    search_box = new QLineEdit(tab);
    search_box->setPlaceholderText(
        QString::fromUtf8("Type Telugu letter or English key (e.g. 'k', 'aa', '\u0C15\u0C4D\u0C37', 'M', "
                          "'\u0C38\u0C41\u0C28\u0C4D\u0C28\u0C3E', 'Tab')..."));
    connect(search_box, &QLineEdit::textChanged, this, [this](const QString& text) { filter_keymap(text); });
    search_row->addWidget(label);
    search_row->addWidget(search_box);
    layout->addLayout(search_row);

    auto* cat_row = new QHBoxLayout();
    const QString categories[] = {
        QStringLiteral("All"),
        QString::fromUtf8("Vowels (\u0C05\u0C1A\u0C4D\u0C1A\u0C41\u0C32\u0C41)"),
        QString::fromUtf8("Consonants (\u0C39\u0C32\u0C4D\u0C32\u0C41\u0C32\u0C41)"),
        QString::fromUtf8("Guninthalu (\u0C17\u0C41\u0C23\u0C3F\u0C02\u0C24\u0C3E\u0C32\u0C41)"),
        QString::fromUtf8("Special (\u0C2A\u0C4D\u0C30\u0C24\u0C4D\u0C2F\u0C47\u0C15\u0C02)"),
        QString::fromUtf8(SUGGESTIONS_CATEGORY),
    };
    for (const QString& category : categories) {
        auto* button = new QPushButton(category);
        button->setProperty("category", true);
        if (category == "All") button->setStyleSheet(ACTIVE_STYLE);
        connect(button, &QPushButton::clicked, this, [this, category] { on_category_click(category); });
        cat_buttons.emplace_back(category, button);
        cat_row->addWidget(button);
    }
    cat_row->addStretch();
    layout->addLayout(cat_row);

    // The header is hidden while its columns are made: shown, it would size
    // them at once from their numbers in bold, a font nothing shows.
    table = new QTableWidget(tab);
    table->horizontalHeader()->hide();
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({QString::fromUtf8("Telugu Letter (\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41)"),
                                      QStringLiteral("English Type Key"), QStringLiteral("Example / Pronunciation")});
    // The titles' sizes, from the font the style sheet gives them: left to
    // the header, it measures them in bold, a font loaded for nothing else.
    const QFontMetrics header_metrics(header_font());
    for (int column = 0; column < table->columnCount(); ++column) {
        QTableWidgetItem* title = table->horizontalHeaderItem(column);
        title->setData(Qt::SizeHintRole, QSize(header_metrics.horizontalAdvance(title->text()) + HEADER_PADDING,
                                               header_metrics.height() + HEADER_PADDING_VERTICAL));
    }
    // The first two columns are sized once from the rows' text (size_keymap_columns):
    // sizing to contents measures every cell again at each change.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->show();
    layout->addWidget(table);

    load_rules_into_table();
    return tab;
}

void SettingsWindow::on_category_click(const QString& category) {
    current_filter_category = category;
    for (auto& [label, button] : cat_buttons) button->setStyleSheet(label == category ? ACTIVE_STYLE : "");
    filter_keymap(search_box->text());
}

void SettingsWindow::load_rules_into_table() {
    const Json rules = read_rules();
    all_rows.clear();
    auto entries = [&](const char* member) {
        std::vector<std::pair<QString, QString>> out;
        auto it = rules.find(member);
        if (it == rules.end() || !it->is_object()) return out;
        for (auto& [k, v] : it->items()) {
            if (v.is_string())
                out.emplace_back(QString::fromStdString(k), QString::fromStdString(v.get<std::string>()));
        }
        return out;
    };
    const QString ka = QString::fromUtf8("\u0C15");
    for (auto& [k, v] : entries("vowels")) {
        all_rows.push_back(
            {v, k, k + " -> " + v, QString::fromUtf8("Vowels (\u0C05\u0C1A\u0C4D\u0C1A\u0C41\u0C32\u0C41)")});
    }
    for (auto& [k, v] : entries("consonants")) {
        all_rows.push_back(
            {v, k, k + "a -> " + v, QString::fromUtf8("Consonants (\u0C39\u0C32\u0C4D\u0C32\u0C41\u0C32\u0C41)")});
    }
    for (auto& [k, v] : entries("modifiers")) {
        if (v.isEmpty()) continue;  // the inherent vowel has no sign to show
        all_rows.push_back({v, k, "k" + k + " -> " + ka + v,
                            QString::fromUtf8("Guninthalu (\u0C17\u0C41\u0C23\u0C3F\u0C02\u0C24\u0C3E\u0C32\u0C41)")});
    }
    for (auto& [k, v] : entries("special")) {
        all_rows.push_back({v, k, k + " -> " + v + " (" + special_description(k) + ")",
                            QString::fromUtf8("Special (\u0C2A\u0C4D\u0C30\u0C24\u0C4D\u0C2F\u0C47\u0C15\u0C02)")});
    }
    for (KeymapRow& row : suggestion_rows()) all_rows.push_back(std::move(row));
    populate_table(all_rows);
}

void SettingsWindow::size_keymap_columns(std::size_t rows) {
    // As wide as the widest text of the column, in its font, or its title,
    // with the cell's and the header's padding.
    constexpr int CELL_PADDING = 24;
    const QFontMetrics header_metrics(header_font());
    const QFont fonts[] = {telugu_cell_font(), key_cell_font()};
    const auto end = all_rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows, all_rows.size()));
    for (int column = 0; column < 2; ++column) {
        const QFontMetrics metrics(fonts[column]);
        auto text_of = [column](const KeymapRow& row) -> const QString& { return column == 0 ? row.tel : row.eng; };
        // In a fixed-pitch font, printable ASCII is as wide as its length says:
        // only the longest needs measuring.
        const bool by_length =
            QFontInfo(fonts[column]).fixedPitch() && std::all_of(all_rows.begin(), end, [&](const KeymapRow& row) {
                const QString& text = text_of(row);
                return std::all_of(text.begin(), text.end(),
                                   [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
            });
        int width = header_metrics.horizontalAdvance(table->horizontalHeaderItem(column)->text()) + HEADER_PADDING;
        if (by_length) {
            const auto longest = std::max_element(all_rows.begin(), end, [&](const KeymapRow& a, const KeymapRow& b) {
                return text_of(a).size() < text_of(b).size();
            });
            if (longest != end) width = std::max(width, metrics.horizontalAdvance(text_of(*longest)) + CELL_PADDING);
        } else {
            for (auto row = all_rows.begin(); row != end; ++row) {
                width = std::max(width, metrics.horizontalAdvance(text_of(*row)) + CELL_PADDING);
            }
        }
        table->setColumnWidth(column, width);
    }
    keymap_rows_measured = static_cast<std::size_t>(end - all_rows.begin());
}

QFont SettingsWindow::header_font() const {
    // As the window's style sheet makes it (13 px, semi-bold).
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont SettingsWindow::telugu_cell_font() const {
    // The window's family, as the title's: at the usual 96 dpi the same
    // font, loaded once for both.
    QFont font = this->font();
    font.setPointSize(15);
    font.setBold(true);
    return font;
}

QFont SettingsWindow::key_cell_font() {
    // Consolas where it is installed (Windows), else a common fixed-pitch
    // family named as installed: the system's fixed font is an alias, and
    // resolving one costs a search through every font.
    static const QFont font = installed_font({"Consolas", "DejaVu Sans Mono", "Liberation Mono"}, QFont::Monospace, 12);
    return font;
}

void SettingsWindow::populate_table(const std::vector<KeymapRow>& rows) {
    table->setRowCount(static_cast<int>(rows.size()));
    const QFont tel_font = telugu_cell_font();
    const QFont eng_font = key_cell_font();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const KeymapRow& row = rows[static_cast<std::size_t>(i)];
        auto* tel = new QTableWidgetItem(row.tel);
        tel->setTextAlignment(Qt::AlignCenter);
        tel->setFont(tel_font);

        auto* eng = new QTableWidgetItem(row.eng);
        eng->setTextAlignment(Qt::AlignCenter);
        eng->setFont(eng_font);
        eng->setForeground(QColor(Qt::cyan));

        table->setItem(i, 0, tel);
        table->setItem(i, 1, eng);
        auto* ex = new QTableWidgetItem(row.ex);
        ex->setToolTip(row.ex);  // long ones are cut short in the cell
        table->setItem(i, 2, ex);
    }
}

void SettingsWindow::filter_keymap(const QString& text) {
    const QString query = text.trimmed().toLower();
    std::vector<KeymapRow> kept;
    for (const KeymapRow& row : all_rows) {
        if (current_filter_category != "All" && row.cat != current_filter_category) continue;
        if (!query.isEmpty() && !row.tel.toLower().contains(query) && !row.eng.toLower().contains(query) &&
            !row.ex.toLower().contains(query)) {
            continue;
        }
        kept.push_back(row);
    }
    populate_table(kept);
}

}  // namespace kalamora
