/*
 * Keeps one MQTT connection alive on a thread of its own, over a list of broker URLs, and passes
 * traffic between libmosquitto and the handlers. start() sets the client up and launches
 * runLoop(), which opens a try with beginTry(), drives mosquitto_loop(), and hands a failure to
 * tryFailed(), which picks a fallback to MQTT 3.1.1, the next URL, a backoff or giving up. The
 * static callbacks run inside mosquitto_loop() on that thread and leave their findings in members.
 * lock_ guards the connection state that other threads wait on through changed_; tryLock_ guards
 * what is learnt about the current try.
 */
#include "mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

namespace sites {

namespace {

// Used for the will, the status and the subscriptions. QoS 1 means at least once, so a message can
// arrive twice.
constexpr int kQos = 1;
constexpr double kLastRetrySeconds = 60;
// Debian's CA store, as OpenSSL's hashed folder.
const char* const kSystemCertificates = "/etc/ssl/certs";
// Breaks the build if the number in the class and the library's reason code ever differ.
static_assert(MqttClient::kNoSubscribers == MQTT_RC_NO_MATCHING_SUBSCRIBERS);

// Pairs the library's global set-up and clean-up. The constructor holds it as a function-local
// static, so it runs once, before the first mosquitto_new(), however many clients there are.
struct LibraryUse {
  LibraryUse() { mosquitto_lib_init(); }
  ~LibraryUse() { mosquitto_lib_cleanup(); }
};

std::string reasonOf(int rc) { return mosquitto_strerror(rc); }

// Local time of day. localtime_r() fills a caller's buffer, so threads do not share one; the text
// takes 8 characters and a terminator, well inside the 16.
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

// `savedErrno` matters only for MOSQ_ERR_ERRNO. Callers copy errno right after the failing call,
// since a later call, even a lock or a free, may change it.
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
  // MQTT 5 reason codes from 128 up are failures, and libmosquitto passes a DISCONNECT's code on
  // as it came. 139, for example, is the broker shutting down.
  if (rc >= 128 && rc <= 255)
    return "the broker disconnected: " + std::string(mosquitto_reason_string(rc));
  return "libmosquitto error " + std::to_string(rc);
}

// Logs a failure when its reason is new or the quiet period is over, and counts the rest. If A is
// logged at 10:00:00, fails twice more soon after, and then B comes, the line reads "connect
// failed: B (before it 2 tries since 10:00:00 failed: A)". log_ is called with the lock held, so
// it must not call back into this object.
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
    // unsaid_ counts the tries kept quiet; the one being reported now is the extra 1.
    line = "connect failed (" + triesText(unsaid_ + 1) + " since " + clockText(lastLine_) +
           "): " + reason;
  } else {
    ++unsaid_;
    return;
  }
  lastReason_ = reason;
  lastLine_ = now;
  unsaid_ = 0;
  log_(line);
}

// Forgetting the reason makes the next failure count as new, so it is logged at once even if it is
// the same as before the connection.
void FailedTryLog::connected() {
  std::lock_guard<std::mutex> lock(lock_);
  lastReason_.clear();
  unsaid_ = 0;
}

// Doubles from 1 s up to the cap, then scales by 0.5 to 1.5 for a jitter between 0 and 1, so that
// many clients do not return together. With 3 failures the step is 8 s and the delay 4 to 12 s;
// from 6 on the step is 60 s and the delay 30 to 60 s, because the cap applies again after the
// jitter. The test for 6 also keeps the shift small.
double retryDelaySeconds(int failures, double jitter) {
  const double step = failures >= 6 ? kLastRetrySeconds : double(1 << std::max(failures, 0));
  return std::min(kLastRetrySeconds, std::min(step, kLastRetrySeconds) * (0.5 + jitter));
}

MqttClient::MqttClient(const BrokerConfig& config, ClientOptions options, LogLine log)
    : MqttClient(config, std::move(options), std::move(log), Timing()) {}

