// The per-process table of open ports, the receive watchers and the
// operator-facing error texts. Device work is delegated to the backend
// (backend.h).
//
// Locks, in the only order in which they are ever nested:
//   OpenPort::readMutex or OpenPort::writeMutex  ->  Table::mutex
//   the port map's lent numbers (port_map.cpp)     ->  Table::mutex
// Table::mutex guards the table, the callbacks, the texts, each port's
// receive buffer and each watcher's flags; it is never held while a
// callback runs, while a device opens or while a write waits for the line,
// so a slow port never holds up another. The two per-port
// mutexes keep a device in use from being closed under a reader or writer,
// and keep a read from waiting behind a long write.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "backend.h"
#include "serial/port.h"
#include "serial_seams.h"

namespace serial {
namespace {

using detail::Backend;
using detail::LineSettings;
using detail::Parity;
using detail::WaitResult;

// Bytes kept for a port whose callback does not read them all; beyond it
// the oldest go, so a line that chatters cannot grow memory without end.
constexpr std::size_t kReceiveBufferLimit = 64 * 1024;

// Baud codes: the index into this table. 7200 has no termios constant, so
// code 11 is refused on POSIX systems and works on Windows.
constexpr long kBaudRates[] = {
    50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
    4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600,
};

// Mode codes are laid out like the line control register of a 16550 UART,
// the chip behind the classic PC serial port:
//   bits 0-1  data bits: 0 = 5, 1 = 6, 2 = 7, 3 = 8
//   bit  2    stop bits: 0 = 1, 4 = 2
//   bits 3-5  parity:    0x00 none, 0x08 odd, 0x18 even, 0x28 mark, 0x38 space
// Other parity patterns and bits 6 and up are refused. Mode 3 is 8N1.
constexpr int kModeDataBitsMask = 0x03;
constexpr int kModeTwoStopBits = 0x04;
constexpr int kModeParityMask = 0x38;

// The fixed part of every write's time limit: time for a driver or a USB
// adapter to start taking bytes, far more than any working line needs.
constexpr std::chrono::milliseconds kWriteMargin{2000};
std::atomic<std::chrono::milliseconds::rep> g_writeMargin{kWriteMargin.count()};

struct Watcher {
  std::thread thread;
  detail::Waker* waker = nullptr;
  bool stop = false;        // Table::mutex; set before the waker is signalled
  bool finished = false;    // Table::mutex; the thread no longer touches the device
  bool inCallback = false;  // Table::mutex; the callback runs, the device is not touched

  ~Watcher() {
    if (waker) detail::portBackend().destroyWaker(waker);
  }
};

struct OpenPort {
  int number = 0;
  std::string path;
  detail::Device* device = nullptr;
  std::mutex readMutex;   // reads from the device, and filling `received`
  std::mutex writeMutex;  // configure and write
  bool closed = false;    // both per-port mutexes

