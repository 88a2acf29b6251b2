// The playground and About tabs.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "engine/transliterator.h"
#include "ui/settings_window.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

namespace kalamora {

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
    playground_input->setAcceptRichText(false);
    playground_input->setPlaceholderText(QStringLiteral("Type here... (e.g. namaskAram, meeru ela unnaru?)"));
    connect(playground_input, &QTextEdit::textChanged, this, [this] { on_playground_text_changed(); });
    left->addWidget(playground_input);

    auto* right = new QVBoxLayout();
    right->addWidget(new QLabel(QString::fromUtf8("\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41 (Telugu Output):")));
    playground_output = new QTextEdit();
    playground_output->setReadOnly(true);
    playground_output->setStyleSheet("font-size: 18px; color: #38bdf8; font-family: 'Mandali', 'Gautami', 'Segoe UI';");
    right->addWidget(playground_output);
    columns->addLayout(left);
    columns->addLayout(right);
    layout->addLayout(columns);

    auto* quick_row = new QHBoxLayout();
    quick_row->addWidget(new QLabel(QStringLiteral("Quick Try:")));
    for (const char* word : {"telugu", "amma", "namaskAram", "kalamora", "kRuShNa", "bhAratadEsham"}) {
        auto* button = new QPushButton(QString::fromLatin1(word));
        button->setStyleSheet("background-color: #1e293b; color: #94a3b8; padding: 4px 10px; font-size: 11px;");
        const QString text = QString::fromLatin1(word);
        connect(button, &QPushButton::clicked, this, [this, text] { playground_input->setPlainText(text); });
        quick_try_buttons.push_back(button);
        quick_row->addWidget(button);
    }
    quick_row->addStretch();
    layout->addLayout(quick_row);
    return tab;
}

void SettingsWindow::on_playground_text_changed() {
    const std::string input = playground_input->toPlainText().toStdString();
    playground_output->setPlainText(QString::fromStdString(transliterate(input)));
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
    layout->addStretch();
    return tab;
}

}  // namespace kalamora
