// The virtual display's decoder on a stream of mixed frames: every layout,
// in the proportions of a busy line, fed in 4 KiB chunks as a read would.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "frame_decoder.h"

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> mixedStream(std::size_t atLeast) {
  const std::string rg120 = [] {
    std::string f = "Sa1%M122WA\xB1" + std::string(120, 'x');
    unsigned char x = 0;
    for (unsigned char c : f) x ^= c;
    return f + static_cast<char>(x);
  }();
  // clang-format off
  const std::vector<std::string> frames = {
      std::string("Sa1%M007WA\xB1HELLO\xB9"),             // message with check byte
      rg120,                                               // the longest message
      std::string("Sa1%0004WB3AB"),                        // without check byte
      std::string("Sa1(0002\x0CX1"),                       // delete
      std::string("Sa1%0013WT09052403074A", 22) + '\0',    // clock with its zero byte
      std::string("Sa1%0008WT\x07\x45\x13\x04\x01\x06\x13"),  // BCD clock
      std::string("Sa1%0011WS0805\x01" "20000\x1C"),       // settings dialog
      std::string("Sa1%0007\x03S0015Z3"),                  // LEDSetPara
      std::string("Sa1%0009\x01+SMCD0312"),                // SMS delete
  };
  // clang-format on
  std::vector<std::uint8_t> out;
  while (out.size() < atLeast)
    for (const auto& f : frames) {
      const auto b = bytesOf(f);
      out.insert(out.end(), b.begin(), b.end());
    }
  return out;
}

void BM_DecodeMixedFrames(benchmark::State& state) {
  const auto stream = mixedStream(4 << 20);
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  std::vector<display::DecodeEvent> events;
  std::size_t frames = 0;
  for (auto _ : state) {
    display::FrameDecoder decoder;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      decoder.feed(stream.data() + at, std::min(chunk, stream.size() - at), events);
      frames += events.size();
      events.clear();
    }
    decoder.lineIdle(events);
    frames += events.size();
    events.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeMixedFrames)->Arg(4096)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
