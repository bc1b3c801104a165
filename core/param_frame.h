// The display settings as typed: the texts and choices in, read once into a
// SettingsSend; from that the 21-byte parameter frame or the arguments of
// LEDSetPara.
#pragma once

#include <QByteArray>

#include <signlink/frames.h>

#include "rules.h"

namespace core {

// What the settings send reads. Texts are typed texts in the display's code
// page; indices count from 0 (-1: a typed text that selects no item).
// Defaults are the settings dialog's initial state.
struct SettingsTexts {
  QByteArray address = programText(u"广播");  // the display to set, or broadcast
  QByteArray size = "4";                      // the width in characters
  QByteArray speed = "0";
  QByteArray pause = "5";
  QByteArray newAddress = "1";
  int oeLevel = 2;        // index: "0", "1", "Auto"
  int driver = 0;         // index: "595驱动", "5026驱动"
  bool check = false;     // "开启校验"
  int partitionSize = 0;  // index, not offered
  int partitionSide = 0;  // index, not offered
  int scan = 0;           // index
  int font = 0;           // index
  bool fullFrame = true;  // the full frame, else the short form
  QByteArray port = "1";  // the port number's text
};

// A control's text in the code page, each character the code page cannot
// carry standing as '?'. That is never a digit, so a number field holding one
// stops the send as not a number instead of being read as the digits around
// it (leaving the character out would turn "1\u20ac2" into 12).
QByteArray controlBytes(const QString& text, const CodePage& codePage = CodePage());

// The texts read once into numbers, in the send's order: size, address and
// new address on both paths (so a bad new address stops the short form as
// well), then speed and pause (the full frame) or pause and speed (the short
// form), then the port. A text that is not a number throws
// ConversionError here, before any byte is laid out.
struct SettingsSend {
  bool fullFrame = true;  // the full frame, written by the program
  int port = 0;
  // Address, size (the text's number doubled: the display's width in half
  // characters), speed, pause, new address, OE byte, the hidden partition
  // fields, scan and font, as the full frame carries them.
  signlink::FullParameters parameters;
};
SettingsSend readSettingsSend(const SettingsTexts& texts, const CodePage& codePage = CodePage());

// OE index + 48; the second driver (or a typed driver text) clears 0x10, the
// check sets 0x04.
int oeByte(int oeIndex, int driverIndex, bool checkTicked);

// The 21 bytes of the full frame, check byte included.
QByteArray parameterFrame(const SettingsSend& send);

struct SetParaArguments {
  int port = 0;
  int address = 0;
  int speed = 0;
  int pause = 0;
};
// The short form: LEDSetPara(port, 12, address, speed, pause).
SetParaArguments setParaArguments(const SettingsSend& send);

}  // namespace core
