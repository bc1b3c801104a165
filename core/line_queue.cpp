#include "line_queue.h"

#include <utility>
#include <vector>

namespace core {

LineQueue::~LineQueue() {
  close();
  stopRunning();
  join();
}

void LineQueue::start(Task onThread) {
  thread_ = std::thread([this, onThread = std::move(onThread)] { runLine(onThread); });
}

LineQueue::Posted LineQueue::post(Task task, Task stop, std::size_t limit,
                                  const std::function<void()>& whileQueued) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return Posted::Closed;
    if (queue_.size() >= limit) return Posted::Full;
    queue_.push_back({std::move(task), std::move(stop)});
    if (whileQueued) whileQueued();
  }
  wake_.notify_one();
  return Posted::Queued;
}

void LineQueue::stopTasks() {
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

std::size_t LineQueue::close() {
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  return dropped.size();
}

void LineQueue::stopRunning() {
  Task stop;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop = runningStop_;
  }
  if (stop) stop();
}

void LineQueue::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool LineQueue::next(Item& item, bool waitForWork) {
  std::unique_lock<std::mutex> guard(lock_);
  if (waitForWork) wake_.wait(guard, [this] { return closed_ || !queue_.empty(); });
  if (closed_ || queue_.empty()) return false;
  item = std::move(queue_.front());
  queue_.pop_front();
  runningStop_ = item.stop;
  return true;
}

// By value: the task and what it holds go when it ends, outside the lock.
void LineQueue::runItem(Item item) {
  item.task();
  std::lock_guard<std::mutex> guard(lock_);
  runningStop_ = nullptr;
}

void LineQueue::runLine(const Task& onThread) {
  if (onThread) onThread();
  for (Item item; next(item, true);) runItem(std::move(item));
}

void LineQueue::runQueued() {
  for (Item item; next(item, false);) runItem(std::move(item));
}

}  // namespace core