MqttClient::MqttClient(const BrokerConfig& config, ClientOptions options, LogLine log,
                       Timing timing)
    : config_(config),
      urls_(config.brokers()),
      options_(std::move(options)),
      log_(std::move(log)),
      timing_(std::move(timing)),
      tries_(log_, timing_.now),
      urlIs311_(urls_.size(), config.protocol == Protocol::V311),
      refused5_(urls_.size(), false) {
  static LibraryUse library;
  // The second argument is libmosquitto's clean-session flag, hence the negation. `this` comes
  // back as `self` in the callbacks, so the object must stay at its address. A null result is
  // reported by start().
  mosq_ = mosquitto_new(options_.clientId.c_str(), !options_.persistent, this);
}

// Does nothing to the thread if stop() has already joined it. The join has to come before
// mosquitto_destroy(), since the loop uses the client until it ends.
MqttClient::~MqttClient() {
  if (thread_.joinable()) {
    requestStop();
    mosquitto_disconnect(mosq_);
    changed_.notify_all();
    thread_.join();
  }
  mosquitto_destroy(mosq_);
}

std::string MqttClient::reasonText(int reasonCode) { return mosquitto_reason_string(reasonCode); }

std::string MqttClient::where(const BrokerUrl& url) const {
  return url.host + ":" + std::to_string(url.port);
}

// An empty text means that the set-up was accepted and the thread is running, not that a broker
// was reached; waitConnected() tells that. It must not be called again while the thread runs, as
// assigning to a joinable std::thread ends the program.
std::string MqttClient::start() {
  if (mosq_ == nullptr) return "libmosquitto could not make a client";
  // An answer is a small packet: sent at once, not held back for more.
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(mosq_, &MqttClient::onConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, &MqttClient::onDisconnect);
  mosquitto_message_v5_callback_set(mosq_, &MqttClient::onMessage);
  mosquitto_publish_v5_callback_set(mosq_, &MqttClient::onPublish);
  mosquitto_subscribe_v5_callback_set(mosq_, &MqttClient::onSubscribe);
  mosquitto_log_callback_set(mosq_, &MqttClient::onLog);
  // Our own thread runs the loop (libmosquitto's would retry without jitter
  // and never move to another URL); a publication from another thread
  // wakes it at once.
  mosquitto_threaded_set(mosq_, true);

  int rc = MOSQ_ERR_SUCCESS;
  // The will is part of the CONNECT packet, so it has to be set before the first try. It is
  // retained, like the online and offline statuses, and replaces "online" when the client
  // vanishes.
  if (!options_.statusTopic.empty()) {
    const std::string offline = "offline";
    rc = mosquitto_will_set(mosq_, options_.statusTopic.c_str(), static_cast<int>(offline.size()),
                            offline.data(), kQos, true);
    if (rc != MOSQ_ERR_SUCCESS) return "the last will was refused: " + reasonOf(rc);
  }
  if (!config_.username.empty()) {
    rc = mosquitto_username_pw_set(
        mosq_, config_.username.c_str(),
        config_.passwordFile.empty() ? nullptr : config_.password.c_str());
    if (rc != MOSQ_ERR_SUCCESS) return "the user name was refused: " + reasonOf(rc);
  }
  // The client gets a single TLS set-up, chosen by the first URL and used for the whole list.
  if (urls_.front().tls) {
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
  std::string all;
  for (const BrokerUrl& url : urls_) all += (all.empty() ? "" : ", ") + where(url);
  log_("connecting to " + all + (urls_.front().tls ? " (TLS)" : "") + " as " + options_.clientId);
  // Last of all, because the thread starts to connect at once and relies on everything set above.
  stopping_ = false;
  thread_ = std::thread([this] { runLoop(); });
  return {};
}

// Empty once connected. Otherwise it gives the last failure's reason if the client gave up, which
// happens only with reconnect off, or a general text when the time runs out. Being connected does
// not yet mean subscribed: onConnect() wakes the waiters before it sends the filters.
std::string MqttClient::waitConnected(int timeoutMs) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return connected_ || gaveUp_; })) {
    std::string all;
    for (const BrokerUrl& url : urls_) all += (all.empty() ? "" : ", ") + where(url);
    return "the broker at " + all + " did not answer the connect";
  }
  if (connected_) return {};
  return lastReason_;
}

