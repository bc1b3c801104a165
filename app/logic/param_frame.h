// The settings dialog (Form2) without the dialog: the values of its controls
// in, read once into a SettingsSend; from that the 21-byte parameter frame or
// the arguments of LEDSetPara.
#pragma once

#include <QByteArray>

#include <signlink/frames.h>

#include "rules.h"

namespace logic {

// The control values the send reads, named after the controls. Texts are the
// controls' texts in the display's code page; indices count from 0 (-1: the
// text was typed and selects no item). Defaults are the dialog's initial state.
struct SettingsDialogValues {
  QByteArray LEDAddress = programText(u"广播");  // text
  QByteArray LEDsize = "4";                      // text
  QByteArray LEDspeed = "0";                     // text
  QByteArray LEDtime = "5";                      // text (the pause)
  QByteArray LEDNewAdd = "1";                    // text
  int LED_OE = 2;                                // index: "0", "1", "Auto"
  int ComboBox2 = 0;                             // index: "595驱动", "5026驱动"
  bool CheckBox2 = false;                        // "开启校验"
  int SetPartitionSize = 0;                      // index, hidden
  int ComboBox1 = 0;                             // index, hidden
  int Scan = 0;                                  // index
  int FontS = 0;                                 // index
  bool CheckBox1 = true;                         // ticked: the full frame
  QByteArray SelComNum = "1";                    // the main window's port text
};

// A control's text in the code page, each character the code page cannot
// carry standing as '?'. That is never a digit, so a number field holding one
// stops the send as not a number instead of being read as the digits around
// it (leaving the character out would turn "1\u20ac2" into 12).
QByteArray controlBytes(const QString& text, const CodePage& codePage = CodePage());

// The dialog's texts read once into numbers, in the send's order: size,
// address and new address on both paths (so a bad LEDNewAdd stops the short
// path as well), then speed and pause (the ticked path) or pause and speed
// (the unticked one), then the port. A text that is not a number throws
// ConversionError here, before any byte is laid out.
struct SettingsSend {
  bool fullFrame = true;  // CheckBox1 ticked: the full frame, written by the program
  int port = 0;
  // Address, size (the text's number doubled: the display's width in half
  // characters), speed, pause, new address, OE byte, the hidden partition
  // fields, scan and font, as the full frame carries them.
  signlink::FullParameters parameters;
};
SettingsSend readSettingsSend(const SettingsDialogValues& values,
                              const CodePage& codePage = CodePage());

// OE index + 48; the second driver (or a typed driver text) clears 0x10, the
// check sets 0x04.
int oeByte(int ledOeIndex, int driverIndex, bool checkTicked);

// The 21 bytes of the ticked path, check byte included.
QByteArray parameterFrame(const SettingsSend& send);
// The same from the controls; throws ConversionError as readSettingsSend does.
QByteArray parameterFrame(const SettingsDialogValues& values,
                          const CodePage& codePage = CodePage());

struct SetParaArguments {
  int port = 0;
  int address = 0;
  int speed = 0;
  int pause = 0;
};
// The unticked path: LEDSetPara(port, 12, address, speed, pause).
SetParaArguments setParaArguments(const SettingsSend& send);
SetParaArguments setParaArguments(const SettingsDialogValues& values,
                                  const CodePage& codePage = CodePage());

}  // namespace logic
