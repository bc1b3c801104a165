// signctl schedule against a real broker and the agent program: a schedule
// set on a sign reaches its line, is read back, shows in signctl sites, and
// is cleared; a bad one never leaves signctl; the local file without a
// broker.
#include <fstream>

#include "sites_fixture.h"

namespace signctl_test {
namespace {

// Whatever the hour: no entry, only the default.
const char* const kShutAllDay = R"({"entries": [], "default": {"text": "SHUT"}})";
// What dump() gives for the default text of kShutAllDay sent to address 3, the lobby's address
// below.
const char* const kShut = "53 61 31 25 30 30 30 36 03 41 31 53 48 55 54 49";

class ScheduleCommandTest : public SitesBase {
 protected:
  // Returns the path for use as an argument. The stream is a temporary, closed at the end of its
  // statement, so the text is on disk before signctl is run.
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  PseudoTerminal lobby_;
};

// The steps share one agent and build on each other: the repeated set, the two clears and the last
// show each expect the state left by the step before.
TEST_F(ScheduleCommandTest, SetShowSitesAndClearOnASitesSign) {
  startAgent("north", "[lobby]\nport = " + lobby_.slaveName() + "\naddress = 3\ngroups = doors\n",
             {"lobby"});
  const std::string week = file("week.json", kShutAllDay);

  const Outcome set = runRemote({"schedule", "set", "--site", "north", "--sign", "lobby", week});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.out, "north/lobby: ok\n");
  EXPECT_EQ(dump(lobby_.readAll(5000, 100)), kShut);

  const Outcome show = runRemote({"schedule", "show", "--site", "north", "--sign", "lobby"});
  EXPECT_EQ(show.code, 0) << show.err;
  // Not the text of the file that was set: show prints it indented, with "default" ahead of
  // "entries".
  EXPECT_EQ(show.out,
            "{\n    \"default\": {\n        \"text\": \"SHUT\"\n    },\n"
            "    \"entries\": [\n    ]\n}\n");

  const Outcome again = runRemote({"schedule", "set", "--site", "north", "--sign", "lobby", week});
  EXPECT_EQ(again.out, "north/lobby: ok (unchanged)\n");

  // Polled until the row appears, so the test does not depend on the listing being current as soon
  // as set returns.
  ASSERT_TRUE(signagent_test::waitUntil([&] {
    return run({"--broker", broker_->url(), "sites"}).out.find("lobby  up    default") !=
           std::string::npos;
  })) << run({"--broker", broker_->url(), "sites"}).out;

  // The agent's configuration puts lobby in doors, yet a schedule set on the sign is not the
  // group's. This clear finds none and leaves the sign's own, which is why the next one answers a
  // plain ok.
  const Outcome clear = runRemote({"schedule", "clear", "--site", "north", "--group", "doors"});
  EXPECT_EQ(clear.code, 0) << clear.err;
  EXPECT_EQ(clear.out, "north/lobby: ok (none was set)\n") << "the group had none";
  const Outcome clearSign = runRemote({"schedule", "clear", "--site", "north", "--sign", "lobby"});
  EXPECT_EQ(clearSign.out, "north/lobby: ok\n");
  const Outcome none = runRemote({"schedule", "show", "--site", "north", "--sign", "lobby"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "signctl: schedule: north/sign/lobby: no schedule\n");
}

// No agent is started and no --broker is given, so each row has to fail on its arguments or its
// file alone.
TEST_F(ScheduleCommandTest, ABadScheduleOrAskIsRefusedBeforeTheBroker) {
  const std::string bad = file("bad.json", R"({"entries": 5})");
  // `error` is a std::string because the first row's message holds the path of the bad file, known
  // only at run time. That file is valid JSON; only the type of "entries" is wrong.
  struct Row {
    std::vector<std::string> args;
    std::string error;
  };
  const Row rows[] = {
      {{"schedule", "set", "--site", "north", "--sign", "lobby", bad},
       "signctl: schedule: " + bad + ": entries: is not a list\n"},
      {{"schedule", "set", "--site", "north", "--sign", "lobby"},
       "signctl: schedule: set: give the schedule's FILE\n"},
      {{"schedule", "show", "--site", "north"},
       "signctl: schedule: --site: give one --sign or one --group (all: every sign of the site)\n"},
      {{"schedule", "list", "--site", "north"},
       "signctl: schedule: 'list' is not show, set or clear\n"},
      {{"schedule", "show", "--sign", "lobby"},
       "signctl: schedule: --sign and --group: only with --site (the local file is the site's)\n"},
  };
  for (const Row& row : rows) {
    const Outcome got = run(row.args);
    EXPECT_EQ(got.code, 2) << row.error;
    EXPECT_EQ(got.err, row.error);
  }
}

TEST_F(ScheduleCommandTest, WithoutASiteTheLocalFile) {
  const std::string local = root_ + "/etc/schedule.json";
  const std::string week = file("week.json", kShutAllDay);
  const Outcome set = run({"schedule", "set", "--file", local, week});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.out, local + ": set; signagent follows it from its next start\n");
  // The local file keeps the given text byte for byte, unlike the indented form show prints.
  EXPECT_EQ(signagent_test::readFile(local), kShutAllDay);
  EXPECT_NE(run({"schedule", "show", "--file", local}).out.find("\"SHUT\""), std::string::npos);
  EXPECT_EQ(run({"schedule", "clear", "--file", local}).code, 0);
  // Clearing removes the file itself, so the set below starts without one.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(local)));
  // The file agent.conf names when --file is not given.
  std::ofstream(root_ + "/hq/signlink/agent.conf") << "[broker]\nschedule_file = " << local << "\n";
  // As the file was just removed, finding the schedule at `local` again proves that the path came
  // from schedule_file in agent.conf.
  EXPECT_EQ(run({"schedule", "set", week}).code, 0);
  EXPECT_EQ(signagent_test::readFile(local), kShutAllDay);
}

}  // namespace
}  // namespace signctl_test
