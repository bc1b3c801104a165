// The settings dialog Form2: sets the operating parameters of one display or
// of all, either through LEDSetPara (speed and pause) or, with CheckBox1
// ticked, with the full parameter frame the dialog writes to the port itself.
//
// The dialog lives as long as the program and is only shown and hidden; make
// it a child of the main window so that it goes when the main window does.
// The send runs on the line session's line, behind any other operation and
// never beside one; the controls are read before and written after, on the
// window's own thread.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

#include "codepage.h"
#include "interfaces.h"
#include "operations.h"
#include "settings.h"

namespace Ui {
class SettingsDialog;
}

namespace windows {

class LineSession;

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `line` and `prompter` outlive the dialog; the prompter is only called
  // from the window's thread.
  SettingsDialog(const core::Settings& settings, LineSession& line, core::Prompter& prompter,
                 QWidget* parent = nullptr);
  ~SettingsDialog() override;

  // The text of the main window's port selector SelComNum, read at each send.
  void setPortText(std::function<QString()> selComNumText);
  // Where the password file is looked for (core::besideFileFolders() in the
  // program; by default the working directory only).
  void setFileFolders(const QStringList& folders);

  // SetLEDScrClick of the main window: show without blocking, put
  // DefaultPassword into Edit1 and tick CheckBox1, on every call. Ticking by
  // program never runs the password lock.
  void showForSettings();

  // The values Button2Click sends, read from the controls.
  core::SettingsTexts values() const;

 signals:
  // A send has ended and its outcome is on show (Label9 or the error box).
  void sendFinished();
  // A full frame went out: the displays are now this wide (half characters).
  void displayWidthSent(int halfCharacters);

 public slots:
  void Button1Click();
  void Button2Click();
  void CheckBox1Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void FormCreate();
  void CheckBox1MouseDown();
  // Another line operation is running: no send may start meanwhile.
  void setLineBusy(bool busy);
  void showSendOutcome(core::SettingsSendOutcome outcome);
  void updateButton2();

  std::unique_ptr<Ui::SettingsDialog> ui;
  core::Settings settings_;
  core::CodePage codePage_;
  LineSession& line_;
  // The send on the line, for what its outcome changes beyond the dialog.
  core::SettingsSend pendingSend_;
  core::Prompter& prompter_;
  std::function<QString()> selComNumText_;
  QStringList folders_{QString()};
  bool lineBusy_ = false;
  bool sending_ = false;
};

}  // namespace windows
