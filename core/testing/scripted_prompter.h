// The one stand-in for message boxes and file dialogs, used by the core and
// the window tests alike.
//
// Every box becomes one line: "warning <text> | <caption>",
// "question <text> | <caption>", "error <text>". The lines go into `boxes`
// (with the thread each box showed on) and, when an EventLog is given, into
// that log among the other stand-ins' events.
//
// Nothing is answered by default. Yes/No answers and file names come from
// the script, in order; a question or dialog the script does not cover
// fails the test, and is then answered No or cancelled, the answers that
// change nothing, so the code under test still runs to its end.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QThread>
#include <deque>
#include <mutex>
#include <vector>

#include "event_log.h"
#include "interfaces.h"

namespace testing_ops {

struct Box {
  QString kind;  // "warning", "question", "error"
  QString text;
  QString caption;            // empty for an error box
  QThread* thread = nullptr;  // where it was shown
};

class ScriptedPrompter : public core::Prompter {
 public:
  ScriptedPrompter() = default;
  explicit ScriptedPrompter(EventLog& log) : log_(&log) {}

  std::deque<bool> answers;       // Yes/No questions, in order
  std::deque<QString> fileNames;  // file dialogs, in order; "" is a cancel
  std::vector<Box> boxes;
  std::vector<core::FileDialogRequest> dialogs;

  void warning(const QString& text, const QString& caption) override {
    note("warning", text, caption);
  }
  bool askYesNo(const QString& text, const QString& caption) override {
    const QString asked = note("question", text, caption);
    std::lock_guard<std::mutex> guard(lock_);
    if (answers.empty()) {
      ADD_FAILURE() << "no answer scripted for: " << asked.toStdString();
      return false;
    }
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  void error(const QString& text) override { note("error", text, QString()); }
  QString askSaveFileName(const core::FileDialogRequest& request) override {
    return nextName("save", request);
  }
  QString askOpenFileName(const core::FileDialogRequest& request) override {
    return nextName("open", request);
  }

  // The boxes shown so far, one line each.
  QStringList shown() const {
    std::lock_guard<std::mutex> guard(lock_);
    QStringList out;
    for (const Box& box : boxes) out << line(box);
    return out;
  }
  // The texts of the error boxes shown so far.
  QStringList errors() const {
    std::lock_guard<std::mutex> guard(lock_);
    QStringList out;
    for (const Box& box : boxes)
      if (box.kind == QLatin1String("error")) out << box.text;
    return out;
  }

 private:
  QString note(const char* kind, const QString& text, const QString& caption) {
    std::lock_guard<std::mutex> guard(lock_);
    boxes.push_back({QString::fromLatin1(kind), text, caption, QThread::currentThread()});
    const QString shownAs = line(boxes.back());
    if (log_) log_->add(shownAs);
    return shownAs;
  }
  static QString line(const Box& box) {
    return box.kind + QLatin1Char(' ') + box.text +
           (box.caption.isEmpty() ? QString() : " | " + box.caption);
  }
  QString nextName(const char* which, const core::FileDialogRequest& request) {
    std::lock_guard<std::mutex> guard(lock_);
    dialogs.push_back(request);
    if (fileNames.empty()) {
      ADD_FAILURE() << "no file name scripted for the " << which << " dialog ("
                    << request.filterPattern.toStdString() << ")";
      return QString();
    }
    const QString name = fileNames.front();
    fileNames.pop_front();
    return name;
  }

  mutable std::mutex lock_;  // boxes may come from work off the window's thread
  EventLog* log_ = nullptr;
};

}  // namespace testing_ops
