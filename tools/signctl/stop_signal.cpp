#include "stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace signctl {

namespace {

// Read by every sending thread, so an atomic (lock-free, hence safe to
// store from the handler) rather than a plain sig_atomic_t.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Written by the handler, polled by every sleeping thread: whichever thread
// the signal lands on, a byte left in the pipe wakes all the sleepers, now
// and later.
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};

// Objects may overlap (signs sent from several threads, each running a list
// send) and end in any order: the first made installs the handlers and keeps
// what was there before, the last gone puts that back, whichever they are.
std::mutex g_installLock;
int g_depth = 0;                     // g_installLock
struct sigaction g_previousInt {};   // g_installLock
struct sigaction g_previousTerm {};  // g_installLock

extern "C" void onStopSignal(int signal) {
  const int savedErrno = errno;
  g_signal = signal;
  const int fd = g_wakeWrite.load();
  if (fd >= 0) {
    const char byte = 1;
    (void)!::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
  std::lock_guard<std::mutex> lock(g_installLock);
  if (g_depth++ > 0) return;
  g_signal = 0;
  int fds[2];
  if (::pipe(fds) == 0) {
    for (const int fd : fds) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    g_wakeRead = fds[0];
    g_wakeWrite = fds[1];
  }
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume: a frame being written is finished, and
  // the request is looked at between rows.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
}

StopSignals::~StopSignals() {
  std::lock_guard<std::mutex> lock(g_installLock);
  if (--g_depth > 0) return;
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  const int read = g_wakeRead.exchange(-1);
  const int write = g_wakeWrite.exchange(-1);
  if (read >= 0) ::close(read);
  if (write >= 0) ::close(write);
}

bool StopSignals::requested() { return g_signal != 0; }

int StopSignals::signalNumber() { return static_cast<int>(g_signal); }

void StopSignalSleeper::sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  const int wake = g_wakeRead.load();
  if (wake < 0) {
    std::this_thread::sleep_for(end - Clock::now());
    return;
  }
  // A signal that came before the poll left its byte: the poll sees it at
  // once. None is read, so every other sleeper sees it too.
  while (!StopSignals::requested()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{wake, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) {
      std::this_thread::sleep_for(end - Clock::now());
      break;
    }
  }
}

}  // namespace signctl
