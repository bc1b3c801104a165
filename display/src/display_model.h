// A sign as its owner sees it: what the frames addressed to it have left in
// it. Plain C++. Time is passed in (milliseconds on any steady count), so
// the model and everything drawn from it are functions of the frames and
// the time. The choices where the frames leave the sign's behaviour open
// are listed in signsim(1) ("THE DISPLAY").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "frame_decoder.h"

namespace display {

using Millis = std::int64_t;

struct ClockTime {
  int year = 2000;  // full year, 2000 to 2099
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int isoWeekday = 6;  // 1 Monday .. 7 Sunday; 1 January 2000 was a Saturday
};

struct Message {
  std::uint8_t effect = 'A';  // upper-case effect letter
  bool secondFont = false;
  std::uint8_t colorBits = 0;      // 0x80, 0x40, both or 0 (default colour)
  int repeat = 1;                  // as sent; 0 and below are shown once
  std::vector<std::uint8_t> text;  // in the display's code page, placeholders unexpanded
};

struct DisplaySettings {
  int size = 8;           // width in half characters (8 dots each): 4 Chinese characters
  int speed = 1;          // shift speed: larger is slower
  int pause = 5;          // standing time and flash speed: larger is slower
  int oe = '2';           // OE byte: choice in bits 0-1, 0x10 set for the 595 driver, 0x04 check
  int partitionSize = 0;  // half characters; 0: no partition
  int partitionSide = 0;  // 0 left, 1 right
  int scan = 0;
  int fontRotation = 0;
  int widthDots() const { return size * 8; }
};

enum class ApplyResult {
  kApplied,
  kOtherAddress,   // for another display: ignored
  kNotForDisplay,  // SMS relay frames are for the relay, not the sign
  kRefused,        // values the sign cannot take (a clock of 25:61, slots all taken)
};
const char* applyResultName(ApplyResult result);

class DisplayModel {
 public:
  static constexpr int kSlots = 99;

  explicit DisplayModel(std::uint8_t address = 1, Millis now = 0);

  ApplyResult apply(const Frame& frame, Millis now);
  // The width the sign was built with (1 to 255 half characters), until a
  // parameter frame sets another. Other values are ignored.
  void setSize(int halfCharacters);

  std::uint8_t address() const { return address_; }
  const DisplaySettings& settings() const { return settings_; }
  // Stored messages by slot (1 to 99), shown one after the other in slot order.
  const std::map<int, Message>& stored() const { return stored_; }
  // A message shown at once without storing, and when it came.
  const std::optional<Message>& shown() const { return shown_; }
  Millis shownAt() const { return shownAt_; }
  // The partition's text, and when it came.
  const std::optional<Message>& partition() const { return partition_; }
  Millis partitionAt() const { return partitionAt_; }
  // When the stored messages last started again from the first.
  Millis cycleStart() const { return cycleStart_; }
  int resetCount() const { return resets_; }
  int clockMode() const { return clockMode_; }  // the last ASCII clock frame's mode byte, -1 none
  ClockTime clockAt(Millis now) const;

 private:
  void applyMessage(const Frame& frame, Millis now);
  bool applyClock(const Frame& frame, Millis now);
  void applyParams(const Frame& frame, Millis now);

  std::uint8_t address_;
  DisplaySettings settings_;
  std::map<int, Message> stored_;
  std::optional<Message> shown_;
  Millis shownAt_ = 0;
  std::optional<Message> partition_;
  Millis partitionAt_ = 0;
  Millis cycleStart_ = 0;
  int resets_ = 0;
  int clockMode_ = -1;
  // The clock: `clockBase_` seconds after 2000-01-01 00:00:00 at `clockSetAt_`.
  std::int64_t clockBase_ = 0;
  int clockBaseWeekday_ = 6;
  Millis clockSetAt_ = 0;
};

}  // namespace display
