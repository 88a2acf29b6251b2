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
    // pixels, kept on screen; otherwise below the pointer.
    void show_suggestions(const ShownSuggestions& shown);

    // The rows as shown, and which one is marked (tests).
    std::vector<QLabel*> rows() const { return rows_; }

private:
    void place(const ShownSuggestions& shown);

    QVBoxLayout* layout_;
    std::vector<QLabel*> rows_;
};

}  // namespace kalamora
