// One line's queue: order, the limit and the close, the stops asked of the
// running and the queued tasks, a line run on the caller's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line_queue.h"

namespace {

constexpr auto kBound = std::chrono::seconds(10);  // against hanging only

// Holds the line's first task until opened, so the others stay queued.
class Gate {
 public:
  void enter() {
    std::unique_lock<std::mutex> lock(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kBound, [this] { return open_; });
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, kBound, [this] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

class Record {
 public:
  void add(const std::string& what) {
    std::lock_guard<std::mutex> lock(lock_);
    items_.push_back(what);
    changed_.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, kBound, [&] { return items_.size() >= count; });
  }
  std::vector<std::string> items() {
    std::lock_guard<std::mutex> lock(lock_);
    return items_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> items_;
};

TEST(LineQueue, RunsItsTasksInOrderOnItsThreadAfterTheThreadsOwnStart) {
  Record record;
  std::thread::id started;
  std::thread::id ran;
  core::LineQueue line;
  line.start([&] {
    started = std::this_thread::get_id();
    record.add("start");
  });
  for (const char* name : {"a", "b", "c"})
    EXPECT_EQ(line.post([&, name] {
      ran = std::this_thread::get_id();
      record.add(name);
    }),
              core::LineQueue::Posted::Queued);
  ASSERT_TRUE(record.waitFor(4));
  EXPECT_EQ(record.items(), (std::vector<std::string>{"start", "a", "b", "c"}));
  EXPECT_EQ(started, ran);
  EXPECT_NE(ran, std::this_thread::get_id());
}

// What waits counts against the limit, the running task does not; once
// closed nothing is taken, what waited is dropped unrun, and the running
// task ends as it will.
TEST(LineQueue, RefusesBeyondItsLimitAndOnceClosedAndDropsWhatWaited) {
  Gate gate;
  Record record;
  int queuedNoted = 0;
  core::LineQueue line;
  line.start();
  line.post([&] {
    gate.enter();
    record.add("running");
  });
  ASSERT_TRUE(gate.waitEntered());
  const auto note = [&] { ++queuedNoted; };
  EXPECT_EQ(line.post([&] { record.add("first"); }, {}, 2, note), core::LineQueue::Posted::Queued);
  EXPECT_EQ(line.post([&] { record.add("second"); }, {}, 2, note), core::LineQueue::Posted::Queued);
  EXPECT_EQ(line.post([&] { record.add("third"); }, {}, 2, note), core::LineQueue::Posted::Full);
  EXPECT_EQ(queuedNoted, 2);

  EXPECT_EQ(line.close(), 2u);
  EXPECT_EQ(line.post([&] { record.add("late"); }, {}, core::LineQueue::kNoLimit, note),
            core::LineQueue::Posted::Closed);
  EXPECT_EQ(queuedNoted, 2);
  gate.open();
  line.join();
  EXPECT_EQ(record.items(), std::vector<std::string>{"running"});
}

// The queued tasks' stops first, the running one's last; a task without a
// stop is not asked. Each asked task still runs, in its turn.
TEST(LineQueue, StopTasksAsksTheQueuedThenTheRunningAndEachStillRuns) {
  Gate gate;
  Record stops;
  Record ran;
  core::LineQueue line;
  line.start();
  line.post(
      [&] {
        gate.enter();
        ran.add("running");
      },
      [&] { stops.add("running"); });
  ASSERT_TRUE(gate.waitEntered());
  line.post([&] { ran.add("queued"); }, [&] { stops.add("queued"); });
  line.post([&] { ran.add("no stop"); });
  line.stopTasks();
  EXPECT_EQ(stops.items(), (std::vector<std::string>{"queued", "running"}));
  gate.open();
  ASSERT_TRUE(ran.waitFor(3));
  EXPECT_EQ(ran.items(), (std::vector<std::string>{"running", "queued", "no stop"}));
}

TEST(LineQueue, WithoutAThreadOfItsOwnRunsWhatIsQueuedOnTheCallersThreadAndReturns) {
  std::vector<std::thread::id> threads;
  core::LineQueue line;
  for (int i = 0; i < 3; ++i) line.post([&] { threads.push_back(std::this_thread::get_id()); });
  line.runQueued();
  EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
  line.runQueued();  // nothing queued: returns at once
  EXPECT_EQ(threads.size(), 3u);
}

}  // namespace
