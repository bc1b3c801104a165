// signctl's own connection to the broker: the sites library's client with
// what its thread hands over kept for the caller to wait on, under a clean
// session and a client id of its own. The sending path (remote.cpp) and the
// schedules (schedule.cpp) both wait through it.
#pragma once

#include <QUuid>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "arguments.h"
#include "broker_config.h"
#include "mqtt_client.h"
#include "query.h"

namespace signctl {

// The broker's answers to the connect and the subscriptions.
constexpr int kBrokerAnswerMs = 10000;

// What the client's thread hands to the wait: messages, the broker's
// answers to publications and subscriptions.
class Inbox {
 public:
  sites::MqttClient::Handlers handlers() {
    sites::MqttClient::Handlers h;
    h.message = [this](const sites::Incoming& message) {
      std::lock_guard<std::mutex> lock(lock_);
      messages_.push_back(message);
      changed_.notify_all();
    };
    h.published = [this](int mid, int reason) {
      std::lock_guard<std::mutex> lock(lock_);
      answers_[mid] = reason;
      changed_.notify_all();
    };
    h.subscribed = [this](int mid) {
      std::lock_guard<std::mutex> lock(lock_);
      subscribed_.insert(mid);
      changed_.notify_all();
    };
    return h;
  }
  std::vector<sites::Incoming> take() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<sites::Incoming> taken;
    taken.swap(messages_);
    return taken;
  }
  std::map<int, int> takeAnswers() {
    std::lock_guard<std::mutex> lock(lock_);
    std::map<int, int> taken;
    taken.swap(answers_);
    return taken;
  }
  bool waitSubscribed(const std::vector<int>& mids, std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_until(lock, until, [&] {
      return std::all_of(mids.begin(), mids.end(), [&](int mid) { return subscribed_.count(mid); });
    });
  }
  // Until there is something to take, `until`, or `stop()` says so
  // (checked every 100 ms).
  void wait(std::chrono::steady_clock::time_point until, const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(lock_);
    while (messages_.empty() && answers_.empty() && std::chrono::steady_clock::now() < until &&
           !(stop && stop())) {
      const auto step =
          std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
      changed_.wait_until(lock, step);
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<sites::Incoming> messages_;
  std::map<int, int> answers_;
  std::set<int> subscribed_;
};

// signctl's own connection: a clean session under a client id of its own
// (never an agent's, which would put the agent off the broker), whose id is
// also the last level of the topics it is answered on.
struct Connection {
  explicit Connection(sites::BrokerConfig brokerConfig)
      : config(std::move(brokerConfig)),
        word("signctl-" + QUuid::createUuid().toString(QUuid::Id128).left(16).toStdString()) {
    sites::ClientOptions options;
    options.clientId = word;
    options.reconnect = false;
    client = std::make_unique<sites::MqttClient>(config, options, [](const std::string&) {});
    client->setHandlers(inbox.handlers());
    if (const std::string why = client->start(); !why.empty()) throw LineError(why);
    if (const std::string why = client->waitConnected(kBrokerAnswerMs); !why.empty())
      throw LineError(why);
  }
  // Subscribed (QoS 1), and with `granted` the broker's grant waited for,
  // or the reason thrown. Without it, a publication that follows still
  // finds the subscriptions in place: the broker takes a client's packets
  // in order, and an answer comes only after the agent had the command.
  void subscribe(const std::vector<std::string>& filters, bool granted = true) {
    std::vector<int> mids;
    for (const std::string& filter : filters) {
      const int mid = client->subscribe(filter);
      if (mid < 0) throw LineError("the subscription to " + filter + " was refused");
      mids.push_back(mid);
    }
    if (granted && !inbox.waitSubscribed(mids, std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(kBrokerAnswerMs)))
      throw LineError("the broker did not answer the subscriptions");
  }
  const std::string& prefix() const { return config.topicPrefix; }
  // Where `site` answers this connection.
  std::string replyTopic(const std::string& site) const {
    return sites::replyTopic(config.topicPrefix, site, word);
  }

  sites::BrokerConfig config;
  std::string word;
  Inbox inbox;
  std::unique_ptr<sites::MqttClient> client;
};

}  // namespace signctl
