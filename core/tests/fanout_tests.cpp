// The fan-out to signs: which ports are one line, every sign's command
// checked before any line is touched, each sign's outcome told apart (the
// line or the input), the stop, and calls side by side on real
// pseudo-terminals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "command_arguments.h"
#include "devices.h"
#include "fanout.h"
#include "frame_bytes.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "signlink_testing.h"

namespace {

using serial_testing::ScopedEnv;

// HELLO as a message frame to address 3 and 5.
const char* const kHello3 = "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10";
// Differs from the frame above only in the address byte and the last byte, so a frame sent to the
// wrong sign fails the comparison.
const char* const kHello5 = "53 61 31 25 30 30 30 37 05 41 31 48 45 4C 4C 4F 16";

// Stands in for the library's sleep function, so pauses between sends cost the tests no time.
void noSleep(std::uint32_t) {}

// Two lines, a link to the first, port numbers 41 and 42 mapped to the
// first line and to a device server's URL, and no ports.conf.
class FanoutBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    link_ = links_.path().toStdString() + "/usb-sign-if00";
    // The second argument is the link that gets created; the first is the device it points to.
    ASSERT_TRUE(QFile::link(QString::fromStdString(a_.slaveName()), QString::fromStdString(link_)));
    // The former function is kept so that TearDown can put it back for the tests that follow.
    previousSleep_ = signlink::setSleepFunction(&noSleep);
  }
  void TearDown() override { signlink::setSleepFunction(previousSleep_); }

  // {A}, {B}: the lines' device paths; {LINK}: the link to {A}.
  std::string resolved(std::string text) const {
    // The pseudo-terminals get their names only at run time, so tests and tables write marks and
    // have them filled in here.
    const std::map<std::string, std::string> marks = {
        {"{A}", a_.slaveName()}, {"{B}", b_.slaveName()}, {"{LINK}", link_}};
    // The search starts from the beginning after each replacement, so a value must not contain its
    // own mark or the loop would not end.
    for (const auto& [mark, value] : marks)
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), value);
    return text;
  }

  core::Sign sign(const char* name, const char* port, int address) const {
    core::Sign s;
    s.name = name;
    s.port = resolved(port);
    s.address = address;
    return s;
  }

  // Members are built in this order and destroyed in reverse. config_ and a_ must stay above the
  // ScopedEnv members that take their paths.
  QTemporaryDir config_;
  ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().toStdString()};
  PseudoTerminal a_;
  PseudoTerminal b_;
  QTemporaryDir links_;
  std::string link_;
  ScopedEnv com41_{"SIGNLINK_COM41", a_.slaveName()};
  ScopedEnv com42_{"SIGNLINK_COM42", std::string("tcp://Sign-GW:4001")};
  signlink::SleepFunction previousSleep_ = nullptr;
};

// --- planning -------------------------------------------------------------------

struct PlanRow {
  const char* name;
  std::vector<const char*> ports;
  // Each inner list is one line and holds positions in ports. {{0, 2}, {1}} puts the first and
  // third port on one line and the second on its own; lines come in the order of their first port.
  std::vector<std::vector<std::size_t>> lines;
};
void PrintTo(const PlanRow& row, std::ostream* os) { *os << row.name; }

// Grouping goes by the device reached, not by spelling: a number, its COM name in either case, a
// link and a mapped path can all be one line. For URLs the scheme, the host's case and a closing
// slash make no difference, but the TCP port does: 4001 and 4002 are two lines. Ports 7 and 8,
// which the fixture does not map, are told apart by number.
const PlanRow kPlanRows[] = {
    {"number_and_the_device_the_port_map_gives_it", {"41", "{B}", "{A}"}, {{0, 2}, {1}}},
    {"com_name_and_number_are_one_port", {"COM41", "41", "com41"}, {{0, 1, 2}}},
    {"link_and_its_target", {"{LINK}", "{A}"}, {{0, 1}}},
    {"two_urls_naming_the_same_server",
     {"tcp://sign-gw:4001", "rfc2217://SIGN-GW:4001/", "42"},
     {{0, 1, 2}}},
    {"different_devices",
     {"{A}", "{B}", "tcp://sign-gw:4001", "tcp://sign-gw:4002"},
     {{0}, {1}, {2}, {3}}},
    {"numbers_without_a_device_of_their_own", {"7", "8", "7"}, {{0, 2}, {1}}},
};

// FanoutBase already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LinePlan : public FanoutBase, public ::testing::WithParamInterface<PlanRow> {};

