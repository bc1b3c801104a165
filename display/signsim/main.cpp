// signsim: a virtual LED display on a serial line. See options.h for usage.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "headless.h"
#include "line.h"
#include "options.h"
#include "signsim_window.h"
#include "signsuite/version.h"

namespace {

int g_stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char c = 1;
  (void)!::write(g_stopPipe[1], &c, 1);
}

QtMessageHandler previousHandler = nullptr;

// While the application starts, a fatal message can only mean that no
// platform (display server) could be used.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr,
                 "signsim: cannot open a window (no display server: DISPLAY or WAYLAND_DISPLAY);\n"
                 "run signsim --headless to print the frames instead\n");
    std::fflush(stderr);
    ::_exit(2);
  }
  if (previousHandler) previousHandler(type, context, message);
  else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char** argv) {
  signsim::Options options;
  std::string error;
  if (!signsim::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "signsim: %s\n%s", error.c_str(), signsim::usage());
    return 2;
  }
  if (options.help) {
    std::fputs(signsim::usage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("signsim %s\n", SIGNSUITE_VERSION);
    return 0;
  }

  // The window needs a display server; without one Qt would abort, so the
  // window's application starts before anything else and a platform that
  // cannot start ends signsim with a hint instead.
  std::unique_ptr<QApplication> app;
  if (!options.headless) {
    previousHandler = qInstallMessageHandler(&onQtMessage);
    app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
  }

  signsim::Line line;
  const bool opened =
      options.device.empty() ? line.openNewPty(error) : line.openDevice(options.device, error);
  if (!opened) {
    std::fprintf(stderr, "signsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("device: %s\n", line.device().c_str());
  std::fflush(stdout);

  // SIGINT and SIGTERM end the loop through a pipe, so both modes stop cleanly.
  if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (options.headless) return signsim::runHeadless(line.fd(), options, stdout, g_stopPipe[0]);

  display::GlyphFont font;
  if (!font.load(options.fontPath))
    std::fprintf(stderr, "signsim: no glyphs in %s; characters show as boxes\n",
                 options.fontPath.c_str());
  signsim::SignSimWindow window(options, font, line.fd(), QString::fromStdString(line.device()));
  QSocketNotifier stop(g_stopPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, app.get(), &QApplication::quit);
  window.show();
  return app->exec();
}
