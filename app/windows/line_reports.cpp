/*
 * Passes status texts and boxes on to the window's thread, directly or through its event queue.
 */
#include "line_reports.h"

#include <QThread>

namespace windows {

LineReports::LineReports(core::Prompter& prompter, QObject* parent)
    : QObject(parent), prompter_(prompter) {}

// Callers capture their texts by value, because a queued `show` runs after the sending call has
// returned and its arguments may be gone.
template <typename Show>
void LineReports::onWindowThread(Show show) {
  if (QThread::currentThread() == thread()) show();
  else QMetaObject::invokeMethod(this, std::move(show), Qt::QueuedConnection);
}

void LineReports::setStatus(const QString& text) {
  onWindowThread([this, text] { emit status(text); });
}

void LineReports::warning(const QString& text, const QString& caption) {
  onWindowThread([this, text, caption] { prompter_.warning(text, caption); });
}

void LineReports::error(const QString& text) {
  onWindowThread([this, text] { prompter_.error(text); });
}

bool LineReports::askYesNo(const QString& text, const QString& caption) {
  if (QThread::currentThread() == thread()) return prompter_.askYesNo(text, caption);
  return false;
}

}  // namespace windows
