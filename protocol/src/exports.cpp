// The twelve C entry points. Each is thin: read its byte arguments from the
// low 8 bits of their slots, build the frame in storage of its own (so calls
// from several threads never share a frame), run the send transaction with
// the export's wait and results (transaction.h).
// Nothing may escape across the C boundary, so each answers its failure result
// if anything throws (an allocation, say).
#include "signlink.h"

#include <cstdint>

#include "signlink/frames.h"
#include "transaction.h"

namespace {

using signlink::Results;

// Keeps bits 0 to 7 and drops the rest, so a slot with stray or sign-extended upper bits still
// gives the intended byte: 0x1257 becomes 0x57 (87) and 0xFFFFFF4D becomes 'M'.
std::uint8_t lowByte(signlink_byte slot) { return static_cast<std::uint8_t>(slot & 0xFFu); }

// Runs the whole export body inside one try block. Frame building and sending both belong in the
// lambda, because code placed outside it could throw across the C boundary. A failed result does
// not prove the line stayed silent, since a partial write gives it too.
template <typename Build>
int32_t guarded(Results results, Build&& send) {
  try {
    return send();
  } catch (...) {
    return results.failed;
  }
}

}  // namespace

extern "C" {

// Answers 3 once written and 1 on failure. Text beyond 120 bytes is cut, and null text or a
// negative length sends an empty text instead of failing. Colour and repeat share one byte: 0x80
// with repeat 1 goes out as 0xB1. A check byte ends the frame.
int32_t LEDSendMessageRG(int32_t port, signlink_byte baud, signlink_byte address,
                         signlink_byte storeFlag, signlink_byte slot, signlink_byte effect,
                         signlink_byte color, signlink_byte repeat, const void* text,
                         int32_t length) {
  return guarded(signlink::kSendMessageRG.results, [&] {
    const auto frame = signlink::buildMessageFrameRG(lowByte(address), lowByte(storeFlag),
                                                     lowByte(slot), lowByte(effect), lowByte(color),
                                                     lowByte(repeat), text, length);
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kSendMessageRG);
  });
}

// Differs from the RG frame in having no colour and no check byte at the end: "AB" makes 13 bytes,
// the last being 'B'.
int32_t LEDSendMessage(int32_t port, signlink_byte baud, signlink_byte address,
                       signlink_byte storeFlag, signlink_byte slot, signlink_byte effect,
                       signlink_byte repeat, const void* text, int32_t length) {
  return guarded(signlink::kSendMessage.results, [&] {
    const auto frame =
        signlink::buildMessageFrame(lowByte(address), lowByte(storeFlag), lowByte(slot),
                                    lowByte(effect), lowByte(repeat), text, length);
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kSendMessage);
  });
}

// Takes no slot, so the frame carries '%' in that place. Success is 0 here, not the 3 of the two
// message exports above.
int32_t LEDSendStr(int32_t port, signlink_byte baud, signlink_byte address, signlink_byte storeFlag,
                   signlink_byte effect, signlink_byte repeat, const void* text, int32_t length) {
  return guarded(signlink::kSendStr.results, [&] {
    const auto frame = signlink::buildStrFrame(lowByte(address), lowByte(storeFlag),
                                               lowByte(effect), lowByte(repeat), text, length);
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kSendStr);
  });
}

// Slot 3 goes out as '(' ('%' plus 3). Slot 0 sends the same bytes as LEDDellAll but waits 100 ms
// afterwards, not 1000.
int32_t LEDDellMessage(int32_t port, signlink_byte baud, signlink_byte address,
                       signlink_byte slot) {
  return guarded(signlink::kDellMessage.results, [&] {
    const auto frame = signlink::buildDeleteFrame(lowByte(address), lowByte(slot));
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kDellMessage);
  });
}

int32_t LEDDellAll(int32_t port, signlink_byte baud, signlink_byte address) {
  return guarded(signlink::kDellAll.results, [&] {
    const auto frame = signlink::buildDeleteFrame(lowByte(address), 0);
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kDellAll);
  });
}

// The address is ignored and the frame goes out under 'W'.
int32_t LEDSetTime(int32_t port, signlink_byte baud, signlink_byte /*address*/,
                   signlink_byte mode) {
  return guarded(signlink::kSetTime.results, [&] {
    // Saturday 2026-03-07 09:05:04 becomes "09052603076", without seconds, followed by the raw
    // mode byte and a zero that the length field does not count.
    const auto frame = signlink::buildClockFrame(signlink::clockForFrames(), lowByte(mode));
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kSetTime);
  });
}

