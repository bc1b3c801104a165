/*
 * Shows each prompt as a modal Qt box over the owner window and returns once the operator has
 * answered it.
 */
#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>

void MessageBoxPrompter::warning(const QString& text, const QString& caption) {
  QMessageBox::warning(owner_, caption, text, QMessageBox::Ok);
}

bool MessageBoxPrompter::askYesNo(const QString& text, const QString& caption) {
  // No is the default button, so Enter alone declines; only Yes gives true.
  return QMessageBox::warning(owner_, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

// The standard error box carries the program's name as its caption.
void MessageBoxPrompter::error(const QString& text) {
  QMessageBox::critical(owner_, QApplication::applicationName(), text, QMessageBox::Ok);
}
