// The display line as the windows see it: one worker thread that owns the
// line, the operations that run there, and the way their texts, boxes and
// results come back to the window's thread. Each command of a window is one
// call here; the call returns at once and the work runs on the line, one
// operation at a time, in the order the calls were made. Nothing that opens
// a port runs on the window's thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "codepage.h"
#include "interfaces.h"
#include "operations.h"
#include "param_frame.h"

namespace core {
class ReceiveDrain;
}

namespace windows {

class LineReports;
class LineWorker;

// What the line talks to. Anything left null is the real thing (libsignlink,
// the serial layer, the thread's sleep, the local clock).
struct LineDevices {
  core::DisplayLibrary* library = nullptr;
  core::PortLayer* port = nullptr;
  core::Sleeper* sleeper = nullptr;
  core::Clock* clock = nullptr;
  // The list send's waits, a fresh one for every send. Empty: real waits
  // that a stop cuts short.
  std::function<std::unique_ptr<core::InterruptibleWait>()> listSendWait;
  // Read and drop whatever arrives on port 1 (off where a test owns port 1's
  // callback itself).
  bool drainPort1 = true;
};

class LineSession : public QObject {
  Q_OBJECT

 public:
  // Lives on the window's thread; `prompter` shows the operations' boxes
  // there and outlives the session.
  LineSession(const LineDevices& devices, core::Prompter& prompter, const core::CodePage& codePage,
              QObject* parent = nullptr);
  // Stops a list send after the frame being written and returns once the
  // line is quiet, while everything the operations use still exists.
  ~LineSession() override;

  // --- On the caller's thread, at once ---
  int address() const;
  bool portHeld() const;
  std::optional<QByteArray> chooseAddress(const QByteArray& addressText);
  core::ContentWithPlaceholder appendTimePlaceholder(const QByteArray& content);

  // --- On the line ---
  // Holds `port` open, or releases the held one; portHoldChanged follows.
  void holdOrReleasePort(int port);
  void sendMessageNow(const core::MessageRequest& request);
  void resetControllers(const core::MessageRequest& request);
  void deleteStored(const core::DeleteRequest& request);
  void setClocks(const core::ClockRequest& request);
  void writeClockDirect(int port);
  void clearAllStored();
  // The list as `rows` holds it; progress goes to the status line, a stop or
  // an error is shown when it ends, then listSendEnded.
  void clearAndSendList(const core::ListSendRequest& request, core::ListSnapshot rows);
  // Settings already read into numbers; settingsSent follows.
  void sendSettings(const core::SettingsSend& send);

  // A list send was started and has not ended.
  bool listSending() const { return listSending_; }
  // Asks a running or queued list send to stop between rows.
  void stop();
  // True from the call that starts an operation until the last one ends.
  bool busy() const;

 signals:
  // Every signal arrives on the window's thread.
  void status(const QString& text);
  void busyChanged(bool busy);
  void portHoldChanged(core::HoldResult result);
  void listSendEnded();
  void settingsSent(core::SettingsSendOutcome outcome);

 private:
  void onLine(std::function<void()> operation);
  // Runs `show` on the window's thread after what the line sent before it.
  void backOnWindow(std::function<void()> show);
  void showListSendEnd(const core::ListSendJob::Result& result, int rowCount);

  // The devices in use: those given, the session's own for the rest.
  LineDevices devices_;
  core::Prompter& prompter_;
  // The real things behind the interfaces, used where the devices gave none.
  std::unique_ptr<core::DisplayLibrary> ownLibrary_;
  std::unique_ptr<core::PortLayer> ownPort_;
  std::unique_ptr<core::Sleeper> ownSleeper_;
  std::unique_ptr<core::Clock> ownClock_;
  std::unique_ptr<LineReports> reports_;
  std::unique_ptr<core::DisplayOperations> operations_;
  std::unique_ptr<core::ReceiveDrain> drain_;
  bool listSending_ = false;
  // Last: it goes first, while everything its operations use is still there.
  std::unique_ptr<LineWorker> worker_;
};

}  // namespace windows
