#include "line_worker.h"

#include <exception>
#include <utility>
#include <vector>

namespace windows {

LineWorker::LineWorker(QObject* parent) : QObject(parent), thread_([this] { runLine(); }) {}

LineWorker::~LineWorker() {
  Task stopRunning;
  {
    std::lock_guard<std::mutex> guard(lock_);
    quitting_ = true;
    queue_.clear();
    stopRunning = runningStop_;
  }
  wake_.notify_all();
  if (stopRunning) stopRunning();
  thread_.join();
}

void LineWorker::post(Task task, Task stop) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back({std::move(task), std::move(stop)});
  }
  wake_.notify_one();
  if (++pending_ == 1) emit busyChanged(true);
}

void LineWorker::stopTasks() {
  std::vector<Task> stops;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Item& item : queue_)
      if (item.stop) stops.push_back(item.stop);
    if (runningStop_) stops.push_back(runningStop_);
  }
  // The running task last: once it ends, the line may start the next at
  // once, which must already find itself stopped. Outside the lock, so a stop
  // that takes a lock of its own cannot deadlock against the line.
  for (const Task& stop : stops) stop();
}

void LineWorker::runLine() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return quitting_ || !queue_.empty(); });
      if (quitting_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      runningStop_ = item.stop;
    }
    runOne(item);
    {
      std::lock_guard<std::mutex> guard(lock_);
      runningStop_ = nullptr;
    }
    // Posted after whatever the task itself sent to the owner's thread, so a
    // window sees a task's last status text before the line is free again.
    QMetaObject::invokeMethod(
        this, [this] { taskEnded(); }, Qt::QueuedConnection);
  }
}

void LineWorker::runOne(Item& item) {
  QString failure;
  try {
    item.task();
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