  std::deque<std::uint8_t> received;  // Table::mutex
  std::shared_ptr<Watcher> watcher;   // Table::mutex
};

struct CallbackEntry {
  ReceiveCallback callback = nullptr;
  std::size_t threshold = 1;
};

struct Table {
  std::mutex mutex;
  std::condition_variable watcherMoved;  // a watcher finished or entered its callback
  std::map<int, std::shared_ptr<OpenPort>> open;
  std::set<int> opening;  // numbers whose open is under way, outside the lock
  std::map<int, CallbackEntry> callbacks;
  std::map<int, std::string> lastErrors;
};

// Never destroyed: a watcher thread still running when the process exits
// must not find the table gone (nor a joinable std::thread be destroyed).
Table& table() {
  static Table* const instance = new Table;
  return *instance;
}

const Backend& backend() { return detail::portBackend(); }

// Set on every receive watcher's thread, so that a callback's own calls into
// the layer know they must never wait for a watcher to end.
thread_local bool t_onWatcherThread = false;

// Table::mutex held.
void markFinished(Table& t, Watcher& watcher) {
  watcher.finished = true;
  watcher.inCallback = false;
  t.watcherMoved.notify_all();
}

std::string portName(int port) { return "COM" + std::to_string(port); }

// Table::mutex held.
int fail(Table& t, int port, int status, const std::string& text) {
  t.lastErrors[port] = text;
  return status;
}

int record(int port, int status, const std::string& text = {}) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.lastErrors[port] = status < 0 ? text : std::string();
  return status;
}

int invalidPort(int port) {
  return record(port, kErrInvalidPort,
                "there is no port " + std::to_string(port) + ": port numbers start at 1 (COM1)");
}

std::string openFailureText(int port, const std::string& path, Status status,
                            const std::string& reason) {
  const std::string name = portName(port);
  switch (status) {
    case kErrNoDevice:
      if (reason == detail::kNotSerialDevice) {
#ifdef _WIN32
        return name + ": " + path + " is " + reason;
#else
        return name + ": " + path + " is " + reason + "; map the port to the display line's " +
               "device, such as /dev/ttyUSB0";
#endif
      }
#ifdef _WIN32
      return name + " does not exist on this PC (" + path + ": " + reason + ")";
#else
      {
        std::string file = detail::portMapFilePath();
        if (file.empty()) file = "~/.config/signlink/ports.conf";
        return name + ": no such device " + path + " (" + reason + "); map the port with " +
               "SIGNLINK_" + name + "=/dev/ttyUSB0 or a line " + name + "=/dev/ttyUSB0 in " + file;
      }
#endif
    case kErrPermission:
#ifdef _WIN32
      return name + ": permission denied on " + path + " (" + reason + ")";
#else
      return name + ": permission denied on " + path +
             ": add the user to the dialout group (usermod -aG dialout <user>) and log in again";
#endif
    case kErrBusy:
      return name + ": " + path + " is in use by another program or another open port (" + reason +
             ")";
    default: return name + ": cannot open " + path + ": " + reason;
  }
}

void appendReceived(OpenPort& port, const std::uint8_t* data, std::size_t count) {
  port.received.insert(port.received.end(), data, data + count);
  if (port.received.size() > kReceiveBufferLimit) {
    port.received.erase(port.received.begin(),
                        port.received.begin() + (port.received.size() - kReceiveBufferLimit));
  }
}

// The receive watcher: waits for bytes without holding a lock, moves them
// into the port's buffer and calls the callback once per arrival (not per
// byte waiting), so a callback that leaves bytes unread costs nothing until
// more come.
void watch(std::shared_ptr<OpenPort> port, std::shared_ptr<Watcher> self) {
  t_onWatcherThread = true;
  Table& t = table();
  std::uint8_t chunk[4096];
  for (;;) {
    {
      // Checked before each wait: a callback may have closed the port, and
      // then the device is gone.
      std::lock_guard<std::mutex> lock(t.mutex);
      self->inCallback = false;
      if (self->stop) {
        markFinished(t, *self);
        return;
      }
    }
    std::string reason;
    const WaitResult waited = backend().waitReadable(port->device, self->waker, &reason);

    ReceiveCallback callback = nullptr;
    {
      std::lock_guard<std::mutex> readLock(port->readMutex);
      int n = 0;
      if (waited == WaitResult::kReadable && !port->closed) {
        n = backend().readAvailable(port->device, chunk, sizeof chunk, &reason);
      }
      std::lock_guard<std::mutex> lock(t.mutex);
      // Bytes already taken from the device are kept even when stopping,
      // so read() still finds them.
      if (n > 0) appendReceived(*port, chunk, static_cast<std::size_t>(n));
      if (self->stop) {
        markFinished(t, *self);
        return;
      }
      if (waited == WaitResult::kFailed || n < 0) {
        // Watching a failed device would spin; stop, and let read() report
        // the fault on its own next time.
        t.lastErrors[port->number] =
            portName(port->number) + ": receiving on " + port->path + " stopped: " + reason;
        markFinished(t, *self);
        return;
      }
      if (n > 0) {
        const auto found = t.callbacks.find(port->number);
        if (found != t.callbacks.end() && port->received.size() >= found->second.threshold) {
          callback = found->second.callback;
          self->inCallback = true;
          t.watcherMoved.notify_all();
        }
      }
    }
    if (callback) callback(port->number);
  }
}

// Table::mutex held.
int startWatcher(Table& t, const std::shared_ptr<OpenPort>& port) {
  auto watcher = std::make_shared<Watcher>();
  std::string reason;
  watcher->waker = backend().createWaker(&reason);
  if (!watcher->waker) {
    return fail(t, port->number, kErrSystem,
                portName(port->number) + ": cannot watch for received bytes: " + reason);
  }
  try {
    watcher->thread = std::thread(watch, port, watcher);
  } catch (const std::system_error& e) {
    return fail(t, port->number, kErrSystem,
                portName(port->number) + ": cannot start the receive thread: " + e.what());
  }
  port->watcher = std::move(watcher);
  return kOk;
}

// Ends a watcher taken out of its port (stop already set). No lock held.
void finishWatcher(const std::shared_ptr<Watcher>& watcher) {
  if (!watcher || !watcher->thread.joinable()) return;
  if (watcher->thread.get_id() == std::this_thread::get_id()) {
    // Called from the port's own callback (close() or removing the
    // callback). Joining ourselves would deadlock; the thread instead sees
    // `stop` as soon as the callback returns and ends without touching the
    // device again, so it can be let go.
    watcher->thread.detach();
    return;
  }
  backend().signalWaker(watcher->waker);
  if (t_onWatcherThread) {
    // Called from another port's callback. That watcher may itself be inside
    // a callback that is closing our port and so waiting for us: joining it
    // could deadlock. Wait only until it is off the device (ended, or inside
    // its callback, after which it sees `stop` and ends untouched), then let
    // it go.
    Table& t = table();
    std::unique_lock<std::mutex> lock(t.mutex);
    t.watcherMoved.wait(lock, [&] { return watcher->finished || watcher->inCallback; });
    const bool finished = watcher->finished;
    lock.unlock();
    if (finished) {
      watcher->thread.join();
    } else {
      watcher->thread.detach();
    }
    return;
  }
  watcher->thread.join();
}

std::shared_ptr<OpenPort> findOpen(Table& t, int port) {
  const auto found = t.open.find(port);
  return found == t.open.end() ? nullptr : found->second;
}

int notOpen(Table& t, int port) {
  return fail(t, port, kErrNotOpen, portName(port) + " is not open");
}

// The port's entry for configure, write and read, or nullptr (kErrNotOpen
// recorded). The caller then takes the entry's own mutex and checks
// `closed`, since a close may have come in between.
std::shared_ptr<OpenPort> openEntry(int port) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto entry = findOpen(t, port);
  if (!entry) notOpen(t, port);
  return entry;
}

