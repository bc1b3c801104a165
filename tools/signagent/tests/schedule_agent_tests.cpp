// The agent running a sign's schedule: in this process, where its clock is
// a seam set to each boundary (no test waits for a real one), a real
// Mosquitto on loopback holds the retained schedules, and the sign is a
// pty. What reaches the line is read from the line's own bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>
#include <mutex>
#include <sstream>

#include "agent.h"
#include "agent_in_process.h"
#include "frame_bytes.h"
#include "mqtt_fixture.h"
#include "pty_pair.h"

namespace signagent_test {
namespace {

// The site's clock, in the site's zone (London: GMT in January, so these
// times read the same in UTC).
QDateTime siteTime(const char* utc) {
  return QDateTime::fromString(utc, Qt::ISODate).toTimeZone(QTimeZone("Europe/London"));
}

// 2027-01-04 is a Monday.
const char* const kShop = R"({"entries": [
  {"id": "open", "from": "08:00", "to": "20:00", "send": {"text": "OPEN"}}],
  "default": {"text": "SHUT"}})";

const char* const kOpen = "53 61 31 25 30 30 30 36 03 41 31 4F 50 45 4E 47";
const char* const kShut = "53 61 31 25 30 30 30 36 03 41 31 53 48 55 54 49";
const char* const kHello = "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10";

class ScheduleAgent : public AgentInProcessTest {
 protected:
  void SetUp() override {
    clock_.set(siteTime("2027-01-04T07:59:00Z"));
    AgentInProcessTest::SetUp();
    signs_.back().groups = {"front"};
  }
  void restartAgent() {
    agent_.reset();
    client_->forget();
    startAgent();
  }
  // The clock at a boundary, and the agent told.
  void at(const char* utc) {
    clock_.set(siteTime(utc));
    agent_->clockChanged();
  }
  // The line's bytes: the first within a guard of 2 s, as the acceptance
  // bound asks of a boundary; nothing when `expectNothing`.
  std::string lineBytes(bool expectNothing = false) {
    return dump(line_.readAll(expectNothing ? 400 : 2000, 100));
  }
  // The n-th answer on the sign's result topic with `command`.
  QJsonObject answer(const std::string& command, std::size_t n = 1, int timeoutMs = 10000) {
    return nthAnswer(
        n,
        [&](const QJsonObject& o) {
          return o.value("command").toString().toStdString() == command;
        },
        timeoutMs);
  }
  // The last retained state's "schedule", once it is `expected`.
  bool stateSchedule(const std::string& expected) {
    return waitUntil([&] {
      const std::vector<Message> states = client_->on("signs/north/sign/lobby/state");
      if (states.empty()) return false;
      const QJsonObject schedule = json(states.back().payload).value("schedule").toObject();
      return QJsonDocument(schedule).toJson(QJsonDocument::Compact).toStdString() == expected;
    });
  }
  void setSchedule(const std::string& payload, const std::string& topic = "sign/lobby") {
    client_->publish("signs/north/" + topic + "/schedule", payload, true);
  }
};

TEST_F(ScheduleAgent, EachBoundarysMessageReachesTheLineOnce) {
  startAgent();
  setSchedule(kShop);
  EXPECT_TRUE(answer("schedule").value("ok").toBool());
  // Taken before opening time: the default at once.
  EXPECT_EQ(lineBytes(), kShut);
  EXPECT_TRUE(
      stateSchedule(R"({"active":"default","next":{"at":"2027-01-04T08:00:00Z","id":"open"}})"));

  at("2027-01-04T08:00:00Z");
  EXPECT_EQ(lineBytes(), kOpen);
  const QJsonObject sent = answer("send", 2);
  EXPECT_TRUE(sent.value("ok").toBool());
  EXPECT_EQ(sent.value("id").toString().left(31).toStdString(), "schedule:open:20270104T080000Z:");
  EXPECT_TRUE(
      stateSchedule(R"({"active":"open","next":{"at":"2027-01-04T20:00:00Z","id":"default"}})"));

  // Woken again at the same boundary, and the broker sending the same
  // retained schedule again at a reconnection: nothing new.
  at("2027-01-04T08:00:00Z");
  setSchedule(kShop);
  at("2027-01-04T12:00:00Z");
  EXPECT_EQ(lineBytes(true), "");
  EXPECT_TRUE(answer("send", 3, 300).isEmpty());

  at("2027-01-04T20:00:00Z");
  EXPECT_EQ(lineBytes(), kShut);
}

TEST_F(ScheduleAgent, AMessageSentByHandStaysUntilTheNextBoundary) {
  startAgent();
  setSchedule(kShop);
  EXPECT_EQ(lineBytes(), kShut);
  at("2027-01-04T08:00:00Z");
  EXPECT_EQ(lineBytes(), kOpen);

  agent_->handle(
      signagent::Incoming{"signs/north/sign/lobby/send", R"({"text": "HELLO"})", "", ""});
  EXPECT_EQ(lineBytes(), kHello);
  at("2027-01-04T19:59:00Z");
  EXPECT_EQ(lineBytes(true), "");
  // Started again within the entry: the hand's message stays too.
  restartAgent();
  EXPECT_EQ(lineBytes(true), "") << "a restart is no boundary";

  at("2027-01-04T20:00:00Z");
  EXPECT_EQ(lineBytes(), kShut);
}

