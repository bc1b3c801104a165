// The main window's control values as the display operations read them,
// named after the controls, and the requests the operations take, made from
// them. Texts are in the display's code page; indices count from 0, -1 when
// no item is chosen. A number field's text stays a text in the request: the
// operation converts it where it reads it, so a text that is not a number
// stops the operation at that point and not before.
#pragma once

#include <QByteArray>
#include <QList>

#include "operations.h"

namespace windows {

struct MainWindowValues {
  QByteArray SelComNum = "1";  // text: the port number
  bool PartitionDisplay = false;
  int SelEffect = 0;                 // index
  QByteArray SelEffectText;          // text of the chosen item (clock mode)
  QList<QByteArray> SelEffectItems;  // item texts of the running language (list send)
  int FontStyle = 0;                 // index
  int LEDcolor = 0;                  // index
  QList<QByteArray> LEDcolorItems;   // item texts of the running language (list send)
  int SaveOrNot = 0;                 // index
  QByteArray SelRecNum = "1";        // text
  QByteArray SelTimes = "1";         // text
  QByteArray RecContext;             // text
  int DelMesNum = 0;                 // index
  QByteArray DelMesNumText;          // text
  QByteArray ListDelay = "500";      // text
};

core::MessageRequest messageRequest(const MainWindowValues& values);
core::DeleteRequest deleteRequest(const MainWindowValues& values);
core::ClockRequest clockRequest(const MainWindowValues& values, const core::CodePage& codePage);
core::ListSendRequest listSendRequest(const MainWindowValues& values);
// The port the port command and the clock chip's frame go to: the leading
// digits of the port text, never failing.
int heldPortNumber(const MainWindowValues& values);

}  // namespace windows
