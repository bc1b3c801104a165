// What signctl --site says of each sign once its wait is over: ok; failed
// only when nothing will happen; pending when the broker took the command
// and the site has not answered. Each end is made as it happens in the
// field (an agent stopped, killed, refusing, a line that does not open),
// against a real broker and the real agent.
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <csignal>
#include <functional>
#include <thread>

#include "sites_fixture.h"

namespace signctl_test {
namespace {

// One site, north: lobby on a pseudo-terminal (address 3) and attic on a
// device that is not there.
class OutcomesBase : public SitesBase {
 public:
  void startNorth() {
    startAgent("north",
               "[lobby]\nport = " + lobby_.slaveName() +
                   "\naddress = 3\n\n[attic]\nport = " + root_ + "/no-such-device\naddress = 4\n",
               {"lobby", "attic"});
  }
  // The agent gone as a clean stop leaves it: its status offline.
  void stopNorth() {
    Client watch(broker_->port(), "watch-stop");
    watch.subscribe("signs/north/status");
    north().kill(SIGTERM);
    north().wait();
    ASSERT_TRUE(watch.waitForPayload("signs/north/status", "offline"));
  }
  Process& north() { return *agents_["north"]; }
  // signctl's clock two hours behind: an hour's expiry is long past for the agent.
  void clockBehind() { clock_.time = QDateTime::currentDateTime().addSecs(-7200); }
  // A site the broker holds retained topics of but no agent listens for.
  void retainGhost() {
    Client watch(broker_->port(), "watch-ghost");
    watch.subscribe("signs/ghost/#");
    publisher().publish("signs/ghost/status", "online", true);
    publisher().publish("signs/ghost/sign/lobby/state",
                        R"({"address": 3, "groups": [], "port": "up"})", true);
    ASSERT_FALSE(watch.waitFor("signs/ghost/sign/lobby/state").empty());
  }
  Client& publisher() {
    if (!publisher_) publisher_ = std::make_unique<Client>(broker_->port(), "publisher");
    return *publisher_;
  }

 protected:
  // Runs signctl with `args`; `onCommand` runs on another thread once the
  // command `topic` is on the broker, while signctl waits for its answer.
  Outcome runWhilePublished(const std::vector<std::string>& args, const std::string& topic,
                            const std::function<void()>& onCommand) {
    if (!onCommand) return runRemote(args);
    Client watch(broker_->port(), "watch-command");
    watch.subscribe(topic);
    std::thread during([&] {
      if (!watch.waitFor(topic).empty()) onCommand();
    });
    const Outcome o = runRemote(args);
    during.join();
    return o;
  }

