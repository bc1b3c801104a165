/*
 * Converts the typed settings into numbers in one pass, then hands those numbers out either as the
 * full frame's bytes or as the short form's arguments. readSettingsSend has to run first, since
 * parameterFrame and setParaArguments take its result and convert no text themselves.
 */
#include "param_frame.h"

#include "conversions.h"

namespace core {

namespace {

// The width doubled in unsigned arithmetic: a typed size of 2^30 or more
// wraps like every other sum of the frame instead of overflowing.
int doubled(int value) { return static_cast<int>(static_cast<unsigned>(value) * 2u); }

}  // namespace

SettingsSend readSettingsSend(const SettingsTexts& texts, const CodePage& codePage) {
  SettingsSend send;
  send.fullFrame = texts.fullFrame;
  signlink::FullParameters& p = send.parameters;
  p.size = doubled(leadingDigitsToInt(texts.size));
  // The broadcast word is tested before the strict conversion, which would throw on it. The mask
  // keeps the low 8 bits without a warning, so 300 becomes 44.
  p.address = isBroadcastText(texts.address, codePage)
                  ? kBroadcastAddress
                  : static_cast<std::uint8_t>(strictToInt(texts.address) & 0xFF);
  p.newAddress = static_cast<std::uint8_t>(strictToInt(texts.newAddress) & 0xFF);
  // Both branches store the same values; the order decides which of two bad texts throws first.
  if (texts.fullFrame) {
    p.speed = strictToInt(texts.speed);
    p.pause = strictToInt(texts.pause);
  } else {
    p.pause = strictToInt(texts.pause);
    p.speed = strictToInt(texts.speed);
  }
  send.port = strictToInt(texts.port);
  p.oeByte = static_cast<std::uint8_t>(oeByte(texts.oeLevel, texts.driver, texts.check));
  p.partitionSize = texts.partitionSize;
  p.partitionSide = texts.partitionSide;
  p.scan = texts.scan;
  p.font = texts.font;
  return send;
}

QByteArray controlBytes(const QString& text, const CodePage& codePage) {
  const CodePage::Encoded whole = codePage.encode(text);
  if (whole.ok()) return whole.bytes;
  QByteArray bytes;
  const int n = int(text.size());
  for (int i = 0; i < n;) {
    // A surrogate pair is taken in one step, so it gives one '?' and not two.
    const int len =
        (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    const CodePage::Encoded piece = codePage.encode(text.mid(i, len));
    bytes += piece.ok() ? piece.bytes : QByteArray("?");
    i += len;
  }
  return bytes;
}

int oeByte(int oeIndex, int driverIndex, bool checkTicked) {
  // Index 2 gives 50 (0x32); the second driver makes that 0x22, and the check then 0x26.
  int oe = static_cast<int>((48u + static_cast<unsigned>(oeIndex)) & 0xFFu);
  if (driverIndex != 0) oe &= ~0x10;
  if (checkTicked) oe |= 0x04;
  return oe;
}

QByteArray parameterFrame(const SettingsSend& send) {
  return toByteArray(signlink::buildFullParameterFrame(send.parameters));
}

// The size, the new address and the OE byte stay behind: the short form carries none of them.
SetParaArguments setParaArguments(const SettingsSend& send) {
  SetParaArguments args;
  args.port = send.port;
  args.address = send.parameters.address;
  args.speed = send.parameters.speed;
  args.pause = send.parameters.pause;
  return args;
}

}  // namespace core
