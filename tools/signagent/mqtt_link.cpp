/*
 * Keeps one MQTT 5 connection to the broker and passes messages both ways. start() sets up the
 * libmosquitto client, makes the first connection attempt and starts the thread of runLoop(),
 * which serves the socket and reconnects after a growing wait. On each connect onConnect()
 * subscribes and publishes online, and onMessage() hands what arrives to the message handler on
 * the loop's thread. lock_ guards the connection flags and the message ids stop() waits on.
 * Subscriptions and handlers have to be set before start(), because the loop's thread reads them
 * without a lock.
 */
#include "mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace signagent {

namespace {

// At least once: a message sent with this may be delivered twice, so the receiver has to cope with
// repeats.
constexpr int kQos = 1;
// Long enough for a weekend's outage; a site gone for good does not keep
// its queue on the broker for ever.
constexpr std::uint32_t kSessionExpirySeconds = 7 * 24 * 3600;
constexpr double kLastRetrySeconds = 60;
// How long one pass of the loop may wait for the socket; a publication from
// another thread wakes it at once.
constexpr int kLoopWaitMs = 1000;
// Debian's CA store, as OpenSSL's hashed folder.
const char* const kSystemCertificates = "/etc/ssl/certs";

// The constructor of MqttLink holds this as a function static: the library is initialised once,
// before the first client, however many links are made, and cleaned up at process exit.
struct LibraryUse {
  LibraryUse() { mosquitto_lib_init(); }
  ~LibraryUse() { mosquitto_lib_cleanup(); }
};

std::string reasonOf(int rc) { return mosquitto_strerror(rc); }

}  // namespace

// The step is 1, 2, 4, 8, 16 and 32 s for 0 to 5 failures and 60 s from 6 on, which also keeps the
// shift small; a negative count is taken as 0. With 3 failures and a jitter of 0.25 the wait is 8
// * 0.75 = 6 s. At the 60 s step the outer min cuts a jitter above 0.5, so waits there lie between
// 30 and 60 s.
double retryDelaySeconds(int failures, double jitter) {
  const double step = failures >= 6 ? kLastRetrySeconds : double(1 << std::max(failures, 0));
  return std::min(kLastRetrySeconds, std::min(step, kLastRetrySeconds) * (0.5 + jitter));
}

// config and log are kept by reference and have to outlive the link.
MqttLink::MqttLink(const AgentConfig& config, Log& log) : config_(config), log_(log) {
  static LibraryUse library;
  // The false turns clean start off, so the broker finds the old session by the client id. `this`
  // comes back as `self` in the callbacks. A null result is reported by start().
  mosq_ = mosquitto_new(config_.clientId.c_str(), false, this);
}

// A link dropped without stop() still has its thread running; it is ended and joined first,
// because it uses the client destroyed below. After stop() only the client is left to free.
MqttLink::~MqttLink() {
  if (thread_.joinable()) {
    requestStop();
    mosquitto_disconnect(mosq_);
    wake_.notify_all();
    thread_.join();
  }
  mosquitto_destroy(mosq_);
}

// With the default prefix and site north-shop this is signs/north-shop/status. The will,
// onConnect() and stop() share it, so each replaces the retained value of the others.
std::string MqttLink::statusTopic() const {
  return config_.topicPrefix + "/" + config_.site + "/status";
}

// The client is fully set up before it connects, since the will, the user name and the TLS
// settings take effect as the connection is made. When a reason is returned, no thread has been
// started.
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
  // Retained, so that someone who subscribes after the agent was lost still learns it is offline.
  int rc = mosquitto_will_set(mosq_, statusTopic().c_str(), static_cast<int>(offline.size()),
                              offline.data(), kQos, true);
  if (rc != MOSQ_ERR_SUCCESS) return "the last will was refused: " + reasonOf(rc);
  if (!config_.username.empty()) {
    // Without a password file the password is null, which sends a user name alone rather than an
    // empty password.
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

  mosquitto_property* properties = nullptr;
  mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                               kSessionExpirySeconds);
  log_.line("connecting to " + config_.host + ":" + std::to_string(config_.port) +
            (config_.tls ? " (TLS)" : "") + " as " + config_.clientId);
  // The properties are kept for every reconnect. A broker not there yet is
  // the loop's to retry.
  rc = mosquitto_connect_bind_v5(mosq_, config_.host.c_str(), config_.port, config_.keepalive,
                                 nullptr, properties);
  mosquitto_property_free_all(&properties);
  if (rc != MOSQ_ERR_SUCCESS) {
    // Only an invalid argument is final, as trying again could not help. After other failures
    // runLoop() finds no connection and begins with the 1 s step.
    if (rc == MOSQ_ERR_INVAL) return "the broker's address was refused: " + reasonOf(rc);
    log_.line("not connected: " + reasonOf(rc) + "; trying again");
  }
  stopping_ = false;
  thread_ = std::thread([this] { runLoop(); });
  return {};
}

