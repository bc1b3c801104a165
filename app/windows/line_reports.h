// What an operation on the line worker shows in the window: status texts and
// boxes travel to the window's thread in the order they were sent, and the
// operation goes on without waiting for them. On the window's own thread they
// are shown at once, so the same logic runs there unchanged.
#pragma once

#include <QObject>
#include <QString>

#include "interfaces.h"

namespace windows {

class LineReports : public QObject, public core::StatusSink, public core::Prompter {
  Q_OBJECT

 public:
  // Lives on the window's thread; `prompter` shows the boxes there.
  explicit LineReports(core::Prompter& prompter, QObject* parent = nullptr);

  void setStatus(const QString& text) override;
  void warning(const QString& text, const QString& caption) override;
  void error(const QString& text) override;
  // No line operation asks a question: one asked from the line could only
  // block the line on the window, which may itself be waiting for the line
  // as it closes. The answer is No.
  bool askYesNo(const QString& text, const QString& caption) override;

 signals:
  // Connect the status line here; delivered queued when sent from the line.
  void status(const QString& text);

 private:
  template <typename Show>
  void onWindowThread(Show show);

  core::Prompter& prompter_;
};

}  // namespace windows
