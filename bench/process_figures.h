// What /proc tells of another process: its resident memory and the
// processor time it has taken, for the benches that start agents.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace bench {

// VmRSS in KiB; -1 when the process is gone.
inline long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// utime + stime in clock ticks.
inline long processorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) return utime + std::stol(field);
  }
  return 0;
}

}  // namespace bench
