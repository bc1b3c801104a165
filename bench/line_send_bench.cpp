// The list send as the operator meets it: Button1 of the main window, the
// line worker, libsignlink and a pseudo-terminal.
//  1. how late events reach the window while a 20-row list send runs
//     (goal: 99th percentile below 50 ms);
//  2. a 200-row list send's total time against the protocol's own minimum:
//     the waits the protocol demands plus the bytes' time on a 9600 baud line.
// A small timing program, not Google Benchmark: each figure is one run of a
// long operation, not a loop over a short one.
//
//   bench_line_send [--total-rows N]   (N = 0 skips the second figure)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "main_window.h"
#include "devices.h"
#include "line_session.h"
#include "operations.h"
#include "pty_pair.h"
#include "signlink_testing.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every fixed wait, of the job and of the library, divided by `divisor`;
// the latency figure needs a busy line, not two minutes of one.
std::atomic<int> waitDivisor{1};

void scaledLibrarySleep(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::microseconds(1000LL * ms / waitDivisor.load()));
}

// The job's waits, scaled the same way, still cut short by a stop.
class ScaledWait : public core::InterruptibleWait {
 public:
  bool wait(int ms) override { return inner_.wait(ms / waitDivisor.load()); }
  void requestStop() override { inner_.requestStop(); }
  bool stopRequested() const override { return inner_.stopRequested(); }

 private:
  core::StoppableWait inner_;
};

// An event stamped when posted; the receiver notes how late it came.
const QEvent::Type kProbeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
struct ProbeEvent : QEvent {
  explicit ProbeEvent(Clock::time_point at) : QEvent(kProbeEvent), postedAt(at) {}
  Clock::time_point postedAt;
};
class Probe : public QObject {
 public:
  std::vector<double> latenciesMs;
  bool event(QEvent* e) override {
    if (e->type() != kProbeEvent) return QObject::event(e);
    const auto late = Clock::now() - static_cast<ProbeEvent*>(e)->postedAt;
    latenciesMs.push_back(std::chrono::duration<double, std::milli>(late).count());
    return true;
  }
};

void setRows(core::MessageList& list, const windows::MainWindowValues& values, int count,
             int contentBytes) {
  for (int r = 1; r <= count; ++r) {
    QByteArray content(contentBytes, 'x');
    const QByteArray number = QByteArray::number(r);
    content.replace(0, number.size(), number);
    list.setCell(core::kEffectColumn, r, values.SelEffectItems.front());
    list.setCell(core::kColourColumn, r, values.LEDcolorItems.front());
    list.setCell(core::kRepeatColumn, r, "1");
    list.setCell(core::kContentColumn, r, content);
  }
  list.setLastRecord(count);
}

struct SendRun {
  double seconds = 0;
  std::vector<double> latenciesMs;
  QString lastStatus;
};

// One list send from the main window, started by a click on Button1, while
// (with `probe`) another thread posts an event to the window every millisecond.
SendRun runListSend(int rows, int contentBytes, bool probe) {
  PtyPair line(1);
  std::atomic<bool> draining{true};
  std::thread display([&] {
    while (draining.load()) line.readAll(20);
  });

  SendRun run;
  // A box would stop the run; none is expected, any is reported.
  struct : core::Prompter {
    void warning(const QString& text, const QString&) override {
      std::fprintf(stderr, "warning: %s\n", qPrintable(text));
    }
    bool askYesNo(const QString&, const QString&) override { return false; }
    void error(const QString& text) override {
      std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
  } boxes;
  {
    windows::MainWindowSetup setup;
    setup.line.drainPort1 = false;
    setup.dataFolders = {QStringLiteral(SIGNWRIGHT_ASSETS)};
    setup.prompter = &boxes;
    setup.line.listSendWait = [] { return std::make_unique<ScaledWait>(); };
    windows::MainWindow form(setup);
    form.show();
    setRows(form.list(), form.readValues(), rows, contentBytes);

    Probe probeTarget;
    std::atomic<bool> probing{probe};
    std::thread prober;
    QEventLoop loop;
    QObject::connect(&form.line(), &windows::LineSession::busyChanged, &loop, [&](bool busy) {
      if (!busy) loop.quit();
    });
    auto* button1 = form.findChild<QPushButton*>(QStringLiteral("Button1"));
    const Clock::time_point start = Clock::now();
    button1->click();
    if (probe)
      prober = std::thread([&] {
        while (probing.load()) {
          QCoreApplication::postEvent(&probeTarget, new ProbeEvent(Clock::now()));
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    loop.exec();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    probing = false;
    if (prober.joinable()) prober.join();
    QCoreApplication::sendPostedEvents(&probeTarget);
    run.latenciesMs = std::move(probeTarget.latenciesMs);
    run.lastStatus = form.findChild<QPlainTextEdit*>(QStringLiteral("AllState"))->toPlainText();
  }
  draining = false;
  display.join();
  return run;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::ceil(p / 100.0 * double(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int totalRows = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--total-rows") == 0) totalRows = std::atoi(argv[i + 1]);
  QApplication app(argc, argv);
  signlink::setSleepFunction(scaledLibrarySleep);

  // 1. Event latency during a 20-row send, every wait a tenth as long.
  waitDivisor = 10;
  const SendRun busy = runListSend(20, 40, true);
  std::printf(
      "event latency during a 20-row list send (waits / 10, %zu events over %.2f s): "
      "median %.2f ms, p99 %.2f ms, max %.2f ms (goal: p99 below 50 ms)\n",
      busy.latenciesMs.size(), busy.seconds, percentile(busy.latenciesMs, 50),
      percentile(busy.latenciesMs, 99), percentile(busy.latenciesMs, 100));

  // 2. A full list with every wait at its real length.
  if (totalRows <= 0) return 0;
  waitDivisor = 1;
  const int contentBytes = 40;
  std::printf("sending %d rows with real waits (about %d s)...\n", totalRows,
              totalRows * 6 / 10 + 3);
  std::fflush(stdout);
  const SendRun full = runListSend(totalRows, contentBytes, false);
  // Delete: 10 ms before, the library's 100 ms after, 200 ms; then 2000 ms;
  // each row: the 500 ms list delay and the library's 100 ms.
  const double waits = (10 + 100 + 200 + 2000 + totalRows * (500 + 100)) / 1000.0;
  const double bytes = 11 + totalRows * (contentBytes + 12);
  const double lineTime = bytes * 10 / 9600.0;  // start, 8 data, stop bit
  const double minimum = waits + lineTime;
  const double own = full.seconds - waits;
  std::printf(
      "%d-row list send on a pty: %.3f s (ended with \"%s\"); the protocol's minimum on a 9600 "
      "baud line: %.3f s (waits %.3f s + %.0f bytes %.3f s). The program's own time beyond "
      "the waits: %.3f s = %.2f%% of the minimum (goal: within 1%%; a pty takes the bytes "
      "at once, a real line adds their time to both sides)\n",
      totalRows, full.seconds, qPrintable(full.lastStatus), minimum, waits, bytes, lineTime, own,
      100.0 * own / minimum);
  return 0;
}
