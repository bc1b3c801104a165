// The display operations of the main window (Form1) and the settings dialog
// (Form2), as plain code over the interfaces of interfaces.h. The windows read
// their controls into a values struct, call the handler of the same name and
// show what comes back; the status texts reach the window through its
// StatusSink, boxes through its Prompter.
//
// A text that is not a number where a number is needed ends the handler at
// that point, as it always has: whatever happened before stays, nothing after
// it happens, and the Prompter's error box shows the conversion error.
//
// None of this may run twice at once: every operation holds the line for its
// whole length, and a second open of the same port is refused as busy.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "codepage.h"
#include "conversions.h"
#include "interfaces.h"
#include "param_frame.h"
#include "rules.h"
#include "settings.h"

namespace logic {

class MessageList;

// Everything an operation talks to. The referenced objects outlive every
// operation and job that holds a copy.
struct Devices {
  DisplayLibrary& library;
  PortLayer& port;
  StatusSink& status;
  Prompter& prompter;
  Sleeper& sleeper;
  Clock& clock;
};

// The main window's control values that the operations read, named after the
// controls. Texts are in the display's code page; indices count from 0, -1
// when no item is chosen.
struct MainWindowValues {
  QByteArray SelComNum = "1";        // text: the port number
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

// The values right after start-up in the given caption set.
MainWindowValues initialMainWindowValues(UiLanguage language, const CodePage& codePage = CodePage());

// The texts the operations show. Fixed: the display operators know them.
namespace status {
inline const QString kSendOk = QStringLiteral("SEND OK!");
inline const QString kNoPort = QStringLiteral("串口不存在");
inline const QString kListComError = QStringLiteral("COM Err!");
inline const QString kComError = QStringLiteral("COM Error");
inline const QString kWaiting = QStringLiteral("Sending...Waiting..");
inline const QString kDeleteOk = QStringLiteral("DELL OK!");
inline const QString kClearAllOk = QStringLiteral("SEND OK! DELL ALL RECORD IN LED");
inline const QString kPortOpen = QStringLiteral("COM IS OPEN! 9600 8Bit 1Stop ");
inline const QString kPortClosed = QStringLiteral("COM IS CLOSE!");
inline const QString kTimeChipNote = QStringLiteral(
    "注意：只有安装了时间IC(DS1302)才可以显示出时间,如有疑问,请与供应商联系");
inline const QString kSettingsSent = QStringLiteral("  SEND OK");
inline const QString kSettingsComError = QStringLiteral(" COM ERR");
// "SENDING3 OF 12"
QString sending(int row, int lastRecord);
// "SEND " + date-time text + "   OK"
QString clockSet(const QString& dateTimeText);
}  // namespace status

// The text of the error box for a text that is not a number.
QString conversionErrorText(const ConversionError& error, const CodePage& codePage);

// --- The list send, off the window's thread ------------------------------------

// One counted row as the list send needs it.
struct ListRow {
  QByteArray effect;   // column 1
  QByteArray colour;   // column 2
  QByteArray repeat;   // column 3
  QByteArray content;  // column 4
};
using ListSnapshot = QList<ListRow>;

// Rows 1..LastRecord, copied: the job never reads the list while the window
// may change it.
ListSnapshot snapshotOf(const MessageList& list);

// Button1Click: the delete operation, 2000 ms, then each row with its
// progress text and the list delay. run() blocks; it may run on any thread,
// and calls the Devices (status texts included) on that thread. stop() may be
// called from any thread and takes effect between rows.
class ListSendJob {
 public:
  enum class Outcome {
    Sent,              // every row went: "SEND OK!"
    PortNotOpened,     // the library answered 1: "COM Err!", later rows unsent
    ConversionFailed,  // a text was not a number; `error` says which
    Stopped,           // stop() was called; later rows unsent
  };
  struct Result {
    Outcome outcome = Outcome::Sent;
    int rowsSent = 0;  // rows handed to the library with success
    QString error;     // for ConversionFailed: the error box text
  };

  // `currentAddress` is CurrentAddress when the send starts.
  ListSendJob(const Devices& devices, int currentAddress, MainWindowValues values,
              ListSnapshot rows, CodePage codePage = CodePage());

  // The job does not show the error box itself (it may not be on the
  // window's thread): whoever started it shows Result::error.
  Result run();
  void stop();
  bool stopRequested() const;

 private:
  Devices devices_;
  int currentAddress_;
  MainWindowValues values_;
  ListSnapshot rows_;
  CodePage codePage_;
  std::atomic<bool> stop_{false};
};

// --- The main window --------------------------------------------------------

// What OpenComClick changes in the window; an empty field stays as it was.
struct OpenComView {
  QString ComState;                    // "OK", "ERR" or "CLOSE"
  std::optional<QString> OpenCom;      // the button's caption
  std::optional<bool> SelComNumEnabled;
};

// The port the window holds open by its own command, and PortIsOpen.
class HeldPort {
 public:
  bool PortIsOpen() const { return open_; }
  int port() const { return port_; }
  // Open, and configure only when the open succeeded. Returns the open's result.
  int open(PortLayer& layer, int port);
  void close(PortLayer& layer, int port);

 private:
  bool open_ = false;
  int port_ = 0;
};

struct Button4Result {
  QByteArray RecContext;   // the new content, already cut to the content limit
  bool overLimit = false;  // the limit's warning box has been shown
};

class MainWindowLogic {
 public:
  explicit MainWindowLogic(const Devices& devices, CodePage codePage = CodePage());

  int CurrentAddress() const { return CurrentAddress_; }
  bool PortIsOpen() const { return heldPort_.PortIsOpen(); }

  // The text of SelAddress changed. Returns the text SelAddress is to show
  // after the out-of-range warning ("Broadcast"), if any.
  std::optional<QByteArray> SelAddressChange(const QByteArray& selAddressText);

  OpenComView OpenComClick(const QByteArray& selComNumText);

  void SendNotSaveClick(const MainWindowValues& values);
  void DelMessageClick(const MainWindowValues& values);
  void Button3Click(const MainWindowValues& values);
  void ClrAllRecClick(const MainWindowValues& values);
  void Button5Click(const MainWindowValues& values);
  Button4Result Button4Click(const QByteArray& recContext);
  void Button6Click(const MainWindowValues& values);

  // The list send as a job for a worker thread.
  std::unique_ptr<ListSendJob> makeListSendJob(const MainWindowValues& values, ListSnapshot rows) const;
  // The list send on the caller's thread, with the error box shown.
  ListSendJob::Result Button1Click(const MainWindowValues& values, ListSnapshot rows);

 private:
  // The direct send and the controller reset: the editor's message with `effect`.
  void sendEditedMessage(const MainWindowValues& values, char effect);

  Devices devices_;
  CodePage codePage_;
  int CurrentAddress_ = kBroadcastAddress;
  HeldPort heldPort_;
};

// The delete operation alone (DelMessageClick and the start of the list
// send). Throws ConversionError.
void deleteStoredMessages(const Devices& devices, int currentAddress, const MainWindowValues& values);

// --- The settings dialog ----------------------------------------------------

// Button2Click of Form2. Label9's texts go to `label9`.
void SettingsButton2Click(const SettingsDialogValues& values, DisplayLibrary& library,
                          PortLayer& port, StatusSink& label9, Prompter& prompter,
                          const CodePage& codePage = CodePage());

}  // namespace logic
