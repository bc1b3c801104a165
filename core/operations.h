// The display operations as plain code over the interfaces of interfaces.h:
// send a message now, reset the controllers, set the clocks, write the clock
// chip's frame, delete stored messages, clear all, hold the port, clear and
// send a list, send the settings. A caller fills a request whose fields are
// named by meaning and calls the operation; status texts go to the
// StatusSink, boxes to the Prompter.
//
// A number given as a text (Number::fromText) is converted where the
// operation reads it. A text that is not a number ends the operation at that
// point: whatever happened before stays, nothing after it happens, and the
// Prompter's error box shows the conversion error.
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

namespace core {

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

// A message sent at once (or stored) and the controllers' reset, which
// travels as a message frame with the letter 'R' and the other fields.
struct MessageRequest {
  Number port = 1;
  char effect = 'A';  // the effect letter, font bit included (directEffectLetter, withFontBit)
  int colour = 0;     // colour bits (colourBitsByIndex)
  Number repeat = 1;
  Storing storing = Storing::Show;
  Number slot = 1;  // read only when overwriting a stored message
  QByteArray text;  // in the display's code page
};

struct DeleteRequest {
  Number port = 1;
  Number slot = 0;  // 0 deletes every stored message
};

struct ClockRequest {
  Number port = 1;
  char mode = 'A';  // clockModeLetter
};

// --- The list send, off the window's thread ------------------------------------

// One counted row as the list send needs it: the cells as the list holds them.
struct ListRow {
  QByteArray effect;   // column 1
  QByteArray colour;   // column 2
  QByteArray repeat;   // column 3
  QByteArray content;  // column 4
};
using ListSnapshot = QList<ListRow>;

// Rows 1..last record, copied: the job never reads the list while the window
// may change it.
ListSnapshot snapshotOf(const MessageList& list);
// One row as the list send takes it.
ListRow listRowOf(const MessageList& list, int row);

struct ListSendRequest {
  Number port = 1;
  Number delay = 500;     // milliseconds before each row
  Number deleteSlot = 0;  // the delete before the list; 0 deletes all
  bool secondFont = false;
  // The running caption set's effect and colour item texts, in the display's
  // code page: a row's cells are matched against them (listEffectLetter,
  // listColourBits).
  QList<QByteArray> effectItems;
  QList<QByteArray> colourItems;
};

// The request with the caption set's items and nothing else changed.
ListSendRequest listSendRequest(UiLanguage language, const CodePage& codePage = CodePage());

// Where the list send stands. `row` of `count` while the rows go (1-based);
// 0 for the delete and the end.
struct ListSendProgress {
  enum class Phase {
    Deleting,       // the delete before the list is on its way
    Deleted,        // it went
    DeleteFailed,   // the library answered it with a failure; the list goes on
    SendingRow,     // `row` is next, after the list delay
    PortNotOpened,  // the library answered a row with "port not opened"
    Sent,           // every row went
  };
  Phase phase = Phase::Deleting;
  int row = 0;
  int count = 0;
};

// The status line's text for a progress report.
QString statusText(const ListSendProgress& progress);

// The delete operation, 2000 ms, then each row with its progress and the
// list delay. run() blocks and may run on any thread: it talks only to the
// library, its wait and its progress callback (never to a box or a widget),
// and hands its result back as a value for the caller's thread to show.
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
  using ProgressCallback = std::function<void(const ListSendProgress&)>;

  // `address` is the display address when the send starts. `library` and
  // `wait` outlive the job.
  ListSendJob(DisplayLibrary& library, InterruptibleWait& wait, int address,
              ListSendRequest request, ListSnapshot rows, CodePage codePage = CodePage());

  // Called on run()'s thread; set before run().
  void setProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }

  // Never throws: whatever goes wrong inside ends the job with a result.
  Result run() noexcept;
  void stop();
  bool stopRequested() const;

 private:
  void runRows(Result& result);
  void report(ListSendProgress::Phase phase, int row = 0);

  DisplayLibrary& library_;
  InterruptibleWait& wait_;
  int address_;
  ListSendRequest request_;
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