// Says "offline", waits up to waitMs for the broker's acknowledgement, then ends the loop whether
// or not it came. A second call returns at once, as the thread is already joined. Handlers run on
// the loop's thread, so calling this from one would make the thread wait for itself.
void MqttClient::stop(int waitMs) {
  if (!thread_.joinable()) return;
  const std::string offline = "offline";
  int mid = 0;
  bool wait = false;
  {
    // Held from the publish until the id is in waitingFor_: onPublish() needs the same lock, so an
    // acknowledgement that comes quickly cannot be missed.
    std::unique_lock<std::mutex> lock(lock_);
    if (connected_ && !options_.statusTopic.empty() &&
        mosquitto_publish(mosq_, &mid, options_.statusTopic.c_str(),
                          static_cast<int>(offline.size()), offline.data(), kQos,
                          true) == MOSQ_ERR_SUCCESS) {
      waitingFor_.insert(mid);
      wait = true;
    }
    if (wait)
      changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                        [&] { return waitingFor_.count(mid) == 0; });
  }
  // A normal disconnect: the broker drops the will, since offline was said.
  requestStop();
  mosquitto_disconnect(mosq_);
  // Cuts short a backoff the loop may be sleeping in; otherwise the join could take up to a
  // minute.
  changed_.notify_all();
  thread_.join();
  if (!options_.statusTopic.empty()) log_("stopped");
}

void MqttClient::requestStop() {
  // Under the lock the loop waits with, so a wait about to begin sees it.
  std::lock_guard<std::mutex> lock(lock_);
  stopping_ = true;
}

// Starts one try at the current URL. True means only that the connect is under way: the broker's
// answer comes later, through mosquitto_loop() and onConnect(). On false, tryFailed() has already
// been called and has chosen what comes next.
bool MqttClient::beginTry() {
  const BrokerUrl& url = urls_[urlIndex_];
  const bool five = !urlIs311_[urlIndex_];
  version5_ = five;
  {
    std::lock_guard<std::mutex> lock(tryLock_);
    // While this is set, onLog() collects the library's error texts as the reason for this try.
    tryOpen_ = true;
    tryAnswered_ = false;
    tryReason_.clear();
    tryDetail_.clear();
  }
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION,
                       five ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
  mosquitto_property* properties = nullptr;
  // In MQTT 5 a session ends with its connection unless an expiry is given; in 3.1.1 the
  // clean-session flag alone decides.
  if (five && options_.persistent)
    mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                 options_.sessionExpirySeconds);
  const int rc = mosquitto_connect_bind_v5(mosq_, url.host.c_str(), url.port, config_.keepalive,
                                           nullptr, properties);
  // Copied before the free and the lock below can change it.
  const int savedErrno = errno;
  mosquitto_property_free_all(&properties);
  if (rc == MOSQ_ERR_SUCCESS) return true;
  {
    std::lock_guard<std::mutex> lock(tryLock_);
    tryOpen_ = false;
  }
  // No broker there (refused, unreachable): no version would do better.
  tryAnswered_ = true;
  tryFailed(rc == MOSQ_ERR_INVAL ? "the broker's address was refused: " + reasonOf(rc)
                                 : linkErrorText(rc, config_.keepalive, savedErrno),
            true);
  return false;
}

