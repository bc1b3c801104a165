// The wait between tries to reach the broker: 1 s doubling to 60 s, each
// drawn between half and one and a half times its step, never over 60 s.
#include <gtest/gtest.h>

#include "mqtt_client.h"

namespace {

TEST(ReconnectBackoff, DoublesFromOneSecondToAMinuteWithinItsJitter) {
  struct Row {
    int failures;
    double jitter;
    double seconds;
  };
  const Row rows[] = {
      {0, 0.5, 1},        {1, 0.5, 2},  {2, 0.5, 4},    {3, 0.5, 8},   {4, 0.5, 16},
      {5, 0.5, 32},       {6, 0.5, 60}, {40, 0.5, 60},  {0, 0.0, 0.5}, {0, 0.999, 1.499},
      {5, 0.999, 47.968}, {6, 0.0, 30}, {6, 0.999, 60}, {-1, 0.5, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("failures " + std::to_string(row.failures) + ", jitter " +
                 std::to_string(row.jitter));
    EXPECT_NEAR(sites::retryDelaySeconds(row.failures, row.jitter), row.seconds, 1e-9);
  }
}

}  // namespace
