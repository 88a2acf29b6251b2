#pragma once
// The word suggestions beside the text being typed, for facilities whose
// platform shows no list of its own (X11, Windows): a small frameless window
// that never takes the focus, so the keys keep going to the application.
#include <QWidget>
#include <vector>

#include "keyboard/key_handler.h"

class QLabel;
class QVBoxLayout;

namespace kalamora {

class SuggestionPopup : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* TITLE = "Kalamora suggestions";

    explicit SuggestionPopup(QWidget* parent = nullptr);

    // Lists the words, numbered, the highlighted one marked; an empty list
    // hides the popup. A placed list goes at (x, y) in the screen's native
    // pixels, kept on screen and clear of the pointer; otherwise below the
    // pointer.
    void show_suggestions(const ShownSuggestions& shown);

    // Where a list of this size goes for a caret whose line ends at `at`:
    // below it where it fits, else above the caret's line; inside `area`,
    // and never under the pointer. (Under Wine's desktop the X server hands
    // a key to the window under the pointer: over the list, a key the
    // application should get would go to Kalamora instead.)
    static QPoint position_for(QPoint at, QSize size, const QRect& area, QPoint pointer);

    // Lays out and draws a Telugu list off screen once, so the fonts and
    // their shaping are loaded before the first word is typed rather than
    // while it is (under Wine that took long enough to hold up the keys).
    void prepare();

    // The rows as shown, and which one is marked (tests).
    std::vector<QLabel*> rows() const { return rows_; }

private:
    QPoint place(const ShownSuggestions& shown, QSize size) const;

    QVBoxLayout* layout_;
    std::vector<QLabel*> rows_;
};

}  // namespace kalamora