// This joins the loop's thread, so it must not be called from a handler, which runs on that
// thread. Without a running thread it does nothing.
void MqttLink::stop(int waitMs) {
  if (!thread_.joinable()) return;
  const std::string offline = "offline";
  int mid = 0;
  bool wait = false;
  {
    // The lock is held from the publish until the wait begins. Otherwise onPublish() could see the
    // acknowledgement before the id is in waitingFor_, and the whole of waitMs would pass for
    // nothing.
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
  // The thread may be inside mosquitto_loop or in a wait between tries; the disconnect ends the
  // first and wake_ the second.
  mosquitto_disconnect(mosq_);
  wake_.notify_all();
  thread_.join();
  log_.line("stopped");
}

void MqttLink::requestStop() {
  // Under the lock the loop waits with, so a wait about to begin sees it.
  std::lock_guard<std::mutex> lock(lock_);
  stopping_ = true;
}

// Each pass serves the socket or, after an error, waits and reconnects. failures counts the tries
// since the last accepted connection: one lost after days starts again at the 1 s step, while a
// broker that refuses every time keeps the wait growing, because onConnect() sets the flag only on
// success.
void MqttLink::runLoop() {
  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  int failures = 0;
  while (!stopping_) {
    if (mosquitto_loop(mosq_, kLoopWaitMs, 1) == MOSQ_ERR_SUCCESS || stopping_) continue;
    std::unique_lock<std::mutex> lock(lock_);
    if (connectedSinceLastTry_) {
      connectedSinceLastTry_ = false;
      failures = 0;
    }
    const auto wait = std::chrono::duration<double>(retryDelaySeconds(failures++, jitter(random)));
    if (wake_.wait_for(lock, wait, [this] { return stopping_.load(); })) break;
    // lock_ is not recursive and the callbacks take it too, so it is released before calling into
    // the library; a slow connect then does not hold up stop() either.
    lock.unlock();
    // A failure shows in the next pass (no connection), which waits again.
    mosquitto_reconnect(mosq_);
  }
}

// A reply topic gets a second copy of the payload, never retained, with the requester's
// correlation data unchanged so that it can match the answer to its request.
void MqttLink::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                       const ReplyTo* reply) {
  const int length = static_cast<int>(payload.size());
  mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), length, payload.data(), qos, retain, nullptr);
  if (reply == nullptr || reply->topic.empty()) return;
  mosquitto_property* properties = nullptr;
  if (!reply->correlationData.empty())
    mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                  reply->correlationData.data(),
                                  static_cast<std::uint16_t>(reply->correlationData.size()));
  mosquitto_publish_v5(mosq_, nullptr, reply->topic.c_str(), length, payload.data(), qos, false,
                       properties);
  mosquitto_property_free_all(&properties);
}

// Subscriptions are asked for on every connect, because the broker may have dropped the session.
// The lock is released before the handler runs.
void MqttLink::onConnect(mosquitto* mosq, void* self, int rc, int, const mosquitto_property*) {
  auto* link = static_cast<MqttLink*>(self);
  if (rc != 0) {
    link->log_.line("the broker refused the connection: " +
                    std::string(mosquitto_reason_string(rc)));
    return;
  }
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
  auto* link = static_cast<MqttLink*>(self);
  {
    std::lock_guard<std::mutex> lock(link->lock_);
    // stop() then does not wait for an acknowledgement that cannot come. connectedSinceLastTry_ is
    // left for runLoop(), which resets the backoff by it.
    link->connected_ = false;
  }
  if (rc != 0) link->log_.line("disconnected: " + reasonOf(rc) + "; reconnecting");
}

// Everything is copied into `in`, since the library's message lasts only as long as the callback.
void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                         const mosquitto_property* props) {
  auto* link = static_cast<MqttLink*>(self);
  Incoming in;
  in.topic = message->topic;
  if (message->payloadlen > 0)
    in.payload.assign(static_cast<const char*>(message->payload),
                      static_cast<std::size_t>(message->payloadlen));
  char* responseTopic = nullptr;
  if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) !=
          nullptr &&
      responseTopic != nullptr) {
    in.responseTopic = responseTopic;
    // The property readers return allocated copies, which are ours to free.
    free(responseTopic);
  }
  void* correlation = nullptr;
  std::uint16_t correlationLength = 0;
  if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation,
                                     &correlationLength, false) != nullptr &&
      correlation != nullptr) {
    // Correlation data is binary and may hold zero bytes, so it is copied by its length.
    in.correlationData.assign(static_cast<const char*>(correlation), correlationLength);
    free(correlation);
  }
  if (link->handlers_.message) link->handlers_.message(in);
}

// At QoS 1 this runs once the broker has acknowledged the message. It comes for other publications
// too; only an id that stop() registered wakes anyone.
void MqttLink::onPublish(mosquitto*, void* self, int mid, int, const mosquitto_property*) {
  auto* link = static_cast<MqttLink*>(self);
  std::lock_guard<std::mutex> lock(link->lock_);
  if (link->waitingFor_.erase(mid) > 0) link->published_.notify_all();
}

// libmosquitto says why a TLS handshake failed only through its log.
void MqttLink::onLog(mosquitto*, void* self, int level, const char* text) {
  if (level != MOSQ_LOG_ERR || text == nullptr) return;
  auto* link = static_cast<MqttLink*>(self);
  link->log_.line(text);
}

}  // namespace signagent
