// The agent in the test's own process, where its clock is a seam and a
// command can be handed to it at a chosen moment: one sign, lobby at
// address 3 on a pty, at the site north of a real Mosquitto on loopback,
// whose messages the test's client keeps.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "agent.h"
#include "mqtt_fixture.h"
#include "pty_pair.h"

namespace signagent_test {

inline QJsonObject json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A clock the test sets; the agent's threads read it.
class SetClock : public core::Clock {
 public:
  QDateTime now() override {
    std::lock_guard<std::mutex> lock(lock_);
    return now_;
  }
  void set(QDateTime now) {
    std::lock_guard<std::mutex> lock(lock_);
    now_ = std::move(now);
  }

 private:
  std::mutex lock_;
  QDateTime now_;
};

class AgentInProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    root_ = folder_.path().toStdString();
    QDir().mkpath(QString::fromStdString(root_ + "/broker"));
    broker_ = std::make_unique<Broker>(root_ + "/broker");
    broker_->start();
    client_ = std::make_unique<Client>(broker_->port());
    client_->subscribe("signs/#");
    config_.url = broker_->url();
    config_.host = "127.0.0.1";
    config_.port = broker_->port();
    config_.site = "north";
    config_.discovery = false;
    ASSERT_EQ(signagent::completeConfig(config_, "host"), "");
    core::Sign lobby;
    lobby.name = "lobby";
    lobby.port = line_.slaveName();
    lobby.address = 3;
    signs_.push_back(lobby);
  }
  void TearDown() override {
    agent_.reset();
    if (::testing::Test::HasFailure())
      std::fprintf(stderr, "--- agent log ---\n%s", log_.str().c_str());
  }

  // With `waitOnline`, until the broker holds the site's `online`.
  void startAgent(bool waitOnline = true) {
    agent_ = std::make_unique<signagent::Agent>(config_, signs_, core::Settings{}, agentLog_,
                                                &clock_, root_ + "/state");
    ASSERT_EQ(agent_->start(), "");
    if (waitOnline) {
      ASSERT_TRUE(client_->waitForPayload("signs/north/status", "online"));
    }
  }
  // The lobby's answers on its result topic that `wanted` picks, once
  // there are `n` of them: the n-th, or an empty object at the guard.
  template <class Wanted>
  QJsonObject nthAnswer(std::size_t n, const Wanted& wanted, int timeoutMs) {
    std::vector<QJsonObject> found;
    waitUntil(
        [&] {
          found.clear();
          for (const Message& m : client_->on("signs/north/sign/lobby/result")) {
            const QJsonObject object = json(m.payload);
            if (wanted(object)) found.push_back(object);
          }
          return found.size() >= n;
        },
        timeoutMs);
    return found.size() >= n ? found[n - 1] : QJsonObject{};
  }

  QTemporaryDir folder_;
  std::string root_;
  PseudoTerminal line_;
  std::unique_ptr<Broker> broker_;
  std::unique_ptr<Client> client_;
  signagent::AgentConfig config_;
  std::vector<core::Sign> signs_;
  std::ostringstream log_;
  signagent::Log agentLog_{log_};
  SetClock clock_;
  std::unique_ptr<signagent::Agent> agent_;
};

}  // namespace signagent_test
