// The display side of the line: a byte stream in, command frames with their
// fields out. Plain C++; no knowledge of who built the frames.
//
// Every frame starts "Sa1", slot byte, store flag, three length characters
// (the bytes from the command letter to the last data byte), the address and
// the command letter. What follows the counted bytes depends on the kind:
//
//   'X'                 delete, 2 counted bytes
//   'T', 13 counted     clock in ASCII digits, then one zero byte (not counted)
//   'T', 8 counted      clock in packed BCD (DS1302 register order)
//   'S', 7 or 9         parameters, no check byte
//   'S', 11             parameters closed by an XOR check byte (21 bytes)
//   '+T', '+SMCD', '+SMCC'  SMS relay: text, delete, clock
//   any other letter    a message: effect letter, attribute byte, text;
//                       'R' resets the controller
//
// Messages with and without a check byte share the letters 'A' to 'D'. The
// rule (decideMessageLayout in the .cpp):
//   - an effect other than exactly 'A'..'D' (second font, 'E', 'F', 'P', 'R',
//     anything else), or an attribute byte with a colour bit (0x40, 0x80),
//     can only come with a check byte, so one is required;
//   - otherwise the byte after the counted bytes is the check byte when it
//     equals their XOR, except when that XOR is 'S' and the byte starts a
//     new "Sa1": then the frame has none and the next frame begins there.
// Limits: a frame without a check byte that is followed by a byte which
// happens to equal its XOR (1 in 256 for a random byte; never for a frame
// followed by the next frame, by the rule above) is read with that byte as
// its check byte. A message without a check byte whose repeat count is 16 or
// more (it then reaches the colour bits) is taken for one with a bad check
// byte. A checked message whose effect letter is 'X', 'T', 'S' or '+' is
// read as the command of that letter. Until the byte after a message with
// 'A'..'D' arrives, the frame waits; lineIdle() decides it without one.
//
// Errors: bytes that are no frame are reported with the reason and every
// byte skipped, and decoding carries on at the next "Sa1" after the start
// of the bad frame, so a frame cut short by the next one is found again.
// A frame without a check byte that holds "Sa1", a slot byte, a store flag
// and three length characters inside its extent counts as cut short (the
// next frame's header is inside it): a message text carrying such a header
// is the one text this misreads.
//
// Memory: the decoder holds at most one frame (8196 bytes) and reports
// skipped bytes in pieces of at most kMaxSkippedReport, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace display {

enum class FrameLayout {
  kMessageChecked,  // effect, attribute, text, check byte
  kMessagePlain,    // effect, repeat digit, text
  kDelete,          // 'X' '1'
  kClockText,       // 'T', hhnnyymmddw, mode, [zero byte]
  kClockBcd,        // 'T', ss nn hh dd mm w yy
  kParams,          // 'S', size, speed, pause, new address, OE [, partition size, side]
  kParamsChecked,   // as kParams, plus scan mode, font rotation, check byte
  kSmsText,         // '+T'
  kSmsDelete,       // '+SMCD'
  kSmsClock,        // '+SMCC'
};

enum class FrameKind { kMessage, kReset, kDelete, kClock, kParams, kSms };

const char* kindName(FrameKind kind);  // "message", "reset", "delete", "clock", "params", "sms"
const char* layoutName(FrameLayout layout);

constexpr std::uint8_t kBroadcastAddress = 'W';
constexpr std::uint8_t kNoNewAddress = 'Z';
constexpr std::uint8_t kNoSlot = '%';

struct Frame {
  FrameLayout layout = FrameLayout::kDelete;
  std::vector<std::uint8_t> raw;  // every byte, check byte and trailing zero included

  FrameKind kind() const;
  std::uint8_t slotByte() const { return raw[3]; }
  // The slot as callers name it: 0 for '%', else slot byte - 37 in 8 bits.
  int slot() const { return (raw[3] - 37) & 0xFF; }
  std::uint8_t storeFlag() const { return raw[4]; }
  bool stores() const { return raw[4] == 'M'; }
  int lengthField() const;  // 100 * (c5 - '0') + 10 * (c6 - '0') + (c7 - '0')
  std::uint8_t address() const { return raw[8]; }
  std::uint8_t command() const { return raw[9]; }
  // Bytes 10 to the last counted byte.
  const std::uint8_t* data() const { return raw.data() + 10; }
  std::size_t dataSize() const { return static_cast<std::size_t>(lengthField() - 1); }
  bool hasCheckByte() const;
  std::uint8_t checkByte() const { return raw.back(); }
  bool checkOk() const;  // true when the frame has no check byte
  // The ASCII clock frame arrived with its trailing zero byte.
  bool hasTrailingZero() const { return layout == FrameLayout::kClockText && raw.size() == 23; }
};

