// libFuzzer: any bytes, in chunks the input itself chooses, must decode
// without a fault, give back every byte exactly once (as a frame or as
// skipped), and keep the decoder's held bytes bounded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size, so splits are fuzzed too.
  const std::size_t chunk = (data[0] % 64) + 1;
  ++data;
  --size;
  display::FrameDecoder decoder;
  std::vector<display::DecodeEvent> events;
  std::size_t accounted = 0;
  auto account = [&] {
    for (const auto& e : events) {
      if (e.isFrame) {
        if (e.frame.raw.size() < 11 || !e.frame.checkOk()) std::abort();
        accounted += e.frame.raw.size();
      } else {
        if (e.error.skipped.empty() ||
            e.error.skipped.size() > display::FrameDecoder::kMaxSkippedReport)
          std::abort();
        accounted += e.error.skipped.size();
      }
    }
    events.clear();
  };
  for (std::size_t at = 0; at < size; at += chunk) {
    const std::size_t n = size - at < chunk ? size - at : chunk;
    decoder.feed(data + at, n, events);
    account();
    if (decoder.pendingBytes() > 8200) std::abort();
  }
  decoder.lineIdle(events);
  account();
  if (accounted != size || decoder.pendingBytes() != 0) std::abort();
  return 0;
}
