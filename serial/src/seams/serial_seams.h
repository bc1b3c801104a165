// Seams of the port layer for tests: a write's time limit has a fixed margin
// that a test of a stalled line shortens, so it need not wait seconds; the
// network backend reports how much it has held for a server that floods.
// Internal to the layer and its tests; no shipped caller includes this.
#pragma once

#include <chrono>
#include <cstddef>

namespace serial::detail {

// Replaces the fixed margin of every write's time limit (see serial::write);
// returns the margin that was in place.
std::chrono::milliseconds setWriteMargin(std::chrono::milliseconds margin);

// The most bytes received and not yet read that any network connection has
// held since the last call (POSIX only); starts counting again from 0.
std::size_t takeNetworkReceivedPeak();

// A write margin for a scope, the one before put back when it ends.
class ScopedWriteMargin {
 public:
  explicit ScopedWriteMargin(std::chrono::milliseconds margin)
      : previous_(setWriteMargin(margin)) {}
  ~ScopedWriteMargin() { setWriteMargin(previous_); }
  ScopedWriteMargin(const ScopedWriteMargin&) = delete;
  ScopedWriteMargin& operator=(const ScopedWriteMargin&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace serial::detail