// --- The operations on one line ---------------------------------------------------

// The port held open by its own command. Writes and the release go to the
// port it opened, whatever port a later request names. Opened, written and
// closed on the thread that owns the line; held() may be read from any thread.
class HeldPort {
 public:
  bool held() const { return open_; }
  int port() const { return port_; }
  // Open and configure at 9600 8N1. A line that refuses its settings is
  // closed again: held at another speed, every frame would be noise.
  // True when the port is held.
  bool open(PortLayer& layer, int port);
  // The layer's write result on the held port (a failure when none is held).
  int write(PortLayer& layer, const QByteArray& bytes);
  void close(PortLayer& layer);

 private:
  std::atomic<bool> open_{false};
  int port_ = 0;
};

enum class HoldResult {
  Held,      // the port is open and configured: "COM IS OPEN! ..."
  Refused,   // it would not open, or refused its line settings
  Released,  // the held port was closed: "COM IS CLOSE!"
};

struct ContentWithPlaceholder {
  QByteArray content;      // the new content, already cut to the content limit
  bool overLimit = false;  // the limit's warning box has been shown
};

// The operations of one display line: its address and its held port.
// chooseAddress and appendTimePlaceholder belong to the caller's thread; the
// operations that touch the line (holdPort and releasePort included) to the
// one thread that owns it, one at a time, with a StatusSink and Prompter that
// carry their texts and boxes back to the window.
class DisplayOperations {
 public:
  explicit DisplayOperations(const Devices& devices, CodePage codePage = CodePage());

  int address() const { return address_; }
  bool portHeld() const { return heldPort_.held(); }

  // An address text was typed ("广播"/"Broadcast" or 0..255). Returns the
  // text the address field is to show after the out-of-range warning
  // ("Broadcast"), if any; a text that is not a number leaves the address.
  std::optional<QByteArray> chooseAddress(const QByteArray& addressText);

  HoldResult holdPort(int port);
  HoldResult releasePort();

  void sendMessageNow(const MessageRequest& request);
  // The request's effect is ignored: the reset is the letter 'R', and the
  // font bit would turn it into another command.
  void resetControllers(const MessageRequest& request);
  void deleteStored(const DeleteRequest& request);
  // The displays read their clocks from the library's frame.
  void setClocks(const ClockRequest& request);
  // The clock chip's frame, written by the program itself: on the held port
  // when `port` is the held one (which stays open), else opened for it.
  void writeClockDirect(int port);
  // The delete-all frame on the held port; warns when none is held.
  void clearAllStored();
  // The display's clock placeholder after `content`.
  ContentWithPlaceholder appendTimePlaceholder(const QByteArray& content);

  // The list send as a job for a worker thread, waiting on `wait`.
  std::unique_ptr<ListSendJob> makeListSendJob(const ListSendRequest& request, ListSnapshot rows,
                                               InterruptibleWait& wait) const;
  // The list send on the caller's thread (waits through the Sleeper, texts to
  // the StatusSink), with the error box shown.
  ListSendJob::Result clearAndSendList(const ListSendRequest& request, ListSnapshot rows);

 private:
  void sendMessage(const MessageRequest& request, char effect);

  Devices devices_;
  CodePage codePage_;
  // Chosen on the caller's thread, read by the operations on the line's.
  std::atomic<int> address_{kBroadcastAddress};
  HeldPort heldPort_;
};

// --- The settings -------------------------------------------------------------

enum class SettingsSendOutcome {
  Sent,           // "  SEND OK"
  ComError,       // " COM ERR": refused line setting, failed write, or the library's failure
  PortNotOpened,  // the full frame's port did not open: nothing to say
};

// The status text for an outcome; none for PortNotOpened.
std::optional<QString> statusText(SettingsSendOutcome outcome);

// The settings, read already: the full frame written by the program itself,
// or (short form) LEDSetPara through the library.
SettingsSendOutcome sendSettings(const SettingsSend& send, DisplayLibrary& library,
                                 PortLayer& port);

}  // namespace core
