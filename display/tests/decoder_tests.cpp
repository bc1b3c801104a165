// The decoder: every frame the library's twelve exports and the program
// write decodes back to its fields; streams split anywhere decode the same;
// bad bytes are reported and decoding picks up at the next frame.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "decoder_test_support.h"
#include "frame_decoder.h"
#include "json_lines.h"
#include "pty_pair.h"
#include "signlink.h"
#include "signlink_testing.h"
#include "text_codec.h"

namespace {

using display::DecodeEvent;
using display::FrameLayout;

// The library calls and the PtyPair of the fixture must use this same number; otherwise the frames
// would not arrive on the line that the test reads.
constexpr int kPort = 11;

// Stands in for the library's sleep function, so pauses requested through it cost the tests no
// time.
void noSleep(std::uint32_t) {}

// The JSON line without its "raw" field, which the tests check on their own.
std::string fieldsOf(const display::Frame& frame) {
  // Static, so the code page is opened once and shared by all rows.
  static const display::TextCodec codec("GBK");
  std::string json = display::frameJson(frame, codec);
  // The erased part runs from the key through the quote and comma that close its value. The 7 is
  // the length of the key with its colon and opening quote, so the search for the closing quote
  // starts inside the value. This needs "raw" to be present and followed by another field: as the
  // last field it would have no comma to find.
  const auto from = json.find("\"raw\":\"");
  const auto to = json.find("\",", from + 7);
  json.erase(from, to + 2 - from);
  return json;
}

// Connects the library to a line the test can read and replaces its sleep function for the
// duration of one test. Derived suites and tests call sendAndDecode, which takes an export from
// call to decoded frame.
class LibraryFrames : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = signlink::setSleepFunction(&noSleep); }
  void TearDown() override { signlink::setSleepFunction(previous_); }

  // Calls the export, reads the line, decodes: exactly one frame, whose raw
  // bytes are everything that was written.
  display::Frame sendAndDecode(const std::function<int32_t(int)>& call) {
    // The return value is dropped on purpose of the check: only the bytes on the line decide the
    // result.
    call(kPort);
    const std::vector<std::uint8_t> written = line_.readAll();
    const std::vector<DecodeEvent> events = decodeAll(written);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions work only in functions
    // returning void. The next line therefore has to guard the access to events[0] itself.
    EXPECT_EQ(events.size(), 1u) << ::testing::PrintToString(describe(events));
    // The empty Frame lets the caller go on to its own comparisons; a missing event has already
    // failed the test above, an error event fails in those comparisons.
    if (events.empty() || !events[0].isFrame) return display::Frame{};
    // One event alone would not prove that the whole output belongs to the frame; equal bytes show
    // that nothing was left out.
    EXPECT_EQ(dump(events[0].frame.raw), dump(written));
    return events[0].frame;
  }

  PtyPair line_{kPort};
  // Holds what setSleepFunction returned in SetUp, until TearDown hands it back.
  signlink::SleepFunction previous_ = nullptr;
};

// One call of an export with the exact JSON it must decode to. The fields are compared as text, so
// their order and spacing count, not just their values. The name also becomes part of the test
// name and must be unique and made of letters, digits or underscores.
struct ExportRow {
  const char* name;
  std::function<int32_t(int)> call;
  std::string fields;
};
// GoogleTest prints a parameter through this operator; the row's name is more readable in a
// failure than a dump of the object's bytes.
std::ostream& operator<<(std::ostream& os, const ExportRow& r) { return os << r.name; }

// Exactly the length that remains after clipping: the row passes a count of 500, and the frame
// must announce 122, that is 120 text bytes plus effect and attribute.
const std::string kText120(120, 'x');
// Long enough to push the announced length past three decimal digits: 1000 text bytes plus 9
// others give 1009, just as "HI" gives 11.
const std::string kSms1000(1000, 'y');
// "中文" in GBK
const char kChinese[] = "\xD6\xD0\xCE\xC4";

