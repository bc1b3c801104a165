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
#include <functional>
#include <memory>
#include <optional>

#include "codepage.h"
#include "conversions.h"
#include "interfaces.h"
#include "param_frame.h"
#include "rules.h"
#include "settings.h"
#include "texts.h"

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
// progress text and the list delay. run() blocks and may run on any thread:
// it talks only to the library, its wait and its progress callback (never to
// a box or a widget), and hands its result back as a value for the window's
// thread to show.
//
// stop() may be called from any thread. It takes effect at once during any
// wait (the 2000 ms pause, the list delay, the delete's short waits) and
// between rows, never inside a row's frame: a stop during a list delay sends
// no further frame.
class ListSendJob {
 public:
  enum class Outcome {
    Sent,              // every row went: "SEND OK!"
    PortNotOpened,     // the library answered 1: "COM Err!", later rows unsent
    ConversionFailed,  // a text was not a number; `error` says which
    Stopped,           // stop() was called; later rows unsent
    Failed,            // something unexpected went wrong inside; `error` says what
  };
  struct Result {
    Outcome outcome = Outcome::Sent;
    int rowsSent = 0;  // rows handed to the library with success
    QString error;     // for ConversionFailed and Failed: the error box text
  };
  // A status text for the window's status line: `row` of `rowCount` while
  // the rows go (1-based), 0 for the texts of the delete and the end.
  struct Progress {
    int row = 0;
    int rowCount = 0;
    QString status;
  };
  using ProgressCallback = std::function<void(const Progress&)>;

  // `currentAddress` is CurrentAddress when the send starts. `library` and
  // `wait` outlive the job.
  ListSendJob(DisplayLibrary& library, InterruptibleWait& wait, int currentAddress,
              MainWindowValues values, ListSnapshot rows, CodePage codePage = CodePage());

  // Called on run()'s thread; set before run().
  void setProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }

  // Never throws: whatever goes wrong inside ends the job with a result.
  Result run() noexcept;
  void stop();
  bool stopRequested() const;

 private:
  void runRows(Result& result);
  void report(int row, const QString& status);

  DisplayLibrary& library_;
  InterruptibleWait& wait_;
  int currentAddress_;
  MainWindowValues values_;
  ListSnapshot rows_;
  CodePage codePage_;
  ProgressCallback progress_;
};

// The program's own frames (clear all aside, which goes on the held port):
// open, configure at 9600 8N1, write, close, each step's result kept. A step
// that fails ends the sequence; a port that did not open is not closed.
struct OwnFrameWrite {
  int opened = -1;
  std::optional<int> configured;  // empty: not tried
  std::optional<int> written;
  std::optional<int> closed;
  int frameSize = 0;
  bool ok() const { return opened == 0 && configured == 0 && written == frameSize; }
};
// `beforeClose` runs after the write, before the close (a settling wait).
OwnFrameWrite writeOwnFrame(PortLayer& layer, int port, const QByteArray& frame,
                            const std::function<void()>& beforeClose = {});

// --- The main window --------------------------------------------------------

// What OpenComClick changes in the window; an empty field stays as it was.
struct OpenComView {
  QString ComState;                    // "OK", "ERR" or "CLOSE"
  std::optional<QString> OpenCom;      // the button's caption
  std::optional<bool> SelComNumEnabled;
};

// The port the window holds open by its own command, and PortIsOpen. Writes
// and the close go to the port it opened, whatever the selector says now.
// Opened, written and closed on the thread that owns the line; PortIsOpen
// may be read from any thread.
class HeldPort {
 public:
  bool PortIsOpen() const { return open_; }
  int port() const { return port_; }
  // Open, and configure only when the open succeeded. Returns the open's result.
  int open(PortLayer& layer, int port);
  // The layer's write result on the held port (a failure when none is held).
  int write(PortLayer& layer, const QByteArray& bytes);
  void close(PortLayer& layer);

 private:
  std::atomic<bool> open_{false};
  int port_ = 0;
};

struct Button4Result {
  QByteArray RecContext;   // the new content, already cut to the content limit
  bool overLimit = false;  // the limit's warning box has been shown
};

// SelAddressChange and Button4Click belong to the window's thread; the
// operations that touch the line (OpenComClick included) to the one thread
// that owns it, one at a time, with a StatusSink and Prompter that carry
// their texts and boxes back to the window.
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

  // The list send as a job for a worker thread, waiting on `wait`.
  std::unique_ptr<ListSendJob> makeListSendJob(const MainWindowValues& values, ListSnapshot rows,
                                               InterruptibleWait& wait) const;
  // The list send on the caller's thread (waits through the Sleeper, texts to
  // the StatusSink), with the error box shown.
  ListSendJob::Result Button1Click(const MainWindowValues& values, ListSnapshot rows);

 private:
  // The direct send and the controller reset: the editor's message with `effect`.
  void sendEditedMessage(const MainWindowValues& values, char effect);

  Devices devices_;
  CodePage codePage_;
  // Chosen on the window's thread, read by the operations on the line's.
  std::atomic<int> CurrentAddress_{kBroadcastAddress};
  HeldPort heldPort_;
};

// The delete operation alone (DelMessageClick and the start of the list
// send). Throws ConversionError.
void deleteStoredMessages(const Devices& devices, int currentAddress, const MainWindowValues& values);

// --- The settings dialog ----------------------------------------------------

// Button2Click of Form2. Label9's texts go to `label9`. The ticked path
// writes the full frame itself: a port that does not open ends it silently,
// a refused line setting or a failed write shows " COM ERR".
void SettingsButton2Click(const SettingsDialogValues& values, DisplayLibrary& library,
                          PortLayer& port, StatusSink& label9, Prompter& prompter,
                          const CodePage& codePage = CodePage());

}  // namespace logic
