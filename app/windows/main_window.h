// The operator's main window, Form1: the message editor and list, the list
// file, and the commands that reach the displays. Controls are named as the
// operators' documentation names them; each handler is a public slot of the
// same name, connected explicitly in the constructor.
//
// The window reads its controls, calls the window-free logic and shows what
// comes back; the list's cells, the file format and the frame bytes live in
// core/.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "codepage.h"
#include "interfaces.h"
#include "message_list.h"
#include "main_window_values.h"
#include "operations.h"
#include "settings.h"

namespace Ui {
class MainWindow;
}

class QComboBox;

namespace windows {
class MessageListModel;
class CellDelegate;
class PreviewFollower;
class RowHeights;
class QtPrompter;
}  // namespace windows

class SettingsDialog;
class NoticeWindow;
class LineReports;
class LineWorker;

// What the window needs from the outside. Anything left null is the real
// thing (libsignlink, the serial layer, Qt's boxes and dialogs, the thread's
// sleep, the local clock).
struct MainWindowSetup {
  core::Settings settings = core::builtInSettings();
  core::DisplayLibrary* library = nullptr;
  core::PortLayer* port = nullptr;
  core::Prompter* prompter = nullptr;
  core::Sleeper* sleeper = nullptr;
  core::Clock* clock = nullptr;
  // The list send's waits, a fresh one for every send. Empty: real waits
  // that a stop cuts short.
  std::function<std::unique_ptr<core::InterruptibleWait>()> listSendWait;
  // Where "head.bmp" is looked for after the working directory, in order.
  QStringList dataFolders;
  // Install the receive callback on port 1 (off in tests that share the
  // process with serial tests of their own).
  bool installReceiveCallback = true;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowSetup setup = MainWindowSetup(), QWidget* parent = nullptr);
  ~MainWindow() override;

  // The other two windows, shown by SetLEDScrClick and helpClick.
  void setForms(SettingsDialog* form2, NoticeWindow* form3);

  // The control values the display operations read.
  windows::MainWindowValues readValues() const;
  // AllState: the whole text replaced and painted at once.
  void showStatus(const QString& text);
  // The controls that write to the line, off while an operation holds it;
  // Button1 stays on while it is the list send that holds it, to stop it.
  void setLineBusy(bool busy);

  // The one thread that owns the line: every display operation runs there,
  // one at a time, in the order the operator started them.
  LineWorker& line() { return *worker_; }

  int CurrentAddress() const;
  bool PortIsOpen() const;
  const core::MessageList& list() const { return list_; }
  core::MessageList& list() { return list_; }
  core::UiLanguage language() const { return settings_.uiLanguage; }
  const windows::RowHeights& rowHeights() const { return *rowHeights_; }
  windows::PreviewFollower& preview() const { return *preview_; }

  // The grid's model column and list row under a point of its viewport;
  // false outside every cell.
  bool cellAt(const QPoint& viewportPos, int& col, int& row) const;

 public slots:
  void FormCreate();
  void SelAddressChange();
  void OpenComClick();
  void SetLEDScrClick();
  void helpClick();

  void Button2Click();
  void RecContextChange();
  void SaveOrNotChange();
  void PartitionDisplayClick();
  void StringGrid1MouseDown(int col, int row);
  void StringGrid1MouseMove(int col, int row);
  void RecDell(int row);

  void SaveFileClick();
  void OpenFileClick();

  // The display operations. Each reads the controls now and runs on the
  // line; its texts and boxes come back to this thread as it goes.
  void SendNotSaveClick();
  void DelMessageClick();
  void Button1Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void ClrAllRecClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A list send still running stops after the frame being written.
  void closeEvent(QCloseEvent* event) override;

 private:
  void connectHandlers();
  void applyFonts();
  void loadHeadPicture();
  void applyEnglishCaptions();
  void sizeGridColumns();
  void syncSubmitPosition();
  void RecBackChange();
  QByteArray bytesOf(const QString& text) const;
  void onLine(std::function<void()> operation);
  void showHoldResult(core::HoldResult result);
  void listSendEnded(const core::ListSendJob::Result& result, int rowCount, const QString& button1Caption);

  std::unique_ptr<Ui::MainWindow> ui;
  MainWindowSetup setup_;
  core::Settings settings_;
  core::CodePage codePage_;
  core::MessageList list_;

  // The real things behind the interfaces, used where the setup gave none.
  std::unique_ptr<core::DisplayLibrary> ownLibrary_;
  std::unique_ptr<core::PortLayer> ownPort_;
  std::unique_ptr<windows::QtPrompter> ownPrompter_;
  std::unique_ptr<core::Sleeper> ownSleeper_;
  std::unique_ptr<core::Clock> ownClock_;
  core::Prompter* prompter_ = nullptr;
  // The status line and the boxes as the operations see them, from any thread.
  std::unique_ptr<LineReports> reports_;
  std::unique_ptr<core::DisplayOperations> logic_;
  bool listSending_ = false;

  windows::MessageListModel* model_ = nullptr;
  windows::CellDelegate* delegate_ = nullptr;
  windows::RowHeights* rowHeights_ = nullptr;
  SettingsDialog* form2_ = nullptr;
  NoticeWindow* form3_ = nullptr;
  // The preview window and what ties it to the controls (owned as a child).
  windows::PreviewFollower* preview_ = nullptr;

  // Last: it goes first, while everything its operations use is still there.
  std::unique_ptr<LineWorker> worker_;
};
