/*
 * Pins the exact bytes that the builders of signlink/frames.h return, each against an expectation
 * written out by hand. The table suites feed rows to one parameterized test, which runs the row's
 * builder and compares the result with the expected bytes as hex text. Two plain tests cover what
 * a row cannot express: a refused length, and chosen bytes of a long frame. Length fields and
 * check bytes are literals rather than results of shared code, so a mistake in a builder cannot
 * hide in its own expectation. Clock readings are passed in as values, which keeps the results
 * independent of the time of the run.
 */
#include "signlink/frames.h"

#include <gtest/gtest.h>

#include <climits>

#include <functional>
#include <string>

#include "frame_bytes.h"

using namespace signlink;

namespace {

// One table row. The builder is kept as a function and runs inside the test body, so an exception
// from it fails that one case; the expected bytes are already made when the table is set up.
struct FrameCase {
  // Ends up as the last part of the test's name, so it has to be unique within its suite and made
  // of letters and digits only, as GoogleTest requires.
  const char* name;
  std::function<Frame()> build;
  std::vector<std::uint8_t> expected;
};

// GoogleTest prints a failing parameter through this operator; without it the report would fall
// back to the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.name; }

class FrameBytes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBytes, AreExact) {
  const FrameCase& c = GetParam();
  // Comparing hex text instead of vectors makes a mismatch readable next to a serial dump. Nothing
  // is lost by it: dump gives two digits for each byte, so equal strings mean equal frames.
  EXPECT_EQ(dump(c.build()), dump(c.expected));
}

// The cast would turn a negative count into a huge size, so n must be zero or more.
std::string repeated(char c, int n) { return std::string(std::size_t(n), c); }

const std::string kHello = "HELLO";
// Five bytes longer than the 120 the message builders keep, so a cut shows in the result. It has
// static storage because the capture-free lambdas take its data() only when the test runs.
const std::string k125(125, 'x');

// Passes the fields through in order without checking them. The weekday (1 Monday to 7 Sunday) is
// given, not worked out from the date, which lets a case pair a real date with an impossible
// weekday.
ClockReading at(int y, int mo, int d, int h, int mi, int s, int isoWeekday) {
  return ClockReading{y, mo, d, h, mi, s, isoWeekday};
}

// A message frame with colour, its check byte written out by the test.
std::vector<std::uint8_t> rgFrame(std::uint8_t slotByte, std::uint8_t store, const std::string& len,
                                  std::uint8_t address, std::uint8_t effect, std::uint8_t attribute,
                                  const std::string& text, std::uint8_t check) {
  // Eleven bytes stand before the text: "Sa1", slot, store, three length characters, address,
  // effect and attribute. The caller spells out the length, which is the text length plus two for
  // effect and attribute; the address and the check byte are not counted.
  auto f = concat({asciiBytes("Sa1"),
                   {slotByte, store},
                   asciiBytes(len),
                   {address, effect, attribute},
                   asciiBytes(text)});
  // In these rows the check is the XOR of all bytes before it. The empty frame to address 87 has
  // 0x7E; changing its attribute from '1' (0x31) to '<' (0x3C) flips 0x0D and gives 0x73.
  f.push_back(check);
  return f;
}

