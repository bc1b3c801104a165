// The one MQTT client both tools use (libmosquitto): set-up, TLS,
// credentials, the last will, the protocol version, a list of broker URLs
// and the tries again with a jittered backoff, all on one network thread of
// our own that sleeps until there is traffic, a keepalive ping to send or a
// backoff to end.
//
// The version: 5, or 3.1.1 for a broker that refuses a version-5 connect or
// closes it unanswered (protocol = auto), kept for that URL from then on.
// Over 3.1.1 the properties go: no response topics, no message expiry, no
// session expiry (the broker's own setting), no reason codes on PUBACK;
// clean session off, QoS 1, the will and retained messages work as over 5.
//
// The URLs are tried in turn: a failed try moves to the next one, and the
// backoff is waited once every URL of the list has failed (and before the
// first try after a lost connection): 1 s doubling to 60 s, each wait drawn
// between half and one and a half times its step, so that many clients cut
// off by one broker restart do not all come back in the same second.
//
// Every try that fails is logged with its reason, a new reason at once and
// the same one again at most once a minute, so that a site that cannot reach
// its broker says so all along without filling its journal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broker_config.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace sites {

struct Incoming {
  std::string topic;
  std::string payload;
  // MQTT 5 request/response: where a requester wants its answers too.
  std::string responseTopic;
  std::string correlationData;
  bool retained = false;
};

// Where a reply goes besides its own topic.
struct ReplyTo {
  std::string topic;
  std::string correlationData;
};

// What a publication carries besides its payload; over 3.1.1 none of it goes.
struct PublishExtras {
  std::string responseTopic;
  std::string correlationData;
  int expirySeconds = 0;  // the message expiry interval; 0: none
};

// The wait before the next try after `failures` rounds in a row failed (0:
// the first after a lost connection): 1 s doubling to 60 s, times 0.5 +
// `jitter` (jitter in [0, 1)), never over 60 s.
double retryDelaySeconds(int failures, double jitter);

// Words for a code that libmosquitto gives a connect or its disconnect
// callback: its own error codes, or the reason code of a DISCONNECT the
// broker sent (0, and 128 up). `keepaliveSeconds` goes into the text of a
// lost keepalive; `savedErrno` is errno as the failure left it
// (MOSQ_ERR_ERRNO).
std::string linkErrorText(int rc, int keepaliveSeconds, int savedErrno);

// A log line's sink: whole lines, from any thread.
using LogLine = std::function<void(const std::string&)>;

// The lines about failed tries to connect: a reason that differs from the
// last one is logged at once; the same one again once at least a minute has
// passed since the last line, saying how many tries failed since then.
class FailedTryLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::seconds kQuietPeriod{60};

  FailedTryLog(LogLine log, Clock now) : log_(std::move(log)), now_(std::move(now)) {}

  void failed(const std::string& reason);
  // After a connection, the next failure is news again.
  void connected();

 private:
  LogLine log_;
  Clock now_;
  std::mutex lock_;
  std::string lastReason_;  // empty: nothing logged since the last connection
  std::chrono::system_clock::time_point lastLine_;
  int unsaid_ = 0;  // tries failed with lastReason_ since its last line
};

struct ClientOptions {
  std::string clientId;
  // A session the broker keeps while we are away (clean start off) for
  // `sessionExpirySeconds` (MQTT 5; over 3.1.1 the broker's own setting).
  bool persistent = false;
  std::uint32_t sessionExpirySeconds = 0;
  // Not empty: `online` retained there on each connect, `offline` as the
  // last will and before a clean stop.
  std::string statusTopic;
  // Tries again for ever; false: each URL once, then waitConnected() says why.
  bool reconnect = true;
  // Our own publications are not delivered back (MQTT 5 only).
  bool noLocal = false;
};

class MqttClient {
 public:
  struct Handlers {
    std::function<void()> connected;  // after the subscriptions were asked for
    std::function<void(const Incoming&)> message;
    // The broker's answer to a QoS 1 publication: its reason code (below
    // 0x80 taken; 0x10 taken for nobody; 0 always over 3.1.1).
    std::function<void(int mid, int reasonCode)> published;
    std::function<void(int mid)> subscribed;
  };

