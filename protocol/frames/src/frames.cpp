/*
 * Lays out each command as a byte vector in one pass. A builder opens the frame with startFrame(),
 * appends its command bytes, then calls closeLengthField(), which overwrites the placeholder
 * digits with the count so far. Whatever the field must not count, a check byte or a final zero,
 * is appended after that. The functions share no state, so the order of calls inside each builder
 * is all that keeps a frame consistent.
 */
#include "signlink/frames.h"

#include <cstring>

namespace signlink {

namespace {

constexpr std::uint8_t kStoreNothing = '0';
constexpr std::size_t kLengthFieldAt = 5;

void appendText(Frame& frame, const char* ascii) {
  frame.insert(frame.end(), ascii, ascii + std::strlen(ascii));
}

// Signed division on purpose: the relay frames and the settings dialog pass
// signed values through this rule unchecked, and a display reads whatever
// characters result.
void appendTwoDigits(Frame& frame, int value) {
  // 100 gives ':' then '0', because the tens are not reduced to one digit; -5 gives '0' then '+',
  // as the remainder keeps the sign.
  frame.push_back(digitChar(value / 10));
  frame.push_back(digitChar(value % 10));
}

// "Sa1", slot byte, store flag, a length field to be filled by
// closeLengthField once the command is laid out, address.
Frame startFrame(std::uint8_t slotByte, std::uint8_t storeFlag, std::uint8_t address,
                 std::size_t reserve) {
  Frame frame;
  frame.reserve(reserve);
  appendText(frame, "Sa1");
  frame.push_back(slotByte);
  frame.push_back(storeFlag);
  // Holds the three places, so that the address lands at index 8 and the digits can be overwritten
  // without moving anything.
  appendText(frame, "000");
  frame.push_back(address);
  return frame;
}

// Counts what has been laid out after the header; called before any byte the
// field does not count (check byte, terminating zero).
void closeLengthField(Frame& frame) {
  const int count = static_cast<int>(frame.size() - kHeaderSize);
  // A 120-byte message text with its effect and repeat bytes counts 122, sent as "122". The
  // hundreds are not limited to one digit: the longest SMS text counts 8183, so the first
  // character is 48 + 81 = 129.
  frame[kLengthFieldAt] = digitChar(count / 100);
  frame[kLengthFieldAt + 1] = digitChar((count % 100) / 10);
  frame[kLengthFieldAt + 2] = digitChar(count % 10);
}

// Covers the header too, length digits included, so it must come after closeLengthField() and be
// the last byte added.
void appendCheckByte(Frame& frame) { frame.push_back(checkByte(frame.data(), frame.size())); }

void appendBytes(Frame& frame, const void* text, int count) {
  const auto* bytes = static_cast<const std::uint8_t*>(text);
  // A null text is fine with a count of 0, which inserts an empty range; callers settle the count
  // before coming here.
  frame.insert(frame.end(), bytes, bytes + count);
}

std::uint8_t messageSlotByte(std::uint8_t slot) {
  // Slot 5 gives 42 and slot 99 gives 136. Slot 0 gives '%' as well, the same byte as no slot.
  return slot > 99 ? kNoSlot : static_cast<std::uint8_t>(kNoSlot + slot);
}

bool isPlainEffect(std::uint8_t effect) { return effect >= 'A' && effect <= 'D'; }

// 'S', size, speed, pause, new address, OE byte: the body every parameter
// frame after the plain one shares.
void appendParameterBody(Frame& frame, int size, int speed, int pause, std::uint8_t newAddress,
                         std::uint8_t oeByte) {
  frame.push_back('S');
  appendTwoDigits(frame, size);
  frame.push_back(digitChar(speed));
  frame.push_back(digitChar(pause));
  // The address goes out as a raw byte, not as a digit, so 0 is free to mean that the display
  // keeps its address.
  frame.push_back(newAddress == 0 ? kNoNewAddress : newAddress);
  frame.push_back(oeByte);
}

}  // namespace

std::uint8_t checkByte(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < count; ++i) x ^= bytes[i];
  return x;
}

// In unsigned arithmetic, so the cut to 8 bits holds for every int.
std::uint8_t digitChar(int value) {
  // For -1 the unsigned sum wraps round to 47, which is '/'; signed overflow cannot occur.
  return static_cast<std::uint8_t>(48u + static_cast<unsigned>(value));
}

std::uint8_t packedBcd(int value) {
  // 23 becomes 0x20 | 3 = 0x23. Only 0 to 99 give two decimal nibbles: 100 would give 0xA0.
  return static_cast<std::uint8_t>((static_cast<unsigned>(value / 10) << 4) |
                                   static_cast<unsigned>(value % 10));
}

