// The line worker on real threads: order, the busy signal, failures, stop
// and destruction. Waits are bounded only so a fault fails instead of
// hanging; no test measures time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "line_reports.h"
#include "line_worker.h"
#include "window_testing.h"

using windows::LineReports;
using windows::LineWorker;
using testing_ops::ScriptedPrompter;

namespace {

// Milliseconds allowed for one signal wait, not for a whole test: waitUntilIdle starts the count
// again after each signal.
constexpr int kBoundMs = 10000;

// A wait that lasts until it is released or stopped, standing in for a
// task's long pause (the list send's two seconds, a list delay).
class InterruptibleWait {
 public:
  // True when stopped, false when released.
  bool wait() {
    // The flags are tested under the lock before sleeping, so a release or stop that came first
    // makes this return at once. If both are set, stopped wins. Running out the hour gives the
    // same false as a release.
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::hours(1), [this] { return released_ || stopped_; });
    return stopped_;
  }
  void release() { set(released_); }
  void stop() { set(stopped_); }
  bool stopped() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
  }

 private:
  // Takes the flag by reference so release and stop share the locking. Nothing sets a flag back to
  // false, so an object works once: after either call, later waits return immediately.
  void set(bool& flag) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      flag = true;
    }
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;
  bool stopped_ = false;
};

// Everything the tasks record, in the order it happened, from any thread.
struct Record {
  // Guards both vectors. They grow together, so order[i] ran on threads[i].
  std::mutex lock;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  void add(int n) {
    std::lock_guard<std::mutex> guard(lock);
    order.push_back(n);
    threads.push_back(std::this_thread::get_id());
  }
};

// The spy's wait runs an event loop on the test thread, which is how events queued from the worker
// get delivered here. It loops because the signal that ends a wait may not be the one that frees
// the line. An idle worker gives true without waiting; false means a bound passed with no signal.
bool waitUntilIdle(LineWorker& worker, QSignalSpy& busy) {
  while (worker.busy())
    if (!busy.wait(kBoundMs)) return false;
  return true;
}

TEST(LineWorker, RunsTasksOneAtATimeInPostedOrderOffTheOwnersThread) {
  LineWorker worker;
  QSignalSpy busy(&worker, &LineWorker::busyChanged);
  Record record;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  // n is captured by value because it changes while tasks are pending. The rest is by reference
  // and is read again only once the line is idle.
  for (int n = 0; n < 20; ++n)
    worker.post([&, n] {
      // fetch_add returns the value before adding, so 0 means this task is alone and 1 means
      // another is still between its add and its subtract.
      if (running.fetch_add(1) != 0) overlapped = true;
      // Invites another thread in while the count is raised, so an overlap is more likely to show.
      std::this_thread::yield();
      record.add(n);
      running.fetch_sub(1);
    });
  ASSERT_TRUE(waitUntilIdle(worker, busy));

  std::vector<int> expected;
  for (int n = 0; n < 20; ++n) expected.push_back(n);
  EXPECT_EQ(record.order, expected);
  EXPECT_FALSE(overlapped);
  for (const auto& id : record.threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, record.threads.front()) << "one thread owns the line";
  }
}

