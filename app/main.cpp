// signwright: starts the application object and the three windows, runs the
// event loop until the main window closes, and ends with exit code 0.
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <memory>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "application.h"
#include "beside_files.h"
#include "devices.h"
#include "qt_prompter.h"
#include "settings.h"

namespace {

void showFailure(const QString& text) {
  if (QApplication::instance()) windows::showErrorBox(nullptr, text);
  else std::fprintf(stderr, "signwright: %s\n", text.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<windows::SignwrightApplication> app;
  try {
    app = std::make_unique<windows::SignwrightApplication>(argc, argv);
    const logic::LoadedSettings loaded = logic::loadSettings(logic::defaultSettingsPath());
    for (const QString& warning : loaded.warnings)
      std::fprintf(stderr, "signwright: %s\n", warning.toLocal8Bit().constData());

    // The files beside the program: the working directory, then the data folder.
    const QStringList folders = logic::besideFileFolders();
    Form1Setup setup;
    setup.settings = loaded.settings;
    setup.dataFolders = folders.mid(1);
    // The dialogs' own ends of the library and the serial layer (neither
    // keeps state) and their boxes, owned by the main window. They outlive
    // the main window, which takes the two dialogs with it as its children.
    logic::SignlinkLibrary library;
    logic::SerialPortLayer port;
    windows::QtPrompter prompter;
    TForm1 form1(setup);
    prompter.setOwner(&form1);
    // Both are created hidden and only shown and hidden from now on; closing
    // the main window alone ends the program.
    auto* form2 = new TForm2(loaded.settings, library, port, prompter, &form1);
    form2->setFileFolders(folders);
    form2->setAttribute(Qt::WA_QuitOnClose, false);
    auto* form3 = new TForm3(prompter, logic::CodePage(loaded.settings.codePage), folders, &form1);
    form3->setAttribute(Qt::WA_QuitOnClose, false);
    form1.setForms(form2, form3);
    form1.show();
    app->exec();
  } catch (const std::exception& e) {
    showFailure(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    showFailure(QString());
  }
  return 0;
}