  PseudoTerminal lobby_;
  std::unique_ptr<Client> publisher_;
};

// --- the table of ends ------------------------------------------------------------

struct EndRow {
  const char* name;
  std::vector<std::string> args;  // --site, --id row-id and --json are added
  void (*before)(OutcomesBase&);
  void (*onCommand)(OutcomesBase&);  // once the command is on the broker; may be none
  const char* site;
  const char* sign;
  const char* word;    // ok, failed, pending
  const char* reason;  // of failed and pending
  int code;
};

std::ostream& operator<<(std::ostream& os, const EndRow& row) { return os << row.name; }

// The agent answers nothing until it is let go (or killed).
void freezeNorth(OutcomesBase& t) { t.north().kill(SIGSTOP); }
void stopNorth(OutcomesBase& t) { t.stopNorth(); }

const EndRow kEnds[] = {
    {"Answered",
     {"send", "--sign", "lobby", "HELLO"},
     nullptr,
     nullptr,
     "north",
     "lobby",
     "ok",
     "",
     0},
    {"RefusedByTheSite",
     {"params", "--speed", "3", "--sign", "lobby"},
     nullptr,
     nullptr,
     "north",
     "lobby",
     "failed",
     "params is not taken over MQTT here (allow_params = true in agent.conf)",
     1},
    {"TheLineFailed",
     {"send", "--sign", "attic", "HELLO"},
     nullptr,
     nullptr,
     "north",
     "attic",
     "failed",
     "no such device ROOT/no-such-device (No such file or directory)",
     1},
    {"OfflineBeforePublishing",
     {"send", "--sign", "lobby", "HELLO"},
     stopNorth,
     nullptr,
     "north",
     "lobby",
     "failed",
     "site offline",
     1},
    {"OfflineBeforePublishingQueued",
     {"send", "--queue", "--timeout", "1", "--sign", "lobby", "HELLO"},
     stopNorth,
     nullptr,
     "north",
     "lobby",
     "pending",
     "site offline",
     4},
    // Killed while the command waits for it: the broker sends the site's will.
    {"TheSitesWillAfterPublishing",
     {"send", "--timeout", "3", "--sign", "lobby", "HELLO"},
     freezeNorth,
     [](OutcomesBase& t) { t.north().kill(SIGKILL); },
     "north",
     "lobby",
     "pending",
     "site offline",
     4},
    {"NoAnswerWithinTheTimeout",
     {"send", "--timeout", "1", "--sign", "lobby", "HELLO"},
     freezeNorth,
     nullptr,
     "north",
     "lobby",
     "pending",
     "no answer yet",
     4},
    // What the agent answers a command it got too late.
    {"AnsweredExpired",
     {"send", "--sign", "lobby", "HELLO"},
     freezeNorth,
     [](OutcomesBase& t) {
       t.publisher().publish(
           "signs/north/sign/lobby/result",
           R"({"id": "row-id", "command": "send", "ok": false, "error": "expired"})");
     },
     "north",
     "lobby",
     "failed",
     "expired",
     1},
    // The agent's own judgement of the same.
    {"ExpiredWhenTheAgentGotIt",
     {"send", "--sign", "lobby", "HELLO"},
     [](OutcomesBase& t) { t.clockBehind(); },
     nullptr,
     "north",
     "lobby",
     "failed",
     "expired",
     1},
    // Nothing subscribes to the sign's commands: the broker drops them.
    {"NobodyAtTheBrokerTakesIt",
     {"send", "--sign", "lobby", "HELLO"},
     [](OutcomesBase& t) { t.retainGhost(); },
     nullptr,
     "ghost",
     "lobby",
     "failed",
     "no agent at the broker takes the sign's commands",
     1},
};

class Outcomes : public OutcomesBase,
                 public ::testing::WithParamInterface<std::tuple<EndRow, bool>> {};

TEST_P(Outcomes, EachEndHasItsWordItsJsonOutcomeAndItsExitCode) {
  const EndRow& row = std::get<0>(GetParam());
  const bool json = std::get<1>(GetParam());
  startNorth();
  if (row.before != nullptr) row.before(*this);
  std::vector<std::string> args = row.args;
  args.insert(args.end(), {"--site", row.site, "--id", "row-id"});
  if (json) args.push_back("--json");
  const std::string command = std::string("signs/") + row.site + "/sign/" + row.sign + "/" +
                              (args[0] == "params" ? "params" : "send");
  const Outcome o = runWhilePublished(
      args, command, row.onCommand ? [&] { row.onCommand(*this); } : std::function<void()>());
  EXPECT_EQ(o.code, row.code) << o.out << o.err;
  std::string reason = row.reason;
  // The test's own folder, where the device is not.
  if (const std::size_t at = reason.find("ROOT"); at != std::string::npos)
    reason.replace(at, 4, root_);
  const std::string who = std::string(row.site) + "/" + row.sign;
  if (json) {
    EXPECT_EQ(o.out, std::string("{\"site\": \"") + row.site + "\", \"sign\": \"" + row.sign +
                         "\", \"ok\": " + (row.code == 0 ? "true" : "false") + ", \"error\": \"" +
                         reason + "\", \"outcome\": \"" + row.word + "\", \"id\": \"row-id\"}\n");
  } else if (std::string(row.word) == "ok") {
    EXPECT_EQ(o.out, who + ": ok\n");
  } else if (std::string(row.word) == "pending") {
    EXPECT_EQ(o.out, who + ": pending: " + reason + " (retry with --id row-id)\n");
  } else {
    EXPECT_EQ(o.out, who + ": failed: " + reason + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Sites, Outcomes,
                         ::testing::Combine(::testing::ValuesIn(kEnds), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Json" : "Words");
                         });

// --- what each end means ---------------------------------------------------------------

// Failed before publishing means nothing went to the broker; queued, the
// broker holds the command for the site, which carries it out once back.
TEST_F(OutcomesBase, AQueuedCommandWaitsForTheSiteAndAFailedOneWasNeverPublished) {
  startNorth();
  stopNorth();
  Client watch(broker_->port(), "watch");
  watch.subscribe("signs/north/sign/+/send");
  const Outcome refused = runRemote({"send", "--site", "north", "--sign", "lobby", "NO"});
  EXPECT_EQ(refused.code, 1) << refused.err;
  const Outcome queued =
      runRemote({"send", "--site", "north", "--sign", "lobby", "--queue", "--timeout", "1", "OK"});
  EXPECT_EQ(queued.code, 4) << queued.err;
  ASSERT_EQ(watch.waitFor("signs/north/sign/lobby/send").size(), 1u);
  EXPECT_NE(watch.on("signs/north/sign/lobby/send")[0].payload.find("\"text\":\"OK\""),
            std::string::npos);

  // --site all is the sites online, and queued every site the broker knows.
  const Outcome none = runRemote({"send", "--site", "all", "--sign", "lobby", "NO"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "signctl: send: --site all: no site is online\n");
  const Outcome all = runRemote(
      {"send", "--dry-run", "--site", "all", "--sign", "lobby", "--queue", "--id", "q", "OK"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out.rfind("signs/north/sign/lobby/send {\"expires\":", 0), 0u) << all.out;

  startNorth();
  // signctl send --dry-run --address 3 OK, and only that.
  EXPECT_EQ(dump(lobby_.readAll(10000, 300)), "53 61 31 25 30 30 30 34 03 41 31 4F 4B 55");
}

// A retry with the id a pending line names is answered from the agent's
// record: the message is on the line once.
TEST_F(OutcomesBase, ARetryWithThePendingIdIsAnsweredFromTheRecordAndWrittenOnce) {
  startNorth();
  // Given twice while the site answers: ok twice, written once.
  for (int i = 0; i < 2; ++i) {
    const Outcome o =
        runRemote({"send", "--site", "north", "--sign", "lobby", "--id", "price-run.7", "HELLO"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "north/lobby: ok\n");
  }
  // signctl send --dry-run --address 3 HELLO
  EXPECT_EQ(dump(lobby_.readAll(10000, 300)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");

  // The id signctl chose, named by the pending line, then the site back.
  agents_["north"]->kill(SIGSTOP);
  const Outcome pending =
      runRemote({"send", "--site", "north", "--sign", "lobby", "--timeout", "1", "OK"});
  EXPECT_EQ(pending.code, 4) << pending.err;
  const QRegularExpressionMatch retry =
      QRegularExpression(
          "^north/lobby: pending: no answer yet \\(retry with --id (signctl-[0-9a-f-]{36})\\)\n$")
          .match(QString::fromStdString(pending.out));
  ASSERT_TRUE(retry.hasMatch()) << pending.out;
  agents_["north"]->kill(SIGCONT);
  const Outcome again = runRemote({"send", "--site", "north", "--sign", "lobby", "--id",
                                   retry.captured(1).toStdString(), "OK"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "north/lobby: ok\n");
  // signctl send --dry-run --address 3 OK
  EXPECT_EQ(dump(lobby_.readAll(10000, 300)), "53 61 31 25 30 30 30 34 03 41 31 4F 4B 55");
}

// The publication as a subscriber gets it: "expires" in the payload, and the
// MQTT 5 message expiry interval that lets the broker drop it after that.
TEST_F(OutcomesBase, ThePublicationCarriesItsExpiryInThePayloadAndAsTheMessageExpiryInterval) {
  retainGhost();
  const std::string printed = root_ + "/subscriber.out";
  Process subscriber;
  subscriber.start(
      {"mosquitto_sub", "-V", "5", "-h", "127.0.0.1", "-p", std::to_string(broker_->port()), "-t",
       "signs/ghost/sign/lobby/send", "-t", "signs/ghost/probe", "-F", "%t %E %p"},
      printed);
  // Subscribed once a probe comes through.
  ASSERT_TRUE(signagent_test::waitUntil([&] {
    publisher().publish("signs/ghost/probe", "probe");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return signagent_test::readFile(printed).find("signs/ghost/probe") != std::string::npos;
  }));
  clock_.time = QDateTime(QDate(2027, 1, 2), QTime(18, 0, 0), QTimeZone(3600));
  const Outcome o = runRemote({"send", "--site", "ghost", "--sign", "lobby", "--id", "x",
                               "--expire", "90", "--timeout", "1", "HELLO"});
  EXPECT_EQ(o.code, 4) << o.out << o.err;
  std::string line;
  ASSERT_TRUE(signagent_test::waitUntil([&] {
    const std::string text = signagent_test::readFile(printed);
    const std::size_t at = text.find("signs/ghost/sign/lobby/send ");
    if (at == std::string::npos) return false;
    line = text.substr(at, text.find('\n', at) - at);
    return true;
  }));
  subscriber.kill(SIGKILL);
  const std::string payload = R"({"expires":"2027-01-02T18:01:30+01:00","id":"x","text":"HELLO"})";
  // The interval the broker forwards is what is left of it.
  EXPECT_TRUE(line == "signs/ghost/sign/lobby/send 90 " + payload ||
              line == "signs/ghost/sign/lobby/send 89 " + payload)
      << line;
}

}  // namespace
}  // namespace signctl_test