int closedMeanwhile(int port) { return record(port, kErrNotOpen, portName(port) + " is not open"); }

}  // namespace

bool detail::decodeLine(int baudCode, int modeCode, LineSettings* settings, std::string* reason) {
  constexpr int kBaudCount = static_cast<int>(sizeof kBaudRates / sizeof kBaudRates[0]);
  if (baudCode < 0 || baudCode >= kBaudCount) {
    *reason = "baud code " + std::to_string(baudCode) + " is not known (0 to " +
              std::to_string(kBaudCount - 1) + "; 12 is 9600 baud)";
    return false;
  }
  if (modeCode < 0 || (modeCode & ~(kModeDataBitsMask | kModeTwoStopBits | kModeParityMask))) {
    *reason = "mode code " + std::to_string(modeCode) + " is not known (3 is 8N1)";
    return false;
  }
  settings->baud = kBaudRates[baudCode];
  settings->dataBits = 5 + (modeCode & kModeDataBitsMask);
  settings->stopBits = (modeCode & kModeTwoStopBits) ? 2 : 1;
  switch (modeCode & kModeParityMask) {
    case 0x00: settings->parity = Parity::kNone; break;
    case 0x08: settings->parity = Parity::kOdd; break;
    case 0x18: settings->parity = Parity::kEven; break;
    case 0x28: settings->parity = Parity::kMark; break;
    case 0x38: settings->parity = Parity::kSpace; break;
    default:
      *reason = "mode code " + std::to_string(modeCode) + " has no valid parity";
      return false;
  }
  return true;
}

