// Message boxes and file dialogs as real Qt windows, owned by the main
// window. Tests put a prompter of their own in its place.
#pragma once

#include <QPointer>
#include <QWidget>

#include "interfaces.h"

namespace windows {

class QtPrompter : public core::Prompter {
 public:
  explicit QtPrompter(QWidget* owner = nullptr) : owner_(owner) {}
  void setOwner(QWidget* owner) { owner_ = owner; }

  void warning(const QString& text, const QString& caption) override;
  bool askYesNo(const QString& text, const QString& caption) override;
  void error(const QString& text) override;
  QString askSaveFileName(const core::FileDialogRequest& request) override;
  QString askOpenFileName(const core::FileDialogRequest& request) override;

 private:
  QPointer<QWidget> owner_;
};

// The standard error box: the program's name as its caption, the error icon.
void showErrorBox(QWidget* owner, const QString& text);

}  // namespace windows