TEST_P(LinePlan, SignsOfOneDeviceShareALine) {
  std::vector<std::string> ports;
  for (const char* port : GetParam().ports) ports.push_back(resolved(port));
  EXPECT_EQ(core::planLines(ports), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Fanout, LinePlan, ::testing::ValuesIn(kPlanRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the run ----------------------------------------------------------------------

// Every event as a line of text, in the order they came.
class RecordingObserver : public core::FanOutObserver {
 public:
  void warning(const std::string& text) override { events.push_back("warning " + text); }
  void starting(std::size_t sign, const std::string& notice) override {
    // The notice is appended only when there is one, so a plain start reads "starting 0" with no
    // trailing blank.
    events.push_back("starting " + std::to_string(sign) + (notice.empty() ? "" : " " + notice));
  }
  void outcome(const core::SignOutcome& outcome) override {
    // Whatever is not ok reads "failed", including a sign that was never sent because of a stop.
    events.push_back("outcome " + outcome.sign + (outcome.ok() ? " ok" : " failed"));
  }
  std::vector<std::string> events;
};

class Fanout : public FanoutBase {
 protected:
  // Gives a builder that puts each sign's own address into its command. It holds this fixture's
  // pointer, so it must not outlive the test.
  core::CommandForSign helloFor() {
    return [this](const core::Sign& s) {
      core::MessageOptions message;
      message.text = "HELLO";
      return core::buildSend(message, {s.address}, context_);
    };
  }
  core::BuildContext context_;
  core::StoppableWait stop_;
  RecordingObserver observer_;
};

TEST_F(Fanout, EachSignGetsItsOwnCommandOnItsLineInTheSignsOrder) {
  // front and back reach the same pseudo-terminal, one by its path and one through the link, while
  // till has the other. If the link were taken for a line of its own, the order on the first line
  // would no longer be certain.
  const std::vector<core::Sign> signs = {sign("front", "{A}", 3), sign("till", "{B}", 5),
                                         sign("back", "{LINK}", 5)};
  const core::FanOutSummary summary = core::fanOut(signs, helloFor(), stop_, observer_);
  EXPECT_TRUE(summary.allDone());
  EXPECT_FALSE(summary.anyStopped());
  ASSERT_EQ(summary.outcomes.size(), 3u);
  // Outcomes stand in the order of the signs passed in, not grouped by line, so index and name
  // must match position by position.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(summary.outcomes[i].index, i);
    EXPECT_EQ(summary.outcomes[i].sign, signs[i].name);
  }
  // Both frames must arrive whole, one after the other, with no bytes between them.
  EXPECT_EQ(a_.readAll(1000, 20), concat({hexBytes(kHello3), hexBytes(kHello5)}))
      << "front, then back";
  EXPECT_EQ(b_.readAll(1000, 20), hexBytes(kHello5));
  EXPECT_EQ(observer_.events.size(), 6u);  // starting and outcome for each
}

TEST_F(Fanout, ALaterSignsRefusalNamesItAndNoLineIsTouched) {
  // The first sign's command can be built and the second's cannot. Sending each command as soon as
  // it is built would reach front before the refusal for till came.
  const std::vector<core::Sign> signs = {sign("front", "{A}", 3),
                                         sign("till", "{B}", core::kBroadcastAddress)};
  core::ParamsOptions params;
  params.frame = "pro";
  const auto paramsFor = [&](const core::Sign& s) {
    return core::buildParams(params, {s.address}, context_);
  };
  try {
    // A refused command is thrown as an exception and not returned as an outcome, since no sign
    // has been tried yet.
    core::fanOut(signs, paramsFor, stop_, observer_);
    ADD_FAILURE() << "sent";
  } catch (const core::Refusal& refusal) {
    EXPECT_EQ(refusal.sign(), "till");
    // rfind with position 0 tests for a prefix: it gives 0 only if the message begins with the
    // sign's name and this text.
    EXPECT_EQ(std::string(refusal.what()).rfind("till: --address all: the pro frame would", 0), 0u)
        << refusal.what();
  }
  // No event at all means the refusal came before the first starting call.
  EXPECT_TRUE(observer_.events.empty());
  EXPECT_TRUE(a_.readAll(50, 10).empty());
  EXPECT_TRUE(b_.readAll(0, 10).empty());
}

TEST_F(Fanout, ALineThatFailsIsTheLinesFaultAndTheOthersStillGetTheirs) {
  // The failing sign stands first, so front gets its frame only if the run goes on after a line
  // that does not open.
  const std::vector<core::Sign> signs = {sign("gone", "/nonexistent/ttySIGN", 3),
                                         sign("front", "{A}", 3)};
  const core::FanOutSummary summary = core::fanOut(signs, helloFor(), stop_, observer_);
  EXPECT_FALSE(summary.allDone());
  EXPECT_TRUE(summary.outcomes[0].lineFailed());
  EXPECT_NE(summary.outcomes[0].reason.find("/nonexistent/ttySIGN"), std::string::npos);
  // The reason names the port as the sign gives it; a COM name would mean nothing to someone who
  // configured a path.
  EXPECT_EQ(summary.outcomes[0].reason.find("COM"), std::string::npos)
      << summary.outcomes[0].reason;
  EXPECT_TRUE(summary.outcomes[1].ok());
  EXPECT_EQ(a_.readAll(1000, 20), hexBytes(kHello3));
}

TEST_F(Fanout, ADryRunBuildsEverySignsFramesAndOpensNothing) {
  // Both signs use one line, which a dry run must leave unopened.
  const std::vector<core::Sign> signs = {sign("front", "{A}", 3), sign("back", "{A}", 5)};
  core::ParamsOptions params;
  const auto paramsFor = [&](const core::Sign& s) {
    return core::buildParams(params, {s.address}, context_);
  };
  core::FanOutOptions options;
  options.dryRun = true;
  const core::FanOutSummary summary = core::fanOut(signs, paramsFor, stop_, observer_, options);
  EXPECT_TRUE(summary.allDone());
  // The outcome carries the frames that would have been sent, here a single one with address 03
  // for front.
  EXPECT_EQ(summary.outcomes[0].frames,
            std::vector<core::Frame>{hexBytes("53 61 31 25 30 30 30 37 03 53 30 30 30 35 5A 33")});
  // The full sequence is compared: each sign's start, with the notice from its own command, comes
  // directly before its outcome.
  EXPECT_EQ(
      observer_.events,
      (std::vector<std::string>{
          "starting 0 the short frame sets display 3 to speed 0, pause 5", "outcome front ok",
          "starting 1 the short frame sets display 5 to speed 0, pause 5", "outcome back ok"}));
  EXPECT_TRUE(a_.readAll(50, 10).empty());
}

TEST_F(Fanout, AStopBeforeTheRunLeavesEverySignUnsent) {
  // The stop is requested before fanOut is called, so no sign may be started.
  stop_.requestStop();
  const std::vector<core::Sign> signs = {sign("front", "{A}", 3), sign("till", "{B}", 5)};
  const core::FanOutSummary summary = core::fanOut(signs, helloFor(), stop_, observer_);
  EXPECT_TRUE(summary.anyStopped());
  for (const core::SignOutcome& outcome : summary.outcomes)
    EXPECT_EQ(outcome.outcome, core::DeliveryOutcome::NotSent) << outcome.sign;
  // A sign that was never begun still gets its outcome, but no starting event precedes it.
  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"outcome front failed", "outcome till failed"}));
  EXPECT_TRUE(a_.readAll(50, 10).empty());
  EXPECT_TRUE(b_.readAll(0, 10).empty());
}

