// Numbers lent to device paths from many threads at once, while other
// threads open ports through the port map: the agent's line threads and the
// fan-out's do both side by side. Every open must reach its own line.
#include <gtest/gtest.h>

#include <serial/port.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_arguments.h"
#include "pty_pair.h"
#include "scoped_env.h"

namespace {

using serial_testing::ScopedEnv;

// Every failure the threads saw, kept for the main thread to report: a
// gtest assertion off the main thread would not stop the others.
class Faults {
 public:
  void add(std::string fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults_.size() < 10) faults_.push_back(std::move(fault));
    ++count_;
  }
  std::string text() const {
    std::string all;
    for (const std::string& f : faults_) all += f + "\n";
    return std::to_string(count_) + " faults, the first:\n" + all;
  }
  int count() const { return count_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> faults_;
  int count_ = 0;
};

TEST(PortLending, LendersAndOpenersOnManyThreadsEachReachTheirOwnLine) {
  constexpr int kLenders = 16;
  constexpr int kOpeners = 4;
  constexpr int kFirstOpenedPort = 61;
  constexpr int kRounds = 1000;

  // Mapped before any thread starts, the only time a test may set them.
  const ScopedEnv noConfig("XDG_CONFIG_HOME", std::string("/nonexistent/signlink-lending-test"));
  std::vector<std::unique_ptr<PseudoTerminal>> lent;
  for (int i = 0; i < kLenders; ++i) lent.push_back(std::make_unique<PseudoTerminal>());
  std::vector<std::unique_ptr<PtyPair>> mapped;
  for (int i = 0; i < kOpeners; ++i)
    mapped.push_back(std::make_unique<PtyPair>(kFirstOpenedPort + i));

  Faults faults;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kLenders; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const std::string& path = lent[static_cast<std::size_t>(i)]->slaveName();
      for (int round = 0; round < kRounds; ++round) {
        core::PortChoice port(path);
        const int number = port.number();
        if (serial::devicePathFor(number) != path) {
          faults.add("COM" + std::to_string(number) + " lent to " + path + " maps to '" +
                     serial::devicePathFor(number) + "'");
        }
        if (serial::open(number) != serial::kOk) {
          faults.add(path + " under COM" + std::to_string(number) + ": " +
                     serial::lastError(number));
          continue;
        }
        serial::close(number);
      }
    });
  }
  for (int i = 0; i < kOpeners; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const int number = kFirstOpenedPort + i;
      for (int round = 0; round < kRounds; ++round) {
        if (serial::open(number) != serial::kOk) {
          faults.add("COM" + std::to_string(number) + ": " + serial::lastError(number));
          continue;
        }
        serial::close(number);
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults.count(), 0) << faults.text();
}

}  // namespace
