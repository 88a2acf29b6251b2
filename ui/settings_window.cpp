#include "ui/settings_window.h"

#include "system/paths.h"
#include "ui/installed_fonts.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFile>
#include <QImageReader>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kalamora {

namespace {

const char* const WINDOW_STYLE = R"(
QWidget { background-color: #0f172a; color: #f8fafc; %1 font-size: 13px; }
QTabWidget::pane { border: 1px solid #334155; background-color: #1e293b; border-radius: 8px; }
QTabBar::tab { background-color: #0f172a; color: #94a3b8; padding: 11px 22px; border-top-left-radius: 6px; border-top-right-radius: 6px; margin-right: 4px; font-weight: 600; }
QTabBar::tab:selected { background-color: #1e293b; color: #6366f1; border-bottom: 3px solid #6366f1; }
QLineEdit, QTextEdit { background-color: #0b0f19; border: 1px solid #334155; border-radius: 6px; padding: 8px 12px; color: #ffffff; }
QLineEdit:focus, QTextEdit:focus { border: 1px solid #6366f1; }
QPushButton { background-color: #6366f1; color: white; font-weight: 600; padding: 8px 18px; border-radius: 6px; border: none; }
QPushButton:hover { background-color: #4f46e5; }
QPushButton[category="true"] { background-color: #1e293b; color: #94a3b8; font-size: 11px; padding: 5px 12px; }
QLabel#headerTitle { font-size: 20px; font-weight: 700; color: #ffffff; }
QLabel#headerSubtitle { color: #94a3b8; font-size: 12px; }
QLabel#searchLabel { font-weight: 600; color: #cbd5e1; }
QTableWidget { background-color: #0b0f19; border: 1px solid #334155; gridline-color: #1e293b; border-radius: 6px; selection-background-color: #312e81; }
QHeaderView::section { background-color: #1e293b; color: #94a3b8; font-weight: 600; padding: 8px; border: 1px solid #334155; }
)";

QStringList window_families() { return installed_families({"Segoe UI", "Tahoma", "Geneva", "Verdana"}); }

QString resource(const char* name) { return QString::fromStdString(get_resource_path(name).u8string()); }

// The window's icon from an .ico file: only the entries a window shows
// (title bar, taskbar, switcher) are decoded, not the 256 px one.
QIcon window_icon(const QString& path) {
    constexpr int LARGEST = 48;
    QIcon icon;
    QImageReader reader(path);
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QSize size = reader.size();
        if (size.isValid() && size.width() > LARGEST) continue;
        QImage image;
        if (reader.read(&image)) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon.isNull() ? QIcon(path) : icon;
}

}  // namespace

SettingsWindow::SettingsWindow(HotkeyChanged on_hotkey_changed, NotificationsChanged on_notifications_changed,
                               SuggestionsChanged on_suggestions_changed, ForgetLearned on_forget_learned)
    : on_hotkey_changed_callback(std::move(on_hotkey_changed)),
      on_notifications_changed_callback(std::move(on_notifications_changed)),
      on_suggestions_changed_callback(std::move(on_suggestions_changed)),
      on_forget_learned_callback(std::move(on_forget_learned)) {
    setWindowTitle(QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 - Telugu Phonetic Transliteration & Key Map"));
    setGeometry(220, 150, 840, 600);
    const QStringList families = window_families();
    QFont window_font = font();
    window_font.setFamilies(families);
    window_font.setPixelSize(13);
    setFont(window_font);
    config = Settings::load();
    // Set before the contents: the first page joins the window once, built,
    // and is styled once; its widgets never measure text in fonts it replaces.
    // Widgets are styled by name or property from this one sheet: a sheet of
    // their own would give each its own style to set up.
    setStyleSheet(QString::fromLatin1(WINDOW_STYLE).arg(font_family_rule(families)));
    init_ui();
    // Measured in the fonts the style sheet gives; the rows out of view are
    // measured once the window has been painted.
    constexpr std::size_t ROWS_IN_FIRST_VIEW = 20;
    size_keymap_columns(ROWS_IN_FIRST_VIEW);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::prepare_fonts() {
    // The sizes and weights the first page's style sheet gives, each with
    // Latin and Telugu text; the two the key map's rows are drawn in also
    // with the forms those rows take (an arrow, the space sign, a zero width
    // non-joiner, a sign after a space, Telugu in brackets: each may come
    // from a fallback font, whose search is dear); and the key column's
    // font. As the window asks for them, so it finds them loaded.
    QFont font = QApplication::font();
    font.setFamilies(window_families());
    const QString text = QString::fromUtf8("Kalamora \u0C15\u0C32\u0C2E\u0C4A\u0C30");
    const QString rows = text + QString::fromUtf8(" \u2192 \u2423 _ -> \u200C (Z) \u0C02 (\u0C38 (A))");
    struct Look {
        int pixels;
        QFont::Weight weight;
        const QString& sample;
    };
    const Look looks[] = {
        {13, QFont::Normal, rows}, {13, QFont::DemiBold, text}, {11, QFont::DemiBold, text},
        {12, QFont::Normal, text}, {20, QFont::Bold, rows},
    };
    for (const Look& look : looks) {
        font.setPixelSize(look.pixels);
        font.setWeight(look.weight);
        QFontMetrics(font).horizontalAdvance(look.sample);
    }
    QFontMetrics(key_cell_font()).horizontalAdvance(QStringLiteral("aa"));
}

void SettingsWindow::show_page(int index) { tabs->setCurrentIndex(index); }

void SettingsWindow::set_playground_text(const QString& text) {
    build_page(PLAYGROUND_PAGE);
    playground_input->setPlainText(text);
}

void SettingsWindow::build_page(int index) {
    const auto slot = static_cast<std::size_t>(index - 1);
    if (index < 1 || slot >= pages_built.size() || pages_built[slot]) return;
    pages_built[slot] = true;
    waiting_pages[slot].reset(index == SETTINGS_PAGE     ? create_settings_tab()
                              : index == PLAYGROUND_PAGE ? create_playground_tab()
                                                         : create_about_tab());
}

void SettingsWindow::attach_page(int index) {
    build_page(index);
    const auto slot = static_cast<std::size_t>(index - 1);
    if (index < 1 || slot >= waiting_pages.size() || !waiting_pages[slot]) return;
    tabs->widget(index)->layout()->addWidget(waiting_pages[slot].release());
}

void SettingsWindow::build_pages() {
    for (int index = SETTINGS_PAGE; index <= ABOUT_PAGE; ++index) build_page(index);
}

void SettingsWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (keymap_full_sizing_asked || keymap_rows_measured >= all_rows.size()) return;
    keymap_full_sizing_asked = true;
    QTimer::singleShot(0, this, [this] { size_keymap_columns(); });
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void SettingsWindow::init_ui() {
    QString logo = resource("kalamora_logo.png");
    if (!QFile::exists(logo)) logo = resource("icon.png");
    const QPixmap logo_pixmap = QFile::exists(logo) ? QPixmap(logo) : QPixmap();
    const QString icon = resource("icon.ico");
    if (QFile::exists(icon)) {
        setWindowIcon(window_icon(icon));
    } else if (!logo_pixmap.isNull()) {
        setWindowIcon(QIcon(logo_pixmap));
    }

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout();
    logo_label = new QLabel();
    if (!logo_pixmap.isNull()) {
        logo_label->setPixmap(logo_pixmap.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        logo_label->setText(QString::fromUtf8("\u0C15"));
        logo_label->setStyleSheet(
            "background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #6366f1, stop:1 #a855f7); color: white; "
            "font-size: 26px; font-weight: bold; padding: 4px 14px; border-radius: 8px; " +
            font_family_rule({"Mandali", "Gautami", "Segoe UI"}));
    }
    header->addWidget(logo_label);

    auto* titles = new QVBoxLayout();
    auto* title = new QLabel(QString::fromUtf8("\u0C15\u0C32\u0C2E\u0C4A\u0C30 (Kalamora)"));
    title->setObjectName(QStringLiteral("headerTitle"));
    auto* subtitle = new QLabel(QString::fromUtf8(
        "System-wide Telugu Phonetic Typing \u2022 Type Telugu words the way they sound, in Latin letters"));
    subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    layout->addLayout(header);

    // Only the first tab is built at first; the others are built when first
    // shown (or first needed), so the first opening makes, styles and lays
    // out what it shows and nothing more.
    tabs = new QTabWidget();
    layout->addWidget(tabs);
    const QString titles_of_tabs[] = {
        QString::fromUtf8("Key Map Table (\u0C05\u0C15\u0C4D\u0C37\u0C30\u0C2E\u0C3E\u0C32)"),
        QString::fromUtf8("Settings && Hotkey (\u0C05\u0C2D\u0C3F\u0C30\u0C41\u0C1A\u0C41\u0C32\u0C41)"),
        QString::fromUtf8("Live Playground (\u0C05\u0C2D\u0C4D\u0C2F\u0C3E\u0C38\u0C02)"),
        QString::fromUtf8("About (\u0C35\u0C3F\u0C35\u0C30\u0C3E\u0C32\u0C41)"),
    };
    // The tabs are added untitled and named once all are there: the bar,
    // not shown yet, measures its titles once, when it is laid out, rather
    // than all of them again at each tab added.
    tabs->addTab(create_keymap_tab(), QString());
    for (int i = 1; i < 4; ++i) {
        auto* holder = new QWidget();
        auto* holder_layout = new QVBoxLayout(holder);
        holder_layout->setContentsMargins(0, 0, 0, 0);
        tabs->addTab(holder, QString());
    }
    for (int i = 0; i < 4; ++i) tabs->setTabText(i, titles_of_tabs[i]);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { attach_page(index); });
    tabs->setCurrentIndex(0);
}

}  // namespace kalamora