// An agent's calls come from threads of their own, each with its signs and
// its stop: they run side by side and each gets its own outcomes.
TEST_F(Fanout, CallsOnSeveralThreadsForDifferentLinesEachGetTheirOwn) {
  constexpr int kRounds = 5;
  // Runs kRounds sends for one sign. Stop and observer are locals, so the two threads share
  // neither; done belongs to the calling thread alone until it is joined.
  const auto callOn = [this](const char* port, int address, std::vector<bool>& done) {
    core::StoppableWait stop;
    RecordingObserver observer;
    core::MessageOptions message;
    message.text = "HELLO";
    // The address is already inside the command, so it is built once and serves every round; this
    // form of fanOut takes a command in place of a builder.
    const core::Command command = core::buildSend(message, {address}, context_);
    for (int i = 0; i < kRounds; ++i) {
      const std::vector<core::Sign> signs = {sign("s", port, address)};
      done.push_back(core::fanOut(signs, command, stop, observer).allDone());
    }
  };
  // One vector for each thread: vector<bool> packs its flags into shared words, so two threads
  // could not write to one vector without a lock, even at different positions.
  std::vector<bool> onA;
  std::vector<bool> onB;
  std::thread first([&] { callOn("{A}", 3, onA); });
  std::thread second([&] { callOn("{B}", 5, onB); });
  // Both joins must come before the results are read, as they make the threads' writes visible
  // here.
  first.join();
  second.join();
  EXPECT_EQ(onA, std::vector<bool>(kRounds, true));
  EXPECT_EQ(onB, std::vector<bool>(kRounds, true));
  // Five rounds of a 17-byte frame make 85 bytes on each line. A frame from the other thread, or
  // one broken up by it, would not match.
  std::vector<std::uint8_t> expectedA;
  std::vector<std::uint8_t> expectedB;
  for (int i = 0; i < kRounds; ++i) {
    expectedA = concat({expectedA, hexBytes(kHello3)});
    expectedB = concat({expectedB, hexBytes(kHello5)});
  }
  EXPECT_EQ(a_.readAll(1000, 50), expectedA);
  EXPECT_EQ(b_.readAll(1000, 50), expectedB);
}

// deliverToSign takes a command that is already built, and the same one is used for both calls.
TEST_F(Fanout, OneBuiltCommandToOneSign) {
  core::MessageOptions message;
  message.text = "HELLO";
  const core::Command command = core::buildSend(message, {5}, context_);
  const core::SignOutcome done =
      core::deliverToSign(sign("till", "{B}", 5), command, stop_, observer_);
  EXPECT_TRUE(done.ok()) << done.reason;
  EXPECT_EQ(b_.readAll(1000, 20), hexBytes(kHello5));
  // A line that cannot be opened comes back as an outcome and is not thrown, as in a full run.
  const core::SignOutcome failed =
      core::deliverToSign(sign("gone", "/nonexistent/ttySIGN", 5), command, stop_, observer_);
  EXPECT_TRUE(failed.lineFailed());
  // Each call delivers to one sign, so its index is 0 both times and only the name tells the two
  // apart.
  EXPECT_EQ(observer_.events, (std::vector<std::string>{"starting 0", "outcome till ok",
                                                        "starting 0", "outcome gone failed"}));
}

}  // namespace
