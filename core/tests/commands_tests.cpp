// Commands as values: what a build holds (frames, route, the export and its
// done code), the input it refuses before any line is touched, and the one
// delivery on a real pseudo-terminal: written and judged, or the line's
// reason with the port named as the caller wrote it.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>

#include "command_arguments.h"
#include "commands.h"
#include "devices.h"
#include "frame_bytes.h"
#include "pty_pair.h"
#include "signlink.h"
#include "signlink_testing.h"

namespace {

// A fixed moment, Thursday 2024-03-07 09:05:00, so that the clock rows can spell out their bytes;
// with the real time those frames would differ on each run.
core::BuildContext fixedContext() {
  core::BuildContext context;
  context.now = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0));
  return context;
}

// Only the text is set; the rest keeps its defaults, which the expected bytes therefore pin down.
// HELLO gets effect A and repeat 1 (41 31) ahead of its letters, so a changed default breaks these
// rows.
core::MessageOptions message(const char* text) {
  core::MessageOptions options;
  options.text = text;
  return options;
}

// --- what a build holds ---------------------------------------------------------------

struct BuildRow {
  // Also becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  std::function<core::Command(const core::BuildContext&)> build;
  // Upper-case pairs with single spaces: the row is compared as bytes and also, character for
  // character, with what core::hexLine prints.
  const char* hex;  // the one frame
  core::Route route;
  const char* exportName;  // Route::Library only
  // The return code that counts as success, compared for Route::Library alone; in the OwnFrame
  // rows the 0 is a filler.
  int doneCode;
};
void PrintTo(const BuildRow& row, std::ostream* os) { *os << row.name; }

// How to work out a row's bytes: four characters after the fourth byte give a decimal count, then
// comes the address byte, and the count covers what follows the address. HELLO to display 3 has
// 0007 for A, 1 and five letters; the closing 0x10 is left out of it, as are the 00 of the text
// clock (0013) and the 1C of the full parameters (0011). An address left as {} becomes 0x57, that
// is 87, every display.
const BuildRow kBuildRows[] = {
    {"send_goes_through_the_colour_export_done_on_3",
     [](const core::BuildContext& c) { return core::buildSend(message("HELLO"), {3}, c); },
     "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10", core::Route::Library, "LEDSendMessageRG",
     3},
    {"str_frame_is_done_on_0",
     [](const core::BuildContext& c) {
       // With `store` set the count reads M003 (4D 30 30 33) instead of starting with a zero: D, 1
       // and X are the three bytes counted.
       core::MessageOptions o = message("X");
       o.frame = "str";
       o.store = true;
       o.effect = "D";
       return core::buildSend(o, {}, c);
     },
     "53 61 31 25 4D 30 30 33 57 44 31 58", core::Route::Library, "LEDSendStr", 0},
    {"delete_of_one_slot",
     [](const core::BuildContext& c) { return core::buildDelete({"3"}, {12}, c); },
     "53 61 31 28 30 30 30 32 0C 58 31", core::Route::Library, "LEDDellMessage", 0},
    {"clock_shows_the_time_of_building",
     [](const core::BuildContext& c) {
       // After the T come 0905, 240307, the weekday 4 for Thursday and the mode letter B, all as
       // characters. The seconds of the context do not appear in this frame.
       return core::buildClock({"B", false}, {}, c);
     },
     "53 61 31 25 30 30 31 33 57 54 30 39 30 35 32 34 30 33 30 37 34 42 00", core::Route::Library,
     "LEDSetTime", 0},
    {"direct_clock_is_the_cores_own_frame",
     [](const core::BuildContext& c) {
       // The same moment in the other clock form: raw bytes with the seconds first, 00 05 09, then
       // day 07, month 03, the weekday and year 24. The weekday is 05 here but 4 in the text form,
       // so the two forms cannot share one numbering.
       return core::buildClock({"A", true}, {}, c);
     },
     "53 61 31 25 30 30 30 38 57 54 00 05 09 07 03 05 24", core::Route::OwnFrame, "", 0},
    {"full_parameters_are_the_cores_own_frame",
     [](const core::BuildContext& c) {
       // No address is given, so this would change every display on the line; `force` lets the
       // build through. The new address "1" lands in the frame as the raw byte 01, not as a
       // character.
       core::ParamsOptions o;
       o.frame = "full";
       o.newAddress = "1";
       o.force = true;
       return core::buildParams(o, {}, c);
     },
     "53 61 31 25 30 30 31 31 57 53 30 38 30 35 01 32 30 30 30 30 1C", core::Route::OwnFrame, "",
     0},
    {"relay_delete_is_done_on_1",
     [](const core::BuildContext& c) {
       // Both numbers are padded to two digits: 3 and 12 become 0312 at the end of the frame.
       return core::buildSmsDelete({3, 12}, {1}, c);
     },
     "53 61 31 25 30 30 30 39 01 2B 53 4D 43 44 30 33 31 32", core::Route::Library, "LEDsmsDellStr",
     1},
};

