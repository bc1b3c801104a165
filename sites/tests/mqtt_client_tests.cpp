// The client's choice of version against brokers of 3.1.1 only, each a
// small scripted server on loopback: one that refuses a version-5 CONNECT
// with a CONNACK (as aedes does) and one that closes it unanswered (as
// RabbitMQ 3.10 does). Either way the next try is 3.1.1, at once: no
// backoff is waited (the wait goes through its seam), and the line says so.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_client.h"

namespace sites {
namespace {

using namespace std::chrono_literals;

// Polls `done` every 10 ms, up to a guard against hanging.
bool waitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

enum class OnVersion5 { kRefuse, kClose };

// Accepts connections until stopped; answers a 3.1.1 CONNECT with
// success and a version-5 one as told.
class OldBroker {
 public:
  explicit OldBroker(OnVersion5 on5) : on5_(on5) {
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
  ~OldBroker() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    dropAll();
  }
  int port() const { return port_; }
  // Every connection it has open closed, as a lost link closes them.
  void dropAll() {
    std::lock_guard<std::mutex> lock(lock_);
    for (const int fd : open_) ::close(fd);
    open_.clear();
  }
  std::vector<int> versions() {
    std::lock_guard<std::mutex> lock(lock_);
    return versions_;
  }

 private:
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 50) > 0;
  }
  void serve() {
    while (!stop_) {
      if (!readable(listener_)) continue;
      const int peer = ::accept(listener_, nullptr, nullptr);
      std::uint8_t connect[256];
      if (!readable(peer) || ::read(peer, connect, sizeof connect) < 9) {
        ::close(peer);
        continue;
      }
      // Fixed header, a one-byte remaining length, "\0\4MQTT", the level.
      const int level = connect[8];
      {
        std::lock_guard<std::mutex> lock(lock_);
        versions_.push_back(level);
      }
      if (level == 5) {
        // CONNACK, reason 0x84 "Unsupported Protocol Version", no properties.
        const std::uint8_t refusal[] = {0x20, 0x03, 0x00, 0x84, 0x00};
        if (on5_ == OnVersion5::kRefuse && ::write(peer, refusal, sizeof refusal) < 0)
          ADD_FAILURE() << "the scripted broker could not answer";
        ::close(peer);
        continue;
      }
      const std::uint8_t accepted[] = {0x20, 0x02, 0x00, 0x00};
      if (::write(peer, accepted, sizeof accepted) < 0) ADD_FAILURE() << "no CONNACK sent";
      std::lock_guard<std::mutex> lock(lock_);
      open_.push_back(peer);
    }
  }

  OnVersion5 on5_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<int> versions_;
  std::vector<int> open_;
};

struct Row {
  const char* name;
  OnVersion5 on5;
  const char* reason;
};

class FallBack : public ::testing::TestWithParam<Row> {};

TEST_P(FallBack, ToMqtt311AtOnce) {
  OldBroker broker(GetParam().on5);
  BrokerConfig config;
  ASSERT_EQ(setBrokerKey(config, "url", "mqtt://127.0.0.1:" + std::to_string(broker.port())),
            std::string());
  std::mutex lock;
  std::vector<std::string> lines;
  std::atomic<int> waits{0};
  MqttClient::Timing timing;
  timing.retryWait = [&](int) {
    ++waits;
    return std::chrono::duration<double>(0.01);
  };
  ClientOptions options;
  options.clientId = "fallback-test";
  MqttClient client(
      config, options,
      [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
      },
      timing);
  ASSERT_EQ(client.start(), "");
  ASSERT_EQ(client.waitConnected(10000), "");
  EXPECT_FALSE(client.version5());
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(broker.versions(), (std::vector<int>{5, 4}));
  client.stop(100);
  const std::string where = "127.0.0.1:" + std::to_string(broker.port());
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "connecting to " + where + " as fallback-test",
                       where + ": MQTT 5 not taken (" + GetParam().reason + "); trying MQTT 3.1.1",
                       "connected to " + where + " (MQTT 3.1.1)",
                   }));
}

// After the 3.1.1 connection ends, the next asks for 5 again unless the
// broker said it takes no 5: a version-5 connect closed unanswered is what a
// lossy link does too, and an agent must not keep 3.1.1's losses for it.
TEST_P(FallBack, HoldsForGoodOnlyWhenTheBrokerRefusedVersion5) {
  OldBroker broker(GetParam().on5);
  BrokerConfig config;
  ASSERT_EQ(setBrokerKey(config, "url", "mqtt://127.0.0.1:" + std::to_string(broker.port())),
            std::string());
  MqttClient::Timing timing;
  timing.retryWait = [](int) { return std::chrono::duration<double>(0.01); };
  ClientOptions options;
  options.clientId = "fallback-test";
  std::atomic<int> connects{0};
  MqttClient client(
      config, options, [](const std::string&) {}, timing);
  MqttClient::Handlers handlers;
  handlers.connected = [&] { ++connects; };
  client.setHandlers(handlers);
  ASSERT_EQ(client.start(), "");
  ASSERT_TRUE(waitFor([&] { return connects == 1; }));
  broker.dropAll();
  ASSERT_TRUE(waitFor([&] { return connects == 2; }));
  client.stop(100);
  const bool refused = GetParam().on5 == OnVersion5::kRefuse;
  EXPECT_EQ(broker.versions(),
            refused ? (std::vector<int>{5, 4, 4}) : (std::vector<int>{5, 4, 5, 4}));
}

INSTANTIATE_TEST_SUITE_P(
    Brokers, FallBack,
    ::testing::Values(Row{"RefusedWithAConnack", OnVersion5::kRefuse,
                          "the broker refused the connection: Unsupported Protocol Version"},
                      Row{"ClosedUnanswered", OnVersion5::kClose, "the connection was lost"}),
    [](const auto& info) { return std::string(info.param.name); });

// With protocol = 5 there is no second try in 3.1.1: the refusal is the
// try's reason, and the backoff follows.
TEST(FallBack, NotWhenVersion5IsAskedFor) {
  OldBroker broker(OnVersion5::kRefuse);
  BrokerConfig config;
  setBrokerKey(config, "url", "mqtt://127.0.0.1:" + std::to_string(broker.port()));
  setBrokerKey(config, "protocol", "5");
  ClientOptions options;
  options.clientId = "fallback-test";
  options.reconnect = false;
  MqttClient client(config, options, [](const std::string&) {});
  ASSERT_EQ(client.start(), "");
  EXPECT_EQ(client.waitConnected(10000),
            "the broker at 127.0.0.1:" + std::to_string(broker.port()) +
                ": the broker refused the connection: Unsupported Protocol Version");
  EXPECT_EQ(broker.versions(), std::vector<int>{5});
}

}  // namespace
}  // namespace sites