// Decides what follows a failed try; false means give up. With `answered` set, the failure is not
// blamed on the version. For two URLs A and B in Auto mode that both close without a word, the
// tries run A with 5, A with 3.1.1, B with 5, B with 3.1.1, and only then comes a backoff. It
// takes tryLock_ and lock_ itself, so neither may be held by the caller.
bool MqttClient::tryFailed(const std::string& reason, bool answered) {
  const BrokerUrl& url = urls_[urlIndex_];
  std::string detail;
  bool refused5 = false;
  {
    std::lock_guard<std::mutex> lock(tryLock_);
    detail = tryDetail_;
    tryDetail_.clear();
    refused5 = tryRefused5_;
    tryRefused5_ = false;
  }
  // A broker of MQTT 3.1.1 only refuses a version-5 CONNECT, answers it in
  // 3.1.1's form, or closes the connection without a word; a TLS failure
  // (OpenSSL's words in the detail) is no matter of the version.
  if (config_.protocol == Protocol::Auto && !urlIs311_[urlIndex_] && !answered && detail.empty()) {
    // urlIndex_ and backoffDue_ stay as they are, so the loop tries the same URL again at once.
    urlIs311_[urlIndex_] = true;
    refused5_[urlIndex_] = refused5;
    log_(where(url) + ": MQTT 5 not taken (" + (detail.empty() ? reason : detail) +
         "); trying MQTT 3.1.1");
    return true;
  }
  // A 3.1.1 try that failed too proves nothing of the version: the next
  // round asks for 5 again, unless the broker said it takes no 5.
  if (config_.protocol == Protocol::Auto) urlIs311_[urlIndex_] = refused5_[urlIndex_];
  // OpenSSL's words say more than libmosquitto's "TLS failed".
  const std::string said = detail.empty() ? reason : detail;
  // With several URLs the address is part of the reason, so failures of different brokers count as
  // different reasons in the log.
  tries_.failed(urls_.size() > 1 ? where(url) + ": " + said : said);
  {
    std::lock_guard<std::mutex> lock(lock_);
    lastReason_ =
        (urls_.size() > 1 || !options_.reconnect ? "the broker at " + where(url) + ": " : "") +
        said;
  }
  urlIndex_ = (urlIndex_ + 1) % urls_.size();
  // The rest of the list is tried without a pause; the backoff is due once as many tries have
  // failed as there are URLs.
  if (++failedInRound_ < urls_.size()) return true;
  failedInRound_ = 0;
  backoffDue_ = true;
  if (!options_.reconnect) {
    std::lock_guard<std::mutex> lock(lock_);
    gaveUp_ = true;
    changed_.notify_all();
    return false;
  }
  return true;
}

// The body of the client's thread. `needTry` separates opening a connection from serving one, and
// `wait` is the pause before the next try. After a full failed round it grows with roundsFailed_;
// after a lost connection it starts again from the first step.
void MqttClient::runLoop() {
  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  const auto backoff = [&]() -> std::chrono::duration<double> {
    const int failures = roundsFailed_++;
    return timing_.retryWait
               ? timing_.retryWait(failures)
               : std::chrono::duration<double>(retryDelaySeconds(failures, jitter(random)));
  };
  // libmosquitto wakes the loop for the next keepalive ping on its own; this
  // bounds a pass without one.
  const int loopWaitMs = config_.keepalive * 1000;
  bool needTry = true;
  std::chrono::duration<double> wait{0};
  while (!stopping_) {
    if (needTry) {
      if (wait.count() > 0) {
        std::unique_lock<std::mutex> lock(lock_);
        // Waits for stopping_ rather than just sleeping, so that stop() and the destructor can end
        // a backoff early.
        if (changed_.wait_for(lock, wait, [this] { return stopping_.load(); })) break;
      }
      wait = std::chrono::duration<double>(0);
      if (!beginTry()) {
        if (gaveUp_) break;
        if (backoffDue_) wait = backoff();
        backoffDue_ = false;
        continue;
      }
      needTry = false;
    }
    const int rc = mosquitto_loop(mosq_, loopWaitMs, 1);
    // Success just means this pass is done. When stopping, the continue leads to the loop's own
    // test and out.
    if (rc == MOSQ_ERR_SUCCESS || stopping_) continue;
    const int savedErrno = errno;
    needTry = true;
    bool was = false;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // onDisconnect() has usually cleared connected_ by now, from inside mosquitto_loop(). This
      // second flag, cleared only here, still tells a lost connection from a try that never got
      // in.
      was = wasConnected_;
      wasConnected_ = false;
      connected_ = false;
    }
    if (was) {
      // Lost after it was let in (onDisconnect said why): the same URL
      // again after the first step of the backoff.
      if (!options_.reconnect) {
        std::lock_guard<std::mutex> lock(lock_);
        lastReason_ = "the broker connection was lost";
        gaveUp_ = true;
        changed_.notify_all();
        break;
      }
      failedInRound_ = 0;
      // backoff() then uses step 0, a wait of 0.5 to 1.5 s, and leaves the count at 1, so a failed
      // round after that waits 1 to 3 s.
      roundsFailed_ = 0;
      wait = backoff();
      continue;
    }
    std::string reason;
    bool answered = false;
    {
      std::lock_guard<std::mutex> lock(tryLock_);
      tryOpen_ = false;
      reason = tryReason_;
      answered = tryAnswered_;
    }
    // A try whose connection closed before any callback had a reason.
    if (reason.empty()) reason = linkErrorText(rc, config_.keepalive, savedErrno);
    if (!tryFailed(reason, answered)) break;
    if (backoffDue_) wait = backoff();
    backoffDue_ = false;
  }
}

