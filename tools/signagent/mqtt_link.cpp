/*
 * Keeps one MQTT client connected and carries messages between it and the agent's handlers.
 * start() sets up the client, makes the first try and starts a thread in runLoop(), which drives
 * libmosquitto and reconnects after a growing wait; the library's callbacks run from there and
 * update the link's state. Two locks split that state: lock_ guards the connection flags and the
 * publications stop() waits for, tryLock_ the try in progress. Each try passes through beginTry()
 * and ends in onConnect() or in tryFailed(), which lets one reason per try reach FailedTryLog.
 * Subscriptions and handlers have to be set before start(), since the callbacks read them without
 * a lock.
 */
#include "mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

#include "topics.h"

namespace signagent {

namespace {

// Used for the last will, the status messages and the subscriptions; publish() takes its QoS from
// the caller.
constexpr int kQos = 1;
// Long enough for a weekend's outage; a site gone for good does not keep
// its queue on the broker for ever.
constexpr std::uint32_t kSessionExpirySeconds = 7 * 24 * 3600;
// Both the step from the sixth failure on and the cap applied after the jitter.
constexpr double kLastRetrySeconds = 60;
// How long one pass of the loop may wait for the socket; a publication from
// another thread wakes it at once.
constexpr int kLoopWaitMs = 1000;
// Debian's CA store, as OpenSSL's hashed folder.
const char* const kSystemCertificates = "/etc/ssl/certs";

// Held as a function-local static in the constructor, so the library is set up once, before the
// first client, and cleaned up when the process exits, however many links are made.
struct LibraryUse {
  LibraryUse() { mosquitto_lib_init(); }
  ~LibraryUse() { mosquitto_lib_cleanup(); }
};

std::string reasonOf(int rc) { return mosquitto_strerror(rc); }

// Local time, through localtime_r because the plain localtime shares one buffer between threads.
// The text takes 8 characters and its terminator.
std::string clockText(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string triesText(int count) {
  return std::to_string(count) + (count == 1 ? " try" : " tries");
}

}  // namespace

// Callers pass errno as they saved it, since logging, locking or freeing between the failure and
// this call may change it. Only MOSQ_ERR_ERRNO reads it.
std::string linkErrorText(int rc, int keepaliveSeconds, int savedErrno) {
  // libmosquitto 2.0.11 has no words for some of its codes ("Unknown
  // error."), and a DISCONNECT's reason code is no code of its own.
  switch (rc) {
    case 0: return "the broker closed the connection";
    case MOSQ_ERR_NOMEM: return "out of memory";
    case MOSQ_ERR_PROTOCOL: return "the broker broke the MQTT protocol";
    case MOSQ_ERR_INVAL: return "libmosquitto refused an argument";
    case MOSQ_ERR_NO_CONN: return "not connected";
    case MOSQ_ERR_CONN_REFUSED: return "the broker refused the connection";
    case MOSQ_ERR_NOT_FOUND: return "libmosquitto lost track of a message";
    case MOSQ_ERR_CONN_LOST: return "the connection was lost";
    case MOSQ_ERR_TLS: return "TLS failed";
    case MOSQ_ERR_PAYLOAD_SIZE: return "a payload too large for MQTT";
    case MOSQ_ERR_NOT_SUPPORTED: return "a feature libmosquitto or the broker does not support";
    case MOSQ_ERR_AUTH: return "the broker refused the credentials";
    case MOSQ_ERR_ACL_DENIED: return "the broker's access list denied it";
    case MOSQ_ERR_UNKNOWN: return "libmosquitto failed without a reason";
    case MOSQ_ERR_ERRNO: return std::strerror(savedErrno);
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP: return "the broker's host name could not be looked up";
    case MOSQ_ERR_PROXY: return "the SOCKS proxy failed";
    case MOSQ_ERR_PLUGIN_DEFER: return "libmosquitto deferred to a plugin";
    case MOSQ_ERR_MALFORMED_UTF8: return "the broker sent text that is not UTF-8";
    case MOSQ_ERR_KEEPALIVE:
      return "no answer from the broker within the keepalive (" + std::to_string(keepaliveSeconds) +
             " s)";
    case MOSQ_ERR_MALFORMED_PACKET: return "the broker sent a malformed packet";
    case MOSQ_ERR_DUPLICATE_PROPERTY: return "the broker sent a property twice";
    case MOSQ_ERR_TLS_HANDSHAKE: return "the TLS handshake failed";
    case MOSQ_ERR_QOS_NOT_SUPPORTED: return "the broker does not support the QoS asked for";
    case MOSQ_ERR_OVERSIZE_PACKET: return "a packet larger than the broker takes";
    case MOSQ_ERR_OCSP: return "the broker's certificate failed its OCSP check";
    case MOSQ_ERR_TIMEOUT: return "timed out";
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED: return "the broker does not keep retained messages";
    case MOSQ_ERR_TOPIC_ALIAS_INVALID: return "the broker sent a topic alias out of range";
    case MOSQ_ERR_ADMINISTRATIVE_ACTION: return "the broker's administrator cut the connection";
    case MOSQ_ERR_ALREADY_EXISTS: return "libmosquitto found it already there";
    default: break;
  }
  // MQTT 5 reason codes for failures start at 128, above the library codes named in the switch, so
  // the two ranges do not collide: 139 becomes "the broker disconnected: Server shutting down".
  if (rc >= 128 && rc <= 255)
    return "the broker disconnected: " + std::string(mosquitto_reason_string(rc));
  return "libmosquitto error " + std::to_string(rc);
}

// Decides between a line now and a silent count. With one reason failing at 0, 20, 40 and 60 s,
// the first is logged, the next two raise unsaid_ to 2, and the fourth logs "3 tries since" the
// time of the first. A different reason at 50 s would instead be logged at once, with the two
// unsaid tries in brackets. A clock set back also forces a line; otherwise the quiet period could
// last until the clock caught up.
void FailedTryLog::failed(const std::string& reason) {
  const auto now = now_();
  std::lock_guard<std::mutex> lock(lock_);
  std::string line;
  if (reason != lastReason_) {
    line = "connect failed: " + reason;
    if (unsaid_ > 0)
      line += " (before it " + triesText(unsaid_) + " since " + clockText(lastLine_) +
              " failed: " + lastReason_ + ")";
  } else if (now - lastLine_ >= kQuietPeriod || now < lastLine_) {
    line = "connect failed (" + triesText(unsaid_ + 1) + " since " + clockText(lastLine_) +
           "): " + reason;
  } else {
    ++unsaid_;
    return;
  }
  lastReason_ = reason;
  lastLine_ = now;
  unsaid_ = 0;
  log_.line(line);
}

// An empty lastReason_ differs from a real reason, so the next failure is logged at once; clearing
// the count keeps tries from before the connection out of that line.
void FailedTryLog::connected() {
  std::lock_guard<std::mutex> lock(lock_);
  lastReason_.clear();
  unsaid_ = 0;
}

double retryDelaySeconds(int failures, double jitter) {
  // The test for 6 keeps the shift small however long the broker is away, and max() keeps it from
  // being negative. Three failures with jitter 0.25 give 8 * 0.75 = 6 s; five with 0.9 give 32 *
  // 1.4 = 44.8 s; six or more with jitter of 0.5 or above are cut to 60 s.
  const double step = failures >= 6 ? kLastRetrySeconds : double(1 << std::max(failures, 0));
  return std::min(kLastRetrySeconds, std::min(step, kLastRetrySeconds) * (0.5 + jitter));
}

MqttLink::MqttLink(const AgentConfig& config, Log& log) : MqttLink(config, log, Timing()) {}

// tries_ takes its clock from timing_, which works because timing_ is declared first in the class
// and so is built first; the order of the members matters, not that of this list.
MqttLink::MqttLink(const AgentConfig& config, Log& log, Timing timing)
    : config_(config), log_(log), timing_(std::move(timing)), tries_(log, timing_.now) {
  static LibraryUse library;
  // The false turns clean start off, so the broker keeps the session under this client id. The
  // link itself is the user data, which comes back to each callback as `self`.
  mosq_ = mosquitto_new(config_.clientId.c_str(), false, this);
}

// Stops a link whose stop() was not called, without publishing offline. The thread is joined
// before the client is destroyed because runLoop() uses it until it returns.
MqttLink::~MqttLink() {
  if (thread_.joinable()) {
    requestStop();
    mosquitto_disconnect(mosq_);
    wake_.notify_all();
    thread_.join();
  }
  mosquitto_destroy(mosq_);
}

std::string MqttLink::statusTopic() const {
  return sites::SiteTopics(config_.topicPrefix, config_.site).status();
}

// Everything up to the connect has to be in place first: the protocol version, the will, the
// credentials and the session expiry all travel in or shape the CONNECT packet. Each early return
// leaves no thread behind, so stop() then does nothing.
std::string MqttLink::start() {
  if (mosq_ == nullptr) return "libmosquitto could not make a client";
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  // An answer is a small packet: sent at once, not held back for more.
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(mosq_, &MqttLink::onConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, &MqttLink::onDisconnect);
  mosquitto_message_v5_callback_set(mosq_, &MqttLink::onMessage);
  mosquitto_publish_v5_callback_set(mosq_, &MqttLink::onPublish);
  mosquitto_log_callback_set(mosq_, &MqttLink::onLog);
  // Our own thread runs the loop (libmosquitto's would retry without jitter).
  mosquitto_threaded_set(mosq_, true);

  const std::string offline = "offline";
  int rc = mosquitto_will_set(mosq_, statusTopic().c_str(), static_cast<int>(offline.size()),
                              offline.data(), kQos, true);
  if (rc != MOSQ_ERR_SUCCESS) return "the last will was refused: " + reasonOf(rc);
  // Without a password file the password is passed as null, which sends a user name alone; an
  // empty string would send an empty password.
  if (!config_.username.empty()) {
    rc = mosquitto_username_pw_set(
        mosq_, config_.username.c_str(),
        config_.passwordFile.empty() ? nullptr : config_.password.c_str());
    if (rc != MOSQ_ERR_SUCCESS) return "the user name was refused: " + reasonOf(rc);
  }
  if (config_.tls) {
    // Without a CA file, the system's store; the host name is always checked.
    rc = mosquitto_tls_set(mosq_, config_.caFile.empty() ? nullptr : config_.caFile.c_str(),
                           config_.caFile.empty() ? kSystemCertificates : nullptr,
                           config_.certFile.empty() ? nullptr : config_.certFile.c_str(),
                           config_.keyFile.empty() ? nullptr : config_.keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS && !config_.caFile.empty())
      return "TLS set-up failed (ca_file " + config_.caFile +
             ", cert_file, key_file): " + reasonOf(rc);
    if (rc != MOSQ_ERR_SUCCESS) return "TLS set-up failed: " + reasonOf(rc);
    mosquitto_tls_insecure_set(mosq_, false);
  }

  // In MQTT 5 a session without an expiry interval ends with its connection, so clean start off
  // would not be enough to have commands queued while the agent is away.
  mosquitto_property* properties = nullptr;
  mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                               kSessionExpirySeconds);
  log_.line("connecting to " + config_.host + ":" + std::to_string(config_.port) +
            (config_.tls ? " (TLS)" : "") + " as " + config_.clientId);
  // The properties are kept for every reconnect. A broker not there yet is
  // the loop's to retry.
  beginTry();
  rc = mosquitto_connect_bind_v5(mosq_, config_.host.c_str(), config_.port, config_.keepalive,
                                 nullptr, properties);
  // Saved before the properties are freed, which could change errno.
  const int savedErrno = errno;
  mosquitto_property_free_all(&properties);
  // A refused argument would be refused on every later try too, so it ends start(). Other failures
  // are logged as this try's reason, and the loop takes over the retrying.
  if (rc == MOSQ_ERR_INVAL) return "the broker's address was refused: " + reasonOf(rc);
  if (rc != MOSQ_ERR_SUCCESS) tryFailed(linkErrorText(rc, config_.keepalive, savedErrno));
  stopping_ = false;
  thread_ = std::thread([this] { runLoop(); });
  return {};
}

// Returns at once when no thread runs, so a second call or one after a failed start() is harmless.
// While disconnected there is nothing to wait for, and when the acknowledgement does not come
// within waitMs the stop goes on without it.
void MqttLink::stop(int waitMs) {
  if (!thread_.joinable()) return;
  const std::string offline = "offline";
  int mid = 0;
  bool wait = false;
  {
    // Held across the publish and the insert: the acknowledgement may arrive on the loop thread at
    // once, and onPublish() must not look for the id before it is in waitingFor_. wait_for
    // releases the lock, which lets onPublish() in.
    std::unique_lock<std::mutex> lock(lock_);
    if (connected_ &&
        mosquitto_publish(mosq_, &mid, statusTopic().c_str(), static_cast<int>(offline.size()),
                          offline.data(), kQos, true) == MOSQ_ERR_SUCCESS) {
      waitingFor_.insert(mid);
      wait = true;
    }
    if (wait)
      published_.wait_for(lock, std::chrono::milliseconds(waitMs),
                          [&] { return waitingFor_.count(mid) == 0; });
  }
  // A normal disconnect: the broker drops the will, since offline was said.
  requestStop();
  mosquitto_disconnect(mosq_);
  wake_.notify_all();
  thread_.join();
  log_.line("stopped");
}

// Storing an atomic without the lock could fall between the loop's check of stopping_ and its
// sleep; the notify would then be missed and the stop would last as long as the retry wait, up to
// 60 s.
void MqttLink::requestStop() {
  // Under the lock the loop waits with, so a wait about to begin sees it.
  std::lock_guard<std::mutex> lock(lock_);
  stopping_ = true;
}

// Each pass either serves the connection or, on an error, logs the try, waits and reconnects.
// After a failed first connect in start(), the first mosquitto_loop returns an error at once and
// the same path makes the next try.
void MqttLink::runLoop() {
  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  int failures = 0;
  while (!stopping_) {
    const int rc = mosquitto_loop(mosq_, kLoopWaitMs, 1);
    if (rc == MOSQ_ERR_SUCCESS || stopping_) continue;
    // A try whose connection closed before any callback had a reason.
    tryFailed(linkErrorText(rc, config_.keepalive, errno));
    std::unique_lock<std::mutex> lock(lock_);
    // Only a connection the broker accepted restarts the backoff. A TCP connection that opens and
    // is then refused keeps the count growing, so a broker that rejects the agent is not asked
    // every second.
    if (connectedSinceLastTry_) {
      connectedSinceLastTry_ = false;
      failures = 0;
    }
    const std::chrono::duration<double> wait =
        timing_.retryWait
            ? timing_.retryWait(failures++)
            : std::chrono::duration<double>(retryDelaySeconds(failures++, jitter(random)));
    if (wake_.wait_for(lock, wait, [this] { return stopping_.load(); })) break;
    // mosquitto_reconnect can block for a while, and requestStop() and the callbacks need this
    // lock.
    lock.unlock();
    // A connection that fails later in the try (its CONNACK, its TLS) shows
    // in the next pass, which waits again.
    beginTry();
    const int tried = mosquitto_reconnect(mosq_);
    const int savedErrno = errno;
    if (tried != MOSQ_ERR_SUCCESS) tryFailed(linkErrorText(tried, config_.keepalive, savedErrno));
  }
}

// Has to come before each connect: it opens the try for one reason and drops the library's error
// lines left from the one before.
void MqttLink::beginTry() {
  std::lock_guard<std::mutex> lock(tryLock_);
  tryOpen_ = true;
  tryDetail_.clear();
}

// One failure can be reported from several places, such as onConnect(), onDisconnect() and then
// runLoop(); the first call closes the try and the rest return here. The loss of an established
// connection returns here too, as onConnect() closed its try, and is logged by onDisconnect().
void MqttLink::tryFailed(const std::string& reason) {
  std::lock_guard<std::mutex> lock(tryLock_);
  if (!tryOpen_) return;
  tryOpen_ = false;
  // OpenSSL's words say more than libmosquitto's "TLS failed".
  tries_.failed(tryDetail_.empty() ? reason : tryDetail_);
}

// With a reply-to topic the payload goes out twice: first on its own topic, then on the
// requester's, never retained there and with the correlation data that lets the requester match
// answer to request.
void MqttLink::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                       const ReplyTo* reply) {
  // No broker: the agent runs alone, and nothing would ever take these.
  if (config_.url.empty()) return;
  const int length = static_cast<int>(payload.size());
  mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), length, payload.data(), qos, retain, nullptr);
  if (reply == nullptr || reply->topic.empty()) return;
  // Stays null without correlation data, which libmosquitto takes as no properties. The library
  // copies what it is given, so the list is still ours to free after the publish.
  mosquitto_property* properties = nullptr;
  if (!reply->correlationData.empty())
    mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                  reply->correlationData.data(),
                                  static_cast<std::uint16_t>(reply->correlationData.size()));
  mosquitto_publish_v5(mosq_, nullptr, reply->topic.c_str(), length, payload.data(), qos, false,
                       properties);
  mosquitto_property_free_all(&properties);
}

