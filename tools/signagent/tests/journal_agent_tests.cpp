// The agent in this process, where its clock is a seam and a command can be
// handed to it at a chosen moment: expiry when a command is taken and again
// when it would be written, and a command taken once the stop has begun.
// A real Mosquitto on loopback carries the answers; the signs are ptys.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <sstream>

#include "agent.h"
#include "frame_bytes.h"
#include "mqtt_fixture.h"
#include "pty_pair.h"

namespace signagent_test {
namespace {

QJsonObject json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

class SetClock : public core::Clock {
 public:
  explicit SetClock(QDateTime now) : now_(std::move(now)) {}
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

// 2027-01-02 18:00:00 UTC, as the local clock shows it.
QDateTime at(int secondsAfter) {
  return QDateTime(QDate(2027, 1, 2), QTime(18, 0, 0), Qt::UTC).addSecs(secondsAfter).toLocalTime();
}

class AgentInProcess : public ::testing::Test {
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

  void startAgent() {
    agent_ = std::make_unique<signagent::Agent>(config_, signs_, core::Settings{}, agentLog_,
                                                &clock_, root_ + "/state");
    ASSERT_EQ(agent_->start(), "");
    ASSERT_TRUE(client_->waitForPayload("signs/north/status", "online"));
  }
  void give(const std::string& command, const std::string& payload) {
    agent_->handle(signagent::Incoming{"signs/north/sign/lobby/" + command, payload, "", ""});
  }
  // The n-th final answer (a list's progress aside).
  QJsonObject answer(std::size_t n, int timeoutMs = 10000) {
    std::vector<QJsonObject> answers;
    waitUntil(
        [&] {
          answers.clear();
          for (const Message& m : client_->on("signs/north/sign/lobby/result")) {
            const QJsonObject object = json(m.payload);
            if (!object.contains("row")) answers.push_back(object);
          }
          return answers.size() >= n;
        },
        timeoutMs);
    return answers.size() >= n ? answers[n - 1] : QJsonObject{};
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
  SetClock clock_{at(0)};
  std::unique_ptr<signagent::Agent> agent_;
};

const char* const kHello = "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10";

TEST_F(AgentInProcess, ACommandTakenMoreThanThirtySecondsAfterItExpiresWritesNothing) {
  startAgent();
  struct Row {
    const char* name;
    const char* expires;  // the clock reads 18:00:00Z
    bool written;
  };
  const Row rows[] = {
      {"no expires never expires", nullptr, true},
      {"in the future", "2027-01-02T19:00:05+01:00", true},
      {"29 s ago, in another zone: within the grace", "2027-01-02T19:59:31+02:00", true},
      {"30 s ago: the grace's edge", "2027-01-02T17:59:30Z", true},
      {"31 s ago", "2027-01-02T17:59:29Z", false},
      {"a day ago", "2027-01-01T18:00:00.250Z", false},
  };
  std::size_t n = 0;
  for (const Row& row : rows) {
    const std::string id = "e" + std::to_string(n);
    give("send", "{\"id\": \"" + id + "\", \"text\": \"HELLO\"" +
                     (row.expires ? std::string(", \"expires\": \"") + row.expires + "\"" : "") +
                     "}");
    const QJsonObject got = answer(++n);
    EXPECT_EQ(got.value("id").toString().toStdString(), id) << row.name;
    EXPECT_EQ(got.value("command").toString(), "send") << row.name;
    EXPECT_EQ(got.value("ok").toBool(), row.written) << row.name;
    EXPECT_EQ(got.value("error").toString(), row.written ? "" : "expired") << row.name;
    EXPECT_EQ(dump(line_.readAll(row.written ? 5000 : 300, 50)), row.written ? kHello : "")
        << row.name;
  }
  // Its answer is kept: the same id again is answered expired again.
  give("send", R"({"id": "e4", "text": "HELLO", "expires": "2027-01-02T17:59:29Z"})");
  EXPECT_EQ(answer(++n).value("error").toString(), "expired");
  EXPECT_EQ(dump(line_.readAll(300, 50)), "");
}

TEST_F(AgentInProcess, ACommandThatExpiresWhileItWaitsForTheLineIsNotWritten) {
  startAgent();
  // The list holds the line for its delete's waits and its pause.
  give("list", R"({"id": "long", "rows": [{"text": "A"}]})");
  ASSERT_EQ(dump(line_.readAll(5000, 50)), "53 61 31 25 30 30 30 32 03 58 31");
  give("send", R"({"id": "late", "text": "HELLO", "expires": "2027-01-02T18:00:10Z"})");
  give("send", R"({"id": "any time", "text": "HELLO"})");
  clock_.set(at(41));
  EXPECT_EQ(answer(1).value("id").toString(), "long");
  const QJsonObject late = answer(2);
  EXPECT_EQ(late.value("id").toString(), "late");
  EXPECT_EQ(late.value("error").toString(), "expired");
  EXPECT_TRUE(answer(3).value("ok").toBool());
  // Each answer follows its frames, so the line holds them all by now.
  EXPECT_EQ(dump(line_.readAll(1000, 100)),
            std::string("53 61 31 25 4D 30 30 33 03 41 31 41 6A ") + kHello)
      << "the list's row, then only the send without an expiry";
}

TEST_F(AgentInProcess, ACommandTakenOnceTheStopHasBegunIsCarriedOutAtTheNextStart) {
  startAgent();
  give("list", R"({"id": "long", "rows": [{"text": "A"}]})");
  ASSERT_EQ(dump(line_.readAll(5000, 50)), "53 61 31 25 30 30 30 32 03 58 31");
  agent_->stop();
  // The lines no longer run; what comes now is kept, not queued or lost.
  give("send", R"({"id": "during", "text": "HELLO"})");
  EXPECT_TRUE(client_->on("signs/north/sign/lobby/result").empty()) << "nothing answered unsent";
  agent_.reset();
  EXPECT_EQ(dump(line_.readAll(300, 50)), "");

  startAgent();
  // The broker's redelivery of a command the journal holds is not queued twice.
  give("send", R"({"id": "during", "text": "HELLO"})");
  EXPECT_EQ(answer(1).value("id").toString(), "long");
  EXPECT_EQ(answer(2).value("id").toString(), "during");
  EXPECT_TRUE(answer(2).value("ok").toBool());
  EXPECT_EQ(
      dump(line_.readAll(1000, 100)),
      std::string("53 61 31 25 30 30 30 32 03 58 31 53 61 31 25 4D 30 30 33 03 41 31 41 6A ") +
          kHello)
      << "the cut list whole, then the send, once";
  EXPECT_TRUE(answer(3, 500).isEmpty()) << "one answer for the send";
}

}  // namespace
}  // namespace signagent_test
