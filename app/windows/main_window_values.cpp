/*
 * Turns one snapshot of the control values into the request an operation takes, without touching a
 * widget or the line. Port, slot, repeat and delay texts are wrapped as Number, while indices go
 * through core's lookups.
 */
#include "main_window_values.h"

namespace windows {

core::MessageRequest messageRequest(const MainWindowValues& v) {
  core::MessageRequest request;
  request.port = core::Number::fromText(v.SelComNum);
  // The partition flag and the effect index choose the letter together; the font index is then
  // worked into that letter, so font has no field of its own here.
  request.effect =
      core::withFontBit(core::directEffectLetter(v.PartitionDisplay, v.SelEffect), v.FontStyle);
  request.colour = core::colourBitsByIndex(v.LEDcolor);
  request.repeat = core::Number::fromText(v.SelTimes);
  request.storing = core::storingByIndex(v.SaveOrNot);
  request.slot = core::Number::fromText(v.SelRecNum);
  request.text = v.RecContext;
  return request;
}

core::DeleteRequest deleteRequest(const MainWindowValues& v) {
  return {core::Number::fromText(v.SelComNum), core::deleteSlot(v.DelMesNum, v.DelMesNumText)};
}

core::ClockRequest clockRequest(const MainWindowValues& v, const core::CodePage& codePage) {
  return {core::Number::fromText(v.SelComNum), core::clockModeLetter(v.SelEffectText, codePage)};
}

core::ListSendRequest listSendRequest(const MainWindowValues& v) {
  core::ListSendRequest request;
  request.port = core::Number::fromText(v.SelComNum);
  request.delay = core::Number::fromText(v.ListDelay);
  request.deleteSlot = core::deleteSlot(v.DelMesNum, v.DelMesNumText);
  // Every index but 0 means the second font, so -1, no item chosen, does too.
  request.secondFont = v.FontStyle != 0;
  request.effectItems = v.SelEffectItems;
  request.colourItems = v.LEDcolorItems;
  return request;
}

int heldPortNumber(const MainWindowValues& v) { return core::leadingDigitsToInt(v.SelComNum); }

}  // namespace windows
