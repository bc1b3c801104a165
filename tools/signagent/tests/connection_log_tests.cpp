// What the agent's link says about its connection: each failed try's
// reason, the same one at most once a minute (on an injected clock), a new
// one at once, and why a connection ended, against a real Mosquitto and, for
// a broker that misbehaves, small scripted servers on loopback.
#include <gtest/gtest.h>
#include <poll.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_fixture.h"
#include "agent_config.h"
#include "log.h"
#include "mqtt_client.h"
#include "scoped_env.h"

namespace signagent_test {
namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// The log's lines as they come, readable from the test's thread while the
// link's thread writes.
class LogLines : public std::streambuf {
 public:
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> all;
    std::istringstream in(text_);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }
  // The lines that start with `prefix`.
  std::vector<std::string> starting(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines())
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// 10:02:11 UTC on a day in 2026; the lines show the time in UTC, as TZ says.
constexpr std::time_t kStart = 1781085731;

class ConnectionLog : public ::testing::Test {
 protected:
  // Before any thread of the test starts: the zone the lines' times are in.
  void SetUp() override { tzset(); }
  void TearDown() override {
    if (link_) link_->stop(100);
    link_.reset();
    utc_.reset();
    tzset();
  }

  sites::MqttClient& startLink(int port,
                               std::function<std::chrono::duration<double>(int)> retryWait) {
    config_.host = "127.0.0.1";
    config_.port = port;
    config_.keepalive = 5;
    config_.site = "north";
    config_.clientId = "signagent-test";
    sites::MqttClient::Timing timing;
    timing.now = [this] { return Clock::from_time_t(kStart) + std::chrono::seconds(elapsed_); };
    timing.retryWait = std::move(retryWait);
    link_.emplace(
        config_, signagent::linkOptions(config_),
        [this](const std::string& text) { log_.line(text); }, std::move(timing));
    EXPECT_EQ(link_->start(), "");
    return *link_;
  }

  std::optional<serial_testing::ScopedEnv> utc_{std::in_place, "TZ", std::string("UTC0")};
  LogLines lines_;
  std::ostream out_{&lines_};
  signagent::Log log_{out_};
  signagent::AgentConfig config_;
  std::atomic<long> elapsed_{0};  // seconds on the injected clock
  std::optional<sites::MqttClient> link_;
};

TEST_F(ConnectionLog, ABrokerNotThereIsSaidOnceAMinuteAndANewReasonAtOnce) {
  const int port = freeLoopbackPort();
  QTemporaryDir folder;
  std::optional<Broker> broker;
  std::atomic<int> tries{0};
  startLink(port, [&](int) -> std::chrono::duration<double> {
    const int failed = ++tries;
    // Tries 1 to 5 at 10:02:11; 6 and 7 a minute and a second later.
    if (failed == 5) elapsed_ = 61;
    // After try 7, a broker that lets nobody in.
    if (failed == 7) {
      broker.emplace(folder.path().toStdString(),
                     "listener " + std::to_string(port) + " 127.0.0.1\nallow_anonymous false\n");
      broker->start();
      waitUntil([&] { return acceptsConnections(port); });
    }
    return failed < 7 ? 1ms : 50ms;
  });

  ASSERT_TRUE(waitUntil([&] { return lines_.starting("signagent: connect failed").size() >= 3; }))
      << testing::PrintToString(lines_.lines());
  link_->stop(100);
  const std::vector<std::string> lines = lines_.lines();
  ASSERT_GE(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{
                "signagent: connecting to 127.0.0.1:" + std::to_string(port) + " as signagent-test",
                "signagent: connect failed: Connection refused",
                "signagent: connect failed (5 tries since 10:02:11): Connection refused",
                "signagent: connect failed: the broker refused the connection: Not authorized "
                "(before it 1 try since 10:03:12 failed: Connection refused)",
            }));
  // The broker kept refusing within the minute: nothing more until it passes.
  EXPECT_EQ(lines_.starting("signagent: connect failed").size(), 3u)
      << testing::PrintToString(lines);
}

// After a connection, the same reason as before is news again.
TEST(FailedTryLog, AConnectionMakesTheSameReasonNewsAgain) {
  LogLines lines;
  std::ostream out(&lines);
  signagent::Log log(out);
  long elapsed = 0;
  sites::FailedTryLog tries(
      [&log](const std::string& text) { log.line(text); },
      [&] { return Clock::from_time_t(kStart) + std::chrono::seconds(elapsed); });
  const std::optional<serial_testing::ScopedEnv> utc(std::in_place, "TZ", std::string("UTC0"));
  tzset();
  tries.failed("Connection refused");
  elapsed = 59;
  tries.failed("Connection refused");
  elapsed = 60;
  tries.failed("Connection refused");
  tries.connected();
  tries.failed("Connection refused");
  elapsed = 200;
  tries.failed("Connection refused");
  EXPECT_EQ(lines.lines(),
            (std::vector<std::string>{
                "signagent: connect failed: Connection refused",
                "signagent: connect failed (2 tries since 10:02:11): Connection refused",
                "signagent: connect failed: Connection refused",
                "signagent: connect failed (1 try since 10:03:11): Connection refused",
            }));
}