int clippedLength(const void* text, int length, int limit) {
  // Returning 0 for a null text is what lets the message builders hand the pointer on to
  // appendBytes() unchecked.
  if (text == nullptr || length <= 0) return 0;
  return length > limit ? limit : length;
}

Frame buildMessageFrameRG(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t slot,
                          std::uint8_t effect, std::uint8_t color, std::uint8_t repeat,
                          const void* text, int length) {
  const int l = clippedLength(text, length, kMaxMessageText);
  // Colour lives in the top two bits only; a value touching the repeat
  // digit's bits is dropped whole rather than corrupting the count.
  if ((color & 0x3F) != 0) color = 0;
  Frame frame = startFrame(messageSlotByte(slot), storeFlag, address, std::size_t(l) + 12);
  frame.push_back(effect);
  // Repeat 1 with colour 0x80 gives 0x31 | 0x80 = 0xB1. Repeats up to 15 leave the top two bits
  // clear; 16 already gives 0x40, which is a colour bit.
  frame.push_back(static_cast<std::uint8_t>(digitChar(repeat) | color));
  appendBytes(frame, text, l);
  closeLengthField(frame);
  appendCheckByte(frame);
  return frame;
}

Frame buildMessageFrame(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t slot,
                        std::uint8_t effect, std::uint8_t repeat, const void* text, int length) {
  const int l = clippedLength(text, length, kMaxMessageText);
  // The 11 bytes beside the text are the header, the effect and the repeat digit; this form has no
  // check byte.
  Frame frame = startFrame(messageSlotByte(slot), storeFlag, address, std::size_t(l) + 11);
  frame.push_back(isPlainEffect(effect) ? effect : std::uint8_t('A'));
  frame.push_back(digitChar(repeat));
  appendBytes(frame, text, l);
  closeLengthField(frame);
  return frame;
}

Frame buildStrFrame(std::uint8_t address, std::uint8_t storeFlag, std::uint8_t effect,
                    std::uint8_t repeat, const void* text, int length) {
  const int l = clippedLength(text, length, kMaxMessageText);
  Frame frame = startFrame(kNoSlot, storeFlag, address, std::size_t(l) + 11);
  // The fallback differs from buildMessageFrame(), which uses 'A', so the two builders are not
  // interchangeable even without a slot.
  frame.push_back(isPlainEffect(effect) ? effect : std::uint8_t('C'));
  frame.push_back(digitChar(repeat));
  appendBytes(frame, text, l);
  closeLengthField(frame);
  return frame;
}

Frame buildDeleteFrame(std::uint8_t address, std::uint8_t slot) {
  // Does not go through messageSlotByte(): that would turn slot 100 into '%', the byte that
  // deletes every message. Here slot 100 gives 137, and the sum first wraps at slot 219, which
  // gives 0.
  Frame frame = startFrame(static_cast<std::uint8_t>(kNoSlot + slot), kStoreNothing, address, 11);
  appendText(frame, "X1");
  closeLengthField(frame);
  return frame;
}

Frame buildClockFrame(const ClockReading& now, std::uint8_t mode) {
  // The clock command always goes to every display on the line.
  Frame frame = startFrame(kNoSlot, kStoreNothing, kBroadcastAddress, 23);
  frame.push_back('T');
  appendTwoDigits(frame, now.hour);
  appendTwoDigits(frame, now.minute);
  appendTwoDigits(frame, now.year % 100);
  appendTwoDigits(frame, now.month);
  appendTwoDigits(frame, now.day);
  frame.push_back(digitChar(now.isoWeekday));
  frame.push_back(mode);
  // Closed before the zero is added, so the field reads "013": 'T', ten digits, weekday and mode.
  closeLengthField(frame);
  // A zero byte follows the mode; displays expect it on the line.
  frame.push_back(0);
  return frame;
}

Frame buildDirectClockFrame(const ClockReading& now) {
  Frame frame = startFrame(kNoSlot, kStoreNothing, kBroadcastAddress, 17);
  frame.push_back('T');
  frame.push_back(packedBcd(now.second));
  frame.push_back(packedBcd(now.minute));
  frame.push_back(packedBcd(now.hour));
  frame.push_back(packedBcd(now.day));
  frame.push_back(packedBcd(now.month));
  // The chip counts Sunday 1 .. Saturday 7.
  frame.push_back(static_cast<std::uint8_t>(now.isoWeekday % 7 + 1));
  frame.push_back(packedBcd(now.year % 100));
  // Reads "008", 'T' and seven raw bytes, where the other 'T' command counts 13.
  closeLengthField(frame);
  return frame;
}

