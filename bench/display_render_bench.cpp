// The renderer as a preview or signsim runs it: one picture of a 256-dot
// sign (32 half characters) scrolling a Chinese and Latin message, at a new
// time each picture. The counter core_percent_at_30_per_s is the share of
// one core that 30 such pictures a second take (CPU time per picture x 30).
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>
#include <vector>

#include "display_frames.h"
#include "preview.h"

namespace {

std::vector<std::uint8_t> scrollingMessage() {
  // To every display: scrolling ('A'), yellow, shown once.
  const std::string text =
      "\xD6\xD0\xCE\xC4 LED display \xD6\xD0\xCE\xC4 scrolling text 0123456789 ";
  return bench::messageFrame('A', '\xF1', text);
}

using bench::threadCpuSeconds;

void setCoreShare(benchmark::State& state, double cpuSeconds) {
  if (state.iterations() == 0) return;
  state.counters["core_percent_at_30_per_s"] =
      100.0 * 30.0 * cpuSeconds / static_cast<double>(state.iterations());
}

// One picture from a loaded preview, 33 ms later each time.
void BM_Picture256Dots(benchmark::State& state) {
  display::Preview preview(display::defaultFont());
  if (preview.load(scrollingMessage(), 32) != 1) state.SkipWithError("the message did not apply");
  display::Millis t = 0;
  const double cpu0 = threadCpuSeconds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(preview.pictureAt(t));
    t += 33;
  }
  setCoreShare(state, threadCpuSeconds() - cpu0);
}
BENCHMARK(BM_Picture256Dots);

// The preview as the operator types: the bytes decoded and applied anew
// before every picture.
void BM_LoadAndPicture256Dots(benchmark::State& state) {
  const auto bytes = scrollingMessage();
  display::Millis t = 0;
  const double cpu0 = threadCpuSeconds();
  for (auto _ : state) {
    display::Preview preview(display::defaultFont());
    preview.load(bytes, 32);
    benchmark::DoNotOptimize(preview.pictureAt(t));
    t += 33;
  }
  setCoreShare(state, threadCpuSeconds() - cpu0);
}
BENCHMARK(BM_LoadAndPicture256Dots);

}  // namespace

BENCHMARK_MAIN();
