// The agent as its user runs it: the program against a real Mosquitto on
// loopback, its signs on real pseudo-terminals. The bytes each line gets are
// signctl --dry-run's for the same options, written out here.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>

#include "mqtt_fixture.h"
#include "frame_bytes.h"
#include "pty_pair.h"

namespace signagent_test {
namespace {

// Starts a broker, pseudo-terminals standing for the signs' lines and the installed agent for each
// test, then compares what comes out at both ends: bytes read from a line, and messages the test's
// own client has kept. AgentTest does that wiring; the fixtures derived from it change the signs
// file or the broker's configuration through two virtual methods. Commands go in by publish on a
// topic under this prefix, and a result, state or log line is awaited before the next step. The
// client's messages and the agent's log pile up over a restart within a test, so forget() has to
// come before an answer or an "online" of the new run is awaited afresh.
const char* const kSite = "signs/north/";

// Text that is not a JSON object gives an empty object, so a malformed answer shows up as a failed
// expectation on its fields and not as a crash.
QJsonObject json(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

std::string topic(const std::string& leaf) { return kSite + leaf; }

// The members are destroyed in reverse order: the agent first, then the client, the broker and the
// terminals, and the temporary folder last. Keep folder_ at the top, because the broker and the
// agent write their files into it until they end.
class AgentTest : public ::testing::Test {
 protected:
  // Both subscriptions are granted before any agent runs, so the client's list holds the agent's
  // messages from the first one on, including the status and the states it publishes at its start.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    root_ = folder_.path().toStdString();
    QDir().mkpath(QString::fromStdString(root_ + "/config/signlink"));
    QDir().mkpath(QString::fromStdString(root_ + "/broker"));
    // brokerExtra() is asked here and not in a constructor, where a derived fixture's override
    // would not be reached yet. By this point folder_ and root_ are usable, which the overrides
    // rely on for certificates and password files.
    broker_ = std::make_unique<Broker>(root_ + "/broker", brokerExtra());
    broker_->start();
    client_ = std::make_unique<Client>(broker_->port());
    client_->subscribe("signs/#");
    client_->subscribe("homeassistant/#");
  }
  // The logs are printed on a failure while the temporary folder still exists; afterwards they are
  // gone with it.
  void TearDown() override {
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "--- agent log ---\n%s--- broker log ---\n%s", agent_.log().c_str(),
                   broker_->log().c_str());
    }
    agent_.kill(SIGKILL);
  }

  // Lines put at the end of mosquitto.conf, after the anonymous listener the test's client uses. A
  // listener opened here takes its own settings, so it can ask for a certificate or a password
  // without shutting that client out.
  virtual std::string brokerExtra() { return ""; }

  // lobby on line A at address 3 and door on line B at 5, both in `doors`;
  // yard on line C at 3.
  virtual std::string signsText() {
    // The slave names are handed out by the system for each run, so the file is built from them.
    // Two signs share address 3 on different lines, so a frame that reached the wrong line would
    // look right by its bytes and is told apart by the terminal it is read from.
    return "[lobby]\nport = " + a_.slaveName() +
           "\naddress = 3\ngroups = doors\n\n[door]\nport = " + b_.slaveName() +
           "\naddress = 5\ngroups = doors, front\n\n[yard]\nport = " + c_.slaveName() +
           "\naddress = 3\n";
  }
  std::string signsPath() const { return root_ + "/config/signlink/signs.conf"; }

  // Writes the signs file anew, starts the program and, with `waitOnline`, returns once the client
  // holds an "online". A second call in one test keeps the same state folder, which is how a
  // restart finds its journal and id record. A failed ASSERT here leaves this function and not the
  // test that called it.
  void startAgent(std::vector<std::string> extra = {}, bool waitOnline = true) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the program is started.
    std::ofstream(signsPath()) << signsText();
    std::vector<std::string> argv = {SIGNAGENT_PROGRAM, "--signs",     signsPath(), "--site",
                                     "north",           "--keepalive", "5"};
    // A test that names a broker of its own replaces the default one, so the agent gets a single
    // --broker. The test's client stays on the anonymous port either way and sees what the agent
    // publishes through the other listener.
    if (std::find(extra.begin(), extra.end(), "--broker") == extra.end()) {
      argv.push_back("--broker");
      argv.push_back(broker_->url());
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Configuration, state and home all point into the temporary folder, which keeps a developer's
    // own signlink files out of the test and the test's files out of theirs.
    env_ = {"XDG_CONFIG_HOME=" + root_ + "/config", "XDG_STATE_HOME=" + root_ + "/state",
            "HOME=" + root_};
    agent_.start(argv, root_ + "/agent.log", env_);
    if (waitOnline) {
      // An "online" kept from an earlier run satisfies this at once. After a restart it means
      // something only if forget() was called in between.
      ASSERT_TRUE(client_->waitForPayload(topic("status"), "online")) << agent_.log();
    }
  }

  // The n-th result of a sign, as an object.
  QJsonObject result(const std::string& sign, std::size_t n = 1) {
    const std::vector<Message> results = client_->waitFor(topic("sign/" + sign + "/result"), n);
    if (results.size() < n) return {};
    return json(results[n - 1].payload);
  }

  QTemporaryDir folder_;
  std::string root_;
  PseudoTerminal a_, b_, c_;
  std::unique_ptr<Broker> broker_;
  std::unique_ptr<Client> client_;
  Process agent_;
  std::vector<std::string> env_;
};

// --- commands on the line ------------------------------------------------------

