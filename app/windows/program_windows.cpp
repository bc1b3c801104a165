/*
 * Builds the main window first, because the settings dialog needs its line and both dialogs become
 * its children.
 */
#include "program_windows.h"

#include "settings_dialog.h"
#include "notice_window.h"
#include "codepage.h"

namespace windows {

ProgramWindows::ProgramWindows(const core::Settings& settings, const QStringList& folders) {
  MainWindowSetup setup;
  setup.settings = settings;
  // Leaves out the working directory: ("", "a") becomes ("a"), while the dialogs get the whole
  // list.
  setup.dataFolders = folders.mid(1);
  form1_ = std::make_unique<MainWindow>(setup);
  prompter_.setOwner(form1_.get());
  auto* form2 = new SettingsDialog(settings, form1_->line(), prompter_, form1_.get());
  form2->setFileFolders(folders);
  form2->setAttribute(Qt::WA_QuitOnClose, false);
  auto* form3 =
      new NoticeWindow(prompter_, core::CodePage(settings.codePage), folders, form1_.get());
  form3->setAttribute(Qt::WA_QuitOnClose, false);
  form1_->setForms(form2, form3);
}

}  // namespace windows
