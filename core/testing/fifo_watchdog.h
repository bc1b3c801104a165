// A guard for tests that open a FIFO: a reader that waits for a writer
// would hang the run, so after a generous bound the FIFO is opened for
// writing once, the reader goes on, and its test fails instead.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_files {

class FifoWatchdog {
 public:
  FifoWatchdog(const QString& fifo, int boundMs) {
    thread_ = std::thread([this, path = QFile::encodeName(fifo), boundMs] {
      std::unique_lock<std::mutex> guard(lock_);
      if (changed_.wait_for(guard, std::chrono::milliseconds(boundMs), [this] { return done_; }))
        return;
      const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
  }
  ~FifoWatchdog() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace testing_files