// One export per row, the JSON line of its frame beside it.
// clang-format off
const std::vector<ExportRow>& exportRows() {
  // The length counts the bytes after the address, without a check byte: "HELLO" gives 5 + effect
  // + attribute = 7. Address 87 is 'W', the broadcast. A lower-case effect comes back in upper
  // case with font 2, so 'b' reads as "B". The slot travels as one byte, 37 + slot: slot 219 gives
  // 256, which wraps to 0 and must still decode as 219. "oe" is a character code, so 51 stands for
  // '3'. Chinese text is sent in GBK and expected in UTF-8.
  static const std::vector<ExportRow> rows = {
      {"RGStoredBroadcastColour80",
       [](int p) { return LEDSendMessageRG(p, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5); },
       R"({"kind":"message","layout":"message with check byte","address":87,"slot":0,"store":true,"length":7,"command":"A","check_ok":true,"effect":"A","font":1,"color":128,"repeat":1,"text":"HELLO"})"},
      {"RGPlainLetterNoColourTakesCheckByteFromXor",
       [](int p) { return LEDSendMessageRG(p, 12, 3, '0', 0, 'C', 0, 1, "12:00", 5); },
       R"({"kind":"message","layout":"message with check byte","address":3,"slot":0,"store":false,"length":7,"command":"C","check_ok":true,"effect":"C","font":1,"color":0,"repeat":1,"text":"12:00"})"},
      {"RGSlot99SecondFontColour40",
       [](int p) { return LEDSendMessageRG(p, 12, 5, 'M', 99, 'b', 0x40, 2, "OK", 2); },
       R"({"kind":"message","layout":"message with check byte","address":5,"slot":99,"store":true,"length":4,"command":"b","check_ok":true,"effect":"B","font":2,"color":64,"repeat":2,"text":"OK"})"},
      {"RGSlot100IsNoSlot",
       [](int p) { return LEDSendMessageRG(p, 12, 0, 'M', 100, 'E', 0xC0, 9, "", 0); },
       R"({"kind":"message","layout":"message with check byte","address":0,"slot":0,"store":true,"length":2,"command":"E","check_ok":true,"effect":"E","font":1,"color":192,"repeat":9,"text":""})"},
      {"RGTextClippedTo120",
       [](int p) { return LEDSendMessageRG(p, 12, 255, '0', 1, 'F', 0, 0, kText120.c_str(), 500); },
       R"({"kind":"message","layout":"message with check byte","address":255,"slot":1,"store":false,"length":122,"command":"F","check_ok":true,"effect":"F","font":1,"color":0,"repeat":0,"text":")" +
           kText120 + R"("})"},
      {"RGPartitionChineseText",
       [](int p) { return LEDSendMessageRG(p, 12, 87, 'M', 0, 'p', 0, 1, kChinese, 4); },
       R"({"kind":"message","layout":"message with check byte","address":87,"slot":0,"store":true,"length":6,"command":"p","check_ok":true,"effect":"P","font":2,"color":0,"repeat":1,"text":"中文"})"},
      {"RGTextHoldingAFrameHeader",
       [](int p) { return LEDSendMessageRG(p, 12, 87, '0', 0, 'A', 0x80, 1, "Sa1%0002WX1", 11); },
       R"({"kind":"message","layout":"message with check byte","address":87,"slot":0,"store":false,"length":13,"command":"A","check_ok":true,"effect":"A","font":1,"color":128,"repeat":1,"text":"Sa1%0002WX1"})"},
      {"RGControllerReset",
       [](int p) { return LEDSendMessageRG(p, 12, 7, 'M', 4, 'R', 0x80, 1, "X", 1); },
       R"({"kind":"reset","layout":"message with check byte","address":7,"slot":4,"store":true,"length":3,"command":"R","check_ok":true,"effect":"R","font":1,"color":128,"repeat":1,"text":"X"})"},
      {"SendMessageNoCheckByte",
       [](int p) { return LEDSendMessage(p, 12, 87, '0', 0, 'B', 3, "AB", 2); },
       R"({"kind":"message","layout":"message","address":87,"slot":0,"store":false,"length":4,"command":"B","effect":"B","font":1,"color":0,"repeat":3,"text":"AB"})"},
      {"SendMessageSlot9EffectEBecomesA",
       [](int p) { return LEDSendMessage(p, 12, 1, 'M', 9, 'E', 0, "", 0); },
       R"({"kind":"message","layout":"message","address":1,"slot":9,"store":true,"length":2,"command":"A","effect":"A","font":1,"color":0,"repeat":0,"text":""})"},
      {"SendStrNoSlotEffectDefaultsToC",
       [](int p) { return LEDSendStr(p, 12, 12, 'M', 'Z', 5, "HI", 2); },
       R"({"kind":"message","layout":"message","address":12,"slot":0,"store":true,"length":4,"command":"C","effect":"C","font":1,"color":0,"repeat":5,"text":"HI"})"},
      {"DeleteSlot3",
       [](int p) { return LEDDellMessage(p, 12, 12, 3); },
       R"({"kind":"delete","layout":"delete","address":12,"slot":3,"store":false,"length":2,"command":"X"})"},
      {"DeleteSlot0IsAll",
       [](int p) { return LEDDellMessage(p, 12, 87, 0); },
       R"({"kind":"delete","layout":"delete","address":87,"slot":0,"store":false,"length":2,"command":"X"})"},
      {"DeleteSlot219WrapsToByte0",
       [](int p) { return LEDDellMessage(p, 12, 2, 219); },
       R"({"kind":"delete","layout":"delete","address":2,"slot":219,"store":false,"length":2,"command":"X"})"},
      {"DeleteAll",
       [](int p) { return LEDDellAll(p, 12, 90); },
       R"({"kind":"delete","layout":"delete","address":90,"slot":0,"store":false,"length":2,"command":"X"})"},
      {"SetParaKeepsSizeAndAddress",
       [](int p) { return LEDSetPara(p, 12, 3, 1, 5); },
       R"({"kind":"params","layout":"parameters","address":3,"slot":0,"store":false,"length":7,"command":"S","size":0,"speed":1,"pause":5,"new_address":null,"oe":51})"},
      {"SetParaProNewAddressAndSpeedPastNine",
       [](int p) { return LEDSetParaPro(p, 12, 3, 12, 16, 15, 9, 2); },
       R"({"kind":"params","layout":"parameters","address":3,"slot":0,"store":false,"length":7,"command":"S","size":16,"speed":15,"pause":9,"new_address":12,"oe":50})"},
      {"SetParaProNewAddress0IsKeep",
       [](int p) { return LEDSetParaPro(p, 12, 87, 0, 99, 0, 0, 0); },
       R"({"kind":"params","layout":"parameters","address":87,"slot":0,"store":false,"length":7,"command":"S","size":99,"speed":0,"pause":0,"new_address":null,"oe":48})"},
      {"SetParaPro2Partition",
       [](int p) { return LEDSetParaPro2(p, 12, 4, 5, 8, 1, 5, 1, 4, 1); },
       R"({"kind":"params","layout":"parameters","address":4,"slot":0,"store":false,"length":9,"command":"S","size":8,"speed":1,"pause":5,"new_address":5,"oe":49,"partition_size":4,"partition_side":1})"},
      {"SmsTextFourthDigitCappedAt9",
       [](int p) { return LEDsmsSendStr(p, 12, 1, 7, 3, 12, 4, 5, "HI", 2); },
       R"({"kind":"sms","layout":"SMS text","address":1,"slot":0,"store":false,"length":11,"command":"+T","number":7,"digits":[3,9,4,5],"text":"HI"})"},
      {"SmsText1000BytesLengthPastNineHundredNinetyNine",
       [](int p) { return LEDsmsSendStr(p, 12, 1, 99, 0, 0, 0, 0, kSms1000.c_str(), 1000); },
       R"({"kind":"sms","layout":"SMS text","address":1,"slot":0,"store":false,"length":1009,"command":"+T","number":99,"digits":[0,0,0,0],"text":")" +
           kSms1000 + R"("})"},
      {"SmsDelete",
       [](int p) { return LEDsmsDellStr(p, 12, 1, 3, 12); },
       R"({"kind":"sms","layout":"SMS delete","address":1,"slot":0,"store":false,"length":9,"command":"+SMCD","first":3,"second":12})"},
  };
  // The rows are static, so the reference stays valid after the return.
  return rows;
}
// clang-format on

