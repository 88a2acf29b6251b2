#pragma once
// Every message box of the program goes through here, so tests can see
// which box would show, with which title and text, without a person.
#include <QString>

class QWidget;

namespace kalamora {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    virtual void critical(QWidget* parent, const QString& title, const QString& text);
    // Yes / No, No by default; true for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text);
};

MessageBoxes& message_boxes();
// Replaces the boxes (tests); null restores the real ones.
void set_message_boxes(MessageBoxes* boxes);

}  // namespace kalamora
