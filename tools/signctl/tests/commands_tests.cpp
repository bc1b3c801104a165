// Each command's frame, both ways: printed by --dry-run with nothing on the
// line, and written through the export to a pseudo-terminal. Then the input
// a command refuses (exit 2) and the port it cannot open (exit 1).
#include <serial/port.h>

#include <algorithm>

#include "signctl_fixture.h"

namespace signctl_test {
namespace {

// Tables of argument lists are run one row at a time through the whole program, and the exit code,
// stdout, stderr and the bytes reaching a pseudo-terminal are compared with literals. A fixture
// base supplies run, the line and an injected clock, and each parameterised test adds the port to
// its row's arguments before running them. Frame rows are used twice, printed and then sent, so
// one hex literal ties the dry run to the real write. Clock rows can only be compared in full in a
// dry run, where the time is injected; the sent clock frames are checked by their fixed bytes. The
// later tables cover refusals, ports that fail to open and help texts.
struct FrameCase {
  const char* name;
  // The first element must be the command itself, because withPort inserts its options right
  // behind it and the dry-run test looks at args[0] to recognise params.
  std::vector<std::string> args;  // --port and --dry-run are added
  // Compared verbatim with stdout, so it needs upper-case pairs, single spaces and no trailing
  // space; the test adds the newline. The same text is turned into bytes for the real send. Three
  // ASCII digits hold a length counted from after the address byte: for HELLO, 007 is effect,
  // repeat and five text bytes. Where a frame ends in a check byte, that byte is left out of the
  // length and is the XOR of all the bytes before it, here 44.
  const char* hex;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would appear as a dump of its raw bytes. It has to stay in the namespace of the struct to be
// found.
std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.name; }

// Several options share one byte. Slot 3 turns the fourth byte from 25 into 28 (25 plus the slot),
// and colour 0x40 is combined with the repeat digit '2' (32) to give 72. Font 2 turns effect B
// (42) into b (62), so "-e up --font 2" and "-e b" give the same frame. A colour of plain 40 also
// ends in 72, so it is read as hexadecimal. In the params rows, size 8 becomes the digits 16, as
// it is counted in half characters, and speed 15 becomes 3F, which is 30 plus 15.
const FrameCase kFrameCases[] = {
    {"SendDefaultsShowWithColourFrameOnEveryDisplay",
     {"send", "HELLO"},
     "53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44"},
    {"SendStoreAddsWithColour",
     {"send", "--store", "-c", "0x80", "HELLO"},
     "53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9"},
    {"SendSlotEffectNameSecondFontColourRepeat",
     {"send", "--address", "5", "--slot", "3", "-e", "up", "--font", "2", "-c", "0x40", "-r", "2",
      "OK"},
     "53 61 31 28 4D 30 30 34 05 62 72 4F 4B 43"},
    {"SendColourNameRedIsTheByte40",
     {"send", "--address", "5", "--slot", "3", "-e", "up", "--font", "2", "-c", "red", "-r", "2",
      "OK"},
     "53 61 31 28 4D 30 30 34 05 62 72 4F 4B 43"},
    {"SendColourNameGreenIsTheByte80",
     {"send", "--store", "-c", "Green", "HELLO"},
     "53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9"},
    {"SendLowerCaseLetterIsSecondFont",
     {"send", "--address", "5", "--slot", "3", "-e", "b", "-c", "40", "-r", "2", "OK"},
     "53 61 31 28 4D 30 30 34 05 62 72 4F 4B 43"},
    {"SendChineseTextGoesAsGbk",
     {"send", "-e", "still", "今天"},
     "53 61 31 25 30 30 30 36 57 43 31 BD F1 CC EC 69"},
    {"SendMessageFrameHasNoColourNorCheck",
     {"send", "--frame", "message", "-e", "up", "-r", "3", "AB"},
     "53 61 31 25 30 30 30 34 57 42 33 41 42"},
    {"SendStrFrameStoredHasNoSlot",
     {"send", "--frame", "str", "--store", "-e", "D", "X"},
     "53 61 31 25 4D 30 30 33 57 44 31 58"},
    {"ResetIsMessageFrameWithR", {"reset"}, "53 61 31 25 30 30 30 32 57 52 31 10"},
    {"ResetKeepsSlotColourRepeatText",
     {"reset", "--address", "3", "--slot", "4", "-c", "0x80", "-r", "2", "X"},
     "53 61 31 29 4D 30 30 33 03 52 B2 58 EF"},
    {"DeleteAllByDefault", {"delete"}, "53 61 31 25 30 30 30 32 57 58 31"},
    {"DeleteOneSlot", {"delete", "3", "--address", "12"}, "53 61 31 28 30 30 30 32 0C 58 31"},
    {"ParamsShortSpeedAndPause",
     {"params", "--speed", "1", "--pause", "5", "--address", "3"},
     "53 61 31 25 30 30 30 37 03 53 30 30 31 35 5A 33"},
    {"ParamsProSizeInHalfCharactersNewAddressOe",
     {"params", "--frame", "pro", "--size", "8", "--new-address", "12", "--speed", "1", "--oe", "1",
      "--address", "3"},
     "53 61 31 25 30 30 30 37 03 53 31 36 31 35 0C 31"},
    {"ParamsPro2PartitionAndOeFlags",
     {"params", "--frame", "pro2", "--partition-size", "6", "--partition-side", "right", "--driver",
      "5026", "--check", "--force"},
     "53 61 31 25 30 30 30 39 57 53 30 38 30 35 5A 26 36 31"},
    {"ParamsFullIsSettingsDialogFrame",
     {"params", "--frame", "full", "--new-address", "1", "--force"},
     "53 61 31 25 30 30 31 31 57 53 30 38 30 35 01 32 30 30 30 30 1C"},
    {"ParamsFullScanRotationSpeedKeep",
     {"params", "--frame", "full", "--scan", "4", "--rotation", "3", "--speed", "15", "--address",
      "2"},
     "53 61 31 25 30 30 31 31 02 53 30 38 3F 35 5A 32 30 30 34 33 1A"},
    {"SmsSendNumberDigitsText",
     {"sms-send", "--number", "12", "--digits", "1234", "--address", "1", "HELLO"},
     "53 61 31 25 30 30 31 34 01 2B 54 31 32 41 31 32 33 34 48 45 4C 4C 4F"},
    {"SmsDeleteTwoNumbers",
     {"sms-delete", "3", "12", "--address", "1"},
     "53 61 31 25 30 30 30 39 01 2B 53 4D 43 44 30 33 31 32"},
};

// Both tests below run over every row of kFrameCases, so a new row is checked as printed and as
// sent without further code.
class CommandFrame : public SignctlTest, public ::testing::WithParamInterface<FrameCase> {
 protected:
  // Copies the row's arguments, since the parameter is const and shared by both tests, and places
  // the added options between the command and its own arguments.
  std::vector<std::string> withPort(bool dryRun) {
    std::vector<std::string> args = GetParam().args;
    // Needs at least one argument in the row: begin() + 1 on an empty vector would be out of
    // range.
    args.insert(args.begin() + 1, {"--port", std::to_string(kPort)});
    // Inserted at the same position after the port, so it ends up in front of it: send HELLO
    // becomes send --dry-run --port N HELLO.
    if (dryRun) args.insert(args.begin() + 1, "--dry-run");
    return args;
  }
};

// Stdout must hold the frame and nothing else, so whatever the program has to say besides goes to
// stderr.
TEST_P(CommandFrame, DryRunPrintsTheFrameAndWritesNothing) {
  const Outcome o = run(withPort(true));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, std::string(GetParam().hex) + "\n");
  // Only params announces its settings; every other command must leave stderr empty in a dry run.
  if (GetParam().args[0] == "params") {
    // What the frame sets, said before it goes and in the dry run alike.
    ASSERT_EQ(linesOf(o.err).size(), 1u) << o.err;
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // sentence depends on the row and is compared in full in ParamsSaysWhatTheFrameSets.
    EXPECT_EQ(o.err.rfind("signctl: params: the ", 0), 0u) << o.err;
  } else {
    EXPECT_EQ(o.err, "");
  }
  // The port named in the arguments is one that the sending test can really write to, so silence
  // here comes from --dry-run and not from an unusable port.
  EXPECT_TRUE(line.readAll(50).empty());
  // Sending a frame through the library involves a sleep of its own; a recorded one would show
  // that the dry run had gone into the sending code.
  EXPECT_TRUE(librarySleeps().empty());
}

// Stderr is not compared here, only shown if the exit code is wrong, because the params rows write
// their notice there on a real send too.
TEST_P(CommandFrame, SendWritesTheFrameThroughTheExport) {
  const Outcome o = run(withPort(false));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  // The whole content of the line is compared, so a missing byte, an extra byte or a second frame
  // fails the case.
  EXPECT_EQ(line.readAll(), hexBytes(GetParam().hex));
}

// The row's name becomes part of the test's name, so it must be unique in its table and made of
// letters, digits or underscores. The prefix Commands can be used again below because each suite
// has a different fixture.
INSTANTIATE_TEST_SUITE_P(Commands, CommandFrame, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- clock frames: the dry run shows the injected time ---------------------------------

struct ClockCase {
  const char* name;
  // The test appends its options at the end instead of inserting them after the command.
  std::vector<std::string> args;
  // Goes into the fixture's clock before the run, which makes the complete frame predictable,
  // weekday included.
  QDateTime time;
  const char* hex;
};

std::ostream& operator<<(std::ostream& os, const ClockCase& c) { return os << c.name; }

// The weekday is numbered differently from frame to frame. In the first row Thursday 7 March 2024
// is the digit 4, and in the SMS row Sunday 10 March is 07. In the direct row Friday 4 January
// 2013 is the byte 06, one more than in that Monday-first count. The direct row also runs from the
// smallest unit up, 07 45 13 for 13:45:07, then day, month, weekday and year, each as one BCD
// byte. The first row ends in a 00 that its length 013 does not count.
const ClockCase kClockCases[] = {
    {"ClockTimeFirstThenDateWeekdayMode",
     {"clock", "--mode", "B"},
     QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0)),
     "53 61 31 25 30 30 31 33 57 54 30 39 30 35 32 34 30 33 30 37 34 42 00"},
    {"ClockDirectIsBcdForTheClockChip",
     {"clock", "--direct"},
     QDateTime(QDate(2013, 1, 4), QTime(13, 45, 7)),
     "53 61 31 25 30 30 30 38 57 54 07 45 13 04 01 06 13"},
    {"SmsClockDateFirstWithSeconds",
     {"sms-clock"},
     QDateTime(QDate(2024, 3, 10), QTime(17, 9, 31)),
     "53 61 31 25 30 30 31 39 58 2B 53 4D 43 43 32 34 30 33 31 30 31 37 30 39 33 31 30 37"},
};

