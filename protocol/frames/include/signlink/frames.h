// signlink/frames.h: every command frame of the LED message displays, as pure
// builders. Values in, the exact bytes to write to the line out; no I/O, no
// clock reading (the caller passes the time), no globals. Standard C++ only.
//
// Every frame starts with the same nine bytes:
//
//   index 0-2  "Sa1"
//   index 3    slot byte: '%' (37) for no slot / all, 37 + n for slot n
//   index 4    store flag: '0' show only, 'M' store
//   index 5-7  length field: three digit characters counting the bytes from
//              index 9 up to the end of the command (a trailing check byte
//              or terminating zero is not counted)
//   index 8    display address (a raw byte; kBroadcastAddress = every display)
//
// Digit characters are 48 + value cut to 8 bits with no range check, so 10
// gives ':' and 15 gives '?'; two-digit fields use signed division. A display
// reads whatever characters result, and the builders never refuse a value
// (except the SMS text length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace signlink {

using Frame = std::vector<std::uint8_t>;

// --- The line and the frames' fixed values -----------------------------------

// Baud code of the display line (9600 baud) and mode code of its format (8
// data bits, 1 stop bit, no parity), as the serial layer's configure takes them.
constexpr int kBaudCode = 12;
constexpr int kModeCode = 3;

// The longest message text a display holds, in bytes; longer texts are clipped.
constexpr int kMaxMessageText = 120;
// The largest SMS-relay text: what fits a frame of 8192 bytes after its header.
constexpr int kMaxSmsText = 8174;

// Address byte 87 ('W'): every display on the line.
constexpr std::uint8_t kBroadcastAddress = 87;
constexpr std::uint8_t kNoSlot = '%';
constexpr std::uint8_t kNoNewAddress = 'Z';
// The delete frame's slot that deletes every stored message.
constexpr std::uint8_t kAllSlots = 0;

// Bytes before the command: "Sa1", slot, store flag, length field, address.
constexpr std::size_t kHeaderSize = 9;

// Local date and time as a display clock wants it. isoWeekday: 1 Monday .. 7 Sunday.
struct ClockReading {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int isoWeekday = 1;
};

// --- Building blocks ---------------------------------------------------------

// XOR of every byte.
std::uint8_t checkByte(const std::uint8_t* bytes, std::size_t count);

// 48 + value, cut to 8 bits (10 gives ':', -1 gives '/'). Defined for every int.
std::uint8_t digitChar(int value);

// Tens in the high nibble, units in the low one (59 gives 0x59), cut to 8 bits.
std::uint8_t packedBcd(int value);

// Clips a caller's text length to 0..limit. A null text or a negative length reads nothing.
int clippedLength(const void* text, int length, int limit);

// --- Messages and deletion ---------------------------------------------------

// Message with colour: effect, then the repeat digit OR the colour bits (0x80,
// 0x40, 0xC0; a colour with any of the low six bits set counts as 0), the text
// clipped to kMaxMessageText, then the check byte. Slots above 99 mean no slot.
Frame buildMessageFrameRG(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t slot,
                          std::uint8_t effect, std::uint8_t color, std::uint8_t repeat,
                          const void* text, int length);
// Message without colour or check byte; an effect outside 'A'..'D' becomes 'A'.
Frame buildMessageFrame(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t slot,
                        std::uint8_t effect, std::uint8_t repeat, const void* text, int length);
// Message that never names a slot; an effect outside 'A'..'D' becomes 'C'.
Frame buildStrFrame(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t effect,
                    std::uint8_t repeat, const void* text, int length);
// "X1" for stored message `slot`; kAllSlots deletes them all (this is also
// the program's "clear all" frame). No upper limit: the slot byte wraps.
Frame buildDeleteFrame(std::uint8_t address, std::uint8_t slot);

// --- Clocks ------------------------------------------------------------------

// 'T' and "hhnnyymmddw" as digit characters, the mode byte, then a zero byte
// the length field does not count: 23 bytes, always to every display.
Frame buildClockFrame(const ClockReading& now, std::uint8_t mode);

// The clock written straight into the display's clock chip (DS1302): 'T',
// then seconds, minutes, hours, day, month (packed BCD), weekday (1 Sunday ..
// 7 Saturday) and year mod 100 (packed BCD), in the chip's register order:
// 17 bytes, always to every display.
Frame buildDirectClockFrame(const ClockReading& now);

// --- Parameters --------------------------------------------------------------

// "S00", speed and pause digits, "Z3": 16 bytes.
Frame buildParaFrame(std::uint8_t address, std::uint8_t speed, std::uint8_t pause);
// 'S', size as two digits, speed, pause, new address (0 sent as 'Z'), OE digit: 16 bytes.
Frame buildParaProFrame(std::uint8_t address, std::uint8_t newAddress, std::uint8_t size,
                        std::uint8_t speed, std::uint8_t pause, std::uint8_t oeLevel);
// buildParaProFrame and two digits more, partition size and side: 18 bytes.
Frame buildParaPro2Frame(std::uint8_t address, std::uint8_t newAddress, std::uint8_t size,
                         std::uint8_t speed, std::uint8_t pause, std::uint8_t oeLevel,
                         std::uint8_t partitionSize, std::uint8_t partitionSide);

// The settings dialog's full parameter frame: the fields of buildParaPro2Frame,
// then scan and font digits, then the check byte: 21 bytes. The values are
// taken as whole ints and pass the digit rule unchecked.
struct FullParameters {
  std::uint8_t address = kBroadcastAddress;
  int size = 0;  // the display width in half characters: two digits
  int speed = 0;
  int pause = 0;
  std::uint8_t newAddress = 0;  // 0 is sent as kNoNewAddress
  std::uint8_t oeByte = '0';    // sent as it is (not a digit of its own)
  int partitionSize = 0;
  int partitionSide = 0;
  int scan = 0;
  int font = 0;
};
Frame buildFullParameterFrame(const FullParameters& parameters);

// --- SMS relay ---------------------------------------------------------------

// nullopt for a length outside 0..kMaxSmsText (or a null text with a length):
// such a call is refused. The second digit is capped at 9.
std::optional<Frame> buildSmsTextFrame(std::uint8_t address, std::uint8_t number,
                                       std::uint8_t digit1, int digit2, std::uint8_t digit3,
                                       std::uint8_t digit4, const void* text, int length);
Frame buildSmsDeleteFrame(std::uint8_t address, int first, int second);
// "yymmddhhmmss", '0', weekday digit; the relay takes no address ('X' in its place).
Frame buildSmsClockFrame(const ClockReading& now);

}  // namespace signlink
