// The settings dialog (Form2) without the dialog: the values of its controls
// in, the 21-byte parameter frame or the arguments of LEDSetPara out.
#pragma once

#include <QByteArray>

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

// What the send works out before it chooses a path, in its order. A bad
// LEDAddress or LEDNewAdd throws ConversionError here, so it stops the
// unticked path too.
struct ParameterBasics {
  int size = 0;        // display width in half characters (the text's number doubled)
  int address = 0;     // index 8
  int newAddress = 0;  // index 14 ('Z' for 0)
};
ParameterBasics parameterBasics(const SettingsDialogValues& values,
                                const CodePage& codePage = CodePage());

// OE index + 48; the second driver (or a typed driver text) clears 0x10, the
// check sets 0x04.
int oeByte(int ledOeIndex, int driverIndex, bool checkTicked);

// XOR of every byte given.
char checkByte(const QByteArray& bytes);

// The 21 bytes of the ticked path, check byte included. Throws
// ConversionError for LEDAddress, LEDNewAdd, LEDspeed or LEDtime.
QByteArray parameterFrame(const SettingsDialogValues& values,
                          const CodePage& codePage = CodePage());

struct SetParaArguments {
  int port = 0;
  int address = 0;
  int speed = 0;
  int pause = 0;
};
// The unticked path: LEDSetPara(port, 12, address, speed, pause). Runs the
// common steps first, then pause, speed and port through the strict
// conversion (throws ConversionError).
SetParaArguments setParaArguments(const SettingsDialogValues& values,
                                  const CodePage& codePage = CodePage());

}  // namespace logic