class ClockFrame : public SignctlTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockFrame, DryRunShowsTheFrameForTheTime) {
  // Must be set before run, since the frame is built from this time during the call.
  clock.time = GetParam().time;
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--dry-run", "--port", std::to_string(kPort)});
  const Outcome o = run(args);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, std::string(GetParam().hex) + "\n");
  EXPECT_TRUE(line.readAll(50).empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, ClockFrame, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The library reads the computer's clock itself: the fixed bytes around it.
TEST_F(SignctlTest, ClockWritesTheLibrarysClockFrame) {
  // Goes without --dry-run, so the injected time has no part in the result and the ten time, date
  // and weekday digits cannot be compared with a literal.
  const Outcome o = run({"clock", "--mode", "C", "--port", std::to_string(kPort)});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::uint8_t> bytes = line.readAll();
  // An ASSERT, because the iterator arithmetic and the indexes below would leave the vector if the
  // frame were shorter. The 23 bytes are 4 of header, the store flag, 3 length digits, the
  // address, the 13 counted bytes and the final 00.
  ASSERT_EQ(bytes.size(), 23u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "Sa1%0013WT");
  EXPECT_EQ(bytes[21], 'C');
  EXPECT_EQ(bytes[22], 0x00);
}

TEST_F(SignctlTest, SmsClockWritesTheRelaysClockFrame) {
  const Outcome o = run({"sms-clock", "--port", std::to_string(kPort)});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::uint8_t> bytes = line.readAll();
  // Nine bytes up to and including the X, then the 19 that the length announces: +SMCC, twelve
  // digits of date and time, and two of weekday. The first 14 bytes are the part that does not
  // depend on the time.
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), "Sa1%0019X+SMCC");
}

