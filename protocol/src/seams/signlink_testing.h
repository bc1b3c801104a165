// Seams of the statically linked signlink for tests and tools. The shared
// library does not export these: callers of libsignlink always get real sleeps.
#pragma once

#include <cstdint>

namespace signlink {

// Every fixed wait after a frame goes through this function.
using SleepFunction = void (*)(std::uint32_t milliseconds);

// Replaces the sleep used by every export; nullptr restores the real one.
// Returns the function that was in place.
SleepFunction setSleepFunction(SleepFunction sleep);

}  // namespace signlink
