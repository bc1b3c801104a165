// The twelve C entry points. Each is thin: read its byte arguments from the
// low 8 bits of their slots, build the frame in storage of its own (so calls
// from several threads never share a frame), run the send transaction.
// Nothing may escape across the C boundary, so each answers its failure result
// if anything throws (an allocation, say).
#include "signlink.h"

#include <cstdint>

#include "signlink/frames.h"
#include "transaction.h"

namespace {

using signlink::Results;

// Success value first, then failure. The pairs disagree on purpose of the interface: 0 means
// written for the command functions but failure for the relay ones, so each entry point must hand
// the same pair to guarded and to sendFrame.
constexpr Results kMessageResults{3, 1};
constexpr Results kCommandResults{0, 1};
constexpr Results kRelayResults{1, 0};

// Also used after LEDSendStr and after deleting through LEDDellMessage.
constexpr std::uint32_t kMessageWait = 100;
constexpr std::uint32_t kDeleteAllWait = 1000;
constexpr std::uint32_t kParameterWait = 300;
constexpr std::uint32_t kNoWait = 0;

// Drops whatever the caller left in the upper bits: 0x157 becomes 0x57, and 256 becomes 0.
std::uint8_t lowByte(signlink_byte slot) { return static_cast<std::uint8_t>(slot & 0xFFu); }

// Runs one entry point's whole body and turns any exception into that function's own failure code.
// The codes are passed in separately because a body that throws has no result to give. The lambdas
// may capture by reference, since they run before this returns.
template <typename Build>
int32_t guarded(Results results, Build&& send) {
  try {
    return send();
  } catch (...) {
    // The caller gets the same code as for a port that did not open and cannot tell the two apart.
    return results.failed;
  }
}

}  // namespace

