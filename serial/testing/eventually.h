// Polling for a state no one signals (a thread having ended, bytes in a
// kernel queue, a listener's backlog filled): the step is retried until it
// reports done, or the limit, a guard against hanging, runs out.
#pragma once

#include <chrono>
#include <thread>

namespace serial_testing {

template <typename Step>
bool eventually(Step step, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!step()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace serial_testing
