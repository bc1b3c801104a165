/*
 * Turns the plain int and text arguments of a command into the bytes of one frame, without opening
 * a port. Most functions cut their numbers to single bytes with low() and hand them to the
 * matching signlink builder, which lays out the frame. Times come in from the caller, so nothing
 * here reads a clock.
 */
#include "dry_run.h"

#include "rules.h"

namespace signctl::dry {

namespace {

// Keeps the lowest eight bits: 87 stays 87, but 256 becomes 0 and -1 becomes 255. A value out of
// range wraps without an error, so ranges must be checked before the call.
std::uint8_t low(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Counts the bytes of the encoded text, not its characters.
int sizeOf(const QByteArray& text) { return static_cast<int>(text.size()); }

}  // namespace

Bytes sendMessageRG(int address, int storeFlag, int slot, int effect, int color, int repeat,
                    const QByteArray& text) {
  return signlink::buildMessageFrameRG(low(address), low(storeFlag), low(slot), low(effect),
                                       low(color), low(repeat), text.constData(), sizeOf(text));
}

Bytes sendMessage(int address, int storeFlag, int slot, int effect, int repeat,
                  const QByteArray& text) {
  return signlink::buildMessageFrame(low(address), low(storeFlag), low(slot), low(effect),
                                     low(repeat), text.constData(), sizeOf(text));
}

// Takes neither slot nor colour, so a caller's choice of either cannot reach this frame.
Bytes sendStr(int address, int storeFlag, int effect, int repeat, const QByteArray& text) {
  return signlink::buildStrFrame(low(address), low(storeFlag), low(effect), low(repeat),
                                 text.constData(), sizeOf(text));
}

Bytes dellMessage(int address, int slot) { return signlink::buildDeleteFrame(low(address), low(slot)); }

// The same delete frame as dellMessage, with kAllSlots in place of a slot number.
Bytes dellAll(int address) { return signlink::buildDeleteFrame(low(address), signlink::kAllSlots); }

Bytes setTime(const QDateTime& localTime, int mode) {
  return signlink::buildClockFrame(core::clockReading(localTime), low(mode));
}

Bytes setPara(int address, int speed, int pause) {
  return signlink::buildParaFrame(low(address), low(speed), low(pause));
}

// All the arguments are ints, so a swapped pair still compiles; newAddress comes straight after
// address.
Bytes setParaPro(int address, int newAddress, int size, int speed, int pause, int oeLevel) {
  return signlink::buildParaProFrame(low(address), low(newAddress), low(size), low(speed),
                                     low(pause), low(oeLevel));
}

Bytes setParaPro2(int address, int newAddress, int size, int speed, int pause, int oeLevel,
                  int partitionSize, int partitionSide) {
  return signlink::buildParaPro2Frame(low(address), low(newAddress), low(size), low(speed),
                                      low(pause), low(oeLevel), low(partitionSize),
                                      low(partitionSide));
}

// digit2 goes to the builder uncut, unlike the other digits. If the builder returns no frame, the
// result is empty rather than an error.
Bytes smsSendStr(int address, int number, int digit1, int digit2, int digit3, int digit4,
                 const QByteArray& text) {
  // The caller has already kept the text within what the frame holds.
  return signlink::buildSmsTextFrame(low(address), low(number), low(digit1), digit2, low(digit3),
                                     low(digit4), text.constData(), sizeOf(text))
      .value_or(Bytes{});
}

Bytes smsDellStr(int address, int first, int second) {
  return signlink::buildSmsDeleteFrame(low(address), first, second);
}

Bytes smsSetTime(const QDateTime& localTime) {
  return signlink::buildSmsClockFrame(core::clockReading(localTime));
}

Bytes directClock(const QDateTime& localTime) {
  return signlink::buildDirectClockFrame(core::clockReading(localTime));
}

// The fields go through as the caller set them, without low().
Bytes fullParameters(const signlink::FullParameters& parameters) {
  return signlink::buildFullParameterFrame(parameters);
}

}  // namespace signctl::dry
