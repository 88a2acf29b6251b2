/*
 * Puts the typing mode in the system tray: a drawn badge, a tooltip, a menu and notifications.
 * Menu choices and clicks go out through the callbacks given to the constructor; the mode comes
 * back in through update_mode, which redraws the badge, sets the check marks and rebuilds the
 * tooltip. The hotkeys and the reason typing is unavailable are stored as text, and setting either
 * runs update_mode again with the mode unchanged. Warnings and notifications share one delivery
 * path, which picks between the tray's balloon and the desktop notifier.
 */
#include "ui/tray.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "ui/desktop_notifications.h"
#include "keyboard/hotkey.h"

namespace kalamora {

namespace {

// The look of one mode's badge. The point size and text_y, a vertical shift in pixels, apply to
// the 64 px badge; at other sizes the text is fitted and centred by measurement.
struct BadgeStyle {
    const char* fill;
    const char* outline;
    const char* text_colour;
    QStringList families;
    int point_size;
    QString text;
    int text_y;
};

BadgeStyle style_for(bool is_telugu) {
    if (is_telugu) {
        return {"#6366f1", "#a5b4fc",
                "#ffffff", {"Mandali", "Gautami", "Nirmala UI", "Noto Sans Telugu", "Segoe UI"},
                30,        QString::fromUtf8("\u0C24\u0C46"),
                -2};
    }
    return {"#334155", "#64748b", "#f8fafc", {"Segoe UI"}, 24, QStringLiteral("EN"), 0};
}

// set_hotkeys builds the menu texts from these constants each time, so a new shortcut replaces the
// old one instead of being added after it.
const QString TELUGU_ENTRY = QString::fromUtf8("Telugu (\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41) - Tenglish");
const QString ENGLISH_ENTRY = QString::fromUtf8("English (\u0C06\u0C02\u0C17\u0C4D\u0C32\u0C02)");

// After a tab a menu shows the text as the entry's shortcut, right-aligned.
QString with_shortcut(const QString& entry, const QString& hotkey) {
    return hotkey.isEmpty() ? entry : entry + QLatin1Char('\t') + hotkey;
}

}  // namespace

KalamoraTray::KalamoraTray(QApplication* app, std::function<void(bool)> on_toggle, std::function<void()> on_settings,
                           std::function<void()> on_exit)
    : QSystemTrayIcon(app),
      on_toggle_callback(std::move(on_toggle)),
      on_settings_callback(std::move(on_settings)),
      on_exit_callback(std::move(on_exit)),
      menu(std::make_unique<QMenu>()) {
    desktop_notifier = &DesktopNotifications::notify;
    setIcon(create_dynamic_lang_icon(false));

    telugu_action = menu->addAction(TELUGU_ENTRY);
    telugu_action->setCheckable(true);
    english_action = menu->addAction(ENGLISH_ENTRY);
    english_action->setCheckable(true);
    menu->addSeparator();
    settings_action = menu->addAction(QStringLiteral("Open Settings && Key Map..."));  // shows one "&"
    menu->addSeparator();
    exit_action = menu->addAction(QStringLiteral("Exit Kalamora"));

    // Connected to triggered, which setChecked does not emit: update_mode can set the marks
    // without calling back into on_toggle_callback. A click flips the entry's own mark first; the
    // next update_mode sets both marks from the mode.
    connect(telugu_action, &QAction::triggered, this, [this] {
        if (this->on_toggle_callback) this->on_toggle_callback(true);
    });
    connect(english_action, &QAction::triggered, this, [this] {
        if (this->on_toggle_callback) this->on_toggle_callback(false);
    });
    connect(settings_action, &QAction::triggered, this, [this] {
        if (this->on_settings_callback) this->on_settings_callback();
    });
    connect(exit_action, &QAction::triggered, this, [this] {
        if (this->on_exit_callback) this->on_exit_callback();
    });
    setContextMenu(menu.get());

    connect(this, &QSystemTrayIcon::activated, this, &KalamoraTray::on_tray_activated);
    // Needs both mode entries to exist, since it sets their marks.
    update_mode(false);
    show();
}

// The tray does not own its context menu. It lets go of the menu here, before the menu member is
// destroyed and while the base class is still alive.
KalamoraTray::~KalamoraTray() { setContextMenu(nullptr); }

QImage KalamoraTray::draw_badge(bool is_telugu, int size) {
    const BadgeStyle s = style_for(is_telugu);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the rounded badge are never
    // painted.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font;
    font.setFamilies(s.families);
    font.setBold(true);
    if (size == 64) {
        painter.setBrush(QColor(s.fill));
        painter.setPen(QPen(QColor(s.outline), 3));
        painter.drawRoundedRect(QRectF(3, 3, 64 - 6, 64 - 6), 16, 16);
        font.setPointSize(s.point_size);
        painter.setFont(font);
        painter.setPen(QColor(s.text_colour));
        painter.drawText(QRect(0, s.text_y, 64, 64), Qt::AlignCenter, s.text);
        return image;
    }
    // Small sizes: the badge fills the square with a thin outline, and the
    // text is as large as fits, centred by its ink rather than its line
    // box, so two letters stay readable at 16 px.
    const qreal outline = size >= 32 ? 2 : 1;
    // A pen is centred on its path, so the rectangle is inset by half the outline to keep the
    // stroke inside the image. At 16 px the outline is 1 and the path runs from 0.5 to 15.5, so
    // the stroke reaches exactly 0 and 16.
    const qreal half = outline / 2;
    painter.setBrush(QColor(s.fill));
    painter.setPen(QPen(QColor(s.outline), outline));
    painter.drawRoundedRect(QRectF(half, half, size - outline, size - outline), size / 5.0, size / 5.0);

    // Two Latin letters are wider than tall: they may reach the outline
    // sideways, a little closer together than usual.
    const int border = static_cast<int>(outline);
    // Room for the text's ink inside the outline. At 16 px, EN gets 14 by 12 pixels and the Telugu
    // text 12 by 12; at 32 px they get 24 by 24 and 26 by 24.
    const int inner_width = size - 2 * border - (is_telugu ? 2 : size >= 32 ? 4 : 0);
    const int inner_height = size - 2 * border - (size >= 24 ? 4 : 2);
    font.setHintingPreference(QFont::PreferFullHinting);
    if (!is_telugu && size <= 24) font.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    QRect ink;
    // Tries sizes from the badge's own downwards and stops at the first whose ink fits both ways.
    // If none fits, the text is drawn at 5 px, the last size tried.
    for (int pixels = size; pixels > 4; --pixels) {
        font.setPixelSize(pixels);
        ink = QFontMetrics(font).tightBoundingRect(s.text);
        if (ink.width() <= inner_width && ink.height() <= inner_height) break;
    }
    painter.setFont(font);
    painter.setPen(QColor(s.text_colour));
    // The ink rectangle is relative to the text's origin on the baseline, so its left and top are
    // subtracted. In a 16 px badge, ink 10 high with its top at -10 gives y = 3 + 10 = 13, leaving
    // 3 pixels above and below.
    const int x = (size - ink.width()) / 2 - ink.left();
    const int y = (size - ink.height()) / 2 - ink.top();
    painter.drawText(QPoint(x, y), s.text);
    return image;
}

QIcon KalamoraTray::create_dynamic_lang_icon(bool is_telugu) {
    QIcon icon;
    // Each size is drawn on its own, because text scaled down from a larger badge would blur.
    for (int size : BADGE_SIZES) icon.addPixmap(QPixmap::fromImage(draw_badge(is_telugu, size)));
    return icon;
}

void KalamoraTray::update_mode(bool is_telugu) {
    setIcon(create_dynamic_lang_icon(is_telugu));
    telugu_action->setChecked(is_telugu);
    english_action->setChecked(!is_telugu);
    QString tip = is_telugu ? QStringLiteral("Kalamora: Telugu Mode ACTIVE\nClick to open Key Map & Settings")
                            : QStringLiteral("Kalamora: English Mode ACTIVE\nClick to open Key Map & Settings");
    if (!toggle_hotkey.isEmpty() || !english_hotkey.isEmpty()) {
        QStringList keys;
        if (!toggle_hotkey.isEmpty()) keys << toggle_hotkey + QStringLiteral(": Telugu on/off");
        if (!english_hotkey.isEmpty()) keys << english_hotkey + QStringLiteral(": English");
        tip += QLatin1Char('\n') + keys.join(QStringLiteral(", "));
    }
    // Stays in the tooltip through mode changes until set_typing_unavailable is given an empty
    // text.
    if (!unavailable_reason.isEmpty()) tip += QStringLiteral("\nTyping is unavailable: ") + unavailable_reason;
#ifdef Q_OS_WIN
    // The notification area's tooltip takes "&" as a mnemonic mark.
    tip.replace(QLatin1Char('&'), QStringLiteral("&&"));
#endif
    setToolTip(tip);
}

void KalamoraTray::set_hotkeys(const QString& toggle, const QString& english) {
    toggle_hotkey = toggle.isEmpty() ? QString() : QString::fromStdString(display_hotkey(toggle.toStdString()));
    english_hotkey = english.isEmpty() ? QString() : QString::fromStdString(display_hotkey(english.toStdString()));
    telugu_action->setText(with_shortcut(TELUGU_ENTRY, toggle_hotkey));
    english_action->setText(with_shortcut(ENGLISH_ENTRY, english_hotkey));
    // The Telugu entry's check mark is where the current mode is kept, so reading it back
    // refreshes the tooltip without changing the mode.
    update_mode(telugu_action->isChecked());
}

void KalamoraTray::set_typing_unavailable(const QString& why) {
    unavailable_reason = why;
    update_mode(telugu_action->isChecked());
}

namespace {

// Wine's balloon measures its lines a little narrower than it draws them
// and cuts the widest one short: a few spaces at the end of each line leave
// it room.
QString balloon_text(const QString& message) {
#ifdef Q_OS_WIN
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString& line : lines) line += QStringLiteral("      ");
    return lines.join(QLatin1Char('\n'));
#else
    return message;
#endif
}

}  // namespace

// The desktop notifier is tried only when there is no system tray. The balloon is used when a tray
// exists, when no notifier is set, or when the notifier returns false.
void KalamoraTray::deliver(const QString& title, const QString& message, bool warning, int timeout_ms) {
    // Checked each time: a tray may come or go while Kalamora runs.
    if (isSystemTrayAvailable() || !desktop_notifier || !desktop_notifier(title, message, warning, timeout_ms)) {
        showMessage(title, balloon_text(message), warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                    timeout_ms);
    }
    // Emitted whichever way was taken, with the message as given, without the balloon's padding.
    emit notification_shown(title, message);
}

void KalamoraTray::show_warning(const QString& title, const QString& message) { deliver(title, message, true, 5000); }

void KalamoraTray::show_notification(const QString& title, const QString& message) {
    deliver(title, message, false, 1500);
}

// Other reasons, such as the right click that opens the menu, are ignored.
void KalamoraTray::on_tray_activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        if (on_settings_callback) on_settings_callback();
    }
}

}  // namespace kalamora