std::chrono::microseconds detail::frameTimeOnLine(std::size_t count, const LineSettings& settings) {
  const std::uint64_t bitsPerCharacter = 1u + static_cast<unsigned>(settings.dataBits) +
                                         (settings.parity == Parity::kNone ? 0u : 1u) +
                                         static_cast<unsigned>(settings.stopBits);
  const std::uint64_t baud =
      static_cast<std::uint64_t>(settings.baud > 0 ? settings.baud : kBaudRates[0]);
  const std::uint64_t bitMicroseconds =
      static_cast<std::uint64_t>(count) * bitsPerCharacter * 1000000u;
  return std::chrono::microseconds(
      static_cast<std::chrono::microseconds::rep>((bitMicroseconds + baud - 1) / baud));
}

std::chrono::milliseconds detail::writeTimeLimit(std::size_t count, const LineSettings& settings) {
  const auto onTheLine =
      std::chrono::ceil<std::chrono::milliseconds>(frameTimeOnLine(count, settings));
  return onTheLine + std::chrono::milliseconds(g_writeMargin.load());
}

std::string detail::notDrainedText(std::chrono::milliseconds limit, std::size_t done,
                                   std::size_t count) {
  return "the line did not drain within " + std::to_string(limit.count()) + " ms (" +
         std::to_string(done) + " of " + std::to_string(count) +
         " bytes handed over); the rest of the frame was discarded";
}

// The one internal the shared library shows: the tests of the layers above
// shorten the margin through it, and they use the same library as the code
// they test (one port table), not a copy of their own.
SIGNSERIAL_API std::chrono::milliseconds detail::setWriteMargin(std::chrono::milliseconds margin) {
  return std::chrono::milliseconds(g_writeMargin.exchange(margin.count()));
}

bool detail::portInUse(int port) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.open.count(port) > 0 || t.opening.count(port) > 0;
}

int open(int port) {
  if (port < 1) return invalidPort(port);
  Table& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.open.count(port) || t.opening.count(port)) {
      return fail(t, port, kErrBusy, portName(port) + " is already open in this program");
    }
    t.opening.insert(port);
  }
  // The device open may wait (a device server: resolving, connecting, the
  // greeting), so it runs without the table's lock; the number stays taken
  // meanwhile, so a second open of it is busy.
  std::string path;
  std::string reason;
  const bool mapped = detail::mappedDevice(port, &path, &reason);
  detail::Device* device = nullptr;
  const Status status = mapped ? backend().openDevice(path, &device, &reason) : kErrInvalidPort;

  std::lock_guard<std::mutex> lock(t.mutex);
  t.opening.erase(port);
  if (!mapped) return fail(t, port, kErrInvalidPort, portName(port) + ": " + reason);
  if (status != kOk) return fail(t, port, status, openFailureText(port, path, status, reason));

  auto entry = std::make_shared<OpenPort>();
  entry->number = port;
  entry->path = path;
  entry->device = device;
  const auto callback = t.callbacks.find(port);
  if (callback != t.callbacks.end()) {
    const int started = startWatcher(t, entry);
    if (started != kOk) {
      backend().closeDevice(device);
      return started;
    }
  }
  t.open[port] = std::move(entry);
  t.lastErrors[port].clear();
  return kOk;
}

int configure(int port, int baudCode, int modeCode) {
  if (port < 1) return invalidPort(port);
  LineSettings settings;
  std::string reason;
  if (!detail::decodeLine(baudCode, modeCode, &settings, &reason)) {
    return record(port, kErrUnsupported, portName(port) + ": " + reason);
  }
  const auto entry = openEntry(port);
  if (!entry) return kErrNotOpen;
  std::lock_guard<std::mutex> writeLock(entry->writeMutex);
  if (entry->closed) return closedMeanwhile(port);
  const Status status = backend().configure(entry->device, settings, &reason);
  return record(port, status,
                portName(port) + ": line settings refused by " + entry->path + ": " + reason);
}

