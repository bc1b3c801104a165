// A sign's picture as the agent makes it after each write: the bytes
// decoded and applied, then one cycle rendered and written as a GIF. The
// counters: the file's size, and the processor time of one picture.
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>
#include <vector>

#include "display_frames.h"
#include "sign_picture.h"

namespace {

using bench::threadCpuSeconds;

std::vector<std::uint8_t> message(char effect, char attribute, const std::string& text) {
  return bench::messageFrame(effect, attribute, text);
}

void run(benchmark::State& state, const std::vector<std::uint8_t>& bytes, int width) {
  std::size_t size = 0;
  const double cpu0 = threadCpuSeconds();
  for (auto _ : state) {
    display::SignPicture sign(display::defaultFont(), 'W', width);
    sign.write(bytes, 0);
    const std::vector<std::uint8_t> file = sign.gif(0);
    size = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  const double cpu = threadCpuSeconds() - cpu0;
  state.counters["bytes"] = static_cast<double>(size);
  if (state.iterations() > 0)
    state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
}

// A 64-dot sign (8 half characters) scrolling a red word through once.
void BM_Scroll64Dots(benchmark::State& state) { run(state, message('A', '\x71', "FULL"), 8); }
BENCHMARK(BM_Scroll64Dots);

// A 64-dot sign scrolling four Chinese characters in the second font.
void BM_ScrollChinese64Dots(benchmark::State& state) {
  run(state, message('a', '\x71', "\xD6\xD0\xCE\xC4\xB3\xB5\xCE\xBB"), 8);
}
BENCHMARK(BM_ScrollChinese64Dots);

// A still page on a 64-dot sign: one picture.
void BM_Still64Dots(benchmark::State& state) { run(state, message('C', '\xB1', "OPEN"), 8); }
BENCHMARK(BM_Still64Dots);

// The widest sign, 255 half characters (2040 dots), scrolling a text that
// fills it (120 bytes, the most a frame holds).
void BM_Scroll255HalfChars(benchmark::State& state) {
  std::string text;
  while (text.size() < 120) text += "\xD6\xD0\xCE\xC4 LED 0123 ";
  text.resize(120);
  run(state, message('A', '\xF1', text), 255);
}
BENCHMARK(BM_Scroll255HalfChars);

// The widest sign flashing the same text page by page.
void BM_Flash255HalfChars(benchmark::State& state) {
  std::string text;
  while (text.size() < 120) text += "\xD6\xD0\xCE\xC4 LED 0123 ";
  text.resize(120);
  run(state, message('D', '\xB1', text), 255);
}
BENCHMARK(BM_Flash255HalfChars);

}  // namespace

BENCHMARK_MAIN();
