// The agent's one connection to the broker, through libmosquitto's own loop
// thread: MQTT 5 with a persistent session (clean start off, a stable client
// id, a session that outlives a week away) so that commands published while
// the agent was away are delivered when it returns; `P/S/status` retained
// `online` on each connect and `offline` as the last will and before a clean
// stop; reconnects for ever, 1 s doubling to 60 s, each wait drawn between
// half and one and a half times its step so that many agents cut off by
// one broker restart do not all come back in the same second.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent_config.h"
#include "log.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace signagent {

struct Incoming {
  std::string topic;
  std::string payload;
  // MQTT 5 request/response: where a requester wants its answers too.
  std::string responseTopic;
  std::string correlationData;
};

// Where a reply goes besides its own topic.
struct ReplyTo {
  std::string topic;
  std::string correlationData;
};

// The wait before the next try after `failures` tries in a row failed (0:
// the first after a lost connection): 1 s doubling to 60 s, times 0.5 + `jitter`
// (jitter in [0, 1)), never over 60 s.
double retryDelaySeconds(int failures, double jitter);

class MqttLink {
 public:
  struct Handlers {
    std::function<void()> connected;  // after the subscriptions were asked for
    std::function<void(const Incoming&)> message;
  };

  MqttLink(const AgentConfig& config, Log& log);
  ~MqttLink();
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  // Topic filters subscribed at QoS 1 on every connect.
  void setSubscriptions(std::vector<std::string> filters) { filters_ = std::move(filters); }
  void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

  // Starts the loop thread; a broker that is not there yet is tried again
  // with the backoff. The reason when the client cannot be set up at all
  // (a TLS file unreadable, an option libmosquitto refuses).
  std::string start();

  // `offline` retained, waited for (up to `waitMs`), then a clean disconnect.
  void stop(int waitMs = 5000);

  // Thread-safe; a publication while disconnected is queued by libmosquitto
  // (QoS 1) or dropped (QoS 0).
  void publish(const std::string& topic, const std::string& payload, int qos, bool retain,
               const ReplyTo* reply = nullptr);

  std::string statusTopic() const;

 private:
  static void onConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property* props);
  static void onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property* props);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                        const mosquitto_property* props);
  static void onPublish(mosquitto*, void* self, int mid, int reasonCode,
                        const mosquitto_property* props);
  static void onLog(mosquitto*, void* self, int level, const char* text);
  // The network thread: libmosquitto's loop, and the tries again with the
  // backoff when the connection is gone.
  void runLoop();
  void requestStop();

  const AgentConfig& config_;
  Log& log_;
  mosquitto* mosq_ = nullptr;
  std::vector<std::string> filters_;
  Handlers handlers_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  std::mutex lock_;
  std::condition_variable published_;
  std::set<int> waitingFor_;  // message ids of publications stop() waits on
  bool connected_ = false;
  bool connectedSinceLastTry_ = false;  // a connect restarts the backoff
  std::condition_variable wake_;        // cuts a wait between tries short at stop
  std::string lastTlsError_;            // the OpenSSL reason of the last refused connect
};

}  // namespace signagent
