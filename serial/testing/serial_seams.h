// Seams of the port layer for tests: a write's time limit has a fixed margin
// that a test of a stalled line shortens, so it need not wait seconds.
#pragma once

#include <chrono>

namespace serial::detail {

// Replaces the fixed margin of every write's time limit (see serial::write);
// returns the margin that was in place.
std::chrono::milliseconds setWriteMargin(std::chrono::milliseconds margin);

}  // namespace serial::detail