TEST_F(AgentTest, EachCommandWritesSignctlsBytes) {
  // The rows go one at a time: each waits for its bytes and its answer before the next is
  // published, so n names the answer of the row at hand.
  startAgent();
  struct Row {
    const char* name;
    const char* command;
    const char* payload;
    const char* bytes;  // signctl COMMAND --dry-run --address 3 ...
  };
  // In the bytes of HELLO, 30 30 30 37 is "0007", the seven bytes 41 31 48 45 4C 4C 4F after the
  // address 03, and the closing 10 is the XOR of every byte before it. With options, slot 4 turns
  // 25 into 29 (0x25 + 4), the length reads 010 in decimal for ten bytes, and green with repeat 2
  // gives B2 (0x80 + '2'). The delete of slot 7 likewise has 2C (0x25 + 7).
  const Row rows[] = {
      // signctl send --address 3 HELLO
      {"send", "send", R"({"id": "s1", "text": "HELLO"})",
       "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10"},
      // signctl send --address 3 -e up -c green -r 2 --slot 4 'Open 9-5'
      {"send with options", "send",
       R"({"id": "s2", "text": "Open 9-5", "effect": "up", "colour": "green", "repeat": 2, "slot": 4})",
       "53 61 31 29 4D 30 31 30 03 42 B2 4F 70 65 6E 20 39 2D 35 90"},
      // signctl send --address 3 --frame message -e flash CLOSED
      {"message frame", "send",
       R"({"id": "s3", "text": "CLOSED", "frame": "message", "effect": "flash"})",
       "53 61 31 25 30 30 30 38 03 44 31 43 4C 4F 53 45 44"},
      // signctl delete --address 3 7
      {"delete a slot", "delete", R"({"id": "d1", "slot": 7})", "53 61 31 2C 30 30 30 32 03 58 31"},
      // signctl delete --address 3
      {"delete all", "delete", R"({"id": "d2"})", "53 61 31 25 30 30 30 32 03 58 31"},
      // signctl reset --address 3
      {"reset", "reset", "", "53 61 31 25 30 30 30 32 03 52 31 44"},
  };
  std::size_t n = 0;
  for (const Row& row : rows) {
    client_->publish(topic(std::string("sign/lobby/") + row.command), row.payload);
    EXPECT_EQ(dump(a_.readAll(10000, 100)), row.bytes) << row.name;
    const QJsonObject answer = result("lobby", ++n);
    EXPECT_EQ(answer.value("command").toString().toStdString(), row.command) << row.name;
    EXPECT_TRUE(answer.value("ok").toBool())
        << row.name << ": " << answer.value("error").toString().toStdString();
    EXPECT_EQ(answer.value("error").toString(), "") << row.name;
  }
  // The loop compares the command and the outcome; the id is checked once here, on the first
  // answer, which must carry the "s1" its command came with.
  EXPECT_EQ(json(client_->on(topic("sign/lobby/result"))[0].payload).value("id").toString(), "s1");
}

TEST_F(AgentTest, TheClockGoesToEveryDisplayWithTheAgentsTime) {
  startAgent();
  client_->publish(topic("sign/lobby/clock"), "PRESS");
  // signctl clock --dry-run: "Sa1%0013WT", twelve digits of the time, the
  // mode A, a closing zero.
  const std::string line = dump(a_.readAll(10000, 100));
  // dump writes two hex digits a byte with a space between, so N bytes take 3N - 1 characters: 68
  // for 23 bytes. By the same count 29 characters are the first ten bytes and 5 are the last two.
  // What lies between depends on the time of day and is not compared.
  ASSERT_EQ(line.size(), 23u * 3 - 1) << line;
  EXPECT_EQ(line.substr(0, 29), "53 61 31 25 30 30 31 33 57 54");
  EXPECT_EQ(line.substr(line.size() - 5), "41 00");
  EXPECT_TRUE(result("lobby").value("ok").toBool());
}

