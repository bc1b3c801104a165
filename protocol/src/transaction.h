// The send transaction every export runs once its frame is complete.
#pragma once

#include <cstdint>

#include "signlink/frames.h"

namespace signlink {

// What an export answers. Most exports say 0 or 3 for written and 1 for
// failed; the relay exports say 1 and 0.
struct Results {
  int written;
  int failed;
};

// Open, configure, write the whole frame, close, wait, in that order. The wait
// starts once the frame has left the driver. Any step that fails ends the call
// with `results.failed` and without the wait: nothing, or not all of the
// frame, reached the line.
int sendFrame(int port, std::uint8_t baud, const Frame& frame, std::uint32_t waitMilliseconds,
              Results results);

// The local clock, read once.
ClockReading readLocalClock();

// What the clock exports send: the local clock, unless a test has put
// another clock in its place.
ClockReading clockForFrames();

}  // namespace signlink