Frame buildParaFrame(std::uint8_t address, std::uint8_t speed, std::uint8_t pause) {
  Frame frame = startFrame(kNoSlot, kStoreNothing, address, 16);
  // Same layout as appendParameterBody(): size "00", then after speed and pause 'Z' for no new
  // address and '3' as the OE byte.
  appendText(frame, "S00");
  frame.push_back(digitChar(speed));
  frame.push_back(digitChar(pause));
  appendText(frame, "Z3");
  closeLengthField(frame);
  return frame;
}

Frame buildParaProFrame(std::uint8_t address, std::uint8_t newAddress, std::uint8_t size,
                        std::uint8_t speed, std::uint8_t pause, std::uint8_t oeLevel) {
  Frame frame = startFrame(kNoSlot, kStoreNothing, address, 16);
  // The shared body sends the OE byte as it is, so the level is made a digit here;
  // buildFullParameterFrame() passes its byte unconverted.
  appendParameterBody(frame, size, speed, pause, newAddress, digitChar(oeLevel));
  closeLengthField(frame);
  return frame;
}

Frame buildParaPro2Frame(std::uint8_t address, std::uint8_t newAddress, std::uint8_t size,
                         std::uint8_t speed, std::uint8_t pause, std::uint8_t oeLevel,
                         std::uint8_t partitionSize, std::uint8_t partitionSide) {
  Frame frame = startFrame(kNoSlot, kStoreNothing, address, 18);
  appendParameterBody(frame, size, speed, pause, newAddress, digitChar(oeLevel));
  frame.push_back(digitChar(partitionSize));
  frame.push_back(digitChar(partitionSide));
  closeLengthField(frame);
  return frame;
}

Frame buildFullParameterFrame(const FullParameters& p) {
  Frame frame = startFrame(kNoSlot, kStoreNothing, p.address, 21);
  appendParameterBody(frame, p.size, p.speed, p.pause, p.newAddress, p.oeByte);
  frame.push_back(digitChar(p.partitionSize));
  frame.push_back(digitChar(p.partitionSide));
  frame.push_back(digitChar(p.scan));
  frame.push_back(digitChar(p.font));
  closeLengthField(frame);
  // The check byte is the 21st byte: nine of header, seven of shared body, four digits and this
  // one.
  appendCheckByte(frame);
  return frame;
}

std::optional<Frame> buildSmsTextFrame(std::uint8_t address, std::uint8_t number,
                                       std::uint8_t digit1, int digit2, std::uint8_t digit3,
                                       std::uint8_t digit4, const void* text, int length) {
  // Refuses rather than clips, unlike the message builders, and does so before the length is
  // converted to an unsigned size. A null text with length 0 still gives a frame.
  if (length < 0 || length > kMaxSmsText || (text == nullptr && length > 0)) return std::nullopt;
  Frame frame = startFrame(kNoSlot, kStoreNothing, address, std::size_t(length) + 18);
  appendText(frame, "+T");
  appendTwoDigits(frame, number);
  frame.push_back('A');
  frame.push_back(digitChar(digit1));
  // Only the upper side is capped: 15 is sent as '9', while -1 still passes through as '/'.
  frame.push_back(digitChar(digit2 > 9 ? 9 : digit2));
  frame.push_back(digitChar(digit3));
  frame.push_back(digitChar(digit4));
  appendBytes(frame, text, length);
  closeLengthField(frame);
  return frame;
}

Frame buildSmsDeleteFrame(std::uint8_t address, int first, int second) {
  Frame frame = startFrame(kNoSlot, kStoreNothing, address, 18);
  appendText(frame, "+SMCD");
  // 12 and 7 give "+SMCD1207", nine bytes after the header.
  appendTwoDigits(frame, first);
  appendTwoDigits(frame, second);
  closeLengthField(frame);
  return frame;
}

Frame buildSmsClockFrame(const ClockReading& now) {
  // The relay takes no address; 'X' stands in its place.
  Frame frame = startFrame(kNoSlot, kStoreNothing, 'X', 28);
  appendText(frame, "+SMCC");
  // Date before time here, whereas buildClockFrame() sends hour and minute first and leaves out
  // the seconds.
  appendTwoDigits(frame, now.year % 100);
  appendTwoDigits(frame, now.month);
  appendTwoDigits(frame, now.day);
  appendTwoDigits(frame, now.hour);
  appendTwoDigits(frame, now.minute);
  appendTwoDigits(frame, now.second);
  frame.push_back('0');
  // The relay gets the ISO number unchanged, so Sunday is '7', not 1 as in
  // buildDirectClockFrame().
  frame.push_back(digitChar(now.isoWeekday));
  closeLengthField(frame);
  return frame;
}

}  // namespace signlink
