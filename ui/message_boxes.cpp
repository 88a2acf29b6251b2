/*
 * Shows message boxes through a replaceable object: message_boxes() returns the one last set, or
 * else a static default that calls QMessageBox.
 */
#include "ui/message_boxes.h"

#include <QMessageBox>

namespace kalamora {
namespace {
// Not owned: the object must outlive its use here, until another or null is set.
MessageBoxes* current = nullptr;
}

void MessageBoxes::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}
void MessageBoxes::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}
void MessageBoxes::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}
bool MessageBoxes::question(QWidget* parent, const QString& title, const QString& text) {
    // Closing the box without a choice counts as No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

MessageBoxes& message_boxes() {
    static MessageBoxes real;
    return current ? *current : real;
}

void set_message_boxes(MessageBoxes* boxes) { current = boxes; }

}  // namespace kalamora