class CommandBuild : public ::testing::TestWithParam<BuildRow> {};

// Builds only; no port is opened here. The frame count is a fatal check because the lines after it
// index frames[0], which an empty vector does not have.
TEST_P(CommandBuild, HoldsItsFrameAndHowItIsJudged) {
  const BuildRow& row = GetParam();
  const core::Command command = row.build(fixedContext());
  ASSERT_EQ(command.frames.size(), 1u);
  EXPECT_EQ(command.frames[0], hexBytes(row.hex)) << dump(command.frames[0]);
  EXPECT_EQ(core::hexLine(command.frames[0]), row.hex);
  EXPECT_EQ(command.route, row.route);
  // A command of the OwnFrame route calls no export, so its rows have no name or done code to
  // compare.
  if (row.route == core::Route::Library) {
    EXPECT_EQ(command.library.exportName, row.exportName);
    EXPECT_EQ(command.library.doneCode, row.doneCode);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandBuild, ::testing::ValuesIn(kBuildRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name of the parameterised fixture: it runs as CommandBuild.*, while
// the rows run under the prefix Commands/CommandBuild.
TEST(CommandBuild, ParametersSayWhatTheySetAndOthersSayNothing) {
  core::ParamsOptions o;
  // Only the speed is given, yet the notice also names pause 5: it tells the default that goes out
  // with the frame, since the display gets both.
  o.speed = 1;
  EXPECT_EQ(core::buildParams(o, {3}, fixedContext()).notice,
            "the short frame sets display 3 to speed 1, pause 5");
  EXPECT_EQ(core::buildSend(message("HI"), {3}, fixedContext()).notice, "");
}

// --- refusals: typed values a command line's parser would have stopped too -----------------

struct RefusalRow {
  const char* name;
  std::function<core::Command(const core::BuildContext&)> build;
  // Compared in full, so a change of wording in the core needs the same change here.
  const char* reason;  // the whole text
};
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

// Starts from a message that builds, so the one member a row changes is the only thing left to
// refuse.
core::MessageOptions messageWith(const std::function<void(core::MessageOptions&)>& change) {
  core::MessageOptions o = message("HELLO");
  change(o);
  return o;
}

core::ParamsOptions paramsWith(const std::function<void(core::ParamsOptions&)>& change) {
  core::ParamsOptions o;
  change(o);
  return o;
}

// Numeric rows sit one step outside their range where they test the upper bound (121 bytes, repeat
// 10, slot 100, address 256, speed 16), so a bound that slips by one makes the build succeed and
// the row fail.
const RefusalRow kRefusalRows[] = {
    {"text_over_120_bytes",
     [](const core::BuildContext& c) {
       // 121 ASCII letters are 121 bytes in GBK, one over the limit. The temporary string lives
       // until the whole return expression is done, so the pointer from c_str() stays valid
       // through buildSend.
       return core::buildSend(message(std::string(121, 'A').c_str()), {}, c);
     },
     "TEXT is 121 bytes in GBK, more than 120; shorten it or add --clip to cut it"},
    {"text_the_code_page_cannot_carry",
     [](const core::BuildContext& c) { return core::buildSend(message("Smile 😀"), {}, c); },
     "TEXT holds \"😀\" (U+1F600), which the code page GBK cannot carry"},
    {"unknown_effect",
     [](const core::BuildContext& c) {
       return core::buildSend(messageWith([](core::MessageOptions& o) { o.effect = "sideways"; }),
                              {}, c);
     },
     "--effect: 'sideways' is not an effect: left, up, still, flash, cover, double, partition or a letter A-F, P"},
    {"unknown_colour",
     [](const core::BuildContext& c) {
       return core::buildSend(messageWith([](core::MessageOptions& o) { o.colour = "blue"; }), {},
                              c);
     },
     "--colour: 'blue' is not a colour: red, green, yellow, default, or the byte 0x40, 0x80, 0xC0, 0"},
    {"repeat_over_9",
     [](const core::BuildContext& c) {
       return core::buildSend(messageWith([](core::MessageOptions& o) { o.repeat = 10; }), {}, c);
     },
     "--repeat: 10 is outside 0 to 9"},
    {"slot_over_99",
     [](const core::BuildContext& c) {
       return core::buildSend(messageWith([](core::MessageOptions& o) { o.slot = 100; }), {}, c);
     },
     "--slot: 100 is outside 1 to 99"},
    {"unknown_frame",
     [](const core::BuildContext& c) {
       return core::buildSend(messageWith([](core::MessageOptions& o) { o.frame = "big"; }), {}, c);
     },
     "--frame: 'big' is not one of rg, message, str"},
    {"address_over_255",
     [](const core::BuildContext& c) { return core::buildSend(message("HI"), {256}, c); },
     "--address: 256 is outside 0 to 255"},
    {"delete_slot_word",
     [](const core::BuildContext& c) { return core::buildDelete({"some"}, {}, c); },
     "SLOT: 'some' is not a number from 1 to 99"},
    {"clock_given_an_address",
     [](const core::BuildContext& c) {
       return core::buildClock({}, {5, true}, c);
     },
     "--address: the clock frame always goes to every display; leave --address out"},
    {"speed_over_15",
     [](const core::BuildContext& c) {
       // Display 3 is named so that the rule about changing every display at once cannot be the
       // one that refuses.
       return core::buildParams(paramsWith([](core::ParamsOptions& o) { o.speed = 16; }), {3}, c);
     },
     "--speed: 16 is outside 0 to 15"},
    {"resizing_every_display_without_force",
     [](const core::BuildContext& c) {
       // {} means every display and `force` is left unset, which is what is refused. The 4
       // characters in the reason are the default size, as the row gives none.
       return core::buildParams(paramsWith([](core::ParamsOptions& o) { o.frame = "pro"; }), {}, c);
     },
     "--address all: the pro frame would set every display on the line to 4 characters wide; name one display "
     "with --address, or add --force"},
    {"relay_number_over_99",
     [](const core::BuildContext& c) {
       core::SmsSendOptions o;
       o.text = "HI";
       o.number = 100;
       return core::buildSmsSend(o, {1}, c);
     },
     "--number: 100 is outside 0 to 99"},
    {"relay_delete_negative",
     [](const core::BuildContext& c) {
       // Of the pair only the first number is out of range, and the reason must name FIRST, not
       // the pair.
       return core::buildSmsDelete({-1, 3}, {1}, c);
     },
     "FIRST: -1 is outside 0 to 99"},
    {"list_file_missing",
     [](const core::BuildContext& c) {
       core::ListSendOptions o;
       o.file = "/nonexistent/list.sml";
       return core::buildListSend(o, {}, c);
     },
     "/nonexistent/list.sml: no such list file"},
    {"list_delay_negative",
     [](const core::BuildContext& c) {
       // The file does not exist either, but the reason expected is the delay's: the options are
       // checked before the file is looked for. Swapping those steps would give the reason of the
       // row above.
       core::ListSendOptions o;
       o.file = "/nonexistent/list.sml";
       o.delay = -1;
       return core::buildListSend(o, {}, c);
     },
     "--delay: -1 is outside 0 to 600000"},
};

class CommandRefusal : public ::testing::TestWithParam<RefusalRow> {};

// Any other exception type passes the catch by and GoogleTest reports it as a failure. The sign
// stays empty because these builds were given addresses, not the name of a sign.
TEST_P(CommandRefusal, IsARefusalNamingTheOption) {
  try {
    GetParam().build(fixedContext());
    ADD_FAILURE() << "built";
  } catch (const core::Refusal& refusal) {
    EXPECT_EQ(std::string(refusal.what()), GetParam().reason);
    EXPECT_EQ(refusal.reason(), GetParam().reason);
    EXPECT_EQ(refusal.sign(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandRefusal, ::testing::ValuesIn(kRefusalRows),
                         [](const auto& info) { return std::string(info.param.name); });

// --- delivery ----------------------------------------------------------------------

void noSleep(std::uint32_t) {}

// Delivers to a pseudo-terminal under port 37 with the library's sleeps turned into no-ops. The
// sleep function is global to the library, so the previous one is kept and put back; otherwise
// later tests would run without their waits.
class CommandDelivery : public ::testing::Test {
 protected:
  void SetUp() override { previousSleep_ = signlink::setSleepFunction(&noSleep); }
  void TearDown() override { signlink::setSleepFunction(previousSleep_); }

  static constexpr int kPort = 37;
  PtyPair line_{kPort};
  // Handed to deliver but never asked to stop in these tests; the stop tests bring their own wait.
  core::StoppableWait stop_;
  signlink::SleepFunction previousSleep_ = nullptr;
};

// The three commands differ in what success means: the send is done on 3, the relay delete on 1,
// and the clock is the core's own frame with no export. A delivery that took one fixed code for
// success would fail here. Reading the line in each turn also empties it for the next comparison.
TEST_F(CommandDelivery, WritesEachRoutesFrameAndJudgesItDone) {
  for (const core::Command& command : {core::buildSend(message("HELLO"), {3}, fixedContext()),
                                       core::buildClock({"A", true}, {}, fixedContext()),
                                       core::buildSmsDelete({3, 12}, {1}, fixedContext())}) {
    core::PortChoice port(std::to_string(kPort));
    const core::Delivery delivery = core::deliver(command, port, stop_);
    EXPECT_TRUE(delivery.ok()) << command.name << ": " << delivery.reason;
    EXPECT_EQ(line_.readAll(), command.frames[0]) << command.name;
  }
}

// Every export's command: the frame it holds is the frame the line gets,
// with the export's own wait after it (its arguments as the exports' own
// tests give them, so the bytes are the same).
std::vector<std::uint32_t> g_waits;
// A plain function has no object to write to, so the waits go into a global that the fixture
// clears before each row.
void recordWait(std::uint32_t milliseconds) { g_waits.push_back(milliseconds); }

// A Saturday, which shows as 6 in the LEDSetTime frame and as 06 at the end of the relay clock's.
// The 4 seconds are there for the relay clock, whose time reads 090504; LEDSetTime carries only
// 0905.
core::BuildContext saturdayContext() {
  core::BuildContext context;
  context.now = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4));
  return context;
}

struct ExportRow {
  const char* exportName;
  std::function<core::Command(const core::BuildContext&)> build;
  const char* hex;
  // Milliseconds. 0 means that no sleep is called at all, not a sleep of zero.
  std::uint32_t wait;
};
void PrintTo(const ExportRow& row, std::ostream* os) { *os << row.exportName; }

core::ParamsOptions params(const std::function<void(core::ParamsOptions&)>& change) {
  core::ParamsOptions o;
  change(o);
  return o;
}

// The count works as in kBuildRows. Waits differ even between close relatives: deleting one slot
// takes 100 ms, deleting all of them 1000.
const ExportRow kExportRows[] = {
    {"LEDSendMessageRG",
     [](const core::BuildContext& c) { return core::buildSend(message("HELLO"), {3}, c); },
     "53 61 31 25 30 30 30 37 03 41 31 48 45 4C 4C 4F 10", 100},
    {"LEDSendMessage",
     [](const core::BuildContext& c) {
       // Repeat 3 goes in as the character 33 after the effect B. Unlike the RG frame above, this
       // one has no byte after the text.
       core::MessageOptions o = message("AB");
       o.frame = "message";
       o.effect = "B";
       o.repeat = 3;
       return core::buildSend(o, {}, c);
     },
     "53 61 31 25 30 30 30 34 57 42 33 41 42", 100},
    {"LEDSendStr",
     [](const core::BuildContext& c) {
       core::MessageOptions o = message("X");
       o.frame = "str";
       o.store = true;
       o.effect = "D";
       return core::buildSend(o, {}, c);
     },
     "53 61 31 25 4D 30 30 33 57 44 31 58", 100},
    {"LEDDellMessage",
     [](const core::BuildContext& c) { return core::buildDelete({"3"}, {12}, c); },
     "53 61 31 28 30 30 30 32 0C 58 31", 100},
    {"LEDDellAll", [](const core::BuildContext& c) { return core::buildDelete({"all"}, {}, c); },
     "53 61 31 25 30 30 30 32 57 58 31", 1000},
    {"LEDSetTime",
     [](const core::BuildContext& c) {
       return core::buildClock({"C", false}, {}, c);
     },
     "53 61 31 25 30 30 31 33 57 54 30 39 30 35 32 36 30 33 30 37 36 43 00", 0},
    {"LEDSetPara",
     [](const core::BuildContext& c) {
       return core::buildParams(params([](core::ParamsOptions& o) { o.speed = 1; }), {3}, c);
     },
     "53 61 31 25 30 30 30 37 03 53 30 30 31 35 5A 33", 300},
    {"LEDSetParaPro",
     [](const core::BuildContext& c) {
       // The size is sent doubled: 8 characters become 16 (31 36). Speed 1 and the default pause 5
       // follow as 31 35, then the new address 12 as the raw byte 0C.
       return core::buildParams(params([](core::ParamsOptions& o) {
                                  o.frame = "pro";
                                  o.newAddress = "12";
                                  o.size = 8;
                                  o.speed = 1;
                                }),
                                {5}, c);
     },
     "53 61 31 25 30 30 30 37 05 53 31 36 31 35 0C 32", 300},
    {"LEDSetParaPro2",
     [](const core::BuildContext& c) {
       // Speed 15 is still one character, 0x30 + 15 = 0x3F, past the digits. The size is left at 4
       // and goes out as 08; 5A stands where the pro row has its new address. `force` is needed
       // because no display is named.
       return core::buildParams(params([](core::ParamsOptions& o) {
                                  o.frame = "pro2";
                                  o.speed = 15;
                                  o.partitionSize = 6;
                                  o.partitionSide = "right";
                                  o.force = true;
                                }),
                                {}, c);
     },
     "53 61 31 25 30 30 30 39 57 53 30 38 3F 35 5A 32 36 31", 300},
    {"LEDsmsSendStr",
     [](const core::BuildContext& c) {
       // Number 7 is padded to 07, and the digits 1423 go in unchanged before the text.
       core::SmsSendOptions o;
       o.text = "HELLO";
       o.number = 7;
       o.digits = "1423";
       return core::buildSmsSend(o, {}, c);
     },
     "53 61 31 25 30 30 31 34 57 2B 54 30 37 41 31 34 32 33 48 45 4C 4C 4F", 300},
    {"LEDsmsDellStr",
     [](const core::BuildContext& c) {
       return core::buildSmsDelete({3, 12}, {1}, c);
     },
     "53 61 31 25 30 30 30 39 01 2B 53 4D 43 44 30 33 31 32", 300},
    {"LEDsmsSetTime", [](const core::BuildContext& c) { return core::buildSmsClock({}, c); },
     "53 61 31 25 30 30 31 39 58 2B 53 4D 43 43 32 36 30 33 30 37 30 39 30 35 30 34 30 36", 0},
};

class ExportCommand : public ::testing::TestWithParam<ExportRow> {
 protected:
  // The record is emptied before the hook is set, so a row sees only the waits of its own
  // delivery.
  void SetUp() override {
    g_waits.clear();
    previousSleep_ = signlink::setSleepFunction(&recordWait);
  }
  void TearDown() override { signlink::setSleepFunction(previousSleep_); }

  static constexpr int kPort = 38;
  PtyPair line_{kPort};
  signlink::SleepFunction previousSleep_ = nullptr;
};

// Checks the built frame against the table first and the bytes on the line against the built frame
// second, so a failure tells whether building or delivering went wrong. Comparing dumps rather
// than raw bytes keeps the failure text readable.
TEST_P(ExportCommand, TheFrameItHoldsIsTheFrameWrittenWithTheExportsWait) {
  const ExportRow& row = GetParam();
  const core::Command command = row.build(saturdayContext());
  EXPECT_EQ(command.route, core::Route::Library);
  EXPECT_EQ(command.library.exportName, row.exportName);
  ASSERT_EQ(command.frames.size(), 1u);
  EXPECT_EQ(dump(command.frames[0]), dump(hexBytes(row.hex)));

  core::PortChoice port(std::to_string(kPort));
  core::StoppableWait stop;
  const core::Delivery delivery = core::deliver(command, port, stop);
  EXPECT_TRUE(delivery.ok()) << delivery.reason;
  EXPECT_EQ(dump(line_.readAll()), dump(command.frames[0]));
  // The whole vector is compared, so a second wait fails as surely as a wrong one; for a wait of 0
  // it must be empty.
  EXPECT_EQ(g_waits,
            (row.wait > 0 ? std::vector<std::uint32_t>{row.wait} : std::vector<std::uint32_t>{}));
}

// The export's name is the test's name, and these must be unique: a second row for the same export
// would need a naming of its own.
INSTANTIATE_TEST_SUITE_P(Twelve, ExportCommand, ::testing::ValuesIn(kExportRows),
                         [](const auto& info) { return std::string(info.param.exportName); });

TEST_F(CommandDelivery, APathIsReachedUnderALentNumberGivenBackAfterwards) {
  {
    // A device path instead of a number. The block ends the PortChoice's life before the mapping
    // is looked at below, since its destruction is what gives the number back.
    core::PortChoice port(line_.slaveName());
    EXPECT_TRUE(core::deliver(core::buildDelete({"all"}, {}, fixedContext()), port, stop_).ok());
    EXPECT_GE(port.number(), core::PortChoice::kFirstMappedPort);
  }
  EXPECT_EQ(line_.readAll(), hexBytes("53 61 31 25 30 30 30 32 57 58 31"));
  // The first lent number resolves to its ordinary device again and not to the pseudo-terminal, so
  // nothing of the path's mapping is left behind.
  EXPECT_EQ(serial::devicePathFor(serial::kFirstLentPort), "/dev/ttyS99");
}

// Both routes fail on the open; the reason is the serial layer's, kept
// through the failed call, with the path as written and no lent number.
TEST_F(CommandDelivery, ALineThatFailsGivesTheLinesReasonNamingThePathAsWritten) {
  // One command of each route, Library and OwnFrame, as their opens are reached in different ways
  // but must give the same reason.
  for (const core::Command& command : {core::buildSend(message("HELLO"), {3}, fixedContext()),
                                       core::buildClock({"A", true}, {}, fixedContext())}) {
    core::PortChoice port("/nonexistent/ttySIGN");
    const core::Delivery delivery = core::deliver(command, port, stop_);
    EXPECT_EQ(delivery.outcome, core::DeliveryOutcome::LineFailed) << command.name;
    EXPECT_NE(delivery.reason.find("no such device /nonexistent/ttySIGN"), std::string::npos)
        << delivery.reason;
    // A COM number in the text would be the lent one, which the caller never wrote and could not
    // recognise.
    EXPECT_EQ(delivery.reason.find("COM"), std::string::npos) << delivery.reason;
  }
}

// A stop that comes during the list's pause (the 2 s after the delete and
// its own short waits): the delete went, no row follows, and the delivery
// says so.
class StopInThePause : public core::InterruptibleWait {
 public:
  // Only a wait of exactly 2000 ms triggers the stop; the shorter ones before it pass. If the
  // list's default pause changes, this number must change with it, or the stop never comes and the
  // rows are written. Once stopped, later waits return false too.
  bool wait(int milliseconds) override {
    if (milliseconds == 2000) stopped_ = true;
    return !stopped_;
  }
  void requestStop() override { stopped_ = true; }
  bool stopRequested() const override { return stopped_; }

 private:
  bool stopped_ = false;
};

TEST_F(CommandDelivery, AListSendStoppedInItsPauseWritesOnlyTheDelete) {
  QTemporaryDir folder;
  const QString path = folder.filePath("list.sml");
  {
    QStringEncoder gbk("GBK");
    QByteArray bytes;
    for (const QStringList& cells :
         {QStringList{"编号", "效果", "颜色", "重复", "显示内容", "备注", "修改", "删除"},
          QStringList{"1", "右往左移动", "绿", "1", "AAA", "", "修改", "删除"}}) {
      // Each cell is followed by a tab, the last one included, and each line ends in CR LF. The
      // encoder's result is converted to QByteArray explicitly because it is a lazy object, not
      // yet bytes.
      for (const QString& cell : cells) bytes += QByteArray(gbk(cell)) + '\t';
      bytes += "\r\n";
    }
    // The file is closed, and its buffer written out, when it goes out of scope at the end of this
    // block; buildListSend opens the path after that and would otherwise risk finding it short.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  core::ListSendOptions options;
  options.file = path.toStdString();
  const core::Command command = core::buildListSend(options, {}, fixedContext());
  EXPECT_EQ(command.route, core::Route::ListSend);
  // Two lines were written but one row counts: the first holds the column headings.
  EXPECT_EQ(command.rowCount, 1);
  EXPECT_EQ(command.frames,
            (std::vector<core::Frame>{hexBytes("53 61 31 25 30 30 30 32 57 58 31"),
                                      hexBytes("53 61 31 25 4D 30 30 35 57 41 B1 41 41 41 B8")}));

  core::PortChoice port(std::to_string(kPort));
  StopInThePause stop;
  const core::Delivery delivery = core::deliver(command, port, stop);
  EXPECT_EQ(delivery.outcome, core::DeliveryOutcome::Stopped);
  // The delete is not a row, so 0 here agrees with the one frame found on the line.
  EXPECT_EQ(delivery.rowsSent, 0);
  EXPECT_EQ(line_.readAll(), hexBytes("53 61 31 25 30 30 30 32 57 58 31"));
}

// Each frame is told as it leaves the port, and the last one says so: the
// one frame of a library call or the core's own frame, a list's last row
// (not its delete). A stop in a list's pause leaves it without a last.
class FramesSeen : public core::DeliveryObserver {
 public:
  // Keeps one flag per frame, so the vector's length tells how many frames were written and its
  // contents which of them was called the last.
  void frameWritten(bool last) override { seen.push_back(last); }
  std::vector<bool> seen;
};

class NoWaits : public core::InterruptibleWait {
 public:
  // true means the wait ran its full time, so a list goes through its pauses at once and is never
  // taken for stopped.
  bool wait(int) override { return true; }
  void requestStop() override {}
  bool stopRequested() const override { return false; }
};

TEST_F(CommandDelivery, EachFrameWrittenIsToldAndTheLastOneSaysSo) {
  // The library writes its own frames, and this hook is how the core hears of them to tell the
  // observer. It is global like the sleep function and put back on the last line; the checks in
  // between are EXPECTs, since a fatal one would return before that.
  const signlink::FrameWrittenHook previous =
      signlink::setFrameWrittenHook(&core::libraryFrameWritten);
  // Two rows make three frames, the delete and the rows, hence false, false, true in the table.
  // With no rows the delete itself has to carry the true.
  std::vector<core::ListRowOptions> rows(2);
  rows[0].text = "AAA";
  rows[1].text = "BB";
  struct Row {
    const char* name;
    core::Command command;
    std::vector<bool> seen;
  };
  const Row table[] = {
      {"a library call", core::buildSend(message("HELLO"), {3}, fixedContext()), {true}},
      {"the core's own frame", core::buildClock({"A", true}, {}, fixedContext()), {true}},
      {"a list: the delete, then its rows",
       core::buildListSendRows(rows, {}, {3}, fixedContext()),
       {false, false, true}},
      {"an empty list: its delete is its last",
       core::buildListSendRows({}, {}, {3}, fixedContext()),
       {true}},
  };
  for (const Row& row : table) {
    core::PortChoice port(std::to_string(kPort));
    FramesSeen frames;
    NoWaits noWaits;
    EXPECT_TRUE(core::deliver(row.command, port, noWaits, &frames).ok()) << row.name;
    EXPECT_EQ(frames.seen, row.seen) << row.name;
    // Not compared here; it only empties the line so that frames do not pile up in the
    // pseudo-terminal.
    line_.readAll();
  }

  core::PortChoice port(std::to_string(kPort));
  FramesSeen frames;
  StopInThePause stop;
  core::deliver(core::buildListSendRows(rows, {}, {3}, fixedContext()), port, stop, &frames);
  // One false and nothing more: when the delete went out, two rows were still to come, and the
  // stop does not turn it into a last frame afterwards.
  EXPECT_EQ(frames.seen, std::vector<bool>{false}) << "the delete only, not a last";
  line_.readAll();

  // Outside a delivery the hook tells nobody.
  EXPECT_EQ(LEDDellAll(kPort, 12, 87), 0);
  line_.readAll();
  signlink::setFrameWrittenHook(previous);
}

}  // namespace
