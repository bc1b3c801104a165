/*
 * Runs one MQTT 5 client on libmosquitto and turns its callbacks into calls that block with a
 * deadline. The library's network thread records connect results, subscription answers,
 * publication answers and messages under lock_ and signals changed_; the caller's thread waits on
 * that and swaps the results out. connect comes first, since it installs the callbacks and starts
 * the thread that the other calls rely on.
 */
#include "broker_session.h"

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace signctl {

namespace {

constexpr int kQos = 1;
// The header spells the code as a plain number, so it needs no MQTT include; the build stops here
// if the two ever differ.
static_assert(BrokerSession::kNoSubscribers == MQTT_RC_NO_MATCHING_SUBSCRIBERS);
constexpr int kKeepaliveSeconds = 30;
// Debian's CA store, as OpenSSL's hashed folder (as the agent).
const char* const kSystemCertificates = "/etc/ssl/certs";

struct LibraryUse {
  LibraryUse() { mosquitto_lib_init(); }
  ~LibraryUse() { mosquitto_lib_cleanup(); }
};

}  // namespace

// Keeps a reference to `config`, which must outlive the session. The function-level static sets
// the library up once, before the first client, and cleans up at program exit. A failed
// mosquitto_new is reported by connect.
BrokerSession::BrokerSession(const signagent::AgentConfig& config) : config_(config) {
  static LibraryUse library;
  clientId_ = "signctl-" + QUuid::createUuid().toString(QUuid::Id128).left(16).toStdString();
  mosq_ = mosquitto_new(clientId_.c_str(), true, this);
}

// The disconnect comes first because an unforced loop stop waits for the network thread to end by
// itself. Once it has, no callback can touch the members being destroyed.
BrokerSession::~BrokerSession() {
  if (loopStarted_) {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
  }
  mosquitto_destroy(mosq_);
}

std::string BrokerSession::connect(int timeoutMs) {
  if (mosq_ == nullptr) return "libmosquitto could not make a client";
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  // The callbacks capture nothing, as the C interface requires; `self` is the pointer given to
  // mosquitto_new.
  mosquitto_connect_v5_callback_set(
      mosq_, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
        auto* session = static_cast<BrokerSession*>(self);
        std::lock_guard<std::mutex> lock(session->lock_);
        session->connectResult_ = rc;
        session->changed_.notify_all();
      });
  mosquitto_subscribe_v5_callback_set(
      mosq_, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
        auto* session = static_cast<BrokerSession*>(self);
        std::lock_guard<std::mutex> lock(session->lock_);
        ++session->subscribed_;
        session->changed_.notify_all();
      });
  mosquitto_publish_v5_callback_set(
      mosq_, [](mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
        auto* session = static_cast<BrokerSession*>(self);
        std::lock_guard<std::mutex> lock(session->lock_);
        session->answers_[mid] = reason;
        session->changed_.notify_all();
      });
  mosquitto_message_v5_callback_set(
      mosq_, [](mosquitto*, void* self, const mosquitto_message* m, const mosquitto_property*) {
        auto* session = static_cast<BrokerSession*>(self);
        // The library frees `m` after the callback, so topic and payload are copied, and by
        // length, which keeps zero bytes in the payload.
        BrokerMessage message;
        message.topic = m->topic;
        if (m->payloadlen > 0)
          message.payload.assign(static_cast<const char*>(m->payload),
                                 static_cast<std::size_t>(m->payloadlen));
        std::lock_guard<std::mutex> lock(session->lock_);
        session->messages_.push_back(std::move(message));
        session->changed_.notify_all();
      });

  int rc = MOSQ_ERR_SUCCESS;
  if (!config_.username.empty()) {
    // Without a password file the password is null, meaning none is sent, rather than an empty
    // one.
    rc = mosquitto_username_pw_set(
        mosq_, config_.username.c_str(),
        config_.passwordFile.empty() ? nullptr : config_.password.c_str());
    if (rc != MOSQ_ERR_SUCCESS)
      return std::string("the user name was refused: ") + mosquitto_strerror(rc);
  }
  if (config_.tls) {
    rc = mosquitto_tls_set(mosq_, config_.caFile.empty() ? nullptr : config_.caFile.c_str(),
                           config_.caFile.empty() ? kSystemCertificates : nullptr,
                           config_.certFile.empty() ? nullptr : config_.certFile.c_str(),
                           config_.keyFile.empty() ? nullptr : config_.keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return std::string("TLS set-up failed: ") + mosquitto_strerror(rc);
    // Keeps the check that the broker's certificate matches the host name.
    mosquitto_tls_insecure_set(mosq_, false);
  }
  const std::string where = config_.host + ":" + std::to_string(config_.port);
  // Success here means only that the socket is open; the broker's own answer arrives through the
  // connect callback once the loop runs.
  rc = mosquitto_connect_bind_v5(mosq_, config_.host.c_str(), config_.port, kKeepaliveSeconds,
                                 nullptr, nullptr);
  if (rc != MOSQ_ERR_SUCCESS)
    return "no broker at " + where + ": " +
           (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
  if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) return "the network thread did not start";
  // Set before the wait, so the destructor also stops the thread when the broker never answers or
  // refuses.
  loopStarted_ = true;
  std::unique_lock<std::mutex> lock(lock_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return connectResult_ >= 0; }))
    return "the broker at " + where + " did not answer the connect";
  if (connectResult_ != 0)
    return "the broker at " + where +
           " refused the connection: " + mosquitto_reason_string(connectResult_);
  return {};
}

