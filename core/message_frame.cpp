/*
 * Turns a direct send request or a list row into a MessageCall, and that call into frame bytes.
 * Both builders keep their values as full ints; messageFrame() alone narrows them.
 */
#include "message_frame.h"

#include <cstdint>

#include <signlink/frames.h>

namespace core {

namespace {

// Keeps the value modulo 256: 300 becomes 44 and -1 becomes 255.
std::uint8_t lowByte(int value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

MessageCall messageCall(const MessageRequest& request, char effect) {
  const StoreChoice store = storeChoice(request.storing, request.slot);
  MessageCall call;
  call.storeFlag = store.storeFlag;
  call.slot = store.slot;
  call.effect = effect;
  call.colour = request.colour;
  call.repeat = request.repeat.read();
  call.text = request.text;
  return call;
}

MessageCall listRowCall(const ListRow& row, const ListSendRequest& request,
                        const CodePage& codePage) {
  MessageCall call;
  // A list row has no storing choice of its own, so flag and slot are fixed, where messageCall()
  // takes both from storeChoice().
  call.storeFlag = 'M';
  call.slot = 0;
  call.effect = withFontBit(listEffectLetter(row.effect, request.effectItems, codePage),
                            request.secondFont ? 1 : 0);
  call.colour = listColourBits(row.colour, request.colourItems);
  call.repeat = strictToInt(row.repeat);
  call.text = row.content;
  return call;
}

QByteArray messageFrame(const MessageCall& call, int address) {
  return toByteArray(signlink::buildMessageFrameRG(
      lowByte(address), lowByte(call.storeFlag), lowByte(call.slot), lowByte(call.effect),
      lowByte(call.colour), lowByte(call.repeat), call.text.constData(), int(call.text.size())));
}

}  // namespace core
