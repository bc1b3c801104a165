// The agent's one connection to the broker, libmosquitto's loop on the link's
// own thread: MQTT 5 with a persistent session (clean start off, a stable client
// id, a session that outlives a week away) so that commands published while
// the agent was away are delivered when it returns; `P/S/status` retained
// `online` on each connect and `offline` as the last will and before a clean
// stop; reconnects for ever, 1 s doubling to 60 s, each wait drawn between
// half and one and a half times its step so that many agents cut off by
// one broker restart do not all come back in the same second.
//
// Every try that fails is logged with its reason, a new reason at once and
// the same one again at most once a minute, so that a site that cannot reach
// its broker says so in the journal all along without filling it.
#pragma once

#include <atomic>
#include <chrono>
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

// Words for a code that libmosquitto gives a connect or its disconnect
// callback: its own error codes, or the reason code of a DISCONNECT the
// broker sent (0, and 128 up). `keepaliveSeconds` goes into the text of a
// lost keepalive; `savedErrno` is errno as the failure left it
// (MOSQ_ERR_ERRNO).
std::string linkErrorText(int rc, int keepaliveSeconds, int savedErrno);

// The lines about failed tries to connect: a reason that differs from the
// last one is logged at once; the same one again once at least a minute has
// passed since the last line, saying how many tries failed since then.
class FailedTryLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::seconds kQuietPeriod{60};

  FailedTryLog(Log& log, Clock now) : log_(log), now_(std::move(now)) {}

  void failed(const std::string& reason);
  // After a connection, the next failure is news again.
  void connected();

 private:
  Log& log_;
  Clock now_;
  std::mutex lock_;
  std::string lastReason_;  // empty: nothing logged since the last connection
  std::chrono::system_clock::time_point lastLine_;
  int unsaid_ = 0;  // tries failed with lastReason_ since its last line
};

class MqttLink {
 public:
  struct Handlers {
    std::function<void()> connected;  // after the subscriptions were asked for
    std::function<void(const Incoming&)> message;
  };

  // The tests' seams: the clock the connection lines are stamped and spaced
  // by, and the wait before each try again (given the tries failed in a row;
  // empty: retryDelaySeconds with its jitter).
  struct Timing {
    FailedTryLog::Clock now = [] { return std::chrono::system_clock::now(); };
    std::function<std::chrono::duration<double>(int failures)> retryWait;
  };

  MqttLink(const AgentConfig& config, Log& log);
  MqttLink(const AgentConfig& config, Log& log, Timing timing);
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
  // One connect, from start() or the loop, and its failure's reason: one per
  // try, whichever part of it failed first.
  void beginTry();
  void tryFailed(const std::string& reason);

  const AgentConfig& config_;
  Log& log_;
  Timing timing_;
  FailedTryLog tries_;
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
  // The try in progress. Its own lock, taken inside libmosquitto's log
  // callback, which may come while lock_ is held around a publication.
  std::mutex tryLock_;
  bool tryOpen_ = false;   // begun, neither connected nor logged yet
  std::string tryDetail_;  // libmosquitto's error lines during it (OpenSSL's reason)
};

}  // namespace signagent
