// signsim without a window: JSON lines on `out` for every frame and every
// run of skipped bytes, flushed at once, until `stopFd` becomes readable
// (status 0), or the line or the output goes away (status 1): a reader
// that stops reading, as `signsim --headless | head -1` does, ends it.
#pragma once

#include <cstdio>

#include "options.h"

namespace signsim {

// How long the line must stay quiet before a frame that waits for more
// bytes is decided without them. A frame's bytes follow each other within
// about a millisecond at 9600 baud.
constexpr int kLineIdleMs = 100;

int runHeadless(int lineFd, const Options& options, std::FILE* out, int stopFd);

}  // namespace signsim
