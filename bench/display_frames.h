// What the display benches feed the renderer: message frames written out
// as the line carries them (never through the library's builders, which
// the display reads independently of), and a thread's processor time.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A checked message to every display: effect letter, attribute byte, text (GBK).
inline std::vector<std::uint8_t> messageFrame(char effect, char attribute,
                                              const std::string& text) {
  const std::size_t n = text.size() + 2;
  std::string f = "Sa1%0" + std::to_string(n / 100) + std::to_string(n / 10 % 10) +
                  std::to_string(n % 10) + "W" + effect + attribute + text;
  unsigned char x = 0;
  for (unsigned char c : f) x ^= c;
  f += static_cast<char>(x);
  return {f.begin(), f.end()};
}

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace bench
