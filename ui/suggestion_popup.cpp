#include "ui/suggestion_popup.h"

#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace kalamora {

namespace {

const char* const POPUP_STYLE =
    "QWidget#suggestions { background-color: #0f172a; border: 1px solid #6366f1; }"
    "QLabel { color: #e2e8f0; padding: 2px 10px; border-radius: 4px; }"
    "QLabel[highlighted=\"true\"] { background-color: #6366f1; color: #ffffff; }";

// A typical text line: when the list has no room below the caret it goes
// above the caret's line instead of over it.
constexpr int LINE_HEIGHT = 24;

// Room kept between the list and the pointer.
constexpr int POINTER_MARGIN = 8;

// Qt places windows in device-independent pixels; the facilities report
// the platform's own. Each screen keeps its native origin and scales from it.
QPoint from_native(QPoint native) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect native_rect(logical.topLeft(), logical.size() * ratio);
        if (native_rect.contains(native)) return logical.topLeft() + (native - logical.topLeft()) / ratio;
    }
    return native;
}

}  // namespace

SuggestionPopup::SuggestionPopup(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("suggestions"));
    setWindowTitle(QString::fromUtf8(TITLE));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QString::fromUtf8(POPUP_STYLE));
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans Telugu"), QStringLiteral("Nirmala UI"), QStringLiteral("Gautami"),
                      QStringLiteral("Mandali"), QStringLiteral("Segoe UI")});
    font.setPointSize(14);
    setFont(font);
    layout_->setContentsMargins(4, 4, 4, 4);
    layout_->setSpacing(1);
}

void SuggestionPopup::show_suggestions(const ShownSuggestions& shown) {
    const auto& words = shown.list.words;
    if (words.empty()) {
        hide();
        return;
    }
    while (rows_.size() < words.size()) {
        auto* row = new QLabel(this);
        row->setFocusPolicy(Qt::NoFocus);
        layout_->addWidget(row);
        rows_.push_back(row);
    }
    while (rows_.size() > words.size()) {
        delete rows_.back();
        rows_.pop_back();
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        QLabel* row = rows_[i];
        row->setText(QString::number(i + 1) + QStringLiteral("  ") + QString::fromStdString(words[i]));
        row->setProperty("highlighted", i == shown.list.highlighted);
        // The style sheet reads the property when the row is polished.
        row->style()->unpolish(row);
        row->style()->polish(row);
        row->setFont(font());  // a style sheet's polish gives the row the application's font
    }
    // Size and place in one step: grown where it stood, the list could
    // cover the pointer for a moment.
    layout_->activate();
    const QSize size = sizeHint();
    setGeometry(QRect(place(shown, size), size));
    if (!isVisible()) show();
}

void SuggestionPopup::prepare() {
    if (isVisible()) return;
    QLabel sample(this);
    sample.setFont(font());
    sample.setText(QString::fromUtf8("1  \u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C02"));
    sample.adjustSize();
    sample.grab();
}

QPoint SuggestionPopup::position_for(QPoint at, QSize size, const QRect& area, QPoint pointer) {
    const auto fit = [&](QPoint p) {
        p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
        return p;
    };
    const auto clear = [&](QPoint p) {
        return !QRect(p, size)
                    .adjusted(-POINTER_MARGIN, -POINTER_MARGIN, POINTER_MARGIN, POINTER_MARGIN)
                    .contains(pointer);
    };
    // Below the caret's line where the list fits, above it where it fits;
    // the caret's own line stays visible.
    std::vector<int> rows;
    if (at.y() + size.height() <= area.bottom() + 1) rows.push_back(at.y());
    if (at.y() - LINE_HEIGHT - size.height() >= area.top()) rows.push_back(at.y() - LINE_HEIGHT - size.height());
    if (rows.empty()) rows.push_back(at.y());
    // By the caret first; then in the same rows beside the pointer, to its
    // right or its left.
    for (const int y : rows) {
        const QPoint p = fit({at.x(), y});
        if (clear(p)) return p;
    }
    for (const int y : rows) {
        for (const int x : {pointer.x() + POINTER_MARGIN + 1, pointer.x() - POINTER_MARGIN - size.width()}) {
            const QPoint p = fit({x, y});
            if (clear(p)) return p;
        }
    }
    return fit({at.x(), rows.front()});
}

QPoint SuggestionPopup::place(const ShownSuggestions& shown, QSize size) const {
    const QPoint pointer = QCursor::pos();
    const QPoint at = shown.placed ? from_native(QPoint(shown.x, shown.y)) : pointer + QPoint(0, LINE_HEIGHT);
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return at;
    return position_for(at, size, screen->availableGeometry(), pointer);
}

}  // namespace kalamora
