#include "transaction.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "serial/port.h"
#include "signlink_testing.h"

namespace signlink {

namespace {

void realSleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::atomic<SleepFunction> g_sleep{&realSleep};
std::atomic<ClockFunction> g_clock{&readLocalClock};
thread_local FrameWrittenHook t_frameWritten = nullptr;

}  // namespace

SleepFunction setSleepFunction(SleepFunction sleep) {
  return g_sleep.exchange(sleep != nullptr ? sleep : &realSleep);
}

ClockFunction setClockFunction(ClockFunction clock) {
  return g_clock.exchange(clock != nullptr ? clock : &readLocalClock);
}

FrameWrittenHook setFrameWrittenHook(FrameWrittenHook hook) {
  const FrameWrittenHook previous = t_frameWritten;
  t_frameWritten = hook;
  return previous;
}

ClockReading clockForFrames() { return g_clock.load()(); }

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
  if (t_frameWritten != nullptr) t_frameWritten();
  if (waitMilliseconds > 0) g_sleep.load()(waitMilliseconds);
  return results.written;
}

#if defined(_WIN32)
// Windows' own time zone and daylight rule. The C runtime's local time
// follows a TZ variable when one is set, which need not match what the PC
// shows, and the display must show what the PC shows.
ClockReading readLocalClock() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  ClockReading r;
  r.year = local.wYear;
  r.month = local.wMonth;
  r.day = local.wDay;
  r.hour = local.wHour;
  r.minute = local.wMinute;
  r.second = local.wSecond;
  r.isoWeekday = local.wDayOfWeek == 0 ? 7 : local.wDayOfWeek;  // 0 is Sunday
  return r;
}
#else
ClockReading readLocalClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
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
#endif

}  // namespace signlink
