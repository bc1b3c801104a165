/*
 * Puts the program's messages and questions to the operator in modal Qt boxes, each holding up its
 * caller until it is answered. Saving and opening share one helper that turns a request into a
 * file dialog. The owner is a guarded pointer: once that window is destroyed it reads as null, and
 * boxes open without a parent.
 */
#include "qt_prompter.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace windows {

namespace {

QString askFileName(QWidget* owner, const core::FileDialogRequest& request,
                    QFileDialog::AcceptMode mode) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(
      QFileDialog::AnyFile);  // an open of a missing name fails at the open, with its box
  dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(request.filterName, request.filterPattern));
  dialog.setDefaultSuffix(request.defaultSuffix);
  dialog.setDirectory(request.directory);
  if (!request.initialName.isEmpty()) dialog.selectFile(request.initialName);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  dialog.setSizeGripEnabled(true);
  // A cancelled dialog and an empty selection both come back as a null string, the caller's sign
  // to do nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

}  // namespace

void QtPrompter::warning(const QString& text, const QString& caption) {
  QMessageBox::warning(owner_, caption, text, QMessageBox::Ok);
}

bool QtPrompter::askYesNo(const QString& text, const QString& caption) {
  // Enter lands on No by default and Escape also gives No, so only a deliberate Yes returns true.
  return QMessageBox::warning(owner_, caption, text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

void QtPrompter::error(const QString& text) { showErrorBox(owner_, text); }

QString QtPrompter::askSaveFileName(const core::FileDialogRequest& request) {
  return askFileName(owner_, request, QFileDialog::AcceptSave);
}

QString QtPrompter::askOpenFileName(const core::FileDialogRequest& request) {
  return askFileName(owner_, request, QFileDialog::AcceptOpen);
}

void showErrorBox(QWidget* owner, const QString& text) {
  QMessageBox::critical(owner, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

}  // namespace windows
