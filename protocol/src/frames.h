// Command frames of the displays. Every builder is pure: values in, the exact
// bytes to write out (trailing bytes the length field does not count included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace signlink {

using Frame = std::vector<std::uint8_t>;

constexpr int kMaxMessageText = 120;
// The largest SMS-relay text: what fits a frame of 8192 bytes after its header.
constexpr int kMaxSmsText = 8174;

constexpr std::uint8_t kNoSlot = '%';
constexpr std::uint8_t kBroadcastAddress = 'W';
constexpr std::uint8_t kNoNewAddress = 'Z';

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

// XOR of every byte.
std::uint8_t checkByte(const std::uint8_t* bytes, std::size_t count);

// A small value as the byte 48 + v, cut to 8 bits with no range check
// (10 gives ':', 15 gives '?').
std::uint8_t digitChar(int value);

// Clips a caller's text length to 0..limit. A negative length reads nothing.
int clippedLength(const void* text, int length, int limit);

Frame buildMessageFrameRG(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t slot,
                          std::uint8_t effect, std::uint8_t color, std::uint8_t repeat,
                          const void* text, int length);
Frame buildMessageFrame(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t slot,
                        std::uint8_t effect, std::uint8_t repeat, const void* text, int length);
Frame buildStrFrame(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t effect,
                    std::uint8_t repeat, const void* text, int length);
// slot 0 deletes all stored messages; no upper limit, the slot byte wraps.
Frame buildDeleteFrame(std::uint8_t address, std::uint8_t slot);

Frame buildClockFrame(const ClockReading& now, std::uint8_t mode);
Frame buildParaFrame(std::uint8_t address, std::uint8_t speed, std::uint8_t pause);
Frame buildParaProFrame(std::uint8_t address, std::uint8_t newAddress, std::uint8_t size,
                        std::uint8_t speed, std::uint8_t pause, std::uint8_t oeLevel);
Frame buildParaPro2Frame(std::uint8_t address, std::uint8_t newAddress, std::uint8_t size,
                         std::uint8_t speed, std::uint8_t pause, std::uint8_t oeLevel,
                         std::uint8_t partitionSize, std::uint8_t partitionSide);

// nullopt for a length outside 0..kMaxSmsText: such a call is refused.
std::optional<Frame> buildSmsTextFrame(std::uint8_t address, std::uint8_t number,
                                       std::uint8_t digit1, int digit2, std::uint8_t digit3,
                                       std::uint8_t digit4, const void* text, int length);
Frame buildSmsDeleteFrame(std::uint8_t address, int first, int second);
Frame buildSmsClockFrame(const ClockReading& now);

}  // namespace signlink
