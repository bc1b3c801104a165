// One line's work: tasks run one at a time, in the order they were posted,
// so the frames of one line never mix. The window's line (LineSession's
// worker), each of the agent's lines and each line of a fan-out is one of
// these.
//
//   core::LineQueue line;
//   line.start();  // a thread of its own; or runQueued() from a thread of the caller's
//   line.post([&] { deliver(command, port, stop); }, [&] { stop.requestStop(); });
//   ...
//   line.stopTasks();  // the running task and the queued ones are asked to stop
//   line.close();      // nothing more is taken or started; what waits is dropped
//   line.join();
//
// A task must not throw: a caller that runs code which may, catches it in
// the task.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace core {

class LineQueue {
 public:
  using Task = std::function<void()>;
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  enum class Posted {
    Queued,
    Full,    // `limit` tasks were waiting already
    Closed,  // close() came first: the task was not taken
  };

  LineQueue() = default;
  // close(), the running task asked to stop, then join(): returns once the
  // line is quiet, never cutting the task that runs.
  ~LineQueue();
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // Runs the line on a thread of its own; `onThread` runs there first (a
  // hook that is the thread's own, say). Once only.
  void start(Task onThread = {});

  // Queues `task` behind the others, unless the line is closed or `limit`
  // tasks wait already. `stop`, when given, is how the task is asked to end
  // early (stopTasks); it runs on the asking thread and must only signal,
  // never wait for the task. `whileQueued`, when given, runs under the
  // queue's lock right after the task is queued, so the task cannot begin
  // before it: bookkeeping that the task's end undoes goes there.
  Posted post(Task task, Task stop = {}, std::size_t limit = kNoLimit,
              const std::function<void()>& whileQueued = {});

  // Asks the running task and every queued one that has a stop to stop. A
  // queued one that was asked still starts, sees it and ends at once.
  void stopTasks();

  // From now on nothing is taken and nothing more starts; the running task
  // ends as it will. What was waiting is dropped: returns how many.
  std::size_t close();
  // Asks the running task, if it has a stop, to stop.
  void stopRunning();
  // Waits for the line's own thread to end (after close()).
  void join();

  // For a line without a thread of its own: runs what is queued on the
  // calling thread, then returns (the fan-out's lines, shared out among a
  // few threads).
  void runQueued();

 private:
  struct Item {
    Task task;
    Task stop;
  };

  // Takes the next task into `item`; false when the line is closed, or
  // (when `waitForWork` is false) nothing is queued.
  bool next(Item& item, bool waitForWork);
  void runItem(Item item);
  void runLine(const Task& onThread);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Item> queue_;  // lock_
  Task runningStop_;        // lock_
  bool closed_ = false;     // lock_
  std::thread thread_;
};

}  // namespace core