// Sends the payload to the topic and, if a reply topic was given, a second copy there. The copy is
// not retained, as it answers one request. The correlation data lets the requester match it, but
// properties exist only in MQTT 5, so under 3.1.1 the copy goes without.
void MqttClient::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                         const ReplyTo* reply) {
  const int length = static_cast<int>(payload.size());
  mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), length, payload.data(), qos, retain, nullptr);
  if (reply == nullptr || reply->topic.empty()) return;
  mosquitto_property* properties = nullptr;
  if (!reply->correlationData.empty() && version5_)
    mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                  reply->correlationData.data(),
                                  static_cast<std::uint16_t>(reply->correlationData.size()));
  mosquitto_publish_v5(mosq_, nullptr, reply->topic.c_str(), length, payload.data(), qos, false,
                       properties);
  mosquitto_property_free_all(&properties);
}

// Returns the message id that the `published` handler will later receive, or -1 if libmosquitto
// refused the publication. Under 3.1.1 the extras are dropped without an error, and an expiry of 0
// or less means that none is sent.
int MqttClient::publishWith(const std::string& topic, const std::string& payload, int qos,
                            bool retain, const PublishExtras& extras) {
  mosquitto_property* properties = nullptr;
  if (version5_) {
    if (!extras.responseTopic.empty())
      mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC,
                                    extras.responseTopic.c_str());
    if (!extras.correlationData.empty())
      mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                    extras.correlationData.data(),
                                    static_cast<std::uint16_t>(extras.correlationData.size()));
    if (extras.expirySeconds > 0)
      mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                                   static_cast<std::uint32_t>(extras.expirySeconds));
  }
  int mid = -1;
  const int rc = mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                      payload.data(), qos, retain, properties);
  mosquitto_property_free_all(&properties);
  return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

