// What one LEDSendMessageRG call through a serial device server costs beyond
// its fixed 100 ms wait and the frame's time on the far line: connect, the
// server's first words, (RFC 2217: line settings), send, the acknowledgement
// and the close margin, against a real ser2net on loopback. The wait goes
// through the sleep seam and is skipped. Argument: the close margin in ms
// (50 is the default; 0 shows the cost of the rest).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "scoped_env.h"
#include "ser2net_server.h"
#include "signlink.h"
#include "signlink_testing.h"

namespace {

void sendOverDeviceServer(benchmark::State& state, Ser2netServer::Scheme scheme) {
  Ser2netServer server(scheme);
  const serial_testing::ScopedEnv mapping("SIGNLINK_COM1", server.url());
  const serial_testing::ScopedEnv margin("SIGNLINK_CLOSE_MARGIN_MS",
                                         std::to_string(state.range(0)));
  const auto previous = signlink::setSleepFunction([](std::uint32_t) {});
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) server.readAll(20);
  });

  const char text[] = "Welcome - opening hours 9:00 to 18:00";
  // 12 + 37 bytes at 9600 baud, 10 bits each.
  const double lineSeconds = (12.0 + 37.0) * 10.0 / 9600.0;
  int failed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (LEDSendMessageRG(1, 12, 87, 'M', 0, 'A', 0x80, 1, text, sizeof text - 1) != 3) ++failed;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() - lineSeconds);
    // The call's own 100 ms wait, which the seam skipped: ser2net uses it to
    // close its line before the next client comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  state.counters["failed"] = failed;

  stop = true;
  reader.join();
  signlink::setSleepFunction(previous);
}

void BM_SendMessageRGOverTcp(benchmark::State& state) {
  sendOverDeviceServer(state, Ser2netServer::Scheme::kRaw);
}
void BM_SendMessageRGOverRfc2217(benchmark::State& state) {
  sendOverDeviceServer(state, Ser2netServer::Scheme::kRfc2217);
}

BENCHMARK(BM_SendMessageRGOverTcp)
    ->Arg(50)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SendMessageRGOverRfc2217)
    ->Arg(50)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
