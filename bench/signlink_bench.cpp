// What one LEDSendMessageRG call costs beyond its fixed 100 ms wait: frame
// building, open, configure, a drained write and close on a pseudo-terminal.
// The wait itself goes through the sleep seam and is skipped here.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "pty_pair.h"
#include "signlink.h"
#include "signlink_testing.h"

namespace {

void BM_SendMessageRGOnPty(benchmark::State& state) {
  PtyPair line(1);
  const auto previous = signlink::setSleepFunction([](std::uint32_t) {});

  // The display end: keep reading so the line never backs up.
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) line.readAll(20);
  });

  const char text[] = "Welcome - opening hours 9:00 to 18:00";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        LEDSendMessageRG(1, 12, 87, 'M', 0, 'A', 0x80, 1, text, sizeof text - 1));
  }

  stop = true;
  reader.join();
  signlink::setSleepFunction(previous);
}
BENCHMARK(BM_SendMessageRGOnPty)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(9)
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) {
                          double m = 0;
                          for (double x : v) m = x > m ? x : m;
                          return m;
                        })
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
