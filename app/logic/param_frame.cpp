#include "param_frame.h"

#include "conversions.h"

namespace logic {

namespace {

char digitChar(int value) { return char((48 + value) & 0xFF); }

}  // namespace

ParameterBasics parameterBasics(const SettingsDialogValues& values, const CodePage& codePage) {
  ParameterBasics basics;
  basics.size = leadingDigitsToInt(values.LEDsize) * 2;
  basics.address =
      isBroadcastText(values.LEDAddress, codePage) ? kBroadcastAddress : strictToInt(values.LEDAddress) & 0xFF;
  basics.newAddress = strictToInt(values.LEDNewAdd) & 0xFF;
  return basics;
}

int oeByte(int ledOeIndex, int driverIndex, bool checkTicked) {
  int oe = (48 + ledOeIndex) & 0xFF;
  if (driverIndex != 0) oe &= ~0x10;
  if (checkTicked) oe |= 0x04;
  return oe;
}

char checkByte(const QByteArray& bytes) {
  char check = 0;
  for (char b : bytes) check ^= b;
  return check;
}

QByteArray parameterFrame(const SettingsDialogValues& values, const CodePage& codePage) {
  const ParameterBasics basics = parameterBasics(values, codePage);
  QByteArray frame("Sa1%0011");
  frame.append(char(basics.address));
  frame.append('S');
  // Signed division, as the dialog always did: a negative size gives odd characters, not an error.
  frame.append(digitChar(basics.size / 10));
  frame.append(digitChar(basics.size % 10));
  frame.append(digitChar(strictToInt(values.LEDspeed)));
  frame.append(digitChar(strictToInt(values.LEDtime)));
  frame.append(basics.newAddress == 0 ? 'Z' : char(basics.newAddress));
  frame.append(char(oeByte(values.LED_OE, values.ComboBox2, values.CheckBox2)));
  frame.append(digitChar(values.SetPartitionSize));
  frame.append(digitChar(values.ComboBox1));
  frame.append(digitChar(values.Scan));
  frame.append(digitChar(values.FontS));
  frame.append(checkByte(frame));
  return frame;
}

SetParaArguments setParaArguments(const SettingsDialogValues& values, const CodePage& codePage) {
  SetParaArguments args;
  args.address = parameterBasics(values, codePage).address;
  args.pause = strictToInt(values.LEDtime);
  args.speed = strictToInt(values.LEDspeed);
  args.port = strictToInt(values.SelComNum);
  return args;
}

}  // namespace logic
