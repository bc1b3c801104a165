// signctl's own connection to the broker, through libmosquitto's loop
// thread: a clean session under a client id of its own (never an agent's,
// which would put the agent off the broker), the user, password and
// certificates of agent.conf's [broker] section, and every message of its
// subscriptions kept for the caller to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent_config.h"

struct mosquitto;

namespace signctl {

struct BrokerMessage {
  std::string topic;
  std::string payload;
};

class BrokerSession {
 public:
  explicit BrokerSession(const signagent::AgentConfig& config);
  ~BrokerSession();
  BrokerSession(const BrokerSession&) = delete;
  BrokerSession& operator=(const BrokerSession&) = delete;

  // Connected and let in, or the reason not (within `timeoutMs`).
  std::string connect(int timeoutMs);

  // Subscribes (QoS 1) and returns once every retained message of the
  // filters has arrived: a message of its own, published after the
  // subscription, comes back after them. The reason when it did not.
  std::string subscribe(const std::vector<std::string>& filters, int timeoutMs);

  // QoS 1, with the message expiry interval `expirySeconds` (0: none), so
  // the broker drops what it still holds after that. The message id, or -1
  // when the client refused it.
  int publish(const std::string& topic, const std::string& payload, int expirySeconds = 0,
              bool retain = false);
  // The broker's answers to publications not yet taken: message id -> its
  // MQTT 5 reason code (below 0x80 taken; kNoSubscribers taken for nobody;
  // 0x80 and above refused).
  std::map<int, int> takePublishAnswers();
  static constexpr int kNoSubscribers = 0x10;
  static std::string reasonText(int reasonCode);

  // The messages not yet taken, oldest first.
  std::vector<BrokerMessage> take();
  // Waits until a message or a publication's answer is there to take, `until`, or
  // `stop()` says so (checked every 100 ms).
  void waitForMessage(std::chrono::steady_clock::time_point until,
                      const std::function<bool()>& stop);

 private:
  const signagent::AgentConfig& config_;
  mosquitto* mosq_ = nullptr;
  std::string clientId_;
  bool loopStarted_ = false;

  std::mutex lock_;
  std::condition_variable changed_;
  int connectResult_ = -1;  // -1 until the broker answered the connect
  int subscribed_ = 0;
  std::vector<BrokerMessage> messages_;
  std::map<int, int> answers_;
};

}  // namespace signctl