// The slot byte is '%' (0x25) plus the slot: 3 gives 0x28, 99 gives 0x88, and from 100 on the slot
// counts as 0. The attribute joins '0' plus the repeat with the colour, so repeat 1 with 0x80 is
// 0xB1; a colour with bits outside the top two is dropped entirely, not masked. The repeat has no
// limit, so 16 runs into the colour bits as 0x40. The 500-byte row names more bytes than its
// string holds, so the cut has to come before the text is read.
INSTANTIATE_TEST_SUITE_P(
    MessageRG, FrameBytes,
    ::testing::Values(
        FrameCase{"HelloBroadcastStoredColour80",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0x80, 1, "HELLO", 5); },
                  hexBytes("53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9")},
        FrameCase{"ClockTextAddress3ShownOnly",
                  [] { return buildMessageFrameRG(3, '0', 0, 'C', 0, 1, "12:00", 5); },
                  hexBytes("53 61 31 25 30 30 30 37 03 43 31 31 32 3A 30 30 69")},
        FrameCase{"Slot3SecondFontColour40",
                  [] { return buildMessageFrameRG(5, 'M', 3, 'b', 0x40, 2, "OK", 2); },
                  hexBytes("53 61 31 28 4D 30 30 34 05 62 72 4F 4B 43")},
        FrameCase{"EmptyTextIsTwelveBytes",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0, 1, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', '1', "", 0x7E)},
        FrameCase{"Length121ClipsTo120",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0, 1, k125.data(), 121); },
                  rgFrame('%', 'M', "122", 87, 'A', '1', repeated('x', 120), 0x7D)},
        FrameCase{"Length500ClipsTo120",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0, 1, k125.data(), 500); },
                  rgFrame('%', 'M', "122", 87, 'A', '1', repeated('x', 120), 0x7D)},
        FrameCase{"NegativeLengthIsAnEmptyText",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0, 1, "HELLO", -7); },
                  rgFrame('%', 'M', "002", 87, 'A', '1', "", 0x7E)},
        FrameCase{"NullTextIsAnEmptyText",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0, 1, nullptr, 5); },
                  rgFrame('%', 'M', "002", 87, 'A', '1', "", 0x7E)},
        FrameCase{"Slot99", [] { return buildMessageFrameRG(87, 'M', 99, 'A', 0, 1, "", 0); },
                  rgFrame(0x88, 'M', "002", 87, 'A', '1', "", 0xD3)},
        FrameCase{"Slot100CountsAsNoSlot",
                  [] { return buildMessageFrameRG(87, 'M', 100, 'A', 0, 1, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', '1', "", 0x7E)},
        FrameCase{"Slot255CountsAsNoSlot",
                  [] { return buildMessageFrameRG(87, 'M', 255, 'A', 0, 1, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', '1', "", 0x7E)},
        FrameCase{"Colour81DroppedWhole",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0x81, 1, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', '1', "", 0x7E)},
        FrameCase{"Colour20Dropped",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0x20, 1, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', '1', "", 0x7E)},
        FrameCase{"Colour3FDropped",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0x3F, 1, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', '1', "", 0x7E)},
        FrameCase{"ColourC0Kept",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0xC0, 1, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', 0xF1, "", 0xBE)},
        FrameCase{"Colour40Repeat1IsQ",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0x40, 1, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', 'q', "", 0x3E)},
        FrameCase{"Repeat12PassesUnchecked",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0, 12, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', '<', "", 0x73)},
        FrameCase{"Repeat16ReachesColourBits",
                  [] { return buildMessageFrameRG(87, 'M', 0, 'A', 0, 16, "", 0); },
                  rgFrame('%', 'M', "002", 87, 'A', 0x40, "", 0x0F)},
        FrameCase{"LowerCaseEffectAndHeaderLikeTextUnchanged",
                  [] { return buildMessageFrameRG(87, '0', 0, 'f', 0, 1, "Sa1%", 4); },
                  rgFrame('%', '0', "006", 87, 'f', '1', "Sa1%", 0x06)}),
    [](const auto& info) { return std::string(info.param.name); });

// These frames end with the text or the last parameter and carry no check byte. An effect outside
// 'A' to 'D' falls back to 'A' in buildMessageFrame but to 'C' in buildStrFrame, and lower case
// counts as outside. The delete frame treats slots differently from the message frame: 100 is not
// turned into 0 but gives 0x89, and 219 wraps, since 0x25 + 219 is 256 and leaves 0x00.
INSTANTIATE_TEST_SUITE_P(
    MessageAndDelete, FrameBytes,
    ::testing::Values(
        FrameCase{"SendMessageAB", [] { return buildMessageFrame(87, '0', 0, 'B', 3, "AB", 2); },
                  hexBytes("53 61 31 25 30 30 30 34 57 42 33 41 42")},
        FrameCase{"SendMessageEffectEBecomesA",
                  [] { return buildMessageFrame(87, '0', 0, 'E', 3, "", 0); },
                  asciiBytes("Sa1%0002WA3")},
        FrameCase{"SendMessageLowerCaseBecomesA",
                  [] { return buildMessageFrame(87, '0', 0, 'a', 3, "", 0); },
                  asciiBytes("Sa1%0002WA3")},
        FrameCase{"SendMessageZeroEffectBecomesA",
                  [] { return buildMessageFrame(87, '0', 0, 0, 3, "", 0); },
                  asciiBytes("Sa1%0002WA3")},
        FrameCase{"SendMessageSlot100IsNoSlot",
                  [] { return buildMessageFrame(87, 'M', 100, 'C', 1, "", 0); },
                  asciiBytes("Sa1%M002WC1")},
        FrameCase{"SendMessageSlot5", [] { return buildMessageFrame(87, 'M', 5, 'C', 1, "", 0); },
                  asciiBytes("Sa1*M002WC1")},
        FrameCase{"SendMessageClipsAt120",
                  [] { return buildMessageFrame(87, 'M', 0, 'C', 1, k125.data(), 125); },
                  asciiBytes("Sa1%M122WC1" + repeated('x', 120))},
        FrameCase{"SendStrEffectEBecomesC", [] { return buildStrFrame(87, '0', 'E', 1, "", 0); },
                  asciiBytes("Sa1%0002WC1")},
        FrameCase{"SendStrEffectLowerABecomesC",
                  [] { return buildStrFrame(87, '0', 'a', 1, "", 0); }, asciiBytes("Sa1%0002WC1")},
        FrameCase{"SendStrStoredNeverNamesASlot",
                  [] { return buildStrFrame(87, 'M', 'B', 2, "Hi", 2); },
                  asciiBytes("Sa1%M004WB2Hi")},
        FrameCase{"SendStrNegativeLength", [] { return buildStrFrame(87, 'M', 'B', 2, "Hi", -1); },
                  asciiBytes("Sa1%M002WB2")},
        FrameCase{"DeleteAllBroadcast", [] { return buildDeleteFrame(87, 0); },
                  hexBytes("53 61 31 25 30 30 30 32 57 58 31")},
        FrameCase{"ClearAllIsDeleteAllForOneAddress", [] { return buildDeleteFrame(3, kAllSlots); },
                  hexBytes("53 61 31 25 30 30 30 32 03 58 31")},
        FrameCase{"DeleteSlot3Address12", [] { return buildDeleteFrame(12, 3); },
                  hexBytes("53 61 31 28 30 30 30 32 0C 58 31")},
        FrameCase{"DeleteSlot100HasNoUpperLimit", [] { return buildDeleteFrame(87, 100); },
                  concat({asciiBytes("Sa1"), {0x89}, asciiBytes("0002WX1")})},
        FrameCase{"DeleteSlot219Wraps", [] { return buildDeleteFrame(87, 219); },
                  concat({asciiBytes("Sa1"), {0x00}, asciiBytes("0002WX1")})}),
    [](const auto& info) { return std::string(info.param.name); });

// The clock frame's length 0013 covers 'T' to the mode byte and leaves out the closing zero;
// seconds are not sent. The direct clock sends packed BCD as second, minute, hour, day, month,
// weekday, year, with the weekday turned from Monday 1 to Sunday 1: 5 becomes 6, 7 becomes 1. In
// the parameter frames a digit is '0' plus the value with no upper limit, so 15 is '?' and size
// 120 starts with '<'. A new address of 0 is sent as 'Z', the same byte that address 90 gives.
INSTANTIATE_TEST_SUITE_P(
    ClockAndParameters, FrameBytes,
    ::testing::Values(
        FrameCase{"ClockThursday", [] { return buildClockFrame(at(2024, 3, 7, 9, 5, 0, 4), 'A'); },
                  concat({asciiBytes("Sa1%0013WT09052403074A"), {0}})},
        FrameCase{"ClockSundayIsSeven",
                  [] { return buildClockFrame(at(2024, 3, 10, 17, 9, 31, 7), 'B'); },
                  concat({asciiBytes("Sa1%0013WT17092403107B"), {0}})},
        FrameCase{"ClockMondayIsOneAndModeZeroStaysAByte",
                  [] { return buildClockFrame(at(2099, 12, 31, 23, 59, 59, 1), 0); },
                  concat({asciiBytes("Sa1%0013WT23599912311"), {0, 0}})},
        FrameCase{"DirectClockPackedBcdInClockChipOrder",
                  [] { return buildDirectClockFrame(at(2013, 1, 4, 13, 45, 7, 5)); },
                  hexBytes("53 61 31 25 30 30 30 38 57 54 07 45 13 04 01 06 13")},
        FrameCase{"DirectClockSundayIsOneAndHighestFields",
                  [] { return buildDirectClockFrame(at(2099, 12, 27, 23, 59, 59, 7)); },
                  hexBytes("53 61 31 25 30 30 30 38 57 54 59 59 23 27 12 01 99")},
        FrameCase{"DirectClockSaturdayIsSevenAndZeroFields",
                  [] { return buildDirectClockFrame(at(2000, 1, 1, 0, 0, 0, 6)); },
                  hexBytes("53 61 31 25 30 30 30 38 57 54 00 00 00 01 01 07 00")},
        FrameCase{"Para", [] { return buildParaFrame(3, 1, 5); },
                  concat({asciiBytes("Sa1%0007"), {0x03}, asciiBytes("S0015Z3")})},
        FrameCase{"ParaSpeed15IsQuestionMark", [] { return buildParaFrame(87, 15, 11); },
                  asciiBytes("Sa1%0007WS00?;Z3")},
        FrameCase{"ParaProNewAddressZeroIsZ", [] { return buildParaProFrame(87, 0, 8, 1, 5, 2); },
                  asciiBytes("Sa1%0007WS0815Z2")},
        FrameCase{
            "ParaProNewAddress12IsRawByte", [] { return buildParaProFrame(5, 12, 16, 13, 5, 1); },
            concat({asciiBytes("Sa1%0007"), {0x05}, asciiBytes("S16=5"), {0x0C}, asciiBytes("1")})},
        FrameCase{"ParaProSize120RunsPastNine",
                  [] { return buildParaProFrame(87, 90, 120, 0, 0, 0); },
                  asciiBytes("Sa1%0007WS<000Z0")},
        FrameCase{"ParaPro2Partition", [] { return buildParaPro2Frame(87, 0, 8, 1, 5, 2, 6, 1); },
                  asciiBytes("Sa1%0009WS0815Z261")},
        FrameCase{"FullParametersAtTheDialogsStart",
                  [] {
                    // The address is left at its default, which the expected 0x57 shows to be 87.
                    FullParameters p;
                    p.size = 8;
                    p.pause = 5;
                    p.newAddress = 1;
                    // Goes out as it stands, without the digit rule: 0x32 is also the byte in the
                    // frame.
                    p.oeByte = 0x32;
                    return buildFullParameterFrame(p);
                  },
                  hexBytes("53 61 31 25 30 30 31 31 57 53 30 38 30 35 01 32 30 30 30 30 1C")},
        FrameCase{"FullParametersEveryFieldSet",
                  [] {
                    // Each field differs from its default, so two swapped positions would show.
                    // Scan and font come last before the check byte, after the two partition
                    // digits: 30 30 34 33.
                    FullParameters p;
                    p.address = 3;
                    p.size = 24;
                    p.speed = 15;
                    p.pause = 5;
                    p.newAddress = 12;
                    p.oeByte = 0x25;
                    p.scan = 4;
                    p.font = 3;
                    return buildFullParameterFrame(p);
                  },
                  hexBytes("53 61 31 25 30 30 31 31 03 53 32 34 3F 35 0C 25 30 30 34 33 54")},
        FrameCase{"FullParametersPartitionDigits",
                  [] {
                    FullParameters p;
                    // Partition size is a single character, unlike the two-digit size: 48 + 16
                    // gives 0x40.
                    p.partitionSize = 16;
                    p.partitionSide = 1;
                    return buildFullParameterFrame(p);
                  },
                  hexBytes("53 61 31 25 30 30 31 31 57 53 30 30 30 30 5A 30 40 31 30 30 39")},
        // The digit rule wraps for every int: INT_MIN / 10 is -214748364,
        // whose 48 + value ends in 0x64; INT_MIN % 10 is -8, giving '('.
        FrameCase{"FullParametersExtremeIntsWrapToEightBits",
                  [] {
                    FullParameters p;
                    p.size = INT_MIN;
                    // Only the low eight bits of 48 + value remain: INT_MAX ends in 0xFF, and 0x30
                    // + 0xFF leaves 0x2F. For the pause, INT_MIN ends in 0x00 and so looks like a
                    // plain '0'.
                    p.speed = INT_MAX;
                    p.pause = INT_MIN;
                    return buildFullParameterFrame(p);
                  },
                  hexBytes("53 61 31 25 30 30 31 31 57 53 64 28 2F 30 5A 30 30 30 30 30 1B")},
        FrameCase{"ClockWeekdayIntMaxWraps",
                  [] { return buildClockFrame(at(2024, 3, 7, 9, 5, 0, INT_MAX), 'A'); },
                  concat({asciiBytes("Sa1%0013WT0905240307/A"), {0}})}),
    [](const auto& info) { return std::string(info.param.name); });

// The relay clock frame takes no address and always carries 'X'; its date comes before the time,
// and the weekday has two digits. Two-digit fields are value / 10 and value % 10, each added to
// '0', so -5 gives '0' and '+' (48 - 5), and 100 gives ':' and '0'. The fourth argument of the
// text builder is capped at 9 from above only: 12 becomes '9', while -1 becomes '/'.
INSTANTIATE_TEST_SUITE_P(
    SmsRelay, FrameBytes,
    ::testing::Values(
        FrameCase{"ClockSunday", [] { return buildSmsClockFrame(at(2024, 3, 10, 17, 9, 31, 7)); },
                  asciiBytes("Sa1%0019X+SMCC24031017093107")},
        FrameCase{"Delete", [] { return buildSmsDeleteFrame(1, 3, 12); },
                  concat({asciiBytes("Sa1%0009"), {0x01}, asciiBytes("+SMCD0312")})},
        FrameCase{"DeleteNegativeUsesSignedDigits", [] { return buildSmsDeleteFrame(87, -5, 100); },
                  asciiBytes("Sa1%0009W+SMCD0+:0")},
        FrameCase{"DeleteExtremeIntsWrap", [] { return buildSmsDeleteFrame(87, INT_MAX, INT_MIN); },
                  hexBytes("53 61 31 25 30 30 30 39 57 2B 53 4D 43 44 FC 37 64 28")},
        FrameCase{"TextFive", [] { return *buildSmsTextFrame(87, 7, 1, 4, 2, 3, "HELLO", 5); },
                  asciiBytes("Sa1%0014W+T07A1423HELLO")},
        FrameCase{"TextSixthArgumentAboveNineIsNine",
                  [] { return *buildSmsTextFrame(87, 7, 1, 12, 2, 3, "", 0); },
                  asciiBytes("Sa1%0009W+T07A1923")},
        FrameCase{"TextNegativeSixthArgumentPassesTheDigitRule",
                  [] { return *buildSmsTextFrame(87, 7, 1, -1, 2, 3, "", 0); },
                  asciiBytes("Sa1%0009W+T07A1/23")}),
    [](const auto& info) { return std::string(info.param.name); });

// The relay text builder returns an empty optional for a bad length, where the message builders
// cut the text or treat it as empty.
TEST(SmsTextFrame, LengthOutsideTheFrameAreaIsRefused) {
  const std::string big(8175, 'x');
  EXPECT_FALSE(buildSmsTextFrame(87, 0, 0, 0, 0, 0, big.data(), 8175));
  EXPECT_FALSE(buildSmsTextFrame(87, 0, 0, 0, 0, 0, big.data(), -1));
  // Null with a positive length is refused here, although buildMessageFrameRG turns the same input
  // into an empty text.
  EXPECT_FALSE(buildSmsTextFrame(87, 0, 0, 0, 0, 0, nullptr, 3));
  // The limit is exact: 9 bytes up to the address, 9 of relay header and 8174 of text make 8192.
  const auto largest = buildSmsTextFrame(87, 0, 0, 0, 0, 0, big.data(), 8174);
  // Has to stop the test on failure, because the lines below dereference the optional.
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), 8192u);
  // 8183 counted bytes: the hundreds character runs past '9'.
  EXPECT_EQ((*largest)[5], '0' + 81);
  // 8183 splits into 81, 8 and 3, so just the first of the three length characters leaves the
  // digit range.
  EXPECT_EQ((*largest)[6], '8');
  EXPECT_EQ((*largest)[7], '3');
}

TEST(MessageFrameRG, ChineseCharacterStraddlingTheCutLosesItsSecondByte) {
  // 119 ASCII bytes then one two-byte character: the cut counts bytes, not
  // characters, so it keeps the lead byte; the program never passes such a text.
  std::string text(119, 'a');
  // Brings the text to 121 bytes, one over the limit, so the cut falls between the two bytes of
  // the character.
  text += "\xB9\xE3";
  const Frame f = buildMessageFrameRG(87, 'M', 0, 'A', 0, 1, text.data(), int(text.size()));
  // 11 header bytes, 120 of text and the check; the indexes below rely on this size.
  ASSERT_EQ(f.size(), 132u);
  // The text starts at 11, so its last kept byte is at 11 + 119.
  EXPECT_EQ(f[130], 0xB9);
  // The check covers the cut text only: the header gives 0x7D, the odd number of 'a' leaves 0x61,
  // and with 0xB9 the XOR is 0xA5.
  EXPECT_EQ(f[131], 0xA5);
}

}  // namespace