TEST(LineWorker, BusyFromPostUntilTheLastTaskEndsSignalledOnTheOwnersThread) {
  LineWorker worker;
  QSignalSpy busy(&worker, &LineWorker::busyChanged);
  std::vector<QThread*> signalThreads;
  // Connected without a context object, the lambda runs directly in whichever thread emits, so it
  // records the emitter's thread.
  QObject::connect(&worker, &LineWorker::busyChanged,
                   [&](bool) { signalThreads.push_back(QThread::currentThread()); });
  InterruptibleWait gate;

  worker.post([&] { gate.wait(); });
  // At once, before the worker has even started the task.
  EXPECT_TRUE(worker.busy());
  // No event loop has run since the post, so this signal must have been emitted inside post
  // itself. The closed gate keeps the task from ending meanwhile.
  ASSERT_EQ(busy.count(), 1);
  EXPECT_TRUE(busy.at(0).at(0).toBool());

  worker.post([] {});
  EXPECT_EQ(busy.count(), 1) << "a second task keeps the line busy without a new signal";

  // Has to come before the idle wait, or the first task would hold the line until the bound ran
  // out.
  gate.release();
  ASSERT_TRUE(waitUntilIdle(worker, busy));
  ASSERT_EQ(busy.count(), 2);
  EXPECT_FALSE(busy.at(1).at(0).toBool());

  // Idle again, the next post takes the line again.
  worker.post([] {});
  ASSERT_TRUE(waitUntilIdle(worker, busy));
  // Two full rounds: true, false, then true, false.
  ASSERT_EQ(busy.count(), 4);
  EXPECT_TRUE(busy.at(2).at(0).toBool());
  EXPECT_FALSE(busy.at(3).at(0).toBool());
  for (QThread* t : signalThreads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

TEST(LineWorker, WhatATaskSendsBackArrivesBeforeTheLineIsFree) {
  LineWorker worker;
  QSignalSpy busy(&worker, &LineWorker::busyChanged);
  // Lives on the test thread, so calls queued to it run during waitUntilIdle, not inside the task.
  QObject window;
  QStringList seen;
  QObject::connect(&worker, &LineWorker::busyChanged,
                   [&](bool b) { seen << (b ? "busy" : "free"); });
  worker.post([&] {
    // The lambda keeps only the pointer, which stays valid because string literals last for the
    // whole program.
    for (const char* text : {"Sending...Waiting..", "SEND OK!"})
      QMetaObject::invokeMethod(
          &window, [&seen, text] { seen << text; }, Qt::QueuedConnection);
  });
  ASSERT_TRUE(waitUntilIdle(worker, busy));
  EXPECT_EQ(seen, QStringList({"busy", "Sending...Waiting..", "SEND OK!", "free"}));
}

TEST(LineWorker, AnExceptionEndsItsTaskOnlyAndIsReported) {
  LineWorker worker;
  QSignalSpy busy(&worker, &LineWorker::busyChanged);
  QSignalSpy failed(&worker, &LineWorker::taskFailed);
  bool laterRan = false;
  worker.post([] { throw std::runtime_error("serial port vanished"); });
  // Not a std::exception, so it has no what() text; the check below asks only that some message is
  // given.
  worker.post([] { throw 42; });
  worker.post([&] { laterRan = true; });
  ASSERT_TRUE(waitUntilIdle(worker, busy));

  ASSERT_EQ(failed.count(), 2);
  EXPECT_EQ(failed.at(0).at(0).toString(), "serial port vanished");
  EXPECT_FALSE(failed.at(1).at(0).toString().isEmpty());
  EXPECT_TRUE(laterRan);
  // One true and one false for three tasks: a failure does not free the line while others are
  // queued.
  ASSERT_EQ(busy.count(), 2);
  EXPECT_FALSE(busy.at(1).at(0).toBool()) << "the line is free again after a failure";
}

TEST(LineWorker, DestructionStopsTheRunningTaskLetsItFinishAndDropsTheQueued) {
  auto worker = std::make_unique<LineWorker>();
  InterruptibleWait started;
  InterruptibleWait longPause;
  bool interrupted = false;
  bool finished = false;
  bool queuedRan = false;
  worker->post(
      [&] {
        started.release();
        interrupted = longPause.wait();
        finished = true;  // what follows the wait still runs: nothing is cut
      },
      [&] { longPause.stop(); });
  worker->post([&] { queuedRan = true; });
  // Destruction must find the first task already running; one still queued would be dropped and
  // never set the flags.
  started.wait();

  // Calls the stop function, which ends longPause with true, and must not return before the task
  // does: the plain bools below are read without a lock.
  worker.reset();

  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(queuedRan);
}

// An idle worker's thread ends at once when it goes (the test's time limit
// catches one that waits for work forever) and says nothing as it goes: no
// line taken, no task failed.
TEST(LineWorker, DestructionOfAnIdleWorkerReturnsQuietly) {
  auto worker = std::make_unique<LineWorker>();
  QSignalSpy busy(worker.get(), &LineWorker::busyChanged);
  QSignalSpy failed(worker.get(), &LineWorker::taskFailed);
  EXPECT_FALSE(worker->busy());
  worker.reset();
  // Gives anything still queued for this thread its chance to arrive before the counts are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(busy.count(), 0);
  EXPECT_EQ(failed.count(), 0);
}

TEST(LineWorker, StopReachesTheRunningTaskAndOneStillQueued) {
  LineWorker worker;
  QSignalSpy busy(&worker, &LineWorker::busyChanged);
  InterruptibleWait started;
  InterruptibleWait first;
  InterruptibleWait second;
  bool firstStopped = false;
  bool secondStoppedAtStart = false;
  worker.post(
      [&] {
        started.release();
        firstStopped = first.wait();
      },
      [&] { first.stop(); });
  // Reads the flag instead of waiting, so it is true only if the stop came before this task's body
  // ran.
  worker.post([&] { secondStoppedAtStart = second.stopped(); }, [&] { second.stop(); });
  bool plainRan = false;
  worker.post([&] { plainRan = true; });
  started.wait();

  // Unlike destruction, this keeps the queue: the tasks behind the first still run.
  worker.stopTasks();
  ASSERT_TRUE(waitUntilIdle(worker, busy));

  EXPECT_TRUE(firstStopped);
  EXPECT_TRUE(secondStoppedAtStart);
  EXPECT_TRUE(plainRan) << "a task without a stop still runs";
}

TEST(LineReports, TextsAndBoxesFromTheLineReachTheWindowThreadInOrder) {
  testing_ops::EventLog seen;
  ScriptedPrompter prompter{seen};
  // A yes is ready, so a question that did reach the prompter would come back true and be logged.
  prompter.answers = {true};
  LineReports reports(prompter);
  std::vector<QThread*> statusThreads;
  QObject::connect(&reports, &LineReports::status, [&](const QString& text) {
    seen.add("status " + text);
    statusThreads.push_back(QThread::currentThread());
  });

  LineWorker worker;
  QSignalSpy busy(&worker, &LineWorker::busyChanged);
  // Starts true so that the false expected below can only come from askYesNo.
  bool answer = true;
  worker.post([&] {
    reports.setStatus("Sending...Waiting..");
    reports.warning("串口没有打开", "COM");
    answer = reports.askYesNo("delete?", "question");
    reports.error("'abc' is not a valid integer value");
    reports.setStatus("COM Error");
  });
  ASSERT_TRUE(waitUntilIdle(worker, busy));

  EXPECT_EQ(seen.take(),
            QStringList({"status Sending...Waiting..", "warning 串口没有打开 | COM",
                         "error 'abc' is not a valid integer value", "status COM Error"}));
  EXPECT_FALSE(answer) << "the line never asks";
  for (QThread* t : statusThreads) EXPECT_EQ(t, QCoreApplication::instance()->thread());
  for (const testing_ops::Box& box : prompter.boxes)
    EXPECT_EQ(box.thread, QCoreApplication::instance()->thread());
}

TEST(LineReports, OnTheWindowThreadTheyShowAtOnce) {
  testing_ops::EventLog seen;
  ScriptedPrompter prompter{seen};
  prompter.answers = {true};
  LineReports reports(prompter);
  QObject::connect(&reports, &LineReports::status,
                   [&](const QString& text) { seen.add("status " + text); });
  reports.setStatus("Ready");
  reports.warning("地址范围是0-255，87和90除外", "改变地址");
  EXPECT_TRUE(reports.askYesNo("delete?", "question"));
  // Read with no event loop run in between, so each entry was made inside its call. Here the
  // question is shown and the scripted yes returned, unlike from a worker task.
  EXPECT_EQ(seen.take(),
            QStringList({"status Ready", "warning 地址范围是0-255，87和90除外 | 改变地址",
                         "question delete? | question"}));
}

}  // namespace

int main(int argc, char** argv) {
  // Made before the tests run: their event loops need it, and its thread is the one they compare
  // against.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
