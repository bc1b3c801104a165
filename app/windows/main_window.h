// The operator's main window, Form1: the message editor and list, the list
// file, and the commands that reach the displays. Controls are named as the
// operators' documentation names them; each handler is a public slot of the
// same name, connected explicitly in the constructor.
//
// The window reads its controls, calls core (the display operations through
// the line session) and shows what comes back; the list's cells, the file
// format and the frame bytes live in core/.
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

#include "codepage.h"
#include "interfaces.h"
#include "message_list.h"
#include "line_session.h"
#include "main_window_values.h"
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
class SettingsDialog;
class NoticeWindow;

// What the window needs from the outside. Anything left null is the real
// thing (Qt's boxes and dialogs; the line's devices as LineDevices says).
struct MainWindowSetup {
  core::Settings settings = core::builtInSettings();
  core::Prompter* prompter = nullptr;
  LineDevices line;
  // Where "head.bmp" is looked for after the working directory, in order.
  QStringList dataFolders;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowSetup setup = MainWindowSetup(), QWidget* parent = nullptr);
  ~MainWindow() override;

  // The other two windows, shown by SetLEDScrClick and helpClick.
  void setForms(SettingsDialog* form2, NoticeWindow* form3);

  // The control values the display operations read.
  MainWindowValues readValues() const;
  // AllState: the whole text replaced and painted at once.
  void showStatus(const QString& text);
  // The controls that write to the line, off while an operation holds it;
  // Button1 stays on while it is the list send that holds it, to stop it.
  void setLineBusy(bool busy);

  // Where every display operation runs, one at a time, in the order the
  // operator started them; the settings dialog sends there too.
  LineSession& line() { return *line_; }

  int CurrentAddress() const;
  bool PortIsOpen() const;
  const core::MessageList& list() const { return list_; }
  core::MessageList& list() { return list_; }
  core::UiLanguage language() const { return settings_.uiLanguage; }
  const RowHeights& rowHeights() const { return *rowHeights_; }
  PreviewFollower& preview() const { return *preview_; }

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
  void showHoldResult(core::HoldResult result);
  void listSendEnded();

  std::unique_ptr<Ui::MainWindow> ui;
  MainWindowSetup setup_;
  core::Settings settings_;
  core::CodePage codePage_;
  core::MessageList list_;

  // Qt's boxes, used where the setup gave none.
  std::unique_ptr<QtPrompter> ownPrompter_;
  core::Prompter* prompter_ = nullptr;
  // Button1's caption while no list send runs.
  QString button1Caption_;

  MessageListModel* model_ = nullptr;
  CellDelegate* delegate_ = nullptr;
  RowHeights* rowHeights_ = nullptr;
  SettingsDialog* form2_ = nullptr;
  NoticeWindow* form3_ = nullptr;
  // The preview window and what ties it to the controls (owned as a child).
  windows::PreviewFollower* preview_ = nullptr;

  // Last: it goes first, while everything its operations use is still there.
  std::unique_ptr<LineSession> line_;
};

}  // namespace windows