// Every code the disconnect callback can be given has words of its own,
// where libmosquitto has none ("Unknown error.").
TEST(LinkErrorText, EveryCodeHasWordsOfItsOwn) {
  struct Row {
    int rc;
    int savedErrno;
    const char* text;
  };
  const Row rows[] = {
      {MOSQ_ERR_KEEPALIVE, 0, "no answer from the broker within the keepalive (30 s)"},
      {MOSQ_ERR_CONN_LOST, 0, "the connection was lost"},
      {MOSQ_ERR_ERRNO, ECONNRESET, "Connection reset by peer"},
      {MOSQ_ERR_LOOKUP, 0, "the broker's host name could not be looked up"},
      {0, 0, "the broker closed the connection"},
      {MQTT_RC_SESSION_TAKEN_OVER, 0, "the broker disconnected: Session taken over"},
      {MQTT_RC_SERVER_SHUTTING_DOWN, 0, "the broker disconnected: Server shutting down"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rc);
    EXPECT_EQ(sites::linkErrorText(row.rc, 30, row.savedErrno), row.text);
  }
  std::vector<std::string> seen;
  for (int rc = MOSQ_ERR_NOMEM; rc <= MOSQ_ERR_ALREADY_EXISTS; ++rc) {
    SCOPED_TRACE(rc);
    const std::string text = sites::linkErrorText(rc, 30, ECONNREFUSED);
    EXPECT_EQ(text.find("nknown"), std::string::npos) << text;
    EXPECT_EQ(text.find("libmosquitto error"), std::string::npos) << text;
    if (rc != MOSQ_ERR_EAI && rc != MOSQ_ERR_LOOKUP) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
    }
    seen.push_back(text);
  }
}

// --- a broker that lets the agent in, then misbehaves ------------------------------

// MQTT 5 CONNACK: session not present, success, no properties.
const std::vector<std::uint8_t> kConnack = {0x20, 0x03, 0x00, 0x00, 0x00};

enum class AfterConnack { kStaySilent, kSendDisconnect, kClose };

// Accepts one connection on a loopback port of its own, reads the CONNECT,
// answers CONNACK and then does as told; anything else the agent sends
// (SUBSCRIBE, PUBLISH, PINGREQ) is read and never answered.
class ScriptedBroker {
 public:
  explicit ScriptedBroker(AfterConnack after) : after_(after) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedBroker() {
    stop_ = true;
    thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }

 private:
  static void send(int fd, const std::uint8_t* bytes, std::size_t count) {
    if (::write(fd, bytes, count) != static_cast<ssize_t>(count))
      ADD_FAILURE() << "the scripted broker could not send";
  }
  // Waits up to 100 ms for `fd` to be readable, so a stop is seen.
  bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;
  }
  void serve() {
    while (!stop_ && !readable(listener_)) {
    }
    if (stop_) return;
    const int peer = ::accept(listener_, nullptr, nullptr);
    // Later tries find nobody listening.
    ::close(listener_);
    listener_ = -1;
    std::uint8_t buffer[512];
    bool answered = false;
    while (!stop_) {
      if (!readable(peer)) continue;
      if (::read(peer, buffer, sizeof buffer) <= 0) break;
      if (answered) continue;
      answered = true;
      send(peer, kConnack.data(), kConnack.size());
      if (after_ == AfterConnack::kSendDisconnect) {
        // DISCONNECT, reason 0x8B "Server shutting down", no properties.
        const std::uint8_t disconnect[] = {0xE0, 0x02, 0x8B, 0x00};
        send(peer, disconnect, sizeof disconnect);
      }
      if (after_ == AfterConnack::kClose) break;
    }
    ::close(peer);
  }

  AfterConnack after_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct EndRow {
  const char* name;
  AfterConnack after;
  const char* line;
};

class ConnectionEnd : public ConnectionLog, public ::testing::WithParamInterface<EndRow> {};

TEST_P(ConnectionEnd, IsLoggedWithWhatHappened) {
  ScriptedBroker server(GetParam().after);
  startLink(server.port(), [](int) { return 20ms; });
  const std::string connected =
      "signagent: connected to 127.0.0.1:" + std::to_string(server.port());
  // The keepalive's ping goes after 5 s of quiet, and its answer is awaited
  // as long again.
  ASSERT_TRUE(waitUntil([&] { return !lines_.starting("signagent: disconnected").empty(); }, 30000))
      << testing::PrintToString(lines_.lines());
  EXPECT_EQ(lines_.starting("signagent: connected"), std::vector<std::string>{connected});
  EXPECT_EQ(lines_.starting("signagent: disconnected"),
            std::vector<std::string>{std::string("signagent: disconnected: ") + GetParam().line +
                                     "; reconnecting"});
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ConnectionEnd,
    ::testing::Values(EndRow{"PingNeverAnswered", AfterConnack::kStaySilent,
                             "no answer from the broker within the keepalive (5 s)"},
                      EndRow{"DisconnectSent", AfterConnack::kSendDisconnect,
                             "the broker disconnected: Server shutting down"},
                      EndRow{"ConnectionClosed", AfterConnack::kClose, "the connection was lost"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace signagent_test
