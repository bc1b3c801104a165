// The display model: what frames addressed to the sign leave in it.
#include <gtest/gtest.h>

#include "decoder_test_support.h"
#include "display_model.h"

namespace {

using display::ApplyResult;
using display::DisplayModel;

// Takes the bytes through the real decoder, so the model is tested with frames as decoding yields
// them. Bytes that give no event make at(0) throw, which fails the test at once instead of reading
// past the end.
display::Frame frameOf(const std::vector<std::uint8_t>& bytes) {
  const auto events = decodeAll(bytes);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(events.at(0).isFrame) << ::testing::PrintToString(describe(events));
  return events.at(0).frame;
}

// A plain message frame (LEDSendMessage layout) for `address`.
display::Frame message(std::uint8_t address, char store, std::uint8_t slotByte,
                       const std::string& text, char effect = 'C') {
  // The count covers effect, attribute and text: "THREE" gives 7, written as "007". Three digits
  // limit n to 999.
  const int n = static_cast<int>(text.size()) + 2;
  std::string head = "Sa1";
  head += static_cast<char>(slotByte);
  head += store;
  head += static_cast<char>('0' + n / 100);
  head += static_cast<char>('0' + n / 10 % 10);
  head += static_cast<char>('0' + n % 10);
  auto bytes = asciiBytes(head);
  // The address follows the length and is not counted in it.
  bytes.push_back(address);
  bytes.push_back(static_cast<std::uint8_t>(effect));
  bytes.push_back('1');
  const auto t = asciiBytes(text);
  bytes.insert(bytes.end(), t.begin(), t.end());
  // There is no check byte, so the frame is complete only through the lineIdle call in decodeAll.
  return frameOf(bytes);
}

// 37 is '%', which names no slot; slot 5 is 42, or '*'.
std::uint8_t slotByte(int n) { return static_cast<std::uint8_t>(37 + n); }

// Copies the bytes without converting the code page, which is enough for the ASCII texts used
// here.
std::string textOf(const display::Message& m) { return std::string(m.text.begin(), m.text.end()); }

// Keeps the order in which stored() is iterated; the tests expect ascending slots.
std::vector<int> slotsOf(const DisplayModel& model) {
  std::vector<int> slots;
  for (const auto& e : model.stored()) slots.push_back(e.first);
  return slots;
}

// Slot '%' lets the model choose: it takes the lowest free slot, so "ONE" and "TWO" land in 1 and
// 2, and "THREE" later fills 3 rather than going behind 5.
TEST(DisplayModel, StoresAddsReplacesAndDeletesBySlot) {
  DisplayModel model(3);
  EXPECT_EQ(model.apply(message(3, 'M', '%', "ONE"), 0), ApplyResult::kApplied);
  model.apply(message(3, 'M', '%', "TWO"), 0);
  model.apply(message(3, 'M', slotByte(5), "FIVE"), 0);
  EXPECT_EQ(slotsOf(model), (std::vector<int>{1, 2, 5}));

  model.apply(message(3, 'M', slotByte(2), "NEW"), 0);  // replace
  EXPECT_EQ(textOf(model.stored().at(2)), "NEW");
  model.apply(message(3, 'M', '%', "THREE"), 0);  // the lowest free slot
  EXPECT_EQ(slotsOf(model), (std::vector<int>{1, 2, 3, 5}));

  // The slot byte 27 is 39, and 39 - 37 = 2.
  model.apply(frameOf(hexBytes("53 61 31 27 30 30 30 32 03 58 31")), 0);  // delete slot 2
  EXPECT_EQ(slotsOf(model), (std::vector<int>{1, 3, 5}));
  // Slot byte 25 means no particular slot, which for a delete is all of them; 57 is 'W', so
  // display 3 is reached too.
  model.apply(frameOf(hexBytes("53 61 31 25 30 30 30 32 57 58 31")), 0);  // delete all, broadcast
  EXPECT_TRUE(model.stored().empty());
}

TEST(DisplayModel, ShowsWithoutStoring) {
  DisplayModel model(3);
  model.apply(message(3, '0', '%', "NOW"), 250);
  EXPECT_TRUE(model.stored().empty());
  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(model.shown());
  EXPECT_EQ(textOf(*model.shown()), "NOW");
  EXPECT_EQ(model.shownAt(), 250);
}

// Both a message and a delete for display 4 must bounce off display 3; 87 is 'W', the broadcast.
TEST(DisplayModel, FramesForAnotherAddressAreIgnoredBroadcastAlwaysReaches) {
  DisplayModel model(3);
  EXPECT_EQ(model.apply(message(4, 'M', '%', "NOT MINE"), 0), ApplyResult::kOtherAddress);
  EXPECT_EQ(model.apply(frameOf(hexBytes("53 61 31 25 30 30 30 32 04 58 31")), 0),
            ApplyResult::kOtherAddress);
  EXPECT_TRUE(model.stored().empty());
  EXPECT_EQ(model.apply(message(87, 'M', '%', "ALL"), 0), ApplyResult::kApplied);
  EXPECT_EQ(model.stored().size(), 1u);
}

// In the frame "\x0C" and "1" are separate literals, since "\x0C1" would be read as one escape.
TEST(DisplayModel, TakesANewAddressFromAParameterFrame) {
  DisplayModel model(1);
  // LEDSetParaPro to display 1: new address 12 (0x0C), size 16, speed 2, pause 3, OE '1'.
  // clang-format off
  model.apply(frameOf(asciiBytes("Sa1%0007\x01S1623\x0C" "1")), 0);
  // clang-format on
  EXPECT_EQ(model.address(), 12);
  EXPECT_EQ(model.settings().size, 16);
  EXPECT_EQ(model.settings().speed, 2);
  EXPECT_EQ(model.settings().pause, 3);
  EXPECT_EQ(model.settings().oe, '1');
  // The new address counts from the very next frame, and the old one stops working.
  EXPECT_EQ(model.apply(message(1, 'M', '%', "OLD"), 0), ApplyResult::kOtherAddress);
  EXPECT_EQ(model.apply(message(12, 'M', '%', "NEW"), 0), ApplyResult::kApplied);
}

// The frame carries size "00", address 'Z' and OE '3', which here mean "leave as it is". The
// expected 8 and '2' are therefore the model's initial values.
TEST(DisplayModel, SpeedAndPauseAloneKeepSizeAddressAndOe) {
  DisplayModel model(3);
  model.apply(frameOf(asciiBytes("Sa1%0007\x03S0015Z3")), 0);  // LEDSetPara(3, speed 1, pause 5)
  EXPECT_EQ(model.address(), 3);
  EXPECT_EQ(model.settings().size, 8);
  EXPECT_EQ(model.settings().oe, '2');
  EXPECT_EQ(model.settings().speed, 1);
  EXPECT_EQ(model.settings().pause, 5);
}

TEST(DisplayModel, SettingsDialogFrameSetsEveryField) {
  DisplayModel model(5);
  model.apply(frameOf(hexBytes("53 61 31 25 30 30 31 31 05 53 33 32 3F 39 0C 25 30 30 31 32 5D")),
              0);
  const auto& s = model.settings();
  EXPECT_EQ(model.address(), 12);
  EXPECT_EQ(s.size, 32);
  // Size 32 gives 256 dots, 8 for each unit of size.
  EXPECT_EQ(s.widthDots(), 256);
  EXPECT_EQ(s.speed, 15);
  EXPECT_EQ(s.pause, 9);
  EXPECT_EQ(s.oe, 0x25);
  EXPECT_EQ(s.scan, 1);
  EXPECT_EQ(s.fontRotation, 2);
}

TEST(DisplayModel, ClockSetByEitherFrameThenRunsFromTheInjectedTime) {
  // The second argument is the time at which the clock starts, in milliseconds; the model is
  // handed each time by the test, so no real clock is involved.
  DisplayModel model(3, 1000);
  // Before any clock frame: 2000-01-01 00:00:00, a Saturday.
  EXPECT_EQ(model.clockAt(1000).year, 2000);
  EXPECT_EQ(model.clockAt(1000).isoWeekday, 6);

  // LEDSetTime: Thursday 7 March 2024, 09:05.
  model.apply(frameOf(concat({asciiBytes("Sa1%0013WT09052403074A"), hexBytes("00")})), 10000);
  // 61.5 seconds after 09:05:00 is 09:06:01; the half second is dropped.
  display::ClockTime t = model.clockAt(10000 + 61500);
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 7);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 6);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.isoWeekday, 4);
  EXPECT_EQ(model.clockMode(), 'A');

  // The window's BCD frame: 2013-12-31 23:59:58, a Tuesday (chip weekday 3); past midnight.
  model.apply(frameOf(hexBytes("53 61 31 25 30 30 30 38 57 54 58 59 23 31 12 03 13")), 0);
  // 3 seconds after 23:59:58, so day, month, year and weekday all have to roll over. The frame was
  // applied at time 0, which also replaces the earlier reference point of 10000.
  t = model.clockAt(3000);
  EXPECT_EQ(t.year, 2014);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.isoWeekday, 3);  // Wednesday
}

