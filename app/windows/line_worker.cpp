#include "line_worker.h"

#include <exception>
#include <utility>

namespace windows {

LineWorker::LineWorker(QObject* parent) : QObject(parent) { line_.start(); }

LineWorker::~LineWorker() {
  line_.close();
  line_.stopRunning();
  line_.join();
}

void LineWorker::post(Task task, Task stop) {
  line_.post(
      [this, task = std::move(task)] {
        runOne(task);
        // Posted after whatever the task itself sent to the owner's thread, so a
        // window sees a task's last status text before the line is free again.
        QMetaObject::invokeMethod(
            this, [this] { taskEnded(); }, Qt::QueuedConnection);
      },
      std::move(stop));
  if (++pending_ == 1) emit busyChanged(true);
}

void LineWorker::stopTasks() { line_.stopTasks(); }

void LineWorker::runOne(const Task& task) {
  QString failure;
  try {
    task();
    return;
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  QMetaObject::invokeMethod(
      this, [this, failure] { emit taskFailed(failure); }, Qt::QueuedConnection);
}

void LineWorker::taskEnded() {
  if (--pending_ == 0) emit busyChanged(false);
}

}  // namespace windows
