// Seams of the statically linked signlink for tests and tools. The shared
// library does not export these: callers of libsignlink always get real sleeps
// and no hook.
#pragma once

#include <cstdint>

#include "signlink/frames.h"

namespace signlink {

// Every fixed wait after a frame goes through this function.
using SleepFunction = void (*)(std::uint32_t milliseconds);

// Replaces the sleep used by every export; nullptr restores the real one.
// Returns the function that was in place.
SleepFunction setSleepFunction(SleepFunction sleep);

// The clock exports read the local clock through this function.
using ClockFunction = ClockReading (*)();

// Replaces the clock read by the clock exports; nullptr restores the real
// one. Returns the function that was in place.
ClockFunction setClockFunction(ClockFunction clock);

// Called on the sending thread once a frame has left the port whole (written
// and the port closed), before the fixed wait after it: a caller that keeps
// a journal marks the frame written there, so a process ended during the wait
// knows the display has it.
using FrameWrittenHook = void (*)();

// Sets the hook of the calling thread only (each thread sends its own
// frames); nullptr removes it. Returns the hook that was in place.
FrameWrittenHook setFrameWrittenHook(FrameWrittenHook hook);

}  // namespace signlink