// The bytes ask for minute 61 and hour 25. The valid date beside them must not be taken over
// either, so the year stays 2000.
TEST(DisplayModel, AClockItCannotHoldIsRefused) {
  DisplayModel model(3);
  EXPECT_EQ(model.apply(frameOf(hexBytes("53 61 31 25 30 30 30 38 57 54 00 61 25 01 01 01 13")), 0),
            ApplyResult::kRefused);
  EXPECT_EQ(model.clockAt(0).year, 2000);
}

TEST(DisplayModel, ResetEndsTheShownMessageAndKeepsTheStoredOnes) {
  DisplayModel model(3);
  model.apply(message(3, 'M', '%', "KEEP"), 0);
  model.apply(message(3, '0', '%', "NOW"), 0);
  EXPECT_EQ(model.apply(frameOf(hexBytes("53 61 31 25 30 30 30 33 03 52 31 58 1D")), 500),
            ApplyResult::kApplied);
  EXPECT_FALSE(model.shown());
  EXPECT_EQ(model.stored().size(), 1u);
  EXPECT_EQ(model.resetCount(), 1);
  // The cycle starts again at the time the reset was applied.
  EXPECT_EQ(model.cycleStart(), 500);
}

// The frame's address 1 is the model's own, so the refusal comes from the kind of frame and not
// from the address.
TEST(DisplayModel, SmsRelayFramesAreNotForTheDisplay) {
  DisplayModel model(1);
  EXPECT_EQ(
      model.apply(
          frameOf(concat({asciiBytes("Sa1%0009"), hexBytes("01"), asciiBytes("+SMCD0312")})), 0),
      ApplyResult::kNotForDisplay);
}

}  // namespace