// Fields of the message layouts.
struct MessageFields {
  std::uint8_t effect = 'A';        // as sent
  std::uint8_t effectLetter = 'A';  // upper case ('a' -> 'A')
  bool secondFont = false;          // a lower-case effect letter
  std::uint8_t colorBits = 0;       // top two bits of the attribute (0 for plain frames)
  int repeat = 0;                   // attribute's low six bits - 48
  std::vector<std::uint8_t> text;
};
MessageFields messageFields(const Frame& frame);

// Fields of both clock layouts, as sent (no range check). isoWeekday counts
// 1 Monday .. 7 Sunday whatever the frame's own numbering.
struct ClockFields {
  int year = 0;  // within the century
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;  // the ASCII frame has none: 0
  int isoWeekday = 0;
  int mode = -1;  // the ASCII frame's mode byte, -1 for the BCD frame
};
ClockFields clockFields(const Frame& frame);

// Parameter fields by the digit rules; -1 where the layout has no such field.
struct ParamFields {
  int size = 0;  // half-character units
  int speed = 0;
  int pause = 0;
  int newAddress = -1;  // -1 for 'Z' (keep)
  int oe = 0;           // the OE byte as sent
  int partitionSize = -1;
  int partitionSide = -1;
  int scan = -1;
  int fontRotation = -1;
};
ParamFields paramFields(const Frame& frame);

// SMS relay fields. Text frame: number (two digits), four digit values,
// text. Delete frame: the two numbers. Clock frame: as ClockFields.
struct SmsFields {
  std::string command;  // "+T", "+SMCD", "+SMCC"
  int number = 0;
  int digits[4] = {0, 0, 0, 0};
  int first = 0;
  int second = 0;
  ClockFields clock;
  std::vector<std::uint8_t> text;
};
SmsFields smsFields(const Frame& frame);

enum class DecodeErrorReason {
  kGarbage,       // bytes before a "Sa1"
  kBadLength,     // a length field with characters that are no digits
  kBadCheckByte,  // the check byte differs from the XOR of the frame
  kTruncated,     // cut short: the next frame starts inside it, or the line went idle
  kBadFrame,      // a length that does not fit the command, an unknown SMS command
};
const char* reasonName(DecodeErrorReason reason);  // "garbage", "bad length", ...

struct DecodeError {
  DecodeErrorReason reason = DecodeErrorReason::kGarbage;
  std::vector<std::uint8_t> skipped;
  int expectedCheck = -1;  // for a bad check byte: the XOR, and what came
  int foundCheck = -1;
};

struct DecodeEvent {
  bool isFrame = false;
  Frame frame;        // when isFrame
  DecodeError error;  // otherwise
};

class FrameDecoder {
 public:
  static constexpr std::size_t kMaxSkippedReport = 4096;
  // The largest frame: an SMS text of 8174 bytes, 8192 bytes in all.
  static constexpr int kMaxLengthField = 8183;

  // Appends what the bytes complete to `out`. Chunks may be of any size and
  // split anywhere: the events are the same as for one chunk.
  void feed(const std::uint8_t* data, std::size_t size, std::vector<DecodeEvent>& out);
  // The line went quiet (or the stream ended): a frame that waits for bytes
  // is decided with what is there, and skipped bytes are reported.
  void lineIdle(std::vector<DecodeEvent>& out);
  // Bytes held back, waiting for the rest of a frame.
  std::size_t pendingBytes() const { return pending_.size(); }

 private:
  std::size_t run(const std::uint8_t* p, std::size_t n, bool idle, std::vector<DecodeEvent>& out);
  void skip(const std::uint8_t* p, std::size_t n, DecodeErrorReason reason,
            std::vector<DecodeEvent>& out);
  void flushSkipped(std::vector<DecodeEvent>& out);

  std::vector<std::uint8_t> pending_;
  DecodeError skipped_;
};

}  // namespace display