// Runs on the loop thread for each answer to a CONNECT. The subscriptions are asked for before
// "online" is published and before the handler runs, and they are repeated on each connect, so a
// broker that lost the session gets them again.
void MqttLink::onConnect(mosquitto* mosq, void* self, int rc, int, const mosquitto_property*) {
  auto* link = static_cast<MqttLink*>(self);
  if (rc != 0) {
    link->tryFailed("the broker refused the connection: " +
                    std::string(mosquitto_reason_string(rc)));
    return;
  }
  {
    // Closes the try, so that later error lines from the library go straight to the log instead of
    // into tryDetail_.
    std::lock_guard<std::mutex> lock(link->tryLock_);
    link->tryOpen_ = false;
  }
  link->tries_.connected();
  {
    std::lock_guard<std::mutex> lock(link->lock_);
    link->connected_ = true;
    link->connectedSinceLastTry_ = true;
  }
  link->log_.line("connected to " + link->config_.host + ":" + std::to_string(link->config_.port));
  // Our own publications (results, states) are not delivered back.
  for (const std::string& filter : link->filters_)
    mosquitto_subscribe_v5(mosq, nullptr, filter.c_str(), kQos, MQTT_SUB_OPT_NO_LOCAL, nullptr);
  const std::string online = "online";
  mosquitto_publish(mosq, nullptr, link->statusTopic().c_str(), static_cast<int>(online.size()),
                    online.data(), kQos, true);
  if (link->handlers_.connected) link->handlers_.connected();
}

