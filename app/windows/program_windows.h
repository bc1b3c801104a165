// The program's three windows as the program starts them: Form1, then Form2
// and Form3 created hidden as its children. The settings dialog sends on
// Form1's line session; the dialogs share Form1's boxes. Only Form1 ends the
// program when it closes.
#pragma once

#include <QStringList>
#include <memory>

#include "main_window.h"
#include "qt_prompter.h"
#include "settings.h"

namespace windows {

class ProgramWindows {
 public:
  // `folders`: where the files beside the program are looked for, the
  // working directory ("") first.
  ProgramWindows(const core::Settings& settings, const QStringList& folders);

  MainWindow& form1() { return *form1_; }

 private:
  // Declared before the window so that it outlives the window and its dialogs.
  QtPrompter prompter_;
  std::unique_ptr<MainWindow> form1_;
};

}  // namespace windows
