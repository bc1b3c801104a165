#include "transaction.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "serial/port.h"
#include "signlink_testing.h"

namespace signlink {

namespace {

void realSleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::atomic<SleepFunction> g_sleep{&realSleep};

}  // namespace

SleepFunction setSleepFunction(SleepFunction sleep) {
  return g_sleep.exchange(sleep != nullptr ? sleep : &realSleep);
}

int sendFrame(int port, std::uint8_t baud, const Frame& frame, std::uint32_t waitMilliseconds,
              Results results) {
  if (serial::open(port) != serial::kOk) return results.failed;
  // A line left at the wrong speed would turn the frame into noise, so a
  // refused configuration is a failed send, not a silent success.
  if (serial::configure(port, baud, kModeCode) != serial::kOk) {
    serial::close(port);
    return results.failed;
  }
  const int written = serial::write(port, frame.data(), frame.size());
  serial::close(port);
  if (written != static_cast<int>(frame.size())) return results.failed;
  if (waitMilliseconds > 0) g_sleep.load()(waitMilliseconds);
  return results.written;
}

ClockReading readLocalClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  r.isoWeekday = local.tm_wday == 0 ? 7 : local.tm_wday;
  return r;
}

}  // namespace signlink