void MqttLink::onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
  // Read first, before the locking below can change it.
  const int savedErrno = errno;
  auto* link = static_cast<MqttLink*>(self);
  bool wasConnected = false;
  {
    // The old value tells a lost connection, logged here as such, from a try that never got
    // through, which goes to tryFailed(). A close with code 0 before any connection is left to
    // runLoop(), which has the loop's own error code for it.
    std::lock_guard<std::mutex> lock(link->lock_);
    wasConnected = link->connected_;
    link->connected_ = false;
  }
  // 0 is our own disconnect, unless the broker sent it while we were not stopping.
  if (link->stopping_ || (rc == 0 && !wasConnected)) return;
  const std::string reason = linkErrorText(rc, link->config_.keepalive, savedErrno);
  if (wasConnected) link->log_.line("disconnected: " + reason + "; reconnecting");
  else link->tryFailed(reason);
}

// Copies everything into an Incoming, because the message and its properties belong to
// libmosquitto and do not outlive the callback. The payload is taken by length, so zero bytes in
// it survive; an empty one leaves the string empty. The handler runs on the loop thread, so no
// traffic is served until it returns.
void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                         const mosquitto_property* props) {
  auto* link = static_cast<MqttLink*>(self);
  Incoming in;
  in.topic = message->topic;
  if (message->payloadlen > 0)
    in.payload.assign(static_cast<const char*>(message->payload),
                      static_cast<std::size_t>(message->payloadlen));
  // The property readers allocate a copy with malloc, so it is ours to free. A missing property
  // leaves the pointer null and the field empty.
  char* responseTopic = nullptr;
  if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) !=
          nullptr &&
      responseTopic != nullptr) {
    in.responseTopic = responseTopic;
    free(responseTopic);
  }
  void* correlation = nullptr;
  std::uint16_t correlationLength = 0;
  if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation,
                                     &correlationLength, false) != nullptr &&
      correlation != nullptr) {
    in.correlationData.assign(static_cast<const char*>(correlation), correlationLength);
    free(correlation);
  }
  if (link->handlers_.message) link->handlers_.message(in);
}

// At QoS 1 this comes when the broker has acknowledged the message. Ids other than the one stop()
// waits for are not in the set, so they wake nobody.
void MqttLink::onPublish(mosquitto*, void* self, int mid, int, const mosquitto_property*) {
  auto* link = static_cast<MqttLink*>(self);
  std::lock_guard<std::mutex> lock(link->lock_);
  if (link->waitingFor_.erase(mid) > 0) link->published_.notify_all();
}

// libmosquitto says why a TLS handshake failed only through its log: during
// a try, that is the try's reason, logged as any other.
void MqttLink::onLog(mosquitto*, void* self, int level, const char* text) {
  if (level != MOSQ_LOG_ERR || text == nullptr) return;
  auto* link = static_cast<MqttLink*>(self);
  {
    // Lines gathered during one try are joined, "a" and "b" becoming "a; b", and tryFailed() uses
    // them in place of the general reason. Outside a try there is no later line to carry them, so
    // they are logged directly.
    std::lock_guard<std::mutex> lock(link->tryLock_);
    if (link->tryOpen_) {
      link->tryDetail_ += (link->tryDetail_.empty() ? "" : "; ") + std::string(text);
      return;
    }
  }
  link->log_.line(text);
}

}  // namespace signagent