// --- text ------------------------------------------------------------------------------

// 119 bytes and a two-byte character: the cut drops the character whole.
TEST_F(SignctlTest, ClipCutsOnACharacterBoundary) {
  // The text is 121 bytes in GBK, and a plain cut at 120 would keep the first half of the last
  // character.
  const Outcome o = run({"send", "--dry-run", "--clip", std::string(119, 'A') + "今"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::uint8_t> frame = hexBytes(o.out);
  // Besides the text a frame has 12 bytes: eleven in front of it and the check byte behind it. A
  // half character left in would make the total 132.
  ASSERT_EQ(frame.size(), 119u + 12u);
  // The length has to follow the clipped text: 119 bytes plus effect and repeat make 121.
  EXPECT_EQ(std::string(frame.begin() + 5, frame.begin() + 8), "121");
  // The text starts at index 11, so its last byte is at 11 + 118 = 129 and only the check byte
  // comes after it.
  EXPECT_EQ(frame[129], 'A');
}

// The upper limit itself is accepted without --clip: 120 + 12 = 132 bytes. The
// OverLongTextWithoutClip row holds the other side of the limit, at 121.
TEST_F(SignctlTest, TextOfExactly120BytesIsSentWhole) {
  const Outcome o = run({"send", "--dry-run", std::string(120, 'A')});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(hexBytes(o.out).size(), 132u);
}

// --- refused input: exit 2, one line naming the cause, nothing on the line ---------------

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // --port is added after the command
  const char* cause;              // must appear in the one line
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

// The causes are matched as substrings, so a row that gives only an option name checks which
// option is blamed and leaves the wording free. In InvalidUtf8, C3 opens a two-byte sequence that
// 28 cannot continue. ExpireWithoutSite uses a valid 60, so that the missing --site is the only
// thing to refuse, and the address row for the direct clock shows that even "all" is turned down
// there.
const RefusalCase kRefusals[] = {
    {"UnencodableCharacterIsNamed",
     {"send", "Smile 😀"},
     "\"😀\" (U+1F600), which the code page GBK cannot carry"},
    {"OverLongTextWithoutClip",
     {"send", std::string(121, 'A')},
     "TEXT is 121 bytes in GBK, more than 120"},
    {"OverLongChineseCountsBytes",
     {"send",
      [] {
        // Chosen so that the unit of counting matters: 61 characters would fit into 120, the same
        // text is 183 bytes in UTF-8, and only GBK with two bytes each gives the expected 122.
        std::string s;
        for (int i = 0; i < 61; ++i) s += "天";
        return s;
      }()},
     "TEXT is 122 bytes"},
    {"InvalidUtf8", {"send", "\xC3\x28"}, "not valid UTF-8"},
    {"RepeatNotANumber", {"send", "-r", "x", "HELLO"}, "--repeat"},
    {"RepeatOutOfRange", {"send", "-r", "10", "HELLO"}, "--repeat"},
    {"AddressOutOfRange",
     {"send", "--address", "256", "HELLO"},
     "--address: 256 is outside 0 to 255"},
    {"AddressNotANumber", {"send", "--address", "3a", "HELLO"}, "--address: '3a' is not a number"},
    {"UnknownOption", {"send", "--bogus", "HELLO"}, "--bogus"},
    {"UnknownEffect", {"send", "-e", "sideways", "HELLO"}, "--effect: 'sideways' is not an effect"},
    {"UnknownColour", {"send", "-c", "blue", "HELLO"}, "--colour: 'blue'"},
    {"PlainFrameKnowsFourEffects",
     {"send", "--frame", "message", "-e", "cover", "HELLO"},
     "--effect"},
    {"PlainFrameHasNoColour", {"send", "--frame", "str", "-c", "0x80", "HELLO"}, "--colour"},
    {"StrFrameHasNoSlot", {"send", "--frame", "str", "--slot", "2", "HELLO"}, "--slot"},
    {"MissingText", {"send"}, "TEXT"},
    {"DeleteSlotOutOfRange", {"delete", "100"}, "SLOT: 100 is outside 1 to 99"},
    {"ClockModeNotAToD", {"clock", "--mode", "E"}, "--mode"},
    {"ParamsOptionTheFrameDoesNotCarry",
     {"params", "--size", "8"},
     "--size: the short frame does not carry it"},
    {"ParamsNewAddressOutOfRange",
     {"params", "--frame", "pro", "--new-address", "300"},
     "--new-address"},
    {"SmsDigitsNotFourDigits", {"sms-send", "--digits", "12a4", "HI"}, "--digits"},
    {"SmsDeleteNumberOutOfRange", {"sms-delete", "3", "100"}, "SECOND"},
    {"SendListMissingFile", {"send-list", "/nonexistent/list.sml"}, "no such list file"},
    {"ParamsRenumberingEveryDisplay",
     {"params", "--frame", "pro", "--new-address", "12", "--address", "all"},
     "--address all: the pro frame would give every display on the line the address 12 and set every "
     "display on the line to 4 characters wide; name one display with --address, or add --force"},
    {"ParamsResizingEveryDisplay",
     {"params", "--frame", "full", "--size", "8"},
     "the full frame would set every display on the line to 8 characters wide"},
    {"ParamsResizingEveryDisplayInADryRun",
     {"params", "--dry-run", "--frame", "pro2"},
     "the pro2 frame would set every display on the line to 4 characters wide"},
    {"ClockTakesNoAddress",
     {"clock", "--address", "5"},
     "--address: the clock frame always goes to every display; leave --address out"},
    {"DirectClockTakesNoAddress",
     {"clock", "--direct", "--address", "all"},
     "--address: the clock frame"},
    {"SmsClockTakesNoAddress",
     {"sms-clock", "-a", "1"},
     "--address: the relay's clock frame carries no address"},
    // A command's expiry is a positive whole number of seconds, and only for
    // a site's agent, as are the queue and the id.
    {"ExpireOfNoTime", {"send", "--expire", "0", "HELLO"}, "--expire: Value 0 not in range"},
    {"ExpireNegative", {"send", "--expire", "-5", "HELLO"}, "--expire"},
    {"ExpireFraction", {"send", "--expire", "1.5", "HELLO"}, "--expire"},
    {"ExpireWord", {"send", "--expire", "soon", "HELLO"}, "--expire"},
    {"ExpireBeyondAnInt", {"send", "--expire", "99999999999", "HELLO"}, "--expire"},
    {"ExpireWithoutSite", {"send", "--expire", "60", "HELLO"}, "--expire: only with --site"},
    {"QueueWithoutSite", {"delete", "--queue"}, "--queue: only with --site"},
    {"IdWithoutSite", {"reset", "--id", "run-7"}, "--id: only with --site"},
    // The clocks' refusal whatever the address says: it is never read.
    {"ClockTakesNoAddressEvenOneOutOfRange",
     {"clock", "--address", "300"},
     "--address: the clock frame always goes to every display; leave --address out"},
};

class Refusal : public SignctlTest, public ::testing::WithParamInterface<RefusalCase> {};

// The port added is a working one, so exit 2 can come only from the arguments, and the empty line
// shows that the refusal came before any write.
TEST_P(Refusal, ExitsTwoWithOneLineAndSendsNothing) {
  std::vector<std::string> args = GetParam().args;
  args.insert(args.begin() + 1, {"--port", std::to_string(kPort)});
  const Outcome o = run(args);
  EXPECT_EQ(o.code, 2);
  const std::vector<std::string> lines = linesOf(o.err);
  // Stops the test when there is no line, as lines[0] is read next; it also fails if usage text is
  // printed along with the error.
  ASSERT_EQ(lines.size(), 1u) << o.err;
  EXPECT_EQ(lines[0].rfind("signctl: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().cause), std::string::npos) << lines[0];
  // Holds for the row with --dry-run as well: a refused dry run prints no frame.
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(line.readAll(50).empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// There is no command to insert a port behind, so this case cannot be a row of kRefusals.
TEST_F(SignctlTest, NoCommandIsAUsageError) {
  const Outcome o = run({});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(linesOf(o.err).size(), 1u) << o.err;
}

// Kept out of kRefusals because the test there adds a --port of its own, which would stand beside
// the one being tried.
TEST_F(SignctlTest, PortNumberZeroIsAUsageError) {
  const Outcome o = run({"send", "--port", "0", "HELLO"});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.err.find("--port: 0 is outside 1 to"), std::string::npos) << o.err;
}

// --- a port that will not open: exit 1, whatever the export's way of saying it ------------

struct PortFailureCase {
  const char* name;
  std::vector<std::string> args;
};

std::ostream& operator<<(std::ostream& os, const PortFailureCase& c) { return os << c.name; }

// The rows take different ways to the port, yet all must end in the same exit code and message.
// The params rows name a display because kRefusals has the pro2 and full frames turned down with
// exit 2 when they would resize every display, and such a row would never get as far as the port.
const PortFailureCase kPortFailures[] = {
    {"SendAnswersOne", {"send", "HELLO"}},
    {"StrAnswersOne", {"send", "--frame", "str", "HELLO"}},
    {"DeleteAnswersOne", {"delete", "2"}},
    {"ParamsAnswerOne", {"params", "--frame", "pro2", "--address", "3"}},
    {"SmsAnswersZero", {"sms-delete", "1", "2"}},
    {"SmsClockAnswersZero", {"sms-clock"}},
    {"SettingsFrameIsWrittenByTheTool", {"params", "--frame", "full", "--address", "3"}},
    {"DirectClockIsWrittenByTheTool", {"clock", "--direct"}},
};

class PortFailure : public SignctlTest, public ::testing::WithParamInterface<PortFailureCase> {};

TEST_P(PortFailure, ExitsOneNamingTheDevice) {
  std::vector<std::string> args = GetParam().args;
  // A path in a directory that does not exist, so opening it fails on any machine, whatever serial
  // ports it has.
  args.insert(args.begin() + 1, {"--port", "/nonexistent/ttySIGN"});
  const Outcome o = run(args);
  EXPECT_EQ(o.code, 1);
  // Not const, because the params notice is taken off before the lines are counted.
  std::vector<std::string> lines = linesOf(o.err);
  // params says first what it sets.
  if (GetParam().args[0] == "params" && !lines.empty()) lines.erase(lines.begin());
  // Checked after the notice is gone, so every command must give exactly one line about the
  // failure, and lines[0] is there to read.
  ASSERT_EQ(lines.size(), 1u) << o.err;
  EXPECT_NE(lines[0].find("no such device /nonexistent/ttySIGN"), std::string::npos) << lines[0];
  // The number lent to the path is never shown.
  EXPECT_EQ(lines[0].find("COM"), std::string::npos) << lines[0];
  // The mapping made for the path is gone again.
  EXPECT_EQ(serial::devicePathFor(serial::kFirstLentPort), "/dev/ttyS99");
}

INSTANTIATE_TEST_SUITE_P(Commands, PortFailure, ::testing::ValuesIn(kPortFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The same terminal that the other tests reach by number is given here by its path, and the bytes
// must equal those of the first row of kFrameCases.
TEST_F(SignctlTest, PortGivenAsDevicePathReachesTheLine) {
  const Outcome o = run({"send", "--port", line.slaveName(), "HELLO"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(line.readAll(), hexBytes("53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44"));
}

// A Windows user's port name means the same port number here.
TEST_F(SignctlTest, PortGivenAsComNameIsThatPortNumber) {
  // Both spellings must work, so the case of the letters does not matter. Each round has to read
  // its frame off the line completely, or the rest would turn up in the next comparison.
  for (const std::string& name : {"COM" + std::to_string(kPort), "com" + std::to_string(kPort)}) {
    const Outcome o = run({"send", "--port", name, "HELLO"});
    ASSERT_EQ(o.code, 0) << name << ": " << o.err;
    EXPECT_EQ(line.readAll(), hexBytes("53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44"))
        << name;
  }
}

// /dev/null exists and can be opened but is no terminal, so this is a different failure from a
// missing device. It counts as a port failure, exit 1, and not as a usage error.
TEST_F(SignctlTest, PathThatIsNoSerialDeviceIsNamedAsTyped) {
  const Outcome o = run({"send", "--port", "/dev/null", "HELLO"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "signctl: send: /dev/null is not a serial device\n");
}

// Every setting the frame sets, the ones not given included.
TEST_F(SignctlTest, ParamsSaysWhatTheFrameSets) {
  // Size, new address and speed are given; pause 5, OE auto, driver 595, check off and partition 0
  // on the left are the values the frame carries when nothing is said. Naming display 3 is needed
  // too, since a pro2 frame for every display is refused without --force.
  const Outcome o = run({"params", "--dry-run", "--frame", "pro2", "--address", "3", "--size", "8",
                         "--new-address", "12", "--speed", "2"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(
      o.err,
      "signctl: params: the pro2 frame sets display 3 to size 8 characters, speed 2, pause 5, new "
      "address 12, OE auto, driver 595, check off, partition 0 half characters on the left\n");
  // Without --address the notice must say that every display is meant, and the short frame lists
  // only the two settings it carries.
  const Outcome all = run({"params", "--dry-run", "--speed", "3"});
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(
      all.err,
      "signctl: params: the short frame sets every display (address all) to speed 3, pause 5\n");
}

// The same path makes PortFailure exit with 1, so success here shows that the device is not even
// looked for. The last check makes sure that no mapping of the path to a lent port number is left
// behind.
TEST_F(SignctlTest, DryRunOpensNoPortEvenOneThatWouldFail) {
  const Outcome o = run({"delete", "--dry-run", "--port", "/nonexistent/ttySIGN"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "53 61 31 25 30 30 30 32 57 58 31\n");
  EXPECT_EQ(serial::devicePathFor(serial::kFirstLentPort), "/dev/ttyS99");
}

// --- help ----------------------------------------------------------------------------------

class Help : public SignctlTest, public ::testing::WithParamInterface<const char*> {};

// Help is a successful result: it goes to stdout with exit 0 and leaves stderr empty, unlike a
// call without a command, which exits with 2.
TEST_P(Help, EveryCommandHasHelpWithExamples) {
  std::vector<std::string> args;
  // The empty string stands for the program's own help. It must not be passed on, as it would
  // reach the program as an argument of its own.
  if (*GetParam() != '\0') args.push_back(GetParam());
  args.push_back("--help");
  const Outcome o = run(args);
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("Examples:"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, Help,
                         ::testing::Values("", "send", "reset", "delete", "clock", "params",
                                           "sms-send", "sms-delete", "sms-clock", "send-list",
                                           "ports"),
                         [](const auto& info) {
                           // The empty parameter would give an empty test name, which GoogleTest
                           // does not accept, so it gets a word that is none of the commands.
                           std::string name = *info.param ? info.param : "program";
                           // Hyphens are not allowed in test names either: sms-send becomes
                           // smssend. remove only moves the kept characters to the front, and
                           // erase then cuts off the leftover tail.
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
}  // namespace signctl_test
