// The Prompter of the windows: Qt's standard message boxes, owned by the
// window given (the application's main window).
#pragma once

#include <QPointer>
#include <QWidget>

#include "interfaces.h"

class MessageBoxPrompter : public logic::Prompter {
 public:
  explicit MessageBoxPrompter(QWidget* owner = nullptr) : owner_(owner) {}
  void setOwner(QWidget* owner) { owner_ = owner; }

  void warning(const QString& text, const QString& caption) override;
  bool askYesNo(const QString& text, const QString& caption) override;
  void error(const QString& text) override;

 private:
  QPointer<QWidget> owner_;
};
