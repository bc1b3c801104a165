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

    Form1Setup setup;
    setup.settings = loaded.settings;
    setup.dataFolders = {installedDataFolder()};
    TForm1 form1(setup);
    // The two dialogs live as long as the main window; closing the main
    // window alone ends the program.
    TForm2 form2;
    form2.setAttribute(Qt::WA_QuitOnClose, false);
    TForm3 form3;
    form3.setAttribute(Qt::WA_QuitOnClose, false);
    form1.setForms(&form2, &form3);
    form1.show();
    app->exec();
  } catch (const std::exception& e) {
    showFailure(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    showFailure(QString());
  }
  return 0;
}
