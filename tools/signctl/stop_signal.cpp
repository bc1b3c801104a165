#include "stop_signal.h"

#include <sys/select.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace signctl {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void onStopSignal(int signal) { g_signal = signal; }

}  // namespace

StopSignals::StopSignals() {
  g_signal = 0;
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume: a frame being written is finished, and
  // the request is looked at between rows.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

bool StopSignals::requested() { return g_signal != 0; }

int StopSignals::signalNumber() { return static_cast<int>(g_signal); }

void StopSignalSleeper::sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  // The two signals stay blocked except inside pselect, which unblocks them
  // atomically: one that comes after the check below still ends the wait
  // instead of slipping in before it begins.
  sigset_t stopSet;
  sigemptyset(&stopSet);
  sigaddset(&stopSet, SIGINT);
  sigaddset(&stopSet, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &stopSet, &previous);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!StopSignals::requested()) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
    const int woken = pselect(0, nullptr, nullptr, nullptr, &timeout, &previous);
    if (woken == 0) break;
    // EINTR: a signal came; the loop looks whether it asked to stop.
    if (errno != EINTR) {
      std::this_thread::sleep_for(left);
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace signctl
