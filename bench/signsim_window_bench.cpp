// signsim's window animating a 256-dot-wide matrix at 30 pictures a second,
// offscreen: the process's CPU time over a few seconds of wall time.
#include <time.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "signsim_window.h"

namespace {

double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::uint8_t> checked(std::string frame) {
  unsigned char x = 0;
  for (unsigned char c : frame) x ^= c;
  frame += static_cast<char>(x);
  return {frame.begin(), frame.end()};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  display::GlyphFont font;
  if (!font.load()) {
    std::fprintf(stderr, "no unifont\n");
    return 1;
  }
  signsim::Options options;
  signsim::SignSimWindow window(options, font, -1, QString());
  window.show();
  // 32 half characters (256 dots), speed 0: a shift every 20 ms, so every
  // picture differs. A long text, Chinese and Latin, scrolling right to left.
  const std::string params = "Sa1%0007WS3205Z3";
  window.feedBytes(reinterpret_cast<const std::uint8_t*>(params.data()), params.size());
  const std::string text =
      "\xD6\xD0\xCE\xC4 LED display \xD6\xD0\xCE\xC4 scrolling text 0123456789 ";
  const auto message = checked("Sa1%00" + std::to_string((text.size() + 2) / 10 % 10) +
                               std::to_string((text.size() + 2) % 10) + "WA1" + text);
  window.feedBytes(message.data(), message.size());
  window.lineIdle();

  const int runMs = argc > 1 ? std::stoi(argv[1]) : 5000;
  const int before = window.matrix()->compositions();
  const double wall0 = seconds(CLOCK_MONOTONIC);
  const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
  QTimer::singleShot(runMs, &app, &QApplication::quit);
  app.exec();
  const double wall = seconds(CLOCK_MONOTONIC) - wall0;
  const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const int pictures = window.matrix()->compositions() - before;
  std::printf(
      "signsim window, 256 x 16 dots, %d-ms timer: %.1f s wall, %.3f s CPU = %.1f%% of one core, "
      "%d pictures composed (%.1f/s)\n",
      signsim::SignSimWindow::kFrameIntervalMs, wall, cpu, 100.0 * cpu / wall, pictures,
      pictures / wall);
  return 0;
}