int write(int port, const std::uint8_t* data, std::size_t count) {
  if (port < 1) return invalidPort(port);
  if (count > static_cast<std::size_t>(INT_MAX) || (!data && count > 0)) {
    return record(port, kErrWrite, portName(port) + ": no valid bytes to write");
  }
  const auto entry = openEntry(port);
  if (!entry) return kErrNotOpen;
  std::lock_guard<std::mutex> writeLock(entry->writeMutex);
  if (entry->closed) return closedMeanwhile(port);
  if (count == 0) return record(port, 0);
  std::string reason;
  const Status status = backend().writeAll(entry->device, data, count, &reason);
  if (status != kOk) {
    return record(port, status,
                  portName(port) + ": write to " + entry->path + " failed: " + reason);
  }
  return record(port, static_cast<int>(count));
}

int close(int port) {
  if (port < 1) return invalidPort(port);
  std::shared_ptr<OpenPort> entry;
  std::shared_ptr<Watcher> watcher;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    entry = findOpen(t, port);
    if (!entry) return notOpen(t, port);
    t.open.erase(port);
    watcher = std::move(entry->watcher);
    if (watcher) watcher->stop = true;
    // The last error stays: a caller closes after a failed step and then
    // asks why it failed.
  }
  // After this no callback for this port runs (unless we are that callback).
  finishWatcher(watcher);
  std::scoped_lock deviceLocks(entry->readMutex, entry->writeMutex);
  entry->closed = true;
  backend().closeDevice(entry->device);
  entry->device = nullptr;
  return kOk;
}

int read(int port, std::uint8_t* buffer, std::size_t maxCount) {
  if (port < 1) return invalidPort(port);
  if (!buffer && maxCount > 0)
    return record(port, kErrRead, portName(port) + ": no buffer to read into");
  maxCount = std::min(maxCount, static_cast<std::size_t>(INT_MAX));
  const auto entry = openEntry(port);
  if (!entry) return kErrNotOpen;
  // Taken first so that a chunk the watcher is moving into the buffer is
  // either all there or not yet taken from the device.
  std::lock_guard<std::mutex> readLock(entry->readMutex);
  if (entry->closed) return closedMeanwhile(port);
  Table& t = table();
  std::size_t taken = 0;
  bool watched = false;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    taken = std::min(maxCount, entry->received.size());
    std::copy_n(entry->received.begin(), taken, buffer);
    entry->received.erase(entry->received.begin(), entry->received.begin() + taken);
    watched = entry->watcher && !entry->watcher->finished;
  }
  // While a watcher runs it alone reads the device; otherwise read here.
  if (!watched && taken < maxCount) {
    std::string reason;
    const int n = backend().readAvailable(entry->device, buffer + taken, maxCount - taken, &reason);
    if (n < 0 && taken == 0) {
      return record(port, n, portName(port) + ": read from " + entry->path + " failed: " + reason);
    }
    if (n > 0) taken += static_cast<std::size_t>(n);
  }
  return record(port, static_cast<int>(taken));
}

int installReceiveCallback(int port, ReceiveCallback callback, int count) {
  if (port < 1) return invalidPort(port);
  Table& t = table();
  std::shared_ptr<Watcher> toFinish;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (callback) {
      t.callbacks[port] = {callback, static_cast<std::size_t>(count < 1 ? 1 : count)};
    } else {
      t.callbacks.erase(port);
    }
    const auto entry = findOpen(t, port);
    if (entry) {
      if (!callback || (entry->watcher && entry->watcher->finished)) {
        toFinish = std::move(entry->watcher);
        if (toFinish) toFinish->stop = true;
      }
      if (callback && !entry->watcher) {
        const int started = startWatcher(t, entry);
        if (started != kOk) {
          t.callbacks.erase(port);
          // toFinish, if any, has finished already: joining is immediate.
          if (toFinish && toFinish->thread.joinable()) toFinish->thread.join();
          return started;
        }
      }
    }
    t.lastErrors[port].clear();
  }
  finishWatcher(toFinish);
  return kOk;
}

std::string lastError(int port) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto found = t.lastErrors.find(port);
  return found == t.lastErrors.end() ? std::string() : found->second;
}

}  // namespace serial
