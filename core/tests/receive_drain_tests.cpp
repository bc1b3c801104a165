// core::ReceiveDrain on a real line: what the display's side sends is taken
// off the port and dropped while the drain lives, so a line whose far end
// talks never fills up and holds that end up.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <serial/port.h>
#include <vector>

#include "devices.h"
#include "eventually.h"
#include "pty_pair.h"

namespace {

constexpr int kPort = 31;

// Bytes that have arrived on the port and that nobody has read.
int waitingOnThePort(const PtyPair& line) {
  int count = -1;
  return ::ioctl(line.slaveFd(), FIONREAD, &count) == 0 ? count : -1;
}

TEST(ReceiveDrain, TakesWhatArrivesOffTheLineWhileItLives) {
  PtyPair line(kPort);
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  ASSERT_EQ(serial::configure(kPort, 12, 3), serial::kOk) << serial::lastError(kPort);
  const std::vector<std::uint8_t> chunk(1024, 'x');

  // With nobody reading, the line fills up and takes no more. (The kernel
  // hands the bytes on to the port's side in the background.)
  const std::size_t held = line.fillLine();
  ASSERT_GT(held, 0u);
  ASSERT_TRUE(serial_testing::eventually([&] { return waitingOnThePort(line) > 0; }));

  {
    core::ReceiveDrain drain(kPort);
    // As much again as the line held goes through: the line was full, so
    // only reading makes room.
    std::size_t sent = 0;
    EXPECT_TRUE(serial_testing::eventually(
        [&] {
          sent += line.offerToLine(chunk);
          return sent >= held;
        },
        std::chrono::seconds(30)))
        << sent << " of " << held << " bytes taken";
    EXPECT_TRUE(serial_testing::eventually([&] { return waitingOnThePort(line) == 0; },
                                           std::chrono::seconds(30)))
        << waitingOnThePort(line) << " bytes still waiting";
  }
  EXPECT_EQ(serial::close(kPort), serial::kOk);
}

}  // namespace
