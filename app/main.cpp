// signwright: starts the application object and the three windows, runs the
// event loop until the main window closes, and ends with exit code 0.
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "application.h"
#include "beside_files.h"
#include "program_windows.h"
#include "settings.h"
#include "signsuite/version.h"

namespace {

void showFailure(const QString& text) {
  if (QApplication::instance()) windows::showErrorBox(nullptr, text);
  else std::fprintf(stderr, "signwright: %s\n", text.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("signwright %s\n", SIGNSUITE_VERSION);
    return 0;
  }
  std::unique_ptr<windows::SignwrightApplication> app;
  try {
    app = std::make_unique<windows::SignwrightApplication>(argc, argv);
    const core::LoadedSettings loaded = core::loadSettings(core::defaultSettingsPath());
    for (const QString& warning : loaded.warnings)
      std::fprintf(stderr, "signwright: %s\n", warning.toLocal8Bit().constData());

    // The files beside the program: the working directory, then the data folder.
    windows::ProgramWindows program(loaded.settings, core::besideFileFolders());
    program.form1().show();
    app->exec();
  } catch (const std::exception& e) {
    showFailure(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    showFailure(QString());
  }
  return 0;
}