std::string BrokerSession::subscribe(const std::vector<std::string>& filters, int timeoutMs) {
  const std::string sync = config_.topicPrefix + "/.signctl/" + clientId_;
  std::vector<std::string> all = filters;
  all.push_back(sync);
  std::unique_lock<std::mutex> lock(lock_);
  // Answers are counted from here, so a later call works too: with two filters plus the sync topic
  // and `before` at 3, the wait ends when subscribed_ reaches 6.
  const int before = subscribed_;
  for (const std::string& filter : all)
    if (mosquitto_subscribe_v5(mosq_, nullptr, filter.c_str(), kQos, 0, nullptr) !=
        MOSQ_ERR_SUCCESS)
      return "the subscription to " + filter + " was refused";
  // One deadline covers both waits, so together they take no longer than `timeoutMs`.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (!changed_.wait_until(lock, until,
                           [&] { return subscribed_ - before >= static_cast<int>(all.size()); }))
    return "the broker did not answer the subscriptions";
  // Retained messages go out after each subscription's answer and in the
  // same queue as this one.
  mosquitto_publish_v5(mosq_, nullptr, sync.c_str(), 0, nullptr, kQos, false, nullptr);
  const auto synced = [&] {
    for (const BrokerMessage& m : messages_)
      if (m.topic == sync) return true;
    return false;
  };
  if (!changed_.wait_until(lock, until, synced))
    return "the broker did not send the sites' retained topics";
  // The caller sees only messages of its own filters. The sync publication's answer still lands in
  // answers_, so takePublishAnswers can return an id that publish never gave out.
  messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                 [&](const BrokerMessage& m) { return m.topic == sync; }),
                  messages_.end());
  return {};
}

// Takes no lock, so the network thread may record the answer before the caller has the returned
// id.
int BrokerSession::publish(const std::string& topic, const std::string& payload, int expirySeconds,
                           bool retain) {
  mosquitto_property* properties = nullptr;
  if (expirySeconds > 0)
    mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                                 static_cast<std::uint32_t>(expirySeconds));
  int mid = -1;
  const int rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                      payload.data(), kQos, retain, properties);
  // The library copies the properties, so the list is still ours to free, whether or not the
  // publication was accepted.
  mosquitto_property_free_all(&properties);
  return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

std::map<int, int> BrokerSession::takePublishAnswers() {
  std::lock_guard<std::mutex> lock(lock_);
  std::map<int, int> taken;
  taken.swap(answers_);
  return taken;
}

std::string BrokerSession::reasonText(int reasonCode) {
  return mosquitto_reason_string(reasonCode);
}

std::vector<BrokerMessage> BrokerSession::take() {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<BrokerMessage> taken;
  taken.swap(messages_);
  return taken;
}

// `stop` runs with lock_ held, so it must not call take or takePublishAnswers. With 250 ms left
// and nothing arriving, the steps are about 100, 100 and 50 ms. The return does not say which
// condition ended the wait.
void BrokerSession::waitForMessage(std::chrono::steady_clock::time_point until,
                                   const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> lock(lock_);
  while (messages_.empty() && answers_.empty() && std::chrono::steady_clock::now() < until &&
         !(stop && stop())) {
    const auto step =
        std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    changed_.wait_until(lock, step);
  }
}

}  // namespace signctl