// Returns the id that the `subscribed` handler will receive, or -1. No-local is an MQTT 5 option:
// under 3.1.1 a client whose filter matches its own publications gets them back.
int MqttClient::subscribe(const std::string& filter) {
  int mid = -1;
  const int options = version5_ && options_.noLocal ? MQTT_SUB_OPT_NO_LOCAL : 0;
  const int rc = mosquitto_subscribe_v5(mosq_, &mid, filter.c_str(), kQos, options, nullptr);
  return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

// Runs when the broker answers the CONNECT. A refusal is only recorded, and runLoop() picks it up
// when mosquitto_loop() fails; an acceptance clears the failure counts, subscribes, and publishes
// "online", in that order.
void MqttClient::onConnect(mosquitto* mosq, void* self, int rc, int, const mosquitto_property*) {
  auto* client = static_cast<MqttClient*>(self);
  if (rc != 0) {
    std::lock_guard<std::mutex> lock(client->tryLock_);
    // A 3.1.1 broker answers a version-5 CONNECT with its own "unacceptable
    // protocol version" (1), or 5's own code for it.
    const bool versionRefused =
        client->version5_ && (rc == 1 || rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION);
    // A refused version is left as not answered, which is what lets tryFailed() fall back to
    // 3.1.1; refused credentials, for example, count as an answer and move on to the next URL.
    client->tryAnswered_ = !versionRefused;
    client->tryRefused5_ = versionRefused;
    client->tryReason_ =
        "the broker refused the connection: " +
        std::string(client->version5_ ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(client->tryLock_);
    client->tryOpen_ = false;
    client->tryAnswered_ = true;
  }
  client->tries_.connected();
  {
    std::lock_guard<std::mutex> lock(client->lock_);
    client->connected_ = true;
    client->wasConnected_ = true;
    client->changed_.notify_all();
  }
  // No lock: these two counters are touched only on the loop's thread, where this callback runs
  // too.
  client->failedInRound_ = 0;
  client->roundsFailed_ = 0;
  const BrokerUrl& url = client->urls_[client->urlIndex_];
  client->log_("connected to " + client->where(url) + (client->version5_ ? "" : " (MQTT 3.1.1)"));
  // Repeated on each connection, since a broker may hold no session from the one before.
  for (const std::string& filter : client->filters_) client->subscribe(filter);
  if (!client->options_.statusTopic.empty()) {
    const std::string online = "online";
    mosquitto_publish(mosq, nullptr, client->options_.statusTopic.c_str(),
                      static_cast<int>(online.size()), online.data(), kQos, true);
  }
  if (client->handlers_.connected) client->handlers_.connected();
}

void MqttClient::onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
  // Taken first, before the lock can change it.
  const int savedErrno = errno;
  auto* client = static_cast<MqttClient*>(self);
  bool wasConnected = false;
  {
    std::lock_guard<std::mutex> lock(client->lock_);
    wasConnected = client->connected_;
    client->connected_ = false;
  }
  // 0 is our own disconnect, unless the broker sent it while we were not stopping.
  if (client->stopping_ || (rc == 0 && !wasConnected)) return;
  const std::string reason = linkErrorText(rc, client->config_.keepalive, savedErrno);
  if (wasConnected) {
    // The next connection asks for 5 again where the broker never refused it.
    if (client->config_.protocol == Protocol::Auto)
      client->urlIs311_[client->urlIndex_] = client->refused5_[client->urlIndex_];
    client->log_("disconnected: " + reason + (client->options_.reconnect ? "; reconnecting" : ""));
    return;
  }
  std::lock_guard<std::mutex> lock(client->tryLock_);
  // The first reason stays: a refusal noted by onConnect() says more than the closing that follows
  // it.
  if (client->tryReason_.empty()) client->tryReason_ = reason;
}

// Copies the message into an Incoming, because libmosquitto owns `message` and `props` only lend
// their values for the call. The handler runs on the loop's thread, so a slow one holds up the
// connection's other traffic.
void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                           const mosquitto_property* props) {
  auto* client = static_cast<MqttClient*>(self);
  Incoming in;
  in.topic = message->topic;
  in.retained = message->retain;
  // An empty payload is valid, clearing a retained topic for one, and is passed on as an empty
  // string.
  if (message->payloadlen > 0)
    in.payload.assign(static_cast<const char*>(message->payload),
                      static_cast<std::size_t>(message->payloadlen));
  char* responseTopic = nullptr;
  if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) !=
          nullptr &&
      responseTopic != nullptr) {
    in.responseTopic = responseTopic;
    // The property readers hand out copies made with malloc, which the caller has to free.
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
  if (client->handlers_.message) client->handlers_.message(in);
}

void MqttClient::onPublish(mosquitto*, void* self, int mid, int reasonCode,
                           const mosquitto_property*) {
  auto* client = static_cast<MqttClient*>(self);
  {
    std::lock_guard<std::mutex> lock(client->lock_);
    // Only stop() puts ids in here, so other publications wake nobody. The lock is released before
    // the handler is called, which may therefore use methods that take it.
    if (client->waitingFor_.erase(mid) > 0) client->changed_.notify_all();
  }
  if (client->handlers_.published) client->handlers_.published(mid, reasonCode);
}

void MqttClient::onSubscribe(mosquitto*, void* self, int mid, int, const int*,
                             const mosquitto_property*) {
  auto* client = static_cast<MqttClient*>(self);
  if (client->handlers_.subscribed) client->handlers_.subscribed(mid);
}

// libmosquitto says why a TLS handshake failed only through its log: during
// a try, that is the try's reason, logged as any other.
void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
  // Only error lines matter; the library's other levels are dropped.
  if (level != MOSQ_LOG_ERR || text == nullptr) return;
  auto* client = static_cast<MqttClient*>(self);
  {
    std::lock_guard<std::mutex> lock(client->tryLock_);
    if (client->tryOpen_) {
      // One failed handshake can log several lines, so they are joined with "; ". A text here also
      // stops tryFailed() from falling back to 3.1.1.
      client->tryDetail_ += (client->tryDetail_.empty() ? "" : "; ") + std::string(text);
      return;
    }
  }
  client->log_(text);
}

}  // namespace sites
