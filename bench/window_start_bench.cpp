// Program start to the main window shown, and the peak memory of a start:
// runs itself as a child process several times (offscreen), each child
// starting as signwright does and reporting once Form1 is exposed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "beside_files.h"
#include "program_windows.h"

namespace {

int child() {
  // Static because QApplication keeps references to argc and argv, which must stay valid for as
  // long as it lives.
  static int argc = 1;
  static char name[] = "signwright";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  windows::ProgramWindows program(core::builtInSettings(),
                                  core::besideFileFolders() << QStringLiteral(SIGNWRIGHT_ASSETS));
  program.form1().show();
  // A zero timer fires only once the event loop runs, so the line is written after show() has
  // returned and exec() has begun.
  QTimer::singleShot(0, [] {
    std::fputs("shown\n", stdout);
    // Stdout is a pipe here and so fully buffered; without the flush the parent would read the
    // line only at exit and time the shutdown too.
    std::fflush(stdout);
    QApplication::quit();
  });
  app.exec();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child();
  // Set before the forks, so each child inherits it through exec.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int runs = 9;
  std::vector<double> ms;
  long peakKiB = 0;
  for (int i = 0; i < runs; ++i) {
    int out[2];
    if (pipe(out) != 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl("/proc/self/exe", argv[0], "--child", static_cast<char*>(nullptr));
      // Reached only if exec failed; _exit skips the exit handlers and stdio buffers copied from
      // the parent.
      _exit(127);
    }
    // With the parent's write end closed, a child that dies silently gives read an end of file
    // instead of a hang.
    close(out[1]);
    char buf[16] = {};
    const ssize_t n = read(out[0], buf, sizeof buf - 1);
    const auto shown = std::chrono::steady_clock::now();
    close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, so the peak is taken start by start.
    wait4(pid, &status, 0, &usage);
    if (n <= 0 || std::strncmp(buf, "shown", 5) != 0) {
      std::fprintf(stderr, "start %d did not show the window\n", i);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
    peakKiB = std::max(peakKiB, usage.ru_maxrss);
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "signwright start to main window shown (offscreen, %d starts): median %.1f ms, min %.1f ms, max %.1f ms\n",
      runs, ms[runs / 2], ms.front(), ms.back());
  std::printf("peak RSS of a start: %.1f MiB\n", peakKiB / 1024.0);
  return 0;
}