TEST_F(ScheduleAgent, ARestartWritesOnlyWhatTheSignDoesNotShow) {
  startAgent();
  setSchedule(kShop);
  EXPECT_EQ(lineBytes(), kShut);
  at("2027-01-04T08:00:00Z");
  EXPECT_EQ(lineBytes(), kOpen);

  // In the middle of the entry, its message already on the sign.
  clock_.set(siteTime("2027-01-04T10:00:00Z"));
  restartAgent();
  EXPECT_EQ(lineBytes(true), "");
  // The next morning's open is a boundary of its own, but the sign shows
  // its message still: nothing is written.
  agent_.reset();
  clock_.set(siteTime("2027-01-05T09:00:00Z"));
  startAgent();
  EXPECT_EQ(lineBytes(true), "");

  // Down across the evening's boundary: the default, once, then nothing
  // more at a start again.
  agent_.reset();
  clock_.set(siteTime("2027-01-05T21:00:00Z"));
  startAgent();
  EXPECT_EQ(lineBytes(), kShut);
  restartAgent();
  EXPECT_EQ(lineBytes(true), "");
}

TEST_F(ScheduleAgent, WithTheBrokerAwayTheKeptScheduleStillChangesTheSign) {
  startAgent();
  setSchedule(kShop);
  EXPECT_EQ(lineBytes(), kShut);
  broker_->stop();
  at("2027-01-04T08:00:00Z");
  EXPECT_EQ(lineBytes(), kOpen);

  // Started again with no broker at all: the copy in the state folder.
  agent_.reset();
  clock_.set(siteTime("2027-01-04T20:00:00Z"));
  startAgent(false);
  EXPECT_EQ(lineBytes(), kShut);
}

TEST_F(ScheduleAgent, ABadScheduleIsAnsweredAndTheOneHeldStays) {
  startAgent();
  setSchedule(kShop);
  EXPECT_EQ(lineBytes(), kShut);
  setSchedule(
      R"({"entries": [{"id": "x", "from": "25:00", "to": "09:00", "send": {"text": "X"}}]})");
  const QJsonObject refused = answer("schedule", 2);
  EXPECT_FALSE(refused.value("ok").toBool());
  EXPECT_EQ(refused.value("error").toString(),
            "entries[0]: from: is not a time of day, HH:MM (00:00 to 23:59)");
  // Its sends are checked as a send is, for the sign it would go to.
  setSchedule(R"({"entries": [], "default": {"text": "X", "effect": "spin"}})");
  const QJsonObject badSend = answer("schedule", 3);
  EXPECT_FALSE(badSend.value("ok").toBool());
  EXPECT_NE(badSend.value("error").toString().toStdString().find("spin"), std::string::npos)
      << badSend.value("error").toString().toStdString();
  at("2027-01-04T08:00:00Z");
  EXPECT_EQ(lineBytes(), kOpen) << "the old schedule runs on";

  // An empty retained payload clears it: nothing chosen, nothing written.
  setSchedule("");
  EXPECT_TRUE(answer("schedule", 4).value("ok").toBool());
  EXPECT_TRUE(stateSchedule(R"({"active":null,"next":null})"));
  at("2027-01-04T20:00:00Z");
  EXPECT_EQ(lineBytes(true), "");
}

TEST_F(ScheduleAgent, AGroupsScheduleGivesWayToTheSignsOwnAtEqualPriority) {
  startAgent();
  setSchedule(R"({"entries": [{"id": "notice", "from": "07:00", "to": "09:00",
                  "send": {"text": "HELLO"}}]})",
              "group/front");
  EXPECT_TRUE(answer("schedule").value("ok").toBool()) << "answered on the group's signs";
  EXPECT_EQ(lineBytes(), kHello);
  setSchedule(kShop);
  at("2027-01-04T08:00:00Z");
  EXPECT_EQ(lineBytes(), kOpen);
  at("2027-01-04T20:00:00Z");
  EXPECT_EQ(lineBytes(), kShut) << "the sign's own default before nothing";
}

TEST_F(ScheduleAgent, WithoutAUrlTheAgentRunsItsScheduleFileAlone) {
  const std::string file = root_ + "/schedule.json";
  QFile out(QString::fromStdString(file));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(kShop);
  out.close();
  config_ = signagent::AgentConfig{};
  config_.site = "north";
  config_.scheduleFile = file;
  ASSERT_EQ(signagent::completeConfig(config_, "host"), "");
  startAgent(false);
  EXPECT_EQ(lineBytes(), kShut);
  at("2027-01-04T08:00:00Z");
  EXPECT_EQ(lineBytes(), kOpen);
  EXPECT_TRUE(client_->on("signs/north/status").empty()) << "no broker was reached";

  // A schedule file with a fault stops the start, with its reason.
  agent_.reset();
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(R"({"entries": 5})");
  out.close();
  signagent::Agent refused(config_, signs_, core::Settings{}, agentLog_, &clock_, root_ + "/state");
  EXPECT_EQ(refused.start(), file + ": entries: is not a list");
}

}  // namespace
}  // namespace signagent_test
