// signctl --site: commands through the broker to site agents, each sign's
// answer, and the payloads as the agent reads them.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <csignal>
#include <thread>

#include "payload_reader.h"
#include "remote_payload.h"
#include "sites_fixture.h"

namespace signctl_test {
namespace {

// --- the payload as the agent reads it ------------------------------------------

// Each command's options written by signctl and read back by the agent's own
// reader: the agent gets what signctl was given.
TEST(SitesPayload, TheAgentReadsBackEveryOptionSignctlWrites) {
  // Each part of this test makes the same round trip: an options struct becomes a RemotePayload,
  // payloadText turns that into the message text with its id, and readRequest parses the text for
  // the named command. A field lost or renamed on either side shows up as a mismatch.
  core::MessageOptions send;
  send.text = "Open 9-5";
  send.effect = "up";
  send.font = 2;
  send.colour = "0x80";
  send.repeat = 3;
  send.store = true;
  send.slot = 12;
  send.clip = true;
  send.frame = "message";
  const signctl::RemotePayload sendPayload = signctl::sendPayload(send);
  // 18:00 at an offset of 3600 seconds is 17:00 UTC, and the 3600 seconds of expiresText bring it
  // to 18:00 UTC. That is the instant the expiry check below expects, so losing the offset on the
  // way would put it an hour out.
  const QDateTime published(QDate(2027, 1, 2), QTime(18, 0), QTimeZone(3600));
  const sites::ReadRequest readSend = sites::readRequest(
      sendPayload.command,
      signctl::payloadText(sendPayload, "abc", signctl::expiresText(published, 3600)), false);
  // ASSERT rather than EXPECT, because the next line dereferences the request. When the reader
  // refuses the payload, its error text is printed instead.
  ASSERT_TRUE(readSend.request) << readSend.error;
  const core::MessageOptions& got = readSend.request->message;
  // The id comes back as JSON text with its quotes, so abc is read as "abc" in quotes, not as the
  // bare word.
  EXPECT_EQ(readSend.id, "\"abc\"");
  ASSERT_TRUE(readSend.request->expires);
  EXPECT_EQ(readSend.request->expires->toUTC(),
            QDateTime(QDate(2027, 1, 2), QTime(18, 0), Qt::UTC));
  EXPECT_EQ(got.text, "Open 9-5");
  EXPECT_EQ(got.effect, "up");
  EXPECT_EQ(got.font, 2);
  // The colour byte goes as its name, one of the words the schema lists.
  EXPECT_EQ(got.colour, "green");
  EXPECT_EQ(got.repeat, 3);
  EXPECT_TRUE(got.store);
  EXPECT_EQ(got.slot, 12);
  EXPECT_TRUE(got.clip);
  EXPECT_EQ(got.frame, "message");

  // A slot is a string in the options but a number in the payload, as the dry-run test below shows
  // with 12. Reading it back must give the string again.
  core::DeleteOptions erase;
  erase.slot = "7";
  const sites::ReadRequest readDelete =
      sites::readRequest("delete", signctl::payloadText(signctl::deletePayload(erase), "d"), false);
  ASSERT_TRUE(readDelete.request) << readDelete.error;
  EXPECT_EQ(readDelete.request->erase.slot, "7");

  core::ParamsOptions params;
  params.frame = "full";
  params.size = 8;
  params.newAddress = "4";
  params.oe = "1";
  params.driver = "5026";
  params.check = true;
  params.partitionSide = "right";
  params.scan = 2;
  // The names of the options that were given travel too. frame is set above but left out here, and
  // the comparison with the reader's own collection holds only if the reader leaves it out as
  // well.
  params.given = {"size", "new-address", "oe", "driver", "check", "partition-side", "scan"};
  // This read passes true as the last argument, where the other commands in this test pass false.
  // params is the command a site takes only when it is allowed, as ASitesRefusalIsThatSignsFailure
  // shows.
  const sites::ReadRequest readParams =
      sites::readRequest("params", signctl::payloadText(signctl::paramsPayload(params), "p"), true);
  ASSERT_TRUE(readParams.request) << readParams.error;
  const core::ParamsOptions& p = readParams.request->params;
  EXPECT_EQ(p.frame, "full");
  EXPECT_EQ(p.size, 8);
  EXPECT_EQ(p.newAddress, "4");
  EXPECT_EQ(p.oe, "1");
  EXPECT_EQ(p.driver, "5026");
  EXPECT_TRUE(p.check);
  EXPECT_EQ(p.partitionSide, "right");
  EXPECT_EQ(p.scan, 2);
  EXPECT_EQ(p.given, params.given);

  // The fields are effect, colour, repeat and text, in that order. The second row's text is not
  // ASCII, so the trip through the payload's encoding is checked too.
  const std::vector<core::ListRowOptions> rows = {{"B", "red", 2, "Row one"},
                                                  {"A", "default", 1, "二"}};
  const sites::ReadRequest readList =
      sites::readRequest("list", signctl::payloadText(signctl::listPayload({}, rows), "l"), false);
  ASSERT_TRUE(readList.request) << readList.error;
  // The size must be right before the rows are indexed, so a wrong count ends the test here
  // instead of reading past the end.
  ASSERT_EQ(readList.request->rows.size(), 2u);
  EXPECT_EQ(readList.request->rows[0].effect, "B");
  EXPECT_EQ(readList.request->rows[0].colour, "red");
  EXPECT_EQ(readList.request->rows[0].repeat, 2);
  EXPECT_EQ(readList.request->rows[1].text, "二");

  for (const char* command : {"clock", "reset"}) {
    // Whatever is not clock gets the reset payload, so another command added to the loop needs its
    // own case here.
    const signctl::RemotePayload payload =
        std::string(command) == "clock" ? signctl::clockPayload({}) : signctl::resetPayload({});
    const sites::ReadRequest read =
        sites::readRequest(command, signctl::payloadText(payload, "c"), false);
    EXPECT_TRUE(read.request) << command << ": " << read.error;
  }
}

// The expiry as the payload writes it: whole seconds, the offset kept.
TEST(SitesPayload, ExpiresIsTheTimeThatManySecondsLaterWithItsOffset) {
  struct Row {
    const char* name;
    QDateTime now;
    int seconds;
    const char* expires;
  };
  // The last row covers two edges at once. 23:30:15.900 plus 3600 seconds passes midnight into
  // 2027, and the 900 milliseconds are dropped rather than rounded up, giving 00:30:15. The UTC
  // row ends in Z rather than +00:00.
  const Row rows[] = {
      {"an hour east of Greenwich", QDateTime(QDate(2027, 1, 2), QTime(18, 0, 0), QTimeZone(3600)),
       3600, "2027-01-02T19:00:00+01:00"},
      {"UTC", QDateTime(QDate(2027, 1, 2), QTime(18, 0, 0), QTimeZone::utc()), 90,
       "2027-01-02T18:01:30Z"},
      {"west, over midnight and the year",
       QDateTime(QDate(2026, 12, 31), QTime(23, 30, 15, 900), QTimeZone(-5 * 3600)), 3600,
       "2027-01-01T00:30:15-05:00"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(signctl::expiresText(row.now, row.seconds), row.expires) << row.name;
}

// --- through the broker --------------------------------------------------------

TEST_F(TwoSitesTest, AGroupAtTwoSitesReachesEachSignsLineAndEachAnswers) {
  startBoth();
  // The group doors stands for door and lobby at north and for gate at south, so one command
  // becomes three publications and three answers.
  const Outcome o =
      runRemote({"send", "--site", "north", "--site", "south", "--group", "doors", "HELLO"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "north/door: ok\nnorth/lobby: ok\nsouth/gate: ok\n");
  // signctl send --dry-run --address 3 (5, 7) HELLO
  EXPECT_EQ(dump(lobby_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10");
  // The three frames differ in the address byte and in the last byte, which follows it by
  // exclusive or. From address 03 to 05 the bits of 06 change, and 10 becomes 16; from 03 to 07
  // the bits of 04 change, and 10 becomes 14.
  EXPECT_EQ(dump(door_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 05 41 31 48 45 4C 4C 4F 16");
  EXPECT_EQ(dump(gate_.readAll(10000, 100)), "53 61 31 25 30 30 30 37 07 41 31 48 45 4C 4C 4F 14");

  // Named signs, every site online, one JSON object each.
  const Outcome json =
      runRemote({"delete", "7", "--site", "all", "--sign", "gate", "--sign", "door", "--json"});
  EXPECT_EQ(json.code, 0) << json.err;
  // No --id is given here, so the id differs from run to run. withoutIds puts ID in its place to
  // make the output comparable.
  EXPECT_EQ(withoutIds(json.out),
            "{\"site\": \"north\", \"sign\": \"door\", \"ok\": true, \"error\": \"\", "
            "\"outcome\": \"ok\", \"id\": \"ID\"}\n"
            "{\"site\": \"south\", \"sign\": \"gate\", \"ok\": true, \"error\": \"\", "
            "\"outcome\": \"ok\", \"id\": \"ID\"}\n");
  // signctl delete --dry-run --address 5 (7) 7
  EXPECT_EQ(dump(door_.readAll(10000, 100)), "53 61 31 2C 30 30 30 32 05 58 31");
  EXPECT_EQ(dump(gate_.readAll(10000, 100)), "53 61 31 2C 30 30 30 32 07 58 31");
}

TEST_F(TwoSitesTest, ASitesRefusalIsThatSignsFailure) {
  startBoth();
  // params is not taken unless the site allows it: each sign says so.
  const Outcome o = runRemote({"params", "--speed", "3", "--site", "south", "--group", "all"});
  // The exit codes in these tests are 0 when every sign succeeded, 1 when a sign failed, 2 for
  // refused input and 3 when a signal ended the wait.
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(
      o.out,
      "south/gate: failed: params is not taken over MQTT here (allow_params = true in agent.conf)\n");
}

// A stop signal ends the wait at once: exit 3, the signs still waited for
// pending (the broker took their command), what was published left published.
TEST_F(TwoSitesTest, AStopSignalEndsTheWaitForTheAnswers) {
  startBoth();
  // SIGSTOP freezes the agent without ending it, so it can neither answer nor announce that it is
  // going offline. signctl therefore still takes the site for online, publishes the command and
  // waits.
  agents_["south"]->kill(SIGSTOP);
  Client watch(broker_->port(), "watch");
  // The subscription has to stand before signctl runs, or the publication that triggers the signal
  // could be missed.
  watch.subscribe("signs/south/sign/gate/send");
  // The signal goes to the test's own process, in which runRemote runs signctl. Sent before
  // signctl's handler is in place, SIGTERM would end the whole test program, hence the wait for
  // the publication. If none is seen, no signal is sent.
  std::thread stopper([&] {
    // Once the command is on the broker, signctl is waiting.
    if (!watch.waitFor("signs/south/sign/gate/send").empty()) ::kill(::getpid(), SIGTERM);
  });
  const Outcome o = runRemote({"send", "--site", "south", "--sign", "gate", "HELLO"});
  // The thread uses watch by reference and must be joined before both go out of scope; destroying
  // a std::thread that is still joinable terminates the program.
  stopper.join();
  // A stopped process holds a SIGTERM pending until it is continued, so the agent has to be woken
  // before it can be ended in the ordinary way.
  agents_["south"]->kill(SIGCONT);
  EXPECT_EQ(o.code, 3) << o.err;
  EXPECT_EQ(withoutIds(o.out),
            "south/gate: pending: stopped by signal 15 before the site answered (retry with --id "
            "ID)\n");
}

TEST_F(TwoSitesTest, AnOfflineSitesSignsFailAtOnceAndNothingIsPublishedToIt) {
  startBoth();
  Client watch(broker_->port(), "watch");
  // Subscribed before the agent is ended, so that its change of status is seen as it happens.
  watch.subscribe("signs/#");
  agents_["south"]->kill(SIGTERM);
  agents_["south"]->wait();
  // The end of the process and the offline status on the broker are separate events. Running
  // signctl between the two could still find south online, and the command would be published to
  // it.
  ASSERT_TRUE(watch.waitForPayload("signs/south/status", "offline"));
  // South is named first but reported last, and its failure does not keep the signs at north from
  // getting the command.
  const Outcome o =
      runRemote({"send", "--site", "south", "--site", "north", "--group", "doors", "HELLO"});
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(o.out, "north/door: ok\nnorth/lobby: ok\nsouth/gate: failed: site offline\n");
  // Published after signctl ended, so it comes after anything signctl published.
  watch.publish("signs/.test/marker", "end");
  // Once the marker is back, an empty list for gate means that nothing was published, not that it
  // has yet to arrive. The single send seen for lobby shows that the watch does catch such
  // commands.
  ASSERT_FALSE(watch.waitFor("signs/.test/marker").empty());
  EXPECT_TRUE(watch.on("signs/south/sign/gate/send").empty());
  EXPECT_EQ(watch.on("signs/north/sign/lobby/send").size(), 1u);

  // --site all is the sites online.
  const Outcome all = runRemote({"reset", "--site", "all", "--group", "all"});
  // An offline site named outright is a failure, as above, but one left out by --site all is not,
  // so the exit code is 0 here.
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out, "north/door: ok\nnorth/lobby: ok\n");

  const Outcome sites = runRemote({"sites"});
  EXPECT_EQ(sites.code, 0) << sites.err;
  const std::vector<std::string> lines = linesOf(sites.out);
  // One heading and one line for each of the three signs.
  ASSERT_EQ(lines.size(), 4u) << sites.out;
  EXPECT_EQ(lines[0].substr(0, 41), "SITE   STATUS   SIGN   PORT  SCHEDULE  LA");
  // The comparison stops after the 48 characters that are fixed, which end with the result of the
  // last command, the reset. What follows it is left unchecked.
  EXPECT_EQ(lines[1].substr(0, 48), "north  online   door   up    -         reset ok ");
  EXPECT_EQ(lines[2].substr(0, 48), "north  online   lobby  up    -         reset ok ");
  EXPECT_EQ(lines[3], "south  offline  gate   up    -         -")
      << "south was offline before the first command";
}

// What a dry run would publish: each sign's topic and payload, the id aside,
// expiring an hour after the clock's time in the clock's offset.
TEST_F(TwoSitesTest, ADryRunPrintsEachPublicationAndPublishesNothing) {
  startBoth();
  // Fixing the clock lets the expiry be written out in the rows: 18:00 plus the hour gives
  // 19:00+01:00, and the row with --expire 90 gives 18:01:30+01:00.
  clock_.time = QDateTime(QDate(2027, 1, 2), QTime(18, 0, 0), QTimeZone(3600));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* out;
  };
  // QJsonObject keeps its keys sorted, so the expected payloads list them alphabetically, whatever
  // the order of the arguments. Options that were not given are absent. The id price-run.7 stays
  // as it is, since withoutIds does not replace it.
  const Row rows[] = {
      {"send with options",
       {"send", "--dry-run", "--site", "all", "--group", "doors", "-e", "up", "-c", "green",
        "--slot", "4", "Hi"},
       "signs/north/sign/door/send {\"colour\":\"green\",\"effect\":\"up\",\"expires\":\"2027-01-02T19:00:00+01:00\",\"id\":\"ID\",\"slot\":4,\"text\":\"Hi\"}\n"
       "signs/north/sign/lobby/send {\"colour\":\"green\",\"effect\":\"up\",\"expires\":\"2027-01-02T19:00:00+01:00\",\"id\":\"ID\",\"slot\":4,\"text\":\"Hi\"}\n"
       "signs/south/sign/gate/send "
       "{\"colour\":\"green\",\"effect\":\"up\",\"expires\":\"2027-01-02T19:00:00+01:00\",\"id\":\"ID\",\"slot\":4,\"text\":\"Hi\"}\n"},
      {"delete",
       {"delete", "12", "--dry-run", "--site", "south", "--sign", "gate"},
       "signs/south/sign/gate/delete {\"expires\":\"2027-01-02T19:00:00+01:00\",\"id\":\"ID\",\"slot\":12}\n"},
      {"clock",
       {"clock", "--dry-run", "--site", "north", "--group", "front"},
       "signs/north/sign/door/clock {\"expires\":\"2027-01-02T19:00:00+01:00\",\"id\":\"ID\"}\n"},
      {"params",
       {"params", "--dry-run", "--frame", "pro", "--size", "8", "--site", "north", "--sign",
        "lobby"},
       "signs/north/sign/lobby/params {\"expires\":\"2027-01-02T19:00:00+01:00\",\"frame\":\"pro\",\"id\":\"ID\",\"size\":8}\n"},
      {"an id and an expiry of one's own",
       {"send", "--dry-run", "--site", "south", "--sign", "gate", "--id", "price-run.7", "--expire",
        "90", "Hi"},
       "signs/south/sign/gate/send "
       "{\"expires\":\"2027-01-02T18:01:30+01:00\",\"id\":\"price-run.7\",\"text\":\"Hi\"}\n"},
      {"send-list",
       {"send-list", "--dry-run", "--site", "south", "--sign", "gate",
        SIGNCTL_EXAMPLES_DIR "/morning.sml"},
       // Each row's effect letter, colour and repeat as the list send reads its cells.
       "signs/south/sign/gate/list {\"expires\":\"2027-01-02T19:00:00+01:00\",\"id\":\"ID\",\"rows\":["
       "{\"colour\":\"default\",\"effect\":\"A\",\"repeat\":1,\"text\":\"早上好，欢迎光临\"},"
       "{\"colour\":\"green\",\"effect\":\"C\",\"repeat\":2,\"text\":\"今日特价 Price 1.23\"},"
       "{\"colour\":\"red\",\"effect\":\"D\",\"repeat\":1,\"text\":\"OPEN 8:00-20:00\"}]}\n"},
  };
  for (const Row& row : rows) {
    const Outcome o = runRemote(row.args);
    EXPECT_EQ(o.code, 0) << row.name << ": " << o.err;
    EXPECT_EQ(withoutIds(o.out), row.out) << row.name;
  }
  Client watch(broker_->port(), "watch");
  watch.subscribe("signs/#");
  watch.publish("signs/.test/marker", "end");
  ASSERT_FALSE(watch.waitFor("signs/.test/marker").empty());
  for (const char* command : {"send", "delete", "clock", "params"})
    for (const char* sign : {"north/sign/door/", "north/sign/lobby/", "south/sign/gate/"})
      EXPECT_TRUE(watch.on(std::string("signs/") + sign + command).empty()) << sign << command;
}

// Input that a local send would refuse is refused before the broker is asked
// anything: exit 2, nothing published.
TEST_F(TwoSitesTest, InputRefusedLocallyIsNeverPublished) {
  startBoth();
  Client watch(broker_->port(), "watch");
  // Each + matches exactly one level, so this takes in the command topics of every sign at every
  // site but not a status topic such as signs/south/status, which has fewer levels.
  watch.subscribe("signs/+/sign/+/+");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // the start of signctl's line on stderr
  };
  // Each error is only a beginning, cut where the rest of the wording does not matter to the row.
  // The id of 129 letters is one over the limit of 128 that the row before it quotes.
  const Row rows[] = {
      {"text the code page cannot hold",
       {"send", "--site", "north", "--sign", "lobby", "\xF0\x9F\x98\x80"},
       "signctl: send: "},
      {"unknown effect",
       {"send", "--site", "north", "--sign", "lobby", "-e", "spin", "HI"},
       "signctl: send: --effect"},
      {"sms relay",
       {"sms-clock", "--site", "north", "--sign", "lobby"},
       "signctl: sms-clock: sms-clock: not taken"},
      {"clock chip frame",
       {"clock", "--direct", "--site", "north", "--sign", "lobby"},
       "signctl: clock: --direct"},
      {"force",
       {"params", "--size", "8", "--force", "--site", "north", "--sign", "lobby"},
       "signctl: params: --force"},
      {"unknown site",
       {"send", "--site", "west", "--sign", "lobby", "HI"},
       "signctl: send: --site: the broker knows no site named 'west'"},
      {"unknown group",
       {"send", "--site", "north", "--group", "roof", "HI"},
       "signctl: send: --group: no group named 'roof' at site north"},
      {"no signs named",
       {"send", "--site", "north", "HI"},
       "signctl: send: --site: give --sign or --group"},
      {"a wildcard for a site",
       {"send", "--site", "+", "--group", "all", "HI"},
       "signctl: send: --site: '+'"},
      {"an id with a space",
       {"send", "--site", "north", "--sign", "lobby", "--id", "run 7", "HI"},
       "signctl: send: --id: 'run 7' is not an id (1 to 128 letters, digits and - _ . :)"},
      {"an id longer than the agent keeps",
       {"send", "--site", "north", "--sign", "lobby", "--id", std::string(129, 'a'), "HI"},
       "signctl: send: --id: 'aaaa"},
      {"an empty id",
       {"send", "--site", "north", "--sign", "lobby", "--id", "", "HI"},
       "signctl: send: --id: '' is not an id"},
      {"an expiry of no time",
       {"send", "--site", "north", "--sign", "lobby", "--expire", "0", "HI"},
       "signctl: --expire"},
      {"port beside a site",
       {"send", "--site", "north", "--sign", "lobby", "--port", "2", "HI"},
       "signctl: send: --port"},
  };
  for (const Row& row : rows) {
    const Outcome o = runRemote(row.args);
    EXPECT_EQ(o.code, 2) << row.name << ": " << o.err;
    EXPECT_EQ(o.out, "") << row.name;
    // rfind from position 0 can match only at the very start, so this checks that stderr begins
    // with the expected text.
    EXPECT_EQ(o.err.rfind(row.error, 0), 0u) << row.name << ": " << o.err;
  }
  // The marker goes to lobby's real command topic, so the agent shows it like any other send.
  // Being the only message there proves that no refused send came before it, and the bytes on the
  // line then confirm the same at the sign.
  watch.publish("signs/north/sign/lobby/send", R"({"id": "marker", "text": "OK"})");
  ASSERT_EQ(watch.waitFor("signs/north/sign/lobby/send").size(), 1u);
  // The first bytes on lobby's line are the marker's.
  EXPECT_EQ(dump(lobby_.readAll(10000, 100)), "53 61 31 25 30 30 30 34 03 41 31 4F 4B 55");
}

}  // namespace
}  // namespace signctl_test
