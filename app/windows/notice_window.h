// The notice window Form3: the picture "updata.bmp" and the text "oem.dll",
// both read once when the window is made. Shown by the main window's help
// command, hidden by its OK button, and never changed in between.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "codepage.h"
#include "interfaces.h"

namespace Ui {
class NoticeWindow;
}

namespace windows {

class NoticeWindow : public QDialog {
  Q_OBJECT

 public:
  // `folders`: where the two files are looked for (core::besideFileFolders()
  // in the program). A missing file is reported through `prompter` and the
  // window works without it.
  NoticeWindow(core::Prompter& prompter, const core::CodePage& codePage, const QStringList& folders,
               QWidget* parent = nullptr);
  ~NoticeWindow() override;

  // helpClick of the main window: shows the window without blocking.
  void showNotice();

 public slots:
  void Button1Click();

 private:
  void FormCreate(const QStringList& folders);

  std::unique_ptr<Ui::NoticeWindow> ui;
  core::Prompter& prompter_;
  core::CodePage codePage_;
};

}  // namespace windows