class ExportFrames : public LibraryFrames, public ::testing::WithParamInterface<ExportRow> {};

// The raw bytes were already compared in sendAndDecode, so the JSON comparison can leave them out.
TEST_P(ExportFrames, DecodeBackToTheirFields) {
  const display::Frame frame = sendAndDecode(GetParam().call);
  EXPECT_EQ(fieldsOf(frame), GetParam().fields);
}

// Names each case after its row instead of its index, so inserting a row does not rename the
// others.
INSTANTIATE_TEST_SUITE_P(Library, ExportFrames, ::testing::ValuesIn(exportRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The clock exports read the local clock: the decoded time must be the one
// around the call (read again when a minute turned meanwhile).
TEST_F(LibraryFrames, ClockExportsCarryTheLocalTime) {
  // A turn of the minute between the two readings makes the expected value ambiguous, so the round
  // is repeated. Three rounds bound the test should that keep happening.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Both calls must lie between the two readings, or equal minutes would say nothing about the
    // time they saw.
    const std::time_t before = std::time(nullptr);
    const display::Frame text = sendAndDecode([](int p) { return LEDSetTime(p, 12, 5, 'B'); });
    const display::Frame relay = sendAndDecode([](int p) { return LEDsmsSetTime(p); });
    const std::time_t after = std::time(nullptr);
    std::tm a{}, b{};
    // localtime_r fills the caller's own struct; localtime would return one shared buffer, and the
    // second call could overwrite the first result.
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    // The fields compared below go no finer than the minute, so a change of seconds does no harm.
    // With 09:05 before and 09:06 after, either minute could be in the frames.
    if (a.tm_min != b.tm_min) continue;
    // Fatal, because clockFields is meaningful only for a clock layout.
    ASSERT_EQ(text.layout, FrameLayout::kClockText);
    // The zero byte follows the counted bytes: such a frame announces 13, from 'T' through the
    // mode letter, and the zero comes on top.
    EXPECT_TRUE(text.hasTrailingZero());
    // The call passes 5, yet the frame must carry the broadcast address.
    EXPECT_EQ(text.address(), 'W');
    const display::ClockFields c = display::clockFields(text);
    // tm_year counts from 1900 and the frame holds two digits: 2024 is 124, and 124 % 100 is 24.
    EXPECT_EQ(c.year, a.tm_year % 100);
    // tm_mon starts at 0 for January, the frame's month at 1.
    EXPECT_EQ(c.month, a.tm_mon + 1);
    EXPECT_EQ(c.day, a.tm_mday);
    EXPECT_EQ(c.hour, a.tm_hour);
    EXPECT_EQ(c.minute, a.tm_min);
    // tm_wday has Sunday as 0, the ISO weekday has it as 7; the other days agree.
    EXPECT_EQ(c.isoWeekday, a.tm_wday == 0 ? 7 : a.tm_wday);
    EXPECT_EQ(c.mode, 'B');

    ASSERT_EQ(relay.layout, FrameLayout::kSmsClock);
    // The relay's clock frame goes to 'X', not to the displays' broadcast address 'W'.
    EXPECT_EQ(relay.address(), 'X');
    const display::SmsFields s = display::smsFields(relay);
    EXPECT_EQ(s.command, "+SMCC");
    EXPECT_EQ(s.clock.minute, a.tm_min);
    EXPECT_EQ(s.clock.day, a.tm_mday);
    EXPECT_EQ(s.clock.isoWeekday, a.tm_wday == 0 ? 7 : a.tm_wday);
    // One round within a single minute is enough; falling out of the loop means that all three
    // were spoiled.
    return;
  }
  FAIL() << "the minute kept turning";
}

// The frames the program writes itself.
struct ProgramRow {
  // Used as the test name as well, so the same limits hold as for the export rows.
  const char* name;
  // Hex text for hexBytes, with the complete frame including any check byte.
  std::string bytes;
  std::string fields;
};
// Lets a failure show the row's name.
std::ostream& operator<<(std::ostream& os, const ProgramRow& r) { return os << r.name; }

class ProgramFrames : public ::testing::TestWithParam<ProgramRow> {};

// The same two comparisons as for the exports, raw bytes and fields, but the input comes from the
// row, so neither library nor line takes part.
TEST_P(ProgramFrames, DecodeBackToTheirFields) {
  const auto bytes = hexBytes(GetParam().bytes);
  const auto events = decodeAll(bytes);
  // Fatal here, since the test body returns void: without an event the accesses below would read
  // past the end.
  ASSERT_EQ(events.size(), 1u) << ::testing::PrintToString(describe(events));
  ASSERT_TRUE(events[0].isFrame);
  EXPECT_EQ(dump(events[0].frame.raw), dump(bytes));
  EXPECT_EQ(fieldsOf(events[0].frame), GetParam().fields);
}

// BCD clock bytes run second, minute, hour, day, month, weekday, year: 07 45 13 04 01 06 13 is
// 13:45:07 on 4 January 2013. The chip's weekday starts with Sunday as 1, so 6 becomes ISO 5 and 1
// becomes 7. In the settings frames a digit may pass '9': 3F is '0' + 15, speed 15. Their last
// byte is the XOR of all bytes before it, 1C in the first, and is not part of the announced 11.
INSTANTIATE_TEST_SUITE_P(
    Program, ProgramFrames,
    ::testing::Values(
        ProgramRow{
            "ClearAllForAddress12", "53 61 31 25 30 30 30 32 0C 58 31",
            R"({"kind":"delete","layout":"delete","address":12,"slot":0,"store":false,"length":2,"command":"X"})"},
        // Friday 4 January 2013, 13:45:07; the chip counts Friday as 6.
        ProgramRow{
            "DirectClockBcd", "53 61 31 25 30 30 30 38 57 54 07 45 13 04 01 06 13",
            R"({"kind":"clock","layout":"clock BCD","address":87,"slot":0,"store":false,"length":8,"command":"T","year":13,"month":1,"day":4,"hour":13,"minute":45,"second":7,"weekday":5})"},
        ProgramRow{
            "DirectClockBcdSundayIsSeven", "53 61 31 25 30 30 30 38 57 54 59 59 23 31 12 01 99",
            R"({"kind":"clock","layout":"clock BCD","address":87,"slot":0,"store":false,"length":8,"command":"T","year":99,"month":12,"day":31,"hour":23,"minute":59,"second":59,"weekday":7})"},
        ProgramRow{
            "SettingsDialogInitialValues",
            "53 61 31 25 30 30 31 31 57 53 30 38 30 35 01 32 30 30 30 30 1C",
            R"({"kind":"params","layout":"parameters with check byte","address":87,"slot":0,"store":false,"length":11,"command":"S","check_ok":true,"size":8,"speed":0,"pause":5,"new_address":1,"oe":50,"partition_size":0,"partition_side":0,"scan":0,"font_rotation":0})"},
        ProgramRow{
            "SettingsDialogSize16Speed15Driver5026Checked",
            "53 61 31 25 30 30 31 31 05 53 33 32 3F 39 0C 25 30 30 31 32 5D",
            R"({"kind":"params","layout":"parameters with check byte","address":5,"slot":0,"store":false,"length":11,"command":"S","check_ok":true,"size":32,"speed":15,"pause":9,"new_address":12,"oe":37,"partition_size":0,"partition_side":0,"scan":1,"font_rotation":2})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Several frames of every layout back to back, two of them decided by the
// byte after them: a message without check byte whose XOR is 'S' right
// before the next frame, and one at the very end of the stream.
const std::vector<std::uint8_t>& mixedStream() {
  // In the second frame the bytes XOR to 0x53, which is 'S'. The next frame's first byte therefore
  // looks like a valid check byte, and a decoder that took it would lose the delete frame's
  // header. The last frame has no byte after it, so only the idle line can settle it.
  static const auto bytes = concat({
      hexBytes("53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9"),  // RG HELLO
      asciiBytes("Sa1%0003WA1Q"),                                      // plain, XOR 'S'
      hexBytes("53 61 31 25 30 30 30 32 0C 58 31"),                    // delete
      asciiBytes("Sa1%0013WT09052403074A"), hexBytes("00"),            // clock, zero byte
      hexBytes("53 61 31 25 30 30 30 38 57 54 07 45 13 04 01 06 13"),  // BCD clock
      hexBytes("53 61 31 25 30 30 31 31 57 53 30 38 30 35 01 32 30 30 30 30 1C"),
      asciiBytes("Sa1%0009"), hexBytes("01"), asciiBytes("+SMCD0312"),
      asciiBytes("Sa1%0004WB3AB"),  // plain, at the end
  });
  return bytes;
}

// The order matches mixedStream. The second line ends in 51, without the 'S' that follows in the
// stream, and the clock line keeps its trailing 00.
const std::vector<std::string> kMixedStreamEvents = {
    "message with check byte: 53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9",
    "message: 53 61 31 25 30 30 30 33 57 41 31 51",
    "delete: 53 61 31 25 30 30 30 32 0C 58 31",
    "clock: 53 61 31 25 30 30 31 33 57 54 30 39 30 35 32 34 30 33 30 37 34 41 00",
    "clock BCD: 53 61 31 25 30 30 30 38 57 54 07 45 13 04 01 06 13",
    "parameters with check byte: 53 61 31 25 30 30 31 31 57 53 30 38 30 35 01 32 30 30 30 30 1C",
    "SMS delete: 53 61 31 25 30 30 30 39 01 2B 53 4D 43 44 30 33 31 32",
    "message: 53 61 31 25 30 30 30 34 57 42 33 41 42",
};

// The baseline for the split tests: everything arrives in a single feed.
TEST(DecoderStream, MixedFramesDecodeInOrder) {
  EXPECT_EQ(describe(decodeAll(mixedStream())), kMixedStreamEvents);
}

// Pieces of a serial stream can end anywhere, so the decoder must carry its state from one feed to
// the next.
TEST(DecoderStream, SplitAtEveryBoundaryDecodesTheSame) {
  const auto& bytes = mixedStream();
  // Starts at 1 and stops before the size, so neither piece is empty: 132 bytes give 131 cuts,
  // among them those inside a header, a length and right before a check byte.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    // A new decoder per cut, so that nothing pending from one cut can affect the next.
    display::FrameDecoder decoder;
    std::vector<DecodeEvent> events;
    decoder.feed(bytes.data(), cut, events);
    decoder.feed(bytes.data() + cut, bytes.size() - cut, events);
    decoder.lineIdle(events);
    // Fatal, so the first wrong cut ends the test instead of repeating much the same failure for
    // the cuts after it.
    ASSERT_EQ(describe(events), kMixedStreamEvents) << "cut at " << cut;
  }
  // Size 1 puts a boundary between all bytes at once, which a single cut cannot do; the others
  // make boundaries drift across the frames.
  for (std::size_t chunk : {1u, 2u, 3u, 7u})
    EXPECT_EQ(describe(decodeAll(bytes, chunk)), kMixedStreamEvents) << chunk;
}

// All 4 announced bytes are there, but the layout is still open: the next byte could be a check
// byte or the start of another frame. Reporting early would fix the layout too soon, so silence on
// the line has to decide.
TEST(DecoderStream, PlainMessageWaitsForTheNextByteUntilTheLineIsIdle) {
  display::FrameDecoder decoder;
  std::vector<DecodeEvent> events;
  const auto plain = asciiBytes("Sa1%0004WB3AB");
  decoder.feed(plain.data(), plain.size(), events);
  EXPECT_TRUE(events.empty());
  decoder.lineIdle(events);
  EXPECT_EQ(describe(events),
            std::vector<std::string>{"message: 53 61 31 25 30 30 30 34 57 42 33 41 42"});
}

// Bad input, then a good frame: the bad bytes are reported, the frame decodes.
struct RecoveryRow {
  // Also the test name, with the same limits as in the other tables.
  const char* name;
  std::vector<std::uint8_t> bytes;
  // In the format of describe, in the order in which the decoder must report them.
  std::vector<std::string> events;
};
// Lets a failure show the row's name.
std::ostream& operator<<(std::ostream& os, const RecoveryRow& r) { return os << r.name; }

// A short, complete frame that proves decoding has resumed after bad input. kDeleteEvent spells
// out the same bytes, so the two must change together.
const std::vector<std::uint8_t> kDelete = hexBytes("53 61 31 25 30 30 30 32 0C 58 31");
const std::string kDeleteEvent = "delete: 53 61 31 25 30 30 30 32 0C 58 31";

class Recovery : public ::testing::TestWithParam<RecoveryRow> {};

// Comparing the whole list also catches extra events, such as one stretch of bad bytes reported in
// two parts.
TEST_P(Recovery, ReportsTheBadBytesThenDecodesTheNextFrame) {
  EXPECT_EQ(describe(decodeAll(GetParam().bytes)), GetParam().events);
}

// A cut frame must not swallow its successor. "FrameCutShortByTheNext" announces 7 bytes but
// brings 3, so a decoder that trusted the count would take 53 61 31 25 from the delete frame. The
// truncated part has to end where the new header begins. "BadCheckByte" ends in B8 where the XOR
// is B9, and the wrong byte is reported with its frame. The last two rows rest on lineIdle: until
// then, the missing bytes could still come.
INSTANTIATE_TEST_SUITE_P(
    Decoder, Recovery,
    ::testing::Values(
        RecoveryRow{"GarbageBeforeAFrame",
                    concat({asciiBytes("xyS"), kDelete}),
                    {"garbage! 78 79 53", kDeleteEvent}},
        RecoveryRow{
            "BadCheckByte",
            concat({hexBytes("53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B8"), kDelete}),
            {"bad check byte! 53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B8", kDeleteEvent}},
        RecoveryRow{"FrameCutShortByTheNext",
                    concat({hexBytes("53 61 31 25 4D 30 30 37 57 41 B1 48"), kDelete}),
                    {"truncated frame! 53 61 31 25 4D 30 30 37 57 41 B1 48", kDeleteEvent}},
        RecoveryRow{"PlainMessageCutShortByTheNext",
                    concat({asciiBytes("Sa1%0009WA1AB"), kDelete, kDelete}),
                    {"truncated frame! 53 61 31 25 30 30 30 39 57 41 31 41 42", kDeleteEvent,
                     kDeleteEvent}},
        RecoveryRow{"LengthWithNonDigits",
                    concat({asciiBytes("Sa1%00x2WX1"), kDelete}),
                    {"bad length! 53 61 31 25 30 30 78 32 57 58 31", kDeleteEvent}},
        RecoveryRow{"LengthThatFitsNoClock",
                    concat({asciiBytes("Sa1%0005WT1234"), kDelete}),
                    {"bad frame! 53 61 31 25 30 30 30 35 57 54 31 32 33 34", kDeleteEvent}},
        RecoveryRow{
            "UnknownSmsCommand",
            concat({asciiBytes("Sa1%0009W+SMCQ0312"), kDelete}),
            {"bad frame! 53 61 31 25 30 30 30 39 57 2B 53 4D 43 51 30 33 31 32", kDeleteEvent}},
        RecoveryRow{"CutShortAtTheEndOfTheLine",
                    concat({kDelete, hexBytes("53 61 31 25 4D 30 30 37 57")}),
                    {kDeleteEvent, "truncated frame! 53 61 31 25 4D 30 30 37 57"}},
        RecoveryRow{"LoneHeaderStartAtTheEnd",
                    concat({kDelete, asciiBytes("Sa")}),
                    {kDeleteEvent, "garbage! 53 61"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Worst case for memory: each 'S' might begin a header, so the decoder cannot dismiss it at first
// sight. The test feeds 100 blocks of 1000 bytes and accounts for each of the 100000.
TEST(DecoderMemory, EndlessGarbageIsReportedInBoundedPiecesAndNothingIsHeld) {
  display::FrameDecoder decoder;
  std::vector<DecodeEvent> events;
  const std::vector<std::uint8_t> junk(1000, 'S');  // every byte could start a header
  std::size_t skipped = 0;
  for (int i = 0; i < 100; ++i) {
    decoder.feed(junk.data(), junk.size(), events);
    // Checked after each block, so growth over time would show, not just the final state.
    EXPECT_LE(decoder.pendingBytes(), 2u);
    for (const auto& e : events) {
      ASSERT_FALSE(e.isFrame);
      // During the flood only full pieces may come out; a shorter rest has to wait until the
      // garbage ends.
      EXPECT_EQ(e.error.skipped.size(), display::FrameDecoder::kMaxSkippedReport);
      skipped += e.error.skipped.size();
    }
    // Otherwise the next round would add the same pieces to the sum again.
    events.clear();
  }
  decoder.feed(kDelete.data(), kDelete.size(), events);
  decoder.lineIdle(events);
  // The rest of the garbage, then the delete frame that ended it.
  ASSERT_EQ(events.size(), 2u);
  // The full pieces and the rest must add up exactly, so no byte is lost or reported twice.
  EXPECT_EQ(skipped + events[0].error.skipped.size(), 100000u);
  EXPECT_EQ(describe({events[1]}), std::vector<std::string>{kDeleteEvent});
}

// A header alone can make the decoder wait for a large frame; this pins the upper limit of what it
// then holds.
TEST(DecoderMemory, AHeaderPromisingTheLargestFrameHoldsNoMoreThanThatFrame) {
  display::FrameDecoder decoder;
  std::vector<DecodeEvent> events;
  // "+T" with the hundreds past '9': 8183 counted bytes announced.
  const auto header = concat({asciiBytes("Sa1%0"), hexBytes("81"), asciiBytes("83W+T")});
  decoder.feed(header.data(), header.size(), events);
  const std::vector<std::uint8_t> filler(20000, 'z');
  decoder.feed(filler.data(), filler.size(), events);
  // More than twice the frame arrives in one feed, yet what stays pending must remain within about
  // one frame.
  EXPECT_LE(decoder.pendingBytes(), 8196u);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events[0].isFrame);
  // 4 header bytes, the store byte, 3 length bytes and the address make 9; with the 8183 counted
  // bytes that is 8192.
  EXPECT_EQ(events[0].frame.raw.size(), 8192u);
}

}  // namespace