extern "C" {

// Port and length keep their full 32 bits, unlike the byte arguments. A negative length therefore
// reaches the builder as negative and gives an empty text, not a large one.
int32_t LEDSendMessageRG(int32_t port, signlink_byte baud, signlink_byte address,
                         signlink_byte storeFlag, signlink_byte slot, signlink_byte effect,
                         signlink_byte color, signlink_byte repeat, const void* text,
                         int32_t length) {
  return guarded(kMessageResults, [&] {
    const auto frame = signlink::buildMessageFrameRG(lowByte(address), lowByte(storeFlag),
                                                     lowByte(slot), lowByte(effect), lowByte(color),
                                                     lowByte(repeat), text, length);
    return signlink::sendFrame(port, lowByte(baud), frame, kMessageWait, kMessageResults);
  });
}

// Takes no colour, and its frame has no check byte; the result codes and the wait match
// LEDSendMessageRG.
int32_t LEDSendMessage(int32_t port, signlink_byte baud, signlink_byte address,
                       signlink_byte storeFlag, signlink_byte slot, signlink_byte effect,
                       signlink_byte repeat, const void* text, int32_t length) {
  return guarded(kMessageResults, [&] {
    const auto frame =
        signlink::buildMessageFrame(lowByte(address), lowByte(storeFlag), lowByte(slot),
                                    lowByte(effect), lowByte(repeat), text, length);
    return signlink::sendFrame(port, lowByte(baud), frame, kMessageWait, kMessageResults);
  });
}

// Answers 0 for written, where LEDSendMessage answers 3, so the two are not interchangeable for a
// caller that tests the result.
int32_t LEDSendStr(int32_t port, signlink_byte baud, signlink_byte address, signlink_byte storeFlag,
                   signlink_byte effect, signlink_byte repeat, const void* text, int32_t length) {
  return guarded(kCommandResults, [&] {
    const auto frame = signlink::buildStrFrame(lowByte(address), lowByte(storeFlag),
                                               lowByte(effect), lowByte(repeat), text, length);
    return signlink::sendFrame(port, lowByte(baud), frame, kMessageWait, kCommandResults);
  });
}

// Slot 0 deletes all messages. The slot is cut to a byte first, so 256 means all as well.
int32_t LEDDellMessage(int32_t port, signlink_byte baud, signlink_byte address,
                       signlink_byte slot) {
  return guarded(kCommandResults, [&] {
    const auto frame = signlink::buildDeleteFrame(lowByte(address), lowByte(slot));
    return signlink::sendFrame(port, lowByte(baud), frame, kMessageWait, kCommandResults);
  });
}

int32_t LEDDellAll(int32_t port, signlink_byte baud, signlink_byte address) {
  return guarded(kCommandResults, [&] {
    // The same frame as LEDDellMessage with slot 0; what differs is the longer wait afterwards.
    const auto frame = signlink::buildDeleteFrame(lowByte(address), 0);
    return signlink::sendFrame(port, lowByte(baud), frame, kDeleteAllWait, kCommandResults);
  });
}

// The address is accepted but ignored: buildClockFrame has no parameter for it.
int32_t LEDSetTime(int32_t port, signlink_byte baud, signlink_byte /*address*/,
                   signlink_byte mode) {
  return guarded(kCommandResults, [&] {
    // The clock is read anew in each call, just before the frame is built and inside the guard.
    const auto frame = signlink::buildClockFrame(signlink::clockForFrames(), lowByte(mode));
    return signlink::sendFrame(port, lowByte(baud), frame, kNoWait, kCommandResults);
  });
}

// Speed and pause only; the frame still has a size field, which buildParaFrame fills with "00".
int32_t LEDSetPara(int32_t port, signlink_byte baud, signlink_byte address, signlink_byte speed,
                   signlink_byte pause) {
  return guarded(kCommandResults, [&] {
    const auto frame = signlink::buildParaFrame(lowByte(address), lowByte(speed), lowByte(pause));
    return signlink::sendFrame(port, lowByte(baud), frame, kParameterWait, kCommandResults);
  });
}

int32_t LEDSetParaPro(int32_t port, signlink_byte baud, signlink_byte address,
                      signlink_byte newAddress, signlink_byte size, signlink_byte speed,
                      signlink_byte pause, signlink_byte oeLevel) {
  return guarded(kCommandResults, [&] {
    // All arguments have the same type, so the compiler will not notice a swapped pair; the order
    // must follow the builder's: address, new address, size, speed, pause, OE.
    const auto frame =
        signlink::buildParaProFrame(lowByte(address), lowByte(newAddress), lowByte(size),
                                    lowByte(speed), lowByte(pause), lowByte(oeLevel));
    return signlink::sendFrame(port, lowByte(baud), frame, kParameterWait, kCommandResults);
  });
}

int32_t LEDSetParaPro2(int32_t port, signlink_byte baud, signlink_byte address,
                       signlink_byte newAddress, signlink_byte size, signlink_byte speed,
                       signlink_byte pause, signlink_byte oeLevel, signlink_byte partitionSize,
                       signlink_byte partitionSide) {
  return guarded(kCommandResults, [&] {
    // The first six arguments are in the order of buildParaProFrame; the partition pair follows,
    // size before side.
    const auto frame = signlink::buildParaPro2Frame(
        lowByte(address), lowByte(newAddress), lowByte(size), lowByte(speed), lowByte(pause),
        lowByte(oeLevel), lowByte(partitionSize), lowByte(partitionSide));
    return signlink::sendFrame(port, lowByte(baud), frame, kParameterWait, kCommandResults);
  });
}

// Of the digits, digit2 alone is passed at full width, so a negative value reaches the builder
// with its sign, and one above 9 is sent as 9.
int32_t LEDsmsSendStr(int32_t port, signlink_byte baud, signlink_byte address, signlink_byte number,
                      signlink_byte digit1, int32_t digit2, signlink_byte digit3,
                      signlink_byte digit4, const void* text, int32_t length) {
  return guarded(kRelayResults, [&] {
    const auto frame =
        signlink::buildSmsTextFrame(lowByte(address), lowByte(number), lowByte(digit1), digit2,
                                    lowByte(digit3), lowByte(digit4), text, length);
    // A length the frame cannot hold is refused before the port is touched.
    if (!frame) return kRelayResults.failed;
    return signlink::sendFrame(port, lowByte(baud), *frame, kParameterWait, kRelayResults);
  });
}

int32_t LEDsmsDellStr(int32_t port, signlink_byte baud, signlink_byte address, int32_t first,
                      int32_t second) {
  return guarded(kRelayResults, [&] {
    // Both numbers go in as signed 32-bit values; cutting them to bytes would change the digits
    // sent for negative or large ones.
    const auto frame = signlink::buildSmsDeleteFrame(lowByte(address), first, second);
    return signlink::sendFrame(port, lowByte(baud), frame, kParameterWait, kRelayResults);
  });
}

// The port is the only choice left to the caller; the frame's address is fixed by the builder.
int32_t LEDsmsSetTime(int32_t port) {
  return guarded(kRelayResults, [&] {
    const auto frame = signlink::buildSmsClockFrame(signlink::clockForFrames());
    // The relay's clock command has no baud argument: it always runs at 9600.
    return signlink::sendFrame(port, signlink::kBaudCode, frame, kNoWait, kRelayResults);
  });
}

}  // extern "C"
