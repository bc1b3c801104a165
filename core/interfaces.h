// What the display operations need from the outside world, as small
// interfaces: the windows and the tests each plug in their own.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace core {

// The four exports of libsignlink that the program calls. Byte arguments are
// passed as whole ints: the library reads their low 8 bits, exactly as it does
// for any other caller, so a repeat count of 300 reaches it as 300.
class DisplayLibrary {
 public:
  virtual ~DisplayLibrary() = default;
  // 3 written, 1 port not opened.
  virtual int sendMessageRG(int port, int baud, int address, int storeFlag, int slot, int effect,
                            int color, int repeat, const QByteArray& text) = 0;
  // 0 written, 1 port not opened.
  virtual int dellMessage(int port, int baud, int address, int slot) = 0;
  virtual int setTime(int port, int baud, int address, int mode) = 0;
  virtual int setPara(int port, int baud, int address, int speed, int pause) = 0;
};

// The port operations for the frames the program writes itself.
class PortLayer {
 public:
  virtual ~PortLayer() = default;
  virtual int open(int port) = 0;                                   // 0 open
  virtual int configure(int port, int baudCode, int modeCode) = 0;  // 0 configured
  virtual int write(int port, const QByteArray& bytes) = 0;
  virtual int close(int port) = 0;
};

// A status line (the main window's, the settings dialog's). Each text
// replaces the whole line. A window shows it at once: the operations that
// wait after a progress text rely on it being seen during the wait.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual void setStatus(const QString& text) = 0;
};

// What a file dialog offers: SaveDialog1 and OpenDialog1 of the main window.
struct FileDialogRequest {
  QString filterName;             // "LED文件"
  QString filterPattern;          // "*.sml"
  QString defaultSuffix;          // added to a name typed without one
  QString initialName;            // "" for none
  QString directory;              // the initial folder
  bool confirmOverwrite = false;  // ask before an existing file is replaced
};

// Message boxes and file dialogs owned by the application window.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // OK button, exclamation icon.
  virtual void warning(const QString& text, const QString& caption) = 0;
  // Yes and No buttons, warning icon. True only for Yes.
  virtual bool askYesNo(const QString& text, const QString& caption) = 0;
  // The standard error box for a failure that ends a handler (a text that is
  // not a number, a file that cannot be opened).
  virtual void error(const QString& text) = 0;

  // The file dialogs. An empty name means the dialog was cancelled. The
  // defaults answer "cancelled", for users of the interface that never ask.
  virtual QString askSaveFileName(const FileDialogRequest& request) {
    (void)request;
    return QString();
  }
  virtual QString askOpenFileName(const FileDialogRequest& request) {
    (void)request;
    return QString();
  }
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep(int milliseconds) = 0;
};

// A wait that a stop cuts short, for work off the window's thread. Any thread
// may request the stop; from then on every wait returns at once.
class InterruptibleWait {
 public:
  virtual ~InterruptibleWait() = default;
  // Waits `milliseconds` (no wait for 0 or less) unless a stop comes first.
  // False when stopped, before or during the wait.
  virtual bool wait(int milliseconds) = 0;
  virtual void requestStop() = 0;
  virtual bool stopRequested() const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() = 0;  // local time
};

}  // namespace core
