// The one thread that owns the display line. Every operation that touches
// the line runs here, one at a time and in the order it was posted (a
// core::LineQueue on a thread of its own), so the window never waits on a
// port, a frame or a fixed pause.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "line_queue.h"

namespace windows {

class LineWorker : public QObject {
  Q_OBJECT

 public:
  using Task = std::function<void()>;

  explicit LineWorker(QObject* parent = nullptr);
  // Finishes the running task, after asking it to stop, and drops the ones
  // still waiting. Returns only when the line is quiet: a frame being written
  // is never cut.
  ~LineWorker() override;

  LineWorker(const LineWorker&) = delete;
  LineWorker& operator=(const LineWorker&) = delete;

  // Queues `task` behind the others. `stop`, when given, is how the task is
  // asked to end early (a list send's stop); it is called on the thread that
  // asks, and must only signal, never wait for the task. Call on the owner's
  // thread: busy() and busyChanged() follow it without delay, so a second
  // click arriving before the worker starts already sees the line taken.
  void post(Task task, Task stop = {});

  // Asks the running task and every queued one that can stop to stop. A
  // queued one that was asked starts, sees it and ends at once.
  void stopTasks();

  // True from the post of a task until the last posted one has ended.
  // Owner's thread only.
  bool busy() const { return pending_ > 0; }

 signals:
  // On the owner's thread: true when the first task is posted to an idle
  // line, false after the last one ends, whatever its outcome.
  void busyChanged(bool busy);
  // On the owner's thread: a task ended by an exception; the line goes on.
  void taskFailed(const QString& error);

 private:
  void runOne(const Task& task);
  void taskEnded();

  int pending_ = 0;  // owner's thread only
  core::LineQueue line_;
};

}  // namespace windows