// Sends the frame of LEDSetParaPro with fixed values for what the caller cannot set: speed 1 and
// pause 5 give "S0015Z3", with 'Z' in the new address's place.
int32_t LEDSetPara(int32_t port, signlink_byte baud, signlink_byte address, signlink_byte speed,
                   signlink_byte pause) {
  return guarded(signlink::kSetPara.results, [&] {
    const auto frame = signlink::buildParaFrame(lowByte(address), lowByte(speed), lowByte(pause));
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kSetPara);
  });
}

// The frame is sent to address; newAddress travels inside it as a raw byte (12 is 0x0C), while
// size takes two digits.
int32_t LEDSetParaPro(int32_t port, signlink_byte baud, signlink_byte address,
                      signlink_byte newAddress, signlink_byte size, signlink_byte speed,
                      signlink_byte pause, signlink_byte oeLevel) {
  return guarded(signlink::kSetParaPro.results, [&] {
    const auto frame =
        signlink::buildParaProFrame(lowByte(address), lowByte(newAddress), lowByte(size),
                                    lowByte(speed), lowByte(pause), lowByte(oeLevel));
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kSetParaPro);
  });
}

// A newAddress of 0 goes out as 'Z'. Speed is one character, 48 plus the value, so 15 becomes '?'.
// The partition values follow the level as two more characters.
int32_t LEDSetParaPro2(int32_t port, signlink_byte baud, signlink_byte address,
                       signlink_byte newAddress, signlink_byte size, signlink_byte speed,
                       signlink_byte pause, signlink_byte oeLevel, signlink_byte partitionSize,
                       signlink_byte partitionSide) {
  return guarded(signlink::kSetParaPro2.results, [&] {
    const auto frame = signlink::buildParaPro2Frame(
        lowByte(address), lowByte(newAddress), lowByte(size), lowByte(speed), lowByte(pause),
        lowByte(oeLevel), lowByte(partitionSize), lowByte(partitionSide));
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kSetParaPro2);
  });
}

// digit2 is passed at full width: cut to a byte, 260 would arrive as 4, whereas a large value such
// as 12 is sent as '9'.
int32_t LEDsmsSendStr(int32_t port, signlink_byte baud, signlink_byte address, signlink_byte number,
                      signlink_byte digit1, int32_t digit2, signlink_byte digit3,
                      signlink_byte digit4, const void* text, int32_t length) {
  return guarded(signlink::kSmsSendStr.results, [&] {
    const auto frame =
        signlink::buildSmsTextFrame(lowByte(address), lowByte(number), lowByte(digit1), digit2,
                                    lowByte(digit3), lowByte(digit4), text, length);
    // A length the frame cannot hold is refused before the port is touched.
    if (!frame) return signlink::kSmsSendStr.results.failed;
    // Dereferencing is valid only after the check above. A length of 8174 passes, 8175 or -1 does
    // not, and null text passes only with length 0.
    return signlink::sendFrame(port, lowByte(baud), *frame, signlink::kSmsSendStr);
  });
}

// Relay exports answer 1 for written and 0 for failed, the reverse of LEDDellMessage. Both numbers
// go out as two digits: 3 and 12 give "0312".
int32_t LEDsmsDellStr(int32_t port, signlink_byte baud, signlink_byte address, int32_t first,
                      int32_t second) {
  return guarded(signlink::kSmsDellStr.results, [&] {
    const auto frame = signlink::buildSmsDeleteFrame(lowByte(address), first, second);
    return signlink::sendFrame(port, lowByte(baud), frame, signlink::kSmsDellStr);
  });
}

int32_t LEDsmsSetTime(int32_t port) {
  return guarded(signlink::kSmsSetTime.results, [&] {
    // Unlike LEDSetTime, this frame carries seconds and a two-digit weekday: the same Saturday
    // reading gives "26030709050406".
    const auto frame = signlink::buildSmsClockFrame(signlink::clockForFrames());
    // The relay's clock command has no baud argument: it always runs at 9600.
    return signlink::sendFrame(port, signlink::kBaudCode, frame, signlink::kSmsSetTime);
  });
}

}  // extern "C"
