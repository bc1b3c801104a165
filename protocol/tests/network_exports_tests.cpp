// The twelve exports through a serial device server: the bytes that reach
// the far line of a real ser2net are the bytes the same call writes on a
// local line, for a raw connection and for RFC 2217 alike.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "frame_bytes.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "ser2net_server.h"
#include "signlink.h"
#include "signlink_testing.h"

namespace {

constexpr int kLocalPort = 31;
constexpr int kRemotePort = 32;

std::atomic<int> g_sleeps{0};
void noSleep(std::uint32_t) { ++g_sleeps; }

struct RemoteCase {
  const char* name;
  std::function<int32_t(int port)> call;
  // Written out where the frame holds 0xFF, Telnet's escape byte; empty
  // where the local line's bytes (pinned by the export tests) are the measure.
  std::vector<std::uint8_t> frame;
};

std::ostream& operator<<(std::ostream& os, const RemoteCase& c) { return os << c.name; }

const std::vector<RemoteCase>& remoteCases() {
  static const std::vector<RemoteCase> cases = {
      {"SendMessageRG",
       [](int p) { return LEDSendMessageRG(p, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5); },
       {}},
      {"SendMessageRGTextAndCheckByteFF",
       [](int p) {
         return LEDSendMessageRG(p, 12, 87, 'M', 0, 'A', 0x80, 1, "\xB0\xA1\xFF\xEB", 4);
       },
       hexBytes("53 61 31 25 4D 30 30 36 57 41 B1 B0 A1 FF EB FF")},
      {"SendMessage",
       [](int p) { return LEDSendMessage(p, 12, 87, '0', 0, 'B', 3, "AB\r\n", 4); },
       {}},
      {"SendStr", [](int p) { return LEDSendStr(p, 12, 87, 'M', 'E', 1, "Hi", 2); }, {}},
      {"DellMessage", [](int p) { return LEDDellMessage(p, 12, 12, 3); }, {}},
      {"DellMessageAddressFF", [](int p) { return LEDDellMessage(p, 12, 0xFF, 3); },
       hexBytes("53 61 31 28 30 30 30 32 FF 58 31")},
      {"DellAll", [](int p) { return LEDDellAll(p, 12, 87); }, {}},
      {"SetTime", [](int p) { return LEDSetTime(p, 12, 87, 1); }, {}},
      {"SetPara", [](int p) { return LEDSetPara(p, 12, 3, 1, 5); }, {}},
      {"SetParaPro", [](int p) { return LEDSetParaPro(p, 12, 5, 12, 16, 1, 5, 2); }, {}},
      {"SetParaPro2", [](int p) { return LEDSetParaPro2(p, 12, 87, 0, 8, 15, 5, 2, 6, 1); }, {}},
      {"SmsSendStr",
       [](int p) { return LEDsmsSendStr(p, 12, 87, 7, 1, 12, 2, 3, "HELLO", 5); },
       {}},
      {"SmsSendStrTextFF",
       [](int p) { return LEDsmsSendStr(p, 12, 87, 7, 1, 12, 2, 3, "\xFF\xFF\r", 3); },
       hexBytes("53 61 31 25 30 30 31 32 57 2B 54 30 37 41 31 39 32 33 FF FF 0D")},
      {"SmsDellStr", [](int p) { return LEDsmsDellStr(p, 12, 1, 3, 12); }, {}},
      {"SmsSetTime", [](int p) { return LEDsmsSetTime(p); }, {}},
  };
  return cases;
}

class ExportsThroughDeviceServer
    : public ::testing::TestWithParam<std::tuple<Ser2netServer::Scheme, RemoteCase>> {
 protected:
  void SetUp() override { previous_ = signlink::setSleepFunction(&noSleep); }
  void TearDown() override { signlink::setSleepFunction(previous_); }

  Ser2netServer server_{std::get<0>(GetParam())};
  serial_testing::ScopedEnv remote_{"SIGNLINK_COM32", server_.url()};
  // A raw server gives no sign of having passed the bytes on: on a test
  // machine loaded by parallel builds, ser2net may need far longer than
  // the default margin to open its line.
  serial_testing::ScopedEnv margin_{"SIGNLINK_CLOSE_MARGIN_MS", "400"};
  PtyPair local_{kLocalPort};
  signlink::SleepFunction previous_ = nullptr;
};

TEST_P(ExportsThroughDeviceServer, FarLineGetsTheLocalLinesBytes) {
  const RemoteCase& c = std::get<1>(GetParam());
  // The clock frames carry the time: a second may turn between the two
  // calls, and then the pair is made again.
  std::vector<std::uint8_t> here;
  std::vector<std::uint8_t> there;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int32_t localResult = c.call(kLocalPort);
    here = local_.readAll();
    const int32_t remoteResult = c.call(kRemotePort);
    there = server_.readAll();
    EXPECT_EQ(remoteResult, localResult);
    if (here == there) break;
  }
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(dump(there), dump(here));
  if (!c.frame.empty()) {
    EXPECT_EQ(dump(there), dump(c.frame));
  }
}

std::string caseName(
    const ::testing::TestParamInfo<std::tuple<Ser2netServer::Scheme, RemoteCase>>& info) {
  return std::string(std::get<0>(info.param) == Ser2netServer::Scheme::kRaw ? "Raw_" : "Rfc2217_") +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(All, ExportsThroughDeviceServer,
                         ::testing::Combine(::testing::Values(Ser2netServer::Scheme::kRaw,
                                                              Ser2netServer::Scheme::kRfc2217),
                                            ::testing::ValuesIn(remoteCases())),
                         caseName);

TEST(ExportsThroughDeviceServer, UnreachableServerFailsWithoutTheWait) {
  // Port 9 on loopback (discard): nothing listens there in a test machine.
  signlink::SleepFunction previous = signlink::setSleepFunction(&noSleep);
  g_sleeps = 0;
  {
    serial_testing::ScopedEnv unreachable("SIGNLINK_COM33", "tcp://127.0.0.1:9");
    EXPECT_EQ(LEDSendMessageRG(33, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5), 1);
    EXPECT_EQ(LEDDellAll(33, 12, 87), 1);
    EXPECT_EQ(LEDsmsSetTime(33), 0);
  }
  {
    serial_testing::ScopedEnv unresolvable("SIGNLINK_COM33", "rfc2217://no-such-sign.invalid:2001");
    EXPECT_EQ(LEDSetPara(33, 12, 3, 1, 5), 1);
  }
  EXPECT_EQ(g_sleeps.load(), 0);
  signlink::setSleepFunction(previous);
}

}  // namespace
