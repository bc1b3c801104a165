/*
 * Turns the settings dialog's texts and indices into the numbers of one send, then lays them out
 * as the full frame or as the arguments of the short library call. readSettingsSend does all the
 * parsing, and the overloads that take dialog values go through it, so both forms follow the same
 * conversion rules and throw the same errors.
 */
#include "param_frame.h"

#include "conversions.h"

namespace logic {

namespace {

// The width doubled in unsigned arithmetic: a typed size of 2^30 or more
// wraps like every other sum of the frame instead of overflowing.
int doubled(int value) { return static_cast<int>(static_cast<unsigned>(value) * 2u); }

}  // namespace

SettingsSend readSettingsSend(const SettingsDialogValues& values, const CodePage& codePage) {
  SettingsSend send;
  send.fullFrame = values.CheckBox1;
  signlink::FullParameters& p = send.parameters;
  // Read leniently: "4" gives 8, and a text without digits gives 0 instead of an error.
  p.size = doubled(leadingDigitsToInt(values.LEDsize));
  p.address = isBroadcastText(values.LEDAddress, codePage)
                  ? kBroadcastAddress
                  : static_cast<std::uint8_t>(strictToInt(values.LEDAddress) & 0xFF);
  // Only the low byte is kept, so 257 becomes 1.
  p.newAddress = static_cast<std::uint8_t>(strictToInt(values.LEDNewAdd) & 0xFF);
  // The order matters when both texts are bad: the first one converted is the one the error names.
  if (values.CheckBox1) {
    p.speed = strictToInt(values.LEDspeed);
    p.pause = strictToInt(values.LEDtime);
  } else {
    p.pause = strictToInt(values.LEDtime);
    p.speed = strictToInt(values.LEDspeed);
  }
  send.port = strictToInt(values.SelComNum);
  p.oeByte = static_cast<std::uint8_t>(oeByte(values.LED_OE, values.ComboBox2, values.CheckBox2));
  p.partitionSize = values.SetPartitionSize;
  p.partitionSide = values.ComboBox1;
  p.scan = values.Scan;
  p.font = values.FontS;
  return send;
}

QByteArray controlBytes(const QString& text, const CodePage& codePage) {
  const CodePage::Encoded whole = codePage.encode(text);
  if (whole.ok()) return whole.bytes;
  QByteArray bytes;
  const int n = int(text.size());
  for (int i = 0; i < n;) {
    // A surrogate pair is taken as one piece, so a character that does not fit gives one '?' and
    // not two.
    const int len = (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    const CodePage::Encoded piece = codePage.encode(text.mid(i, len));
    bytes += piece.ok() ? piece.bytes : QByteArray("?");
    i += len;
  }
  return bytes;
}

int oeByte(int ledOeIndex, int driverIndex, bool checkTicked) {
  // Index 2 gives 50 (0x32); a driver index other than 0 makes that 0x22, and the tick then 0x26.
  // Index -1 gives 47 (0x2F).
  int oe = static_cast<int>((48u + static_cast<unsigned>(ledOeIndex)) & 0xFFu);
  if (driverIndex != 0) oe &= ~0x10;
  if (checkTicked) oe |= 0x04;
  return oe;
}

QByteArray parameterFrame(const SettingsSend& send) {
  return toByteArray(signlink::buildFullParameterFrame(send.parameters));
}

QByteArray parameterFrame(const SettingsDialogValues& values, const CodePage& codePage) {
  return parameterFrame(readSettingsSend(values, codePage));
}

SetParaArguments setParaArguments(const SettingsSend& send) {
  SetParaArguments args;
  args.port = send.port;
  args.address = send.parameters.address;
  args.speed = send.parameters.speed;
  args.pause = send.parameters.pause;
  return args;
}

SetParaArguments setParaArguments(const SettingsDialogValues& values, const CodePage& codePage) {
  return setParaArguments(readSettingsSend(values, codePage));
}

}  // namespace logic