  // The tests' seams: the clock the connection lines are stamped and spaced
  // by, and the wait before each round again (given the rounds failed in a
  // row; empty: retryDelaySeconds with its jitter).
  struct Timing {
    FailedTryLog::Clock now = [] { return std::chrono::system_clock::now(); };
    std::function<std::chrono::duration<double>(int failures)> retryWait;
  };

  static constexpr int kNoSubscribers = 0x10;

  MqttClient(const BrokerConfig& config, ClientOptions options, LogLine log);
  MqttClient(const BrokerConfig& config, ClientOptions options, LogLine log, Timing timing);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Topic filters subscribed at QoS 1 on every connect.
  void setSubscriptions(std::vector<std::string> filters) { filters_ = std::move(filters); }
  void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

  // Starts the network thread, which connects; the reason when the client
  // cannot be set up at all (a TLS file unreadable, an option libmosquitto
  // refuses).
  std::string start();
  // Until connected: empty; else the reason of the last try (every URL
  // failed, without reconnect) or that the broker did not answer in time.
  std::string waitConnected(int timeoutMs);

  // `offline` retained (with a status topic), waited for (up to `waitMs`),
  // then a clean disconnect.
  void stop(int waitMs = 5000);

  // Thread-safe; a QoS 1 publication while disconnected is queued by
  // libmosquitto. To `topic`, and again to `reply`'s topic with its
  // correlation data (never retained) when there is one.
  void publish(const std::string& topic, const std::string& payload, int qos, bool retain,
               const ReplyTo* reply = nullptr);
  // The message id, or -1 when libmosquitto refused it.
  int publishWith(const std::string& topic, const std::string& payload, int qos, bool retain,
                  const PublishExtras& extras);
  // QoS 1, now (not only on the next connect); the message id, or -1.
  int subscribe(const std::string& filter);

  // The connection's version: true for 5, false for 3.1.1.
  bool version5() const { return version5_; }
  const std::string& clientId() const { return options_.clientId; }
  static std::string reasonText(int reasonCode);

 private:
  static void onConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property* props);
  static void onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property* props);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                        const mosquitto_property* props);
  static void onPublish(mosquitto*, void* self, int mid, int reasonCode,
                        const mosquitto_property* props);
  static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                          const mosquitto_property* props);
  static void onLog(mosquitto*, void* self, int level, const char* text);
  void runLoop();
  void requestStop();
  // One try at the URL at `urlIndex_`: the TCP connect and CONNECT; the
  // answer comes in the loop. False when it failed at once.
  bool beginTry();
  // How the try that just ended failed: fall back to 3.1.1, the next URL,
  // or the backoff. False when there is nothing more to try.
  bool tryFailed(const std::string& reason, bool answered);
  std::string where(const BrokerUrl& url) const;

  const BrokerConfig& config_;
  std::vector<BrokerUrl> urls_;
  ClientOptions options_;
  LogLine log_;
  Timing timing_;
  FailedTryLog tries_;
  mosquitto* mosq_ = nullptr;
  std::vector<std::string> filters_;
  Handlers handlers_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> version5_{true};
  std::vector<bool> urlIs311_;  // per URL: fell back to 3.1.1
  // Per URL: the broker refused version 5 in its answer, so 3.1.1 for good.
  // A version-5 connect closed without an answer may have been a lossy
  // link, not the broker: its fallback holds for that connection only.
  std::vector<bool> refused5_;
  bool tryRefused5_ = false;  // the try ending now was refused version 5 (tryLock_)
  std::size_t urlIndex_ = 0;
  std::size_t failedInRound_ = 0;
  int roundsFailed_ = 0;
  bool backoffDue_ = false;  // every URL failed once: wait before the next round

  std::mutex lock_;
  std::condition_variable changed_;
  std::set<int> waitingFor_;  // message ids of publications stop() waits on
  bool connected_ = false;
  bool wasConnected_ = false;  // this connection was let in (CONNACK success)
  bool gaveUp_ = false;        // without reconnect: every URL failed
  std::string lastReason_;
  // The try in progress. Its own lock, taken inside libmosquitto's log
  // callback, which may come while lock_ is held around a publication.
  std::mutex tryLock_;
  bool tryOpen_ = false;      // begun, neither connected nor ended yet
  bool tryAnswered_ = false;  // the broker sent a CONNACK
  std::string tryReason_;     // the CONNACK's refusal or the disconnect's reason
  std::string tryDetail_;     // libmosquitto's error lines during it (OpenSSL's reason)
};

}  // namespace sites
