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
#include "agent_in_process.h"
#include "frame_bytes.h"
#include "mqtt_fixture.h"
#include "pty_pair.h"

namespace signagent_test {
namespace {

// 2027-01-02 18:00:00 UTC, as the local clock shows it.
QDateTime at(int secondsAfter) {
  return QDateTime(QDate(2027, 1, 2), QTime(18, 0, 0), Qt::UTC).addSecs(secondsAfter).toLocalTime();
}

class AgentInProcess : public AgentInProcessTest {
 protected:
  void SetUp() override {
    clock_.set(at(0));
    AgentInProcessTest::SetUp();
  }
  void give(const std::string& command, const std::string& payload) {
    agent_->handle(signagent::Incoming{"signs/north/sign/lobby/" + command, payload, "", ""});
  }
  // The n-th final answer (a list's progress aside).
  QJsonObject answer(std::size_t n, int timeoutMs = 10000) {
    return nthAnswer(
        n, [](const QJsonObject& o) { return !o.contains("row"); }, timeoutMs);
  }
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