TEST_F(AgentTest, AGroupReachesEachOfItsSignsOnTheirLines) {
  startAgent();
  // The id is a number here, and the answers below are read with toInt(), which gives 0 for a
  // string: a numeric id has to come back as a number and not as text.
  client_->publish(topic("group/doors/send"), R"({"id": 7, "text": "HELLO"})");
  // signctl send --dry-run --address 3 HELLO; --address 5 HELLO
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  // Only the address differs between the two frames, and with it the closing XOR: 10 ^ 03 ^ 05 is
  // 16, all in hex.
  EXPECT_EQ(dump(b_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 05 41 31 48 45 4C 4C 4F 16");
  EXPECT_EQ(result("lobby").value("id").toInt(), 7);
  EXPECT_EQ(result("door").value("id").toInt(), 7);
  // Reading without a wait is meaningful because both addressed signs have answered by now; a
  // frame wrongly sent to yard would most likely be there already.
  EXPECT_EQ(dump(c_.readAll(0, 0)), "") << "yard is not in doors";

  // The group all is not written in the signs file, yet it reaches yard too, which has no groups
  // line.
  client_->publish(topic("group/all/delete"), "{}");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 03 58 31");
  EXPECT_EQ(dump(b_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 05 58 31");
  EXPECT_EQ(dump(c_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 03 58 31");
}

TEST_F(AgentTest, StateIsRetainedAtStartAndOnEachChange) {
  startAgent();
  const std::vector<Message> first = client_->waitFor(topic("sign/door/state"));
  ASSERT_FALSE(first.empty());
  const QJsonObject start = json(first[0].payload);
  EXPECT_EQ(start.value("groups").toArray(), (QJsonArray{"doors", "front"}));
  EXPECT_EQ(start.value("address").toInt(), 5);
  EXPECT_EQ(start.value("port").toString(), "up");
  // Before the first command both fields are JSON null and not an empty string or object, so a
  // subscriber can tell "nothing sent yet" from an empty text.
  EXPECT_TRUE(start.value("last").isNull());
  EXPECT_TRUE(start.value("showing").isNull());

  client_->publish(topic("sign/door/send"), R"({"id": "n1", "text": "Welcome"})");
  const std::vector<Message> states = client_->waitFor(topic("sign/door/state"), 2);
  // Exactly two: the state at the start and one for the send. A state published twice for one
  // change, if it came in time, would break the count.
  ASSERT_EQ(states.size(), 2u);
  const QJsonObject after = json(states[1].payload);
  EXPECT_EQ(after.value("showing").toString(), "Welcome");
  const QJsonObject last = after.value("last").toObject();
  EXPECT_EQ(last.value("command").toString(), "send");
  EXPECT_EQ(last.value("id").toString(), "n1");
  EXPECT_TRUE(last.value("ok").toBool());
  EXPECT_FALSE(last.value("at").toString().isEmpty());
  EXPECT_TRUE(client_->waitForPayload(topic("sign/door/text/state"), "Welcome"));

  // A new subscriber is told at once: the state is retained.
  Client late(broker_->port(), "late");
  late.subscribe(topic("sign/door/state"));
  const std::vector<Message> retained = late.waitFor(topic("sign/door/state"));
  ASSERT_FALSE(retained.empty());
  EXPECT_TRUE(retained[0].retained);
  EXPECT_EQ(json(retained[0].payload).value("showing").toString(), "Welcome");
}

TEST_F(AgentTest, TheTextEntityShowsItsTextAtOnce) {
  startAgent();
  // This topic takes the bare text, not JSON. The frame is the one a send of {"text": "HELLO"}
  // gives at address 3, and the text comes back on the state topic without its quotes or any
  // wrapping.
  client_->publish(topic("sign/yard/text/set"), "HELLO");
  EXPECT_EQ(dump(c_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  EXPECT_TRUE(client_->waitForPayload(topic("sign/yard/text/state"), "HELLO"));
}

TEST_F(AgentTest, AListGoesAsSendListSendsAListFileWithProgress) {
  startAgent();
  // The second row has its fields in another order and its text last, so the order of a row's keys
  // must not matter to the frame built from it.
  client_->publish(topic("sign/lobby/list"),
                   R"({"id": "l1", "rows": [{"text": "AAA", "colour": "green"},)"
                   R"( {"effect": "up", "colour": "red", "repeat": 2, "text": "BB"}]})");
  // signctl send-list --dry-run --address 3 of a list file with the rows
  // (右往左移动, 绿, 1, AAA) and (下往上移动, 红, 2, BB): the delete of every
  // slot, then each row stored.
  const char* const kFrames[] = {"53 61 31 25 30 30 30 32 03 58 31",
                                 "53 61 31 25 4D 30 30 35 03 41 B1 41 41 41 EC",
                                 "53 61 31 25 4D 30 30 34 03 42 72 42 42 6C"};
  // In the first stored row, B1 is green with one repeat (0x80 + '1') and EC the XOR of the bytes
  // before it; in the second, 42 is the effect up and 72 is red with two repeats (0x40 + '2').
  // Each read has to return one frame, so the loop checks the order as well as the bytes.
  for (const char* frame : kFrames) EXPECT_EQ(dump(a_.readAll(10000, 100)), frame);
  const std::vector<Message> results = client_->waitFor(topic("sign/lobby/result"), 3);
  // One progress message for each of the two rows, then the final answer. The progress messages
  // carry `row` and `count`, and other tests use the presence of `row` to leave them out of their
  // counts.
  ASSERT_EQ(results.size(), 3u);
  for (int row = 1; row <= 2; ++row) {
    const QJsonObject progress = json(results[row - 1].payload);
    EXPECT_EQ(progress.value("id").toString(), "l1");
    EXPECT_EQ(progress.value("command").toString(), "list");
    EXPECT_EQ(progress.value("row").toInt(), row);
    EXPECT_EQ(progress.value("count").toInt(), 2);
  }
  const QJsonObject done = json(results[2].payload);
  EXPECT_TRUE(done.value("ok").toBool()) << done.value("error").toString().toStdString();
  EXPECT_EQ(done.value("command").toString(), "list");
}

TEST_F(AgentTest, ALineWithAHundredWaitingAnswersBusy) {
  startAgent();
  // The list holds the line through its two-second pause after the delete.
  client_->publish(topic("sign/lobby/list"), R"({"rows": [{"text": "A"}]})");
  // Waiting for the delete's bytes proves that the list is already being written. The sends
  // published next therefore pile up behind it and do not go out one by one.
  ASSERT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 03 58 31");
  // 101 sends, q0 to q100, one more than the line lets wait. The first hundred are taken and q100
  // is turned away.
  for (int i = 0; i <= 100; ++i)
    client_->publish(topic("sign/lobby/send"),
                     "{\"id\": \"q" + std::to_string(i) + "\", \"text\": \"x\"}");
  // One progress message and one final answer for the list, and an answer for each of the 101
  // sends: 103. The guard is 30 s as the hundred that waited are really written, one after the
  // other.
  const std::vector<Message> results =
      client_->waitFor(topic("sign/lobby/result"), 1 + 1 + 101, 30000);
  ASSERT_EQ(results.size(), 103u);
  std::vector<std::string> busy;
  int done = 0;
  for (const Message& m : results) {
    const QJsonObject answer = json(m.payload);
    if (answer.value("error").toString() == "busy")
      busy.push_back(answer.value("id").toString().toStdString());
    if (answer.value("command").toString() == "send" && answer.value("ok").toBool()) ++done;
  }
  // Comparing the whole list checks both that a single send was refused and that it was the last
  // one, so those queued earlier kept their places.
  EXPECT_EQ(busy, std::vector<std::string>{"q100"});
  EXPECT_EQ(done, 100);
}

// --- bad input -----------------------------------------------------------------------

TEST_F(AgentTest, BadInputIsAnsweredAndNothingReachesAnyLine) {
  // The rows address the group doors, so each refusal has to be answered on lobby and on door
  // alike, while a check of the three lines at the end shows that no frame was written for any
  // row.
  startAgent();
  struct Row {
    const char* name;
    const char* leaf;
    std::string payload;
    const char* error;
  };
  // The error texts are compared whole, as they are what a user reads. The sizes follow from the
  // payloads: 121 letters are one more than the 120 a text may have, and {"text": "..."} adds 12
  // bytes around 70000 letters, hence 70012.
  const Row rows[] = {
      {"not JSON", "group/doors/send", "HELLO", "payload is not JSON: illegal value at byte 1"},
      {"wrong type", "group/doors/send", R"({"text": "x", "repeat": "2"})",
       "field 'repeat' is not a number"},
      {"unknown field", "group/doors/send", R"({"text": "x", "speed": 1})",
       "unknown field 'speed' (id, expires, text, effect, font, colour, repeat, store, slot, clip, frame)"},
      {"text beyond the code page", "group/doors/send", R"({"text": "snow \u2603"})",
       "field 'text' holds \"\xE2\x98\x83\" (U+2603), which the code page GBK cannot carry"},
      {"text over 120 bytes", "group/doors/send", "{\"text\": \"" + std::string(121, 'x') + "\"}",
       "field 'text' is 121 bytes in GBK, more than 120; shorten it or add \"clip\": true to cut "
       "it"},
      {"unknown effect", "group/doors/send", R"({"text": "x", "effect": "spin"})",
       "field 'effect': 'spin' is not an effect: left, up, still, flash, cover, double, partition or a letter A-F, P"},
      {"unknown colour", "group/doors/send", R"({"text": "x", "colour": "blue"})",
       "field 'colour': 'blue' is not a colour: red, green, yellow, default, or the byte 0x40, 0x80, 0xC0, 0"},
      {"slot out of range", "group/doors/delete", R"({"slot": 100})",
       "field 'slot': 100 is outside 1 to 99"},
      {"over 64 KiB", "group/doors/send", "{\"text\": \"" + std::string(70000, 'x') + "\"}",
       "payload of 70012 bytes, more than 65536"},
      {"a list row's colour", "group/doors/list",
       R"({"rows": [{"text": "a"}, {"text": "b", "colour": "yellow"}]})",
       "rows[1]: field 'colour': 'yellow' is not a colour of a list row: default, red, green"},
      {"params not allowed", "group/doors/params", R"({"speed": 1})",
       "params is not taken over MQTT here (allow_params = true in agent.conf)"},
  };
  std::size_t n = 0;
  for (const Row& row : rows) {
    client_->publish(topic(row.leaf), row.payload);
    ++n;
    for (const char* sign : {"lobby", "door"}) {
      const QJsonObject answer = result(sign, n);
      // toBool(true) returns true when the field is missing, so an answer that never came, or one
      // without `ok`, fails here and does not pass as a refusal. The other tests of refused
      // commands read `ok` the same way.
      EXPECT_FALSE(answer.value("ok").toBool(true)) << row.name << " on " << sign;
      EXPECT_EQ(answer.value("error").toString().toStdString(), row.error)
          << row.name << " on " << sign;
    }
  }
  // All the answers are in by now, so a read without waiting is enough to find a frame that went
  // out in spite of a refusal.
  for (PseudoTerminal* line : {&a_, &b_, &c_}) EXPECT_EQ(dump(line->readAll(0, 0)), "");
}

TEST_F(AgentTest, UnknownSignsGroupsAndCommandsAreAnsweredOnErrors) {
  // A command without a known sign or group has no result topic to be answered on, so the answer
  // goes to the site's errors topic and names the topic it came in on. The unknown command is
  // answered there too, although lobby exists.
  startAgent();
  struct Row {
    const char* leaf;
    const char* error;
  };
  const Row rows[] = {{"sign/attic/send", "no sign named 'attic'"},
                      {"group/cellar/send", "no group named 'cellar'"},
                      {"sign/lobby/fly", "unknown command 'fly'"}};
  std::size_t n = 0;
  for (const Row& row : rows) {
    client_->publish(topic(row.leaf), R"({"text": "x"})");
    // The count grows by one each round, and the exact size below means that one mistake gives one
    // message.
    const std::vector<Message> errors = client_->waitFor(topic("errors"), ++n);
    ASSERT_EQ(errors.size(), n) << row.leaf;
    const QJsonObject error = json(errors.back().payload);
    EXPECT_EQ(error.value("topic").toString().toStdString(), topic(row.leaf));
    EXPECT_EQ(error.value("error").toString().toStdString(), row.error);
  }
  EXPECT_EQ(dump(a_.readAll(0, 0)), "");
}

// --- answers ------------------------------------------------------------------------

TEST_F(AgentTest, ACommandRedeliveredWithItsIdIsAnsweredAgainAndNotSentTwice) {
  startAgent();
  client_->publish(topic("sign/lobby/send"), R"({"id": "once", "text": "HELLO"})");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  ASSERT_TRUE(result("lobby").value("ok").toBool());
  client_->publish(topic("sign/lobby/send"), R"({"id": "once", "text": "HELLO"})");
  // The second answer is awaited before the line is read, so the empty read that follows is of a
  // command already dealt with and not of one still on its way.
  const QJsonObject again = result("lobby", 2);
  EXPECT_EQ(again.value("id").toString(), "once");
  EXPECT_TRUE(again.value("ok").toBool());
  EXPECT_EQ(dump(a_.readAll(0, 0)), "");

  // The record outlives the agent.
  agent_.kill(SIGTERM);
  // The exit is awaited before the next start. kill(SIGTERM) returns at once, and two agents would
  // otherwise share one state folder and one session.
  ASSERT_EQ(agent_.wait(), 0);
  // Without this the "online" and the results of the first run would satisfy the waits below, and
  // the answer after the restart would not be tested.
  client_->forget();
  startAgent();
  client_->publish(topic("sign/lobby/send"), R"({"id": "once", "text": "HELLO"})");
  EXPECT_TRUE(result("lobby").value("ok").toBool());
  EXPECT_EQ(dump(a_.readAll(0, 0)), "");
}

TEST_F(AgentTest, AnMqtt5RequestGetsItsAnswerOnItsResponseTopic) {
  startAgent();
  // The reply topic lies outside signs/#, so it needs a subscription of its own, granted before
  // the request goes out or the reply would be missed.
  client_->subscribe("replies/me");
  client_->publish(topic("sign/lobby/send"), R"({"id": "r", "text": "HELLO"})", false, "replies/me",
                   "corr-42");
  const std::vector<Message> replies = client_->waitFor("replies/me");
  ASSERT_EQ(replies.size(), 1u);
  // The correlation data comes back byte for byte; it is what lets a requester match a reply when
  // several share one response topic.
  EXPECT_EQ(replies[0].correlationData, "corr-42");
  EXPECT_EQ(json(replies[0].payload).value("id").toString(), "r");
  EXPECT_TRUE(json(replies[0].payload).value("ok").toBool());
}

// --- Home Assistant -------------------------------------------------------------------

// The configs themselves: picture_tests.cpp.
TEST_F(AgentTest, HomeAssistantsButtonPressResetsTheSign) {
  startAgent();
  // The config is awaited first, so the press comes after the agent has announced the device, as
  // it would from a real dashboard. "PRESS" is not JSON, yet reset takes it.
  ASSERT_FALSE(client_->waitFor("homeassistant/device/signagent_north_lobby/config").empty());
  // signctl reset --dry-run --address 3
  client_->publish("signs/north/sign/lobby/reset", "PRESS");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 03 52 31 44");
}

// startAgent() asks for the signs text at each start, so setting removed_ between two starts is
// enough to make the second read a file with lobby alone.
class RemovedSignTest : public AgentTest {
 protected:
  std::string signsText() override {
    if (!removed_) return AgentTest::signsText();
    return "[lobby]\nport = " + a_.slaveName() + "\naddress = 3\n";
  }
  bool removed_ = false;
};

TEST_F(RemovedSignTest, ASignGoneFromTheFileHasItsRetainedTopicsCleared) {
  startAgent();
  ASSERT_FALSE(client_->waitFor("homeassistant/device/signagent_north_yard/config").empty());
  agent_.kill(SIGTERM);
  ASSERT_EQ(agent_.wait(), 0);
  removed_ = true;
  client_->forget();
  startAgent();
  // An empty retained payload is how MQTT deletes a retained message, and a client already
  // subscribed sees it arrive as an empty message. The text and button topics are cleared besides
  // the device one, although the first start is only checked to have filled the device topic.
  EXPECT_TRUE(client_->waitForPayload("homeassistant/text/signagent_north/yard/config", ""));
  EXPECT_TRUE(
      client_->waitForPayload("homeassistant/button/signagent_north/yard_clock/config", ""));
  EXPECT_TRUE(client_->waitForPayload("homeassistant/device/signagent_north_yard/config", ""));
  EXPECT_TRUE(client_->waitForPayload(topic("sign/yard/state"), ""));
  // Nothing retained is left for it.
  Client late(broker_->port(), "late");
  late.subscribe(topic("sign/+/state"));
  // Lobby's state is awaited before yard's absence is looked at; otherwise an empty list could
  // just mean that the broker had not delivered anything yet.
  ASSERT_FALSE(late.waitFor(topic("sign/lobby/state")).empty());
  EXPECT_TRUE(late.on(topic("sign/yard/state")).empty());
}

// --- the broker, the network, the process ---------------------------------------------

TEST_F(AgentTest, SigtermEndsTheLinesKeepsWhatWaitedForTheNextStartAndExitsZero) {
  startAgent();
  // A list in its pause after the delete, and a send waiting behind it.
  client_->publish(topic("sign/lobby/list"), R"({"id": "long", "rows": [{"text": "A"}]})");
  ASSERT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 32 03 58 31");
  client_->publish(topic("sign/lobby/send"), R"({"id": "waiting", "text": "HELLO"})");
  // Answered at once, after the send before it was queued: the agent takes
  // messages in their order.
  client_->publish(topic("sign/lobby/send"), R"({"id": "marker"})");
  ASSERT_EQ(result("lobby").value("id").toString(), "marker");
  agent_.kill(SIGTERM);
  EXPECT_EQ(agent_.wait(), 0);
  EXPECT_TRUE(client_->waitForPayload(topic("status"), "offline"));
  // The one result is the marker's. A command kept for the next start gets no answer at the stop,
  // since an answer now and another after the restart would tell the sender two things.
  EXPECT_EQ(client_->on(topic("sign/lobby/result")).size(), 1u) << "nothing answered as unsent";
  EXPECT_EQ(dump(a_.readAll(0, 0)), "") << "no row after the stop";
  const std::string log = agent_.log();
  EXPECT_NE(log.find("signagent: stopping on SIGTERM"), std::string::npos) << log;
  EXPECT_NE(
      log.find("lobby: list \"long\": left in the journal for the next start (0 of 1 rows sent)"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("1 command left in the journal for the next start"), std::string::npos) << log;

  // The next start sends the cut list whole, then the send, each answered once.
  client_->forget();
  startAgent();
  // The list starts over from its delete, although the first run had written that already: the
  // sign's slots are only known to be right if the whole list follows its delete. The send keeps
  // its place behind it.
  const char* const kFrames[] = {"53 61 31 25 30 30 30 32 03 58 31",
                                 "53 61 31 25 4D 30 30 33 03 41 31 41 6A",
                                 "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10"};
  for (const char* frame : kFrames) EXPECT_EQ(dump(a_.readAll(10000, 100)), frame);
  std::vector<std::string> answered;
  // Three messages are awaited for two answers, as the list's single row also gives a progress
  // message, which the loop skips.
  for (const Message& m : client_->waitFor(topic("sign/lobby/result"), 3)) {
    const QJsonObject answer = json(m.payload);
    if (answer.contains("row")) continue;
    EXPECT_TRUE(answer.value("ok").toBool()) << m.payload;
    answered.push_back(answer.value("id").toString().toStdString());
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"long", "waiting"}));
  EXPECT_NE(agent_.log().find("lobby: list \"long\": written again"), std::string::npos)
      << agent_.log();
}

// --- the journal over a kill -9 ------------------------------------------------------

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Lets std::string's search run over the bytes of a line. Built from iterators, it keeps zero
// bytes, where a conversion through a C string would stop at the first.
std::string textOf(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// SIGKILL leaves the agent no chance to save anything, so what the next start knows is what was in
// the journal at that moment. The tests read that file to pick the moment of the kill.
class JournalKillTest : public AgentTest {
 protected:
  std::string journal() const {
    // A journal that does not exist yet reads as an empty string, so it can be polled from before
    // the agent's first entry.
    return readFile(root_ + "/state/signlink/signagent-north/journal");
  }
  // The final answers (not a list's progress) per id, over both runs.
  std::map<std::string, int> answersById(const std::string& sign) {
    std::map<std::string, int> count;
    for (const Message& m : client_->on(topic("sign/" + sign + "/result"))) {
      const QJsonObject answer = json(m.payload);
      if (answer.contains("row")) continue;
      EXPECT_TRUE(answer.value("ok").toBool()) << m.payload;
      ++count[answer.value("id").toString().toStdString()];
    }
    return count;
  }
};

TEST_F(JournalKillTest, FiftyCommandsQueuedOnABusyLineGoOnceEachAfterAKill) {
  startAgent();
  // The list holds the line: the delete's wait, then its two-second pause.
  client_->publish(topic("sign/lobby/list"), R"({"id": "long", "rows": [{"text": "A"}]})");
  std::string line = textOf(a_.readAll(10000, 50));
  ASSERT_EQ(dump(std::vector<std::uint8_t>(line.begin(), line.end())),
            "53 61 31 25 30 30 30 32 03 58 31");
  char text[8];
  // Texts of fixed width, Q00 to Q49, so that none is the beginning of another: with Q1 and Q10, a
  // search for the first would also find the second.
  for (int i = 0; i < 50; ++i) {
    std::snprintf(text, sizeof text, "Q%02d", i);
    client_->publish(topic("sign/lobby/send"),
                     "{\"id\": \"q" + std::to_string(i) + "\", \"text\": \"" + text + "\"}");
  }
  // All fifty taken, and so journaled, before the kill.
  ASSERT_TRUE(waitUntil([&] { return countOf(journal(), "\"take\":\"send\"") == 50; }))
      << journal();
  agent_.kill(SIGKILL);
  // This holds only while the list's wait and pause last longer than the fifty takes. Had a send
  // been answered before the kill, the counts below would no longer describe commands that had all
  // been waiting.
  ASSERT_TRUE(answersById("lobby").empty()) << "the kill came while they all waited";

  startAgent();
  // 50 sends, the list's final answer and its one progress message make 52. The poll after it
  // counts by id, without the progress message, and so waits for 51.
  ASSERT_GE(client_->waitFor(topic("sign/lobby/result"), 51 + 1, 60000).size(), 52u);
  ASSERT_TRUE(waitUntil([&] { return answersById("lobby").size() == 51; }, 30000));
  // Added to the bytes read before the kill, so that `line` holds what both runs wrote. The
  // terminal belongs to the test and outlives the agent, which is why nothing is lost between the
  // two.
  line += textOf(a_.readAll(2000, 300));
  const std::string log = agent_.log();

  for (int i = 0; i < 50; ++i) {
    std::snprintf(text, sizeof text, "Q%02d", i);
    const std::string name = "send \"q" + std::to_string(i) + "\": written again";
    // Each text is on the line once, unless the log says that this send was written again, and
    // then twice. The quotes in the name keep q1 from matching the log line of q10.
    EXPECT_EQ(countOf(line, text), log.find(name) == std::string::npos ? 1u : 2u) << text;
  }
  // The list was cut in its pause: sent again whole, the delete first, and
  // the log says so.
  EXPECT_EQ(countOf(line, "\x53\x61\x31\x25\x30\x30\x30\x32\x03\x58\x31"), 2u);
  EXPECT_NE(log.find("lobby: list \"long\": written again: the agent ended during its write"),
            std::string::npos)
      << log;
  std::map<std::string, int> answers = answersById("lobby");
  EXPECT_EQ(answers.size(), 51u);
  for (const auto& [id, times] : answers) EXPECT_EQ(times, 1) << id;
  EXPECT_EQ(answers.count("long"), 1u);
}

TEST_F(JournalKillTest, AKillDuringTheWaitAfterAFrameDoesNotWriteItAgain) {
  startAgent();
  // The delete of every slot waits a second after its frame.
  client_->publish(topic("sign/lobby/delete"), R"({"id": "d1"})");
  ASSERT_EQ(dump(a_.readAll(10000, 50)), "53 61 31 25 30 30 30 32 03 58 31");
  // The bytes can reach the terminal a moment before the mark reaches the journal. Killing between
  // the two would leave the write in doubt, and a command in doubt is written again, as the list
  // in the test above; so the kill waits for the mark.
  ASSERT_TRUE(waitUntil([&] {
    return journal().find("\"mark\":\"written\"") != std::string::npos;
  })) << journal();
  agent_.kill(SIGKILL);
  EXPECT_EQ(journal().find("\"mark\":\"done\""), std::string::npos)
      << "killed in the wait, before its answer";

  startAgent();
  ASSERT_TRUE(waitUntil([&] { return answersById("lobby").count("d1") == 1; }));
  // Waits 1.5 s for bytes and does not just look, because a second delete could follow the answer.
  EXPECT_EQ(dump(a_.readAll(1500, 100)), "") << "not written again";
  EXPECT_EQ(answersById("lobby").at("d1"), 1);
  EXPECT_NE(agent_.log().find("lobby: delete \"d1\": written before the agent ended; answered now"),
            std::string::npos)
      << agent_.log();
  // Its answer is in the record: the broker's redelivery is answered, not sent.
  client_->publish(topic("sign/lobby/delete"), R"({"id": "d1"})");
  // at() throws for an id it does not know, but the wait for the first answer has already put d1
  // there. Two answers and an empty line show that the redelivery was answered from the record.
  ASSERT_TRUE(waitUntil([&] { return answersById("lobby").at("d1") == 2; }));
  EXPECT_EQ(dump(a_.readAll(300, 50)), "");
}

TEST_F(AgentTest, KilledWithoutWarningTheBrokerSaysOffline) {
  startAgent();
  agent_.kill(SIGKILL);
  // The will, once the broker misses 1.5 keepalives (5 s here).
  EXPECT_TRUE(client_->waitForPayload(topic("status"), "offline", 15000));
}

TEST_F(AgentTest, ACommandPublishedWhileTheAgentWasAwayIsCarriedOutOnceWhenItReturns) {
  startAgent();
  agent_.kill(SIGTERM);
  ASSERT_EQ(agent_.wait(), 0);
  // Clears the first run's "online", so that startAgent() below waits for the new one. It comes
  // before the publish, so nothing about the queued command is lost.
  client_->forget();
  // The agent is gone, so the broker has to keep the message in the agent's session until it
  // connects again. That takes a persistent session and a publish at QoS 1, which is what
  // Client::publish uses.
  client_->publish(topic("sign/yard/send"), R"({"id": "queued", "text": "HELLO"})");
  startAgent();
  EXPECT_EQ(dump(c_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  const QJsonObject answer = result("yard");
  EXPECT_EQ(answer.value("id").toString(), "queued");
  EXPECT_TRUE(answer.value("ok").toBool());
  // Its answer was the last word: nothing more comes for it.
  client_->publish(topic("sign/yard/send"), R"({"id": "next", "text": "HELLO"})");
  EXPECT_EQ(result("yard", 2).value("id").toString(), "next");
  EXPECT_EQ(client_->on(topic("sign/yard/result")).size(), 2u);
}

TEST_F(AgentTest, AfterABrokerRestartACommandPublishedMeanwhileIsCarriedOutOnce) {
  startAgent();
  // The client goes before its broker does and is made again afterwards, with an empty list. Its
  // subscription has to be made again too, since it connects with a clean session.
  client_.reset();
  broker_->stop();
  // A restart keeps the port, which the running agent was given in its broker URL, and the saved
  // sessions in the broker's folder.
  broker_->start();
  client_ = std::make_unique<Client>(broker_->port());
  client_->subscribe("signs/#");
  client_->publish(topic("sign/lobby/send"), R"({"id": "while-away", "text": "HELLO"})");
  // The agent is not restarted here, so it has to come back by itself, in its own time; hence a
  // guard of 70 s and not the usual 10.
  EXPECT_EQ(dump(a_.readAll(70000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  EXPECT_TRUE(client_->waitForPayload(topic("status"), "online", 70000));
  const QJsonObject answer = result("lobby");
  EXPECT_EQ(answer.value("id").toString(), "while-away");
  EXPECT_TRUE(answer.value("ok").toBool());
  EXPECT_EQ(dump(a_.readAll(0, 0)), "");
}

// lobby's line is an adapter's link, as /dev/serial/by-id holds one, that
// goes away while the agent runs, as it does when the adapter is unplugged;
// door's line stays.
class LostLineTest : public AgentTest {
 protected:
  // The signs file names the link and not the terminal. Removing the link takes the path away from
  // the agent while the terminal itself stays open in the test, ready to be linked again.
  std::string signsText() override {
    link_ = root_ + "/usb-adapter-if00";
    ::symlink(a_.slaveName().c_str(), link_.c_str());
    return "[lobby]\nport = " + link_ + "\naddress = 3\n\n[door]\nport = " + b_.slaveName() +
           "\naddress = 5\n";
  }
  std::string link_;
};

TEST_F(LostLineTest, ALineThatDisappearsFailsItsSignOnlyAndMarksItsPortDown) {
  startAgent();
  const std::string device = link_;
  client_->publish(topic("sign/lobby/send"), R"({"id": "before", "text": "HELLO"})");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  ASSERT_TRUE(result("lobby").value("ok").toBool());

  ASSERT_EQ(::unlink(link_.c_str()), 0);
  client_->publish(topic("sign/lobby/send"), R"({"id": "after", "text": "HELLO"})");
  const QJsonObject failed = result("lobby", 2);
  EXPECT_EQ(failed.value("id").toString(), "after");
  EXPECT_FALSE(failed.value("ok").toBool(true));
  // The error has to name the path as the signs file gives it, the link, since that is what a user
  // can look up.
  EXPECT_NE(failed.value("error").toString().toStdString().find(device), std::string::npos)
      << failed.value("error").toString().toStdString();
  // The state is published apart from the result and may come after it, so the latest one is
  // polled until it says "down".
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<Message> states = client_->on(topic("sign/lobby/state"));
    return !states.empty() && json(states.back().payload).value("port").toString() == "down";
  }));

  client_->publish(topic("sign/door/send"), R"({"text": "HELLO"})");
  EXPECT_EQ(dump(b_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 05 41 31 48 45 4C 4C 4F 16");
  EXPECT_TRUE(result("door").value("ok").toBool());
  // A lost line is the sign's trouble and not the agent's: the last status is still "online", and
  // door has just been served.
  EXPECT_EQ(client_->on(topic("status")).back().payload, "online");

  // Plugged in again: the next command goes, and the port is up.
  ASSERT_EQ(::symlink(a_.slaveName().c_str(), link_.c_str()), 0);
  client_->publish(topic("sign/lobby/send"), R"({"text": "HELLO"})");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  // The third result: "before", "after" and this one. It succeeds without a restart, so the agent
  // has to open the path again after a failure.
  EXPECT_TRUE(result("lobby", 3).value("ok").toBool());
  EXPECT_TRUE(waitUntil([&] {
    return json(client_->on(topic("sign/lobby/state")).back().payload).value("port").toString() ==
           "up";
  }));
}

// params only where agent.conf allows it, and never renumbering or
// resizing every display of a line at once (there is no force over MQTT).
class ParamsTest : public AgentTest {
 protected:
  // hall has the address all, which means every display on its line, while lobby has one display's
  // address. A group command to both thus mixes a sign that may take the pro frame with one that
  // may not.
  std::string signsText() override {
    return "[lobby]\nport = " + a_.slaveName() +
           "\naddress = 3\n\n[hall]\nport = " + b_.slaveName() + "\naddress = all\n";
  }
};

TEST_F(ParamsTest, AllowedParamsGoAsSignctlsAndAllDisplaysAtOnceAreRefused) {
  startAgent({"--allow-params", "true"});
  // signctl params --dry-run --address 3 --speed 2 --pause 4
  client_->publish(topic("sign/lobby/params"), R"({"speed": 2, "pause": 4})");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 53 30 30 32 34 5A 33");
  EXPECT_TRUE(result("lobby").value("ok").toBool());

  // The command is refused as a whole: lobby could have taken it by itself, but it gets the same
  // refusal, naming hall, and nothing is written on either line.
  client_->publish(topic("group/all/params"), R"({"frame": "pro", "size": 8})");
  for (const char* sign : {"lobby", "hall"}) {
    // lobby has answered the params above already, so the refusal is its second result and hall's
    // first.
    const QJsonObject refused = result(sign, std::string(sign) == "lobby" ? 2 : 1);
    EXPECT_FALSE(refused.value("ok").toBool(true)) << sign;
    EXPECT_EQ(
        refused.value("error").toString().toStdString(),
        "hall: the sign's address (all): the pro frame would set every display on the line to 8 "
        "characters wide; give the sign one display's address in the signs file")
        << sign;
  }
  EXPECT_EQ(dump(a_.readAll(0, 0)), "");
  EXPECT_EQ(dump(b_.readAll(0, 0)), "");
}

// --- TLS and passwords ------------------------------------------------------------------

// A CA, a broker certificate for the name localhost signed by it, and a
// second CA that signed nothing of this broker's.
class TlsTest : public AgentTest {
 protected:
  // Runs from SetUp, before the broker starts, because Mosquitto reads the certificate files as it
  // comes up. It needs the openssl program on the path and also sets tlsPort_ and tls_, which the
  // tests use for the agent's options.
  std::string brokerExtra() override {
    tlsPort_ = freeLoopbackPort();
    const std::string d = folder_.path().toStdString() + "/tls";
    QDir().mkpath(QString::fromStdString(d));
    // Joined with &&, so the first step that fails ends the chain and gives the status tested
    // below. The server's certificate carries localhost as a subjectAltName, the name a client
    // compares with the host it dialled; the client's is signed by the same CA, as the listener
    // asks for one.
    const std::string commands =
        "cd " + d +
        " && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout ca.key -out ca.pem && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout other.key -out other.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr && "
        "printf 'subjectAltName=DNS:localhost\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext "
        "-out server.pem && "
        "openssl req -newkey rsa:2048 -nodes -subj /CN=north -keyout client.key -out client.csr && "
        "openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out client.pem";
    // ADD_FAILURE and not ASSERT, since an ASSERT can only be used in a function that returns
    // void. The parentheses put the output of the whole chain into the log.
    if (std::system(("(" + commands + ") >" + d + "/openssl.log 2>&1").c_str()) != 0)
      ADD_FAILURE() << "openssl failed: " << readFile(d + "/openssl.log");
    tls_ = d;
    return "listener " + std::to_string(tlsPort_) + " 127.0.0.1\nallow_anonymous true\ncafile " +
           d + "/ca.pem\ncertfile " + d + "/server.pem\nkeyfile " + d +
           "/server.key\nrequire_certificate " + (requireCertificate_ ? "true" : "false") + "\n";
  }
  std::string tlsUrl() const { return "mqtts://localhost:" + std::to_string(tlsPort_); }
  int tlsPort_ = 0;
  std::string tls_;
  bool requireCertificate_ = true;
};

TEST_F(TlsTest, TheBrokersCertificateIsCheckedAndAClientCertificateGiven) {
  // The test's client is on the plain listener, so the "online" that startAgent() waits for shows
  // that the agent came in through TLS.
  startAgent({"--broker", tlsUrl(), "--ca-file", tls_ + "/ca.pem", "--cert-file",
              tls_ + "/client.pem", "--key-file", tls_ + "/client.key"});
  client_->publish(topic("sign/lobby/send"), R"({"text": "HELLO"})");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
}

TEST_F(TlsTest, ABrokerSignedByAnotherCaIsRefusedWithTheReason) {
  // Differs from the accepted case in the CA file alone, so the refusal can come from nothing
  // else. Not waiting for "online" matters here: it would not come, and the wait would end as a
  // failure after 10 s.
  startAgent({"--broker", tlsUrl(), "--ca-file", tls_ + "/other.pem", "--cert-file",
              tls_ + "/client.pem", "--key-file", tls_ + "/client.key"},
             false);
  ASSERT_TRUE(waitUntil([&] {
    return agent_.log().find("certificate verify failed") != std::string::npos;
  })) << agent_.log();
  // The client has been subscribed since before the agent started, so an empty list means that the
  // agent did not get as far as publishing its status.
  EXPECT_TRUE(client_->on(topic("status")).empty());
}

TEST_F(TlsTest, ABrokerWhoseCertificateNamesAnotherHostIsRefused) {
  // The certificate is good, but for localhost, not for 127.0.0.1.
  startAgent(
      {"--broker", "mqtts://127.0.0.1:" + std::to_string(tlsPort_), "--ca-file", tls_ + "/ca.pem",
       "--cert-file", tls_ + "/client.pem", "--key-file", tls_ + "/client.key"},
      false);
  ASSERT_TRUE(waitUntil([&] {
    return agent_.log().find("certificate verify failed") != std::string::npos;
  })) << agent_.log();
  EXPECT_TRUE(client_->on(topic("status")).empty());
}

class PasswordTest : public AgentTest {
 protected:
  std::string brokerExtra() override {
    securePort_ = freeLoopbackPort();
    const std::string passwords = folder_.path().toStdString() + "/passwd";
    // mosquitto_passwd -b adds a user to a file that exists, so an empty one is made first. The
    // password holds a space, hence the quotes in the command.
    std::ofstream(passwords).close();
    if (std::system(
            ("mosquitto_passwd -b " + passwords + " north 'pass word' >/dev/null 2>&1").c_str()) !=
        0)
      ADD_FAILURE() << "mosquitto_passwd failed";
    return "listener " + std::to_string(securePort_) +
           " 127.0.0.1\nallow_anonymous false\npassword_file " + passwords + "\n";
  }
  int securePort_ = 0;
};

TEST_F(PasswordTest, ThePasswordFromItsFileLetsTheAgentInAndIsNeverLogged) {
  const std::string file = folder_.path().toStdString() + "/agent-password";
  // The file ends in a newline, as an editor leaves it. The login succeeds only if the agent drops
  // that newline and keeps the space inside the password.
  std::ofstream(file) << "pass word\n";
  startAgent({"--broker", "mqtt://127.0.0.1:" + std::to_string(securePort_), "--username", "north",
              "--password-file", file});
  client_->publish(topic("sign/lobby/send"), R"({"text": "HELLO"})");
  EXPECT_EQ(dump(a_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  agent_.kill(SIGTERM);
  // The log is read once the agent has ended, so the lines it writes while stopping are searched
  // as well.
  agent_.wait();
  EXPECT_EQ(agent_.log().find("pass word"), std::string::npos) << agent_.log();
}

TEST_F(PasswordTest, AWrongPasswordIsLoggedAndTheAgentKeepsTrying) {
  const std::string file = folder_.path().toStdString() + "/agent-password";
  std::ofstream(file) << "wrong\n";
  // The user name is right and the password is not, so the listener answers the connection with a
  // refusal. The test looks for the agent's log line about it and for the absence of any status.
  startAgent({"--broker", "mqtt://127.0.0.1:" + std::to_string(securePort_), "--username", "north",
              "--password-file", file},
             false);
  ASSERT_TRUE(waitUntil([&] {
    return agent_.log().find("refused the connection") != std::string::npos;
  })) << agent_.log();
  EXPECT_TRUE(client_->on(topic("status")).empty());
}

// --- the program's own refusals --------------------------------------------------------

TEST_F(AgentTest, ABadConfigFileIsRefusedWithItsLineAndExitTwo) {
  const std::string config = root_ + "/config/signlink/agent.conf";
  std::ofstream(config) << "[broker]\nurl = mqtt://127.0.0.1\nkeepalive = soon\n";
  // --broker and --keepalive 5 are on the command line as in the other tests, and still the bad
  // keepalive in the file is an error: it is not passed over because an option gives a good value.
  startAgent({"--config", config}, false);
  EXPECT_EQ(agent_.wait(), 2);
  // Compared whole, so the refusal is the single line the program writes. The 3 is the line of
  // `keepalive` in the file written above, after [broker] and url.
  EXPECT_EQ(agent_.log(),
            "signagent: " + config + ":3: keepalive 'soon' is not 5 to 3600 seconds\n");
}

}  // namespace
}  // namespace signagent_test
