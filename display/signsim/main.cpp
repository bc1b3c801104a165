// signsim: a virtual LED display on a serial line. See options.h for usage.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "headless.h"
#include "line.h"
#include "options.h"
#include "signsim_window.h"

namespace {

int g_stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char c = 1;
  (void)!::write(g_stopPipe[1], &c, 1);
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

  signsim::Line line;
  const bool opened = options.device.empty() ? line.openNewPty(error) : line.openDevice(options.device, error);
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

  QApplication app(argc, argv);
  display::GlyphFont font;
  if (!font.load(options.fontPath))
    std::fprintf(stderr, "signsim: no glyphs in %s; characters show as boxes\n", options.fontPath.c_str());
  signsim::SignSimWindow window(options, font, line.fd(), QString::fromStdString(line.device()));
  QSocketNotifier stop(g_stopPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QApplication::quit);
  window.show();
  return app.exec();
}
