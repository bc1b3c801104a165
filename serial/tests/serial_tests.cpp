// The port layer against real pseudo-terminal pairs: the layer opens the
// slave end through a port number, the test plays the display on the
// master end.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend.h"
#include "child_process.h"
#include "eventually.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "serial/port.h"
#include "serial_seams.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kPatience = 2s;        // for things that must happen
constexpr auto kQuietPeriod = 300ms;  // for things that must not happen

constexpr int kPort = 5;
constexpr int kOtherPort = 6;

std::string portVariable(int port) { return "SIGNLINK_COM" + std::to_string(port); }

int threadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// The threads before a test makes its own. A runtime may start a thread of
// its own beside the process's first one (ThreadSanitizer does): a thread
// made and joined first puts that one in the count too.
int threadBaseline() {
  std::thread([] {}).join();
  return threadCount();
}

// What the receive callback does when called, and what it saw.
enum class OnCall { kReadAll, kReadNothing, kCloseOwnPort, kRemoveOwnCallback };

struct CallbackLog {
  std::mutex mutex;
  std::condition_variable changed;
  OnCall onCall = OnCall::kReadAll;
  std::vector<int> ports;  // one entry per call
  Bytes bytes;             // read inside the callback
  int innerStatus = 0;     // result of close / installReceiveCallback inside it
};

CallbackLog callbackLog;

void recordingCallback(int port) {
  OnCall onCall;
  {
    std::lock_guard<std::mutex> lock(callbackLog.mutex);
    onCall = callbackLog.onCall;
  }
  Bytes got;
  int innerStatus = 0;
  switch (onCall) {
    case OnCall::kReadAll: {
      std::uint8_t buffer[20];  // what the operator program passes
      int n;
      while ((n = serial::read(port, buffer, sizeof buffer)) > 0)
        got.insert(got.end(), buffer, buffer + n);
      break;
    }
    case OnCall::kReadNothing: break;
    case OnCall::kCloseOwnPort: innerStatus = serial::close(port); break;
    case OnCall::kRemoveOwnCallback:
      innerStatus = serial::installReceiveCallback(port, nullptr, 1);
      break;
  }
  std::lock_guard<std::mutex> lock(callbackLog.mutex);
  callbackLog.ports.push_back(port);
  callbackLog.bytes.insert(callbackLog.bytes.end(), got.begin(), got.end());
  callbackLog.innerStatus = innerStatus;
  callbackLog.changed.notify_all();
}

template <typename Predicate>
bool waitForLog(std::chrono::milliseconds limit, Predicate done) {
  std::unique_lock<std::mutex> lock(callbackLog.mutex);
  return callbackLog.changed.wait_for(lock, limit, done);
}

bool waitForCalls(std::size_t calls, std::chrono::milliseconds limit = kPatience) {
  return waitForLog(limit, [&] { return callbackLog.ports.size() >= calls; });
}

std::size_t callCount() {
  std::lock_guard<std::mutex> lock(callbackLog.mutex);
  return callbackLog.ports.size();
}

using serial_testing::eventually;

// Runs `body` in a child process as an ordinary user and returns its exit
// code: as `nobody` when the tests run as root (as in CI), as the user
// itself otherwise. Empty when root cannot switch (no `nobody`, no right to
// change users). The child has its own table of ports, like another program.
std::optional<int> exitCodeAsOrdinaryUser(const std::function<int()>& body) {
  constexpr int kCannotSwitch = 125;
  const passwd* nobody = ::getuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (::getuid() == 0 && !nobody) return std::nullopt;
  const uid_t uid = nobody ? nobody->pw_uid : 0;
  const gid_t gid = nobody ? nobody->pw_gid : 0;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 ||
                            ::setuid(uid) != 0 || ::setuid(0) == 0)) {
      ::_exit(kCannotSwitch);
    }
    // After the switch: a change of user clears the death signal.
    serial_testing::dieWithParent(parent);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  if (WEXITSTATUS(status) == kCannotSwitch) return std::nullopt;
  return WEXITSTATUS(status);
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slaveName_ = name;
    // Both ends stay open for the whole test: a master whose slave has no
    // open file left reads EIO.
    ::setenv(portVariable(kPort).c_str(), slaveName_.c_str(), 1);
    {
      std::lock_guard<std::mutex> lock(callbackLog.mutex);
      callbackLog.onCall = OnCall::kReadAll;
      callbackLog.ports.clear();
      callbackLog.bytes.clear();
      callbackLog.innerStatus = 0;
    }
  }

  void TearDown() override {
    for (int port : {kPort, kOtherPort}) {
      serial::installReceiveCallback(port, nullptr, 1);
      serial::close(port);
      ::unsetenv(portVariable(port).c_str());
    }
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }

  void openConfigured(int port = kPort) {
    ASSERT_EQ(serial::open(port), serial::kOk) << serial::lastError(port);
    ASSERT_EQ(serial::configure(port, 12, 3), serial::kOk) << serial::lastError(port);
  }

  void sendFromDisplay(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }

  // What the layer wrote, as the display receives it.
  Bytes receiveAtDisplay(std::size_t count) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

  // Takes whatever the line holds until it stays quiet for a moment.
  void readUntilQuiet(Bytes& got) {
    pollfd p{master_, POLLIN, 0};
    std::uint8_t buffer[4096];
    ssize_t n = 0;
    while (::poll(&p, 1, 50) > 0 && (n = ::read(master_, buffer, sizeof buffer)) > 0) {
      got.insert(got.end(), buffer, buffer + n);
    }
  }
  void discardUntilQuiet() {
    Bytes ignored;
    readUntilQuiet(ignored);
  }

  // Reads from the port until `count` bytes came (bytes cross the pty
  // asynchronously) or patience runs out.
  Bytes readFromPort(int port, std::size_t count) {
    Bytes got;
    eventually([&] {
      std::uint8_t buffer[64];
      const int n = serial::read(port, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
      return n < 0 || got.size() >= count;
    });
    return got;
  }

  termios slaveSettings() {
    termios tio{};
    EXPECT_EQ(::tcgetattr(slave_, &tio), 0);
    return tio;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

// --- Writing -------------------------------------------------------------

TEST_F(PtyTest, WriteDeliversEveryByteValueUnchanged) {
  openConfigured();
  // All 256 values: NL must not become CR NL, XON/XOFF must not be eaten.
  Bytes frame(256);
  for (int i = 0; i < 256; ++i) frame[i] = static_cast<std::uint8_t>(i);

  EXPECT_EQ(serial::write(kPort, frame.data(), frame.size()), 256);
  EXPECT_EQ(serial::lastError(kPort), "");
  EXPECT_EQ(receiveAtDisplay(frame.size()), frame);
}

TEST_F(PtyTest, ConcurrentWritesKeepFramesWhole) {
  openConfigured();
  constexpr int kFrames = 40;
  constexpr std::size_t kFrameSize = 64;
  auto writer = [](std::uint8_t fill) {
    const Bytes frame(kFrameSize, fill);
    for (int i = 0; i < kFrames; ++i) serial::write(kPort, frame.data(), frame.size());
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  const Bytes got = receiveAtDisplay(2 * kFrames * kFrameSize);
  a.join();
  b.join();

  ASSERT_EQ(got.size(), 2 * kFrames * kFrameSize);
  for (std::size_t start = 0; start < got.size(); start += kFrameSize) {
    const Bytes frame(got.begin() + start, got.begin() + start + kFrameSize);
    EXPECT_EQ(frame, Bytes(kFrameSize, frame[0])) << "frame at " << start << " is mixed";
  }
}

TEST_F(PtyTest, WriteOnHungUpLineFailsWithReason) {
  openConfigured();
  ::close(master_);  // the display end goes away
  master_ = -1;
  const Bytes frame = {'S', 'a', '1'};

  EXPECT_EQ(serial::write(kPort, frame.data(), frame.size()), serial::kErrWrite);
  EXPECT_NE(serial::lastError(kPort), "");
  std::uint8_t buffer[8];
  EXPECT_EQ(serial::read(kPort, buffer, sizeof buffer), serial::kErrRead);
  EXPECT_NE(serial::lastError(kPort), "");
}

// A line that does not drain: the write gives up after the time the bytes
// take plus the margin, says why (also after the close that follows), and
// leaves the port usable.
TEST_F(PtyTest, WriteOnALineThatDoesNotDrainFailsAfterItsTimeLimit) {
  const serial::detail::ScopedWriteMargin shortMargin(100ms);
  openConfigured();
  fillUntilFull(slave_);  // a display that stopped reading
  const Bytes frame(132, 'S');

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(serial::write(kPort, frame.data(), frame.size()), serial::kErrWrite);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the limit is 238 ms";
  const std::string text = serial::lastError(kPort);
  EXPECT_NE(text.find("did not drain"), std::string::npos) << text;
  EXPECT_NE(text.find(slaveName_), std::string::npos) << text;

  // Released: close returns, and once the display reads again the port
  // opens and sends as before.
  EXPECT_EQ(serial::close(kPort), serial::kOk);
  EXPECT_EQ(serial::lastError(kPort), text) << "the close lost why the write failed";
  discardUntilQuiet();
  openConfigured();
  EXPECT_EQ(serial::write(kPort, frame.data(), frame.size()), 132) << serial::lastError(kPort);
  EXPECT_EQ(receiveAtDisplay(frame.size()), frame);
}

struct TimeLimitRow {
  const char* name;
  std::size_t count;
  serial::detail::LineSettings line;
  long long milliseconds;  // beyond the margin
};

TEST(WriteTimeLimit, IsTheTimeOnTheLinePlusTheMargin) {
  using serial::detail::Parity;
  const TimeLimitRow rows[] = {
      {"LongestMessageFrameAt9600EightNoneOne", 132, {9600, 8, 1, Parity::kNone}, 138},  // 137.5
      {"ParityAndSecondStopBitCountAsBits", 132, {9600, 8, 2, Parity::kEven}, 165},
      {"SevenDataBits", 100, {9600, 7, 1, Parity::kNone}, 94},  // 93.75
      {"SlowLine", 11, {50, 8, 1, Parity::kNone}, 2200},
      {"UnknownSpeedIsTakenAsTheSlowest", 11, {0, 8, 1, Parity::kNone}, 2200},
      {"FastLine", 16, {921600, 8, 1, Parity::kNone}, 1},
      {"NothingToWrite", 0, {9600, 8, 1, Parity::kNone}, 0},
  };
  {
    const serial::detail::ScopedWriteMargin margin(1000ms);
    for (const TimeLimitRow& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(serial::detail::writeTimeLimit(row.count, row.line).count(),
                row.milliseconds + 1000);
    }
  }
  EXPECT_EQ(serial::detail::writeTimeLimit(132, {9600, 8, 1, Parity::kNone}).count(), 138 + 2000)
      << "the margin the layer ships with";
}

// --- Line settings -------------------------------------------------------

TEST_F(PtyTest, DisplayLineSettingsAreRaw9600EightNoneOneWithoutFlowControl) {
  openConfigured();  // baud code 12, mode code 3
  const termios tio = slaveSettings();

  EXPECT_EQ(::cfgetispeed(&tio), B9600);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(tio.c_cflag & PARENB);
  EXPECT_FALSE(tio.c_cflag & CSTOPB);
  EXPECT_FALSE(tio.c_cflag & CRTSCTS);
  EXPECT_TRUE(tio.c_cflag & CLOCAL);
  EXPECT_TRUE(tio.c_cflag & CREAD);
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(tio.c_oflag & OPOST);
}

struct LineRow {
  const char* name;
  int baudCode;
  int modeCode;
  speed_t speed;
  tcflag_t size;
  bool twoStopBits;
  tcflag_t parityFlags;  // of PARENB | PARODD | CMSPAR
};

void PrintTo(const LineRow& row, std::ostream* out) { *out << row.name; }

class LineTableTest : public PtyTest, public ::testing::WithParamInterface<LineRow> {};

#ifdef CMSPAR
constexpr tcflag_t kStickParity = CMSPAR;
#else
constexpr tcflag_t kStickParity = 0;
#endif

TEST_P(LineTableTest, CodesBecomeTheseSettings) {
  const LineRow& row = GetParam();
  // The full format as the layer builds it: a pseudo-terminal keeps the
  // speed and stop bits it is given but forces CS8 and no parity.
  serial::detail::LineSettings settings;
  std::string reason;
  ASSERT_TRUE(serial::detail::decodeLine(row.baudCode, row.modeCode, &settings, &reason)) << reason;
  termios built = slaveSettings();
  ASSERT_EQ(serial::detail::makeRawTermios(settings, &built, &reason), serial::kOk) << reason;
  EXPECT_EQ(::cfgetospeed(&built), row.speed);
  EXPECT_EQ(built.c_cflag & CSIZE, row.size);
  EXPECT_EQ((built.c_cflag & CSTOPB) != 0, row.twoStopBits);
  EXPECT_EQ(built.c_cflag & (PARENB | PARODD | kStickParity), row.parityFlags);
  EXPECT_EQ((built.c_iflag & INPCK) != 0, row.parityFlags != 0) << "parity checked on input";

  // And what reaches the device.
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  ASSERT_EQ(serial::configure(kPort, row.baudCode, row.modeCode), serial::kOk)
      << serial::lastError(kPort);
  const termios device = slaveSettings();
  EXPECT_EQ(::cfgetospeed(&device), row.speed);
  EXPECT_EQ(::cfgetispeed(&device), row.speed);
  EXPECT_EQ((device.c_cflag & CSTOPB) != 0, row.twoStopBits);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LineTableTest,
    ::testing::Values(
        LineRow{"Lowest50Baud7E2", 0, 0x02 | 0x04 | 0x18, B50, CS7, true, PARENB},
        LineRow{"Code10Is4800Baud5O1", 10, 0x00 | 0x08, B4800, CS5, false, PARENB | PARODD},
        LineRow{"Code13Is19200Baud6N1", 13, 0x01, B19200, CS6, false, 0},
        LineRow{"Code16Is115200Baud8N1", 16, 0x03, B115200, CS8, false, 0}
#ifdef CMSPAR
        ,
        LineRow{"MarkParity", 12, 0x03 | 0x28, B9600, CS8, false, PARENB | PARODD | CMSPAR},
        LineRow{"SpaceParity", 12, 0x03 | 0x38, B9600, CS8, false, PARENB | CMSPAR}
#endif
        ),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedRow {
  const char* name;
  int baudCode;
  int modeCode;
};

void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.name; }

class RefusedCodesTest : public PtyTest, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedCodesTest, AreUnsupportedAndLeaveTheLineAsItWas) {
  const RefusedRow& row = GetParam();
  openConfigured();

  EXPECT_EQ(serial::configure(kPort, row.baudCode, row.modeCode), serial::kErrUnsupported);
  EXPECT_NE(serial::lastError(kPort), "");
  const termios tio = slaveSettings();
  EXPECT_EQ(::cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusedCodesTest,
                         ::testing::Values(RefusedRow{"NegativeBaud", -1, 3},
                                           RefusedRow{"Baud7200HasNoTermiosSpeed", 11, 3},
                                           RefusedRow{"BaudPastTheTable", 20, 3},
                                           RefusedRow{"NegativeMode", 12, -1},
                                           RefusedRow{"ParityPatternWithoutEnable", 12, 0x13},
                                           RefusedRow{"ModeBitsAboveParity", 12, 0x43}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Opening -------------------------------------------------------------

TEST_F(PtyTest, SecondOpenOfTheSameDeviceIsBusyUntilClosed) {
  ::setenv(portVariable(kOtherPort).c_str(), slaveName_.c_str(), 1);
  ASSERT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);

  EXPECT_EQ(serial::open(kPort), serial::kErrBusy);
  EXPECT_EQ(serial::open(kOtherPort), serial::kErrBusy) << "another number, same device";
  EXPECT_NE(serial::lastError(kOtherPort).find(slaveName_), std::string::npos)
      << serial::lastError(kOtherPort);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another process: its own table, so only the device lock can refuse.
    const int status = serial::open(kOtherPort);
    ::_exit(status == serial::kErrBusy ? 0 : 1);
  }
  int childStatus = 0;
  ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
  ASSERT_TRUE(WIFEXITED(childStatus));
  EXPECT_EQ(WEXITSTATUS(childStatus), 0) << "the other process could open the held device";

  // The port still works for its holder, and closing releases the device.
  const Bytes frame = {1, 2, 3};
  EXPECT_EQ(serial::write(kPort, frame.data(), frame.size()), 3);
  EXPECT_EQ(serial::close(kPort), serial::kOk);
  EXPECT_EQ(serial::open(kOtherPort), serial::kOk) << serial::lastError(kOtherPort);
}

// The device lock dies with its holder: a sender killed while it holds the
// port leaves it free for an ordinary user's next open.
TEST_F(PtyTest, PortHeldByAKilledSenderOpensForAnOrdinaryUser) {
  ASSERT_EQ(::chmod(slaveName_.c_str(), 0666), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t parent = ::getpid();
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    serial_testing::dieWithParent(parent);
    ::close(ready[0]);
    const char held =
        serial::open(kPort) == serial::kOk && serial::configure(kPort, 12, 3) == serial::kOk;
    (void)!::write(ready[1], &held, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ASSERT_TRUE(held) << "the holder could not open the port";

  const auto busy = exitCodeAsOrdinaryUser([] { return -serial::open(kPort); });
  if (!busy) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "cannot switch to an ordinary user here";
  }
  EXPECT_EQ(*busy, -serial::kErrBusy) << "the port was not held";

  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  EXPECT_EQ(exitCodeAsOrdinaryUser([] {
              const Bytes frame = {'S', 'a', '1'};
              if (serial::open(kPort) != serial::kOk) return 1;
              return serial::write(kPort, frame.data(), frame.size()) == 3 ? 0 : 2;
            }),
            0);
  EXPECT_EQ(receiveAtDisplay(3), (Bytes{'S', 'a', '1'}));
}

// Two programs sending to one line at once: each frame reaches the line
// whole or not at all (the loser of a race is told "busy").
TEST_F(PtyTest, SendersInTwoProcessesNeverMixFrames) {
  constexpr int kRoundsEach = 100;
  constexpr std::size_t kFrameSize = 64;
  pid_t senders[2];
  const pid_t parent = ::getpid();
  for (int i = 0; i < 2; ++i) {
    senders[i] = ::fork();
    ASSERT_GE(senders[i], 0);
    if (senders[i] == 0) {
      serial_testing::dieWithParent(parent);
      const Bytes frame(kFrameSize, static_cast<std::uint8_t>('a' + i));
      int sent = 0;
      for (int round = 0; round < kRoundsEach; ++round) {
        if (serial::open(kPort) != serial::kOk) continue;
        if (serial::configure(kPort, 12, 3) == serial::kOk &&
            serial::write(kPort, frame.data(), frame.size()) == static_cast<int>(kFrameSize)) {
          ++sent;
        }
        serial::close(kPort);
      }
      ::_exit(sent);
    }
  }
  Bytes got;
  int sent = 0;
  int running = 2;
  while (running > 0) {
    for (pid_t& sender : senders) {
      int status = 0;
      if (sender > 0 && ::waitpid(sender, &status, WNOHANG) == sender) {
        sent += WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        sender = -1;
        --running;
      }
    }
    std::uint8_t buffer[4096];
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
  }
  readUntilQuiet(got);

  EXPECT_GT(sent, 0);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(sent) * kFrameSize);
  for (std::size_t start = 0; start < got.size(); start += kFrameSize) {
    const Bytes frame(got.begin() + start, got.begin() + start + kFrameSize);
    EXPECT_EQ(frame, Bytes(kFrameSize, frame[0])) << "frame at " << start << " is mixed";
  }
}

TEST_F(PtyTest, PermissionDeniedNamesTheDialoutGroup) {
  // Owned by the tests' user and open to nobody else (not even the owner,
  // so that a run as an ordinary user is refused as well).
  ASSERT_EQ(::chmod(slaveName_.c_str(), ::getuid() == 0 ? 0600 : 0000), 0);
  const auto code = exitCodeAsOrdinaryUser([] {
    if (serial::open(kPort) != serial::kErrPermission) return 1;
    return serial::lastError(kPort).find("dialout") != std::string::npos ? 0 : 2;
  });
  if (!code) GTEST_SKIP() << "cannot switch to an ordinary user here";
  EXPECT_EQ(*code, 0) << "1: not refused as permission denied, 2: the text does not name dialout";
}

TEST_F(PtyTest, MissingDeviceIsNamedWithHowToMapThePort) {
  const std::string missing = "/dev/signlink-test-no-such-device";
  ::setenv(portVariable(kPort).c_str(), missing.c_str(), 1);

  EXPECT_EQ(serial::open(kPort), serial::kErrNoDevice);
  const std::string text = serial::lastError(kPort);
  EXPECT_NE(text.find(missing), std::string::npos) << text;
  EXPECT_NE(text.find(portVariable(kPort)), std::string::npos) << text;
  EXPECT_NE(text.find("ports.conf"), std::string::npos) << text;
}

TEST_F(PtyTest, DeviceThatIsNoSerialLineIsRefusedAsNotASerialDevice) {
  char folder[] = "/tmp/signlink-not-serial-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string regularFile = std::string(folder) + "/file";
  std::ofstream(regularFile) << "x";
  for (const std::string& path : {std::string("/dev/null"), regularFile, std::string(folder)}) {
    SCOPED_TRACE(path);
    ::setenv(portVariable(kPort).c_str(), path.c_str(), 1);
    EXPECT_EQ(serial::open(kPort), serial::kErrNoDevice);
    const std::string text = serial::lastError(kPort);
    EXPECT_NE(text.find(path + " is not a serial device"), std::string::npos) << text;
  }
  std::remove(regularFile.c_str());
  ::rmdir(folder);
}

TEST_F(PtyTest, SuccessClearsTheLastError) {
  ::setenv(portVariable(kPort).c_str(), "/dev/signlink-test-no-such-device", 1);
  ASSERT_EQ(serial::open(kPort), serial::kErrNoDevice);
  ::setenv(portVariable(kPort).c_str(), slaveName_.c_str(), 1);  // looked up again at open

  EXPECT_EQ(serial::open(kPort), serial::kOk);
  EXPECT_EQ(serial::lastError(kPort), "");
}

// A port mapped to another port's number writes on that port's line.
TEST_F(PtyTest, PortMappedToAnotherNumberWritesOnItsLine) {
  serial_testing::ScopedEnv alias(portVariable(kOtherPort), "COM" + std::to_string(kPort));
  openConfigured(kOtherPort);
  const Bytes frame = {0x53, 0x61, 0x31};
  ASSERT_EQ(serial::write(kOtherPort, frame.data(), frame.size()), 3)
      << serial::lastError(kOtherPort);
  EXPECT_EQ(receiveAtDisplay(frame.size()), frame);
}

TEST(PortNumbers, BelowOneAreRefusedByEveryOperation) {
  for (int port : {0, -1}) {
    SCOPED_TRACE(port);
    std::uint8_t byte = 0;
    EXPECT_EQ(serial::devicePathFor(port), "");
    EXPECT_EQ(serial::open(port), serial::kErrInvalidPort);
    EXPECT_NE(serial::lastError(port), "");
    EXPECT_EQ(serial::configure(port, 12, 3), serial::kErrInvalidPort);
    EXPECT_EQ(serial::write(port, &byte, 1), serial::kErrInvalidPort);
    EXPECT_EQ(serial::read(port, &byte, 1), serial::kErrInvalidPort);
    EXPECT_EQ(serial::close(port), serial::kErrInvalidPort);
    EXPECT_EQ(serial::installReceiveCallback(port, recordingCallback, 1), serial::kErrInvalidPort);
  }
}

TEST_F(PtyTest, OperationsOnAPortThatIsNotOpenAreNotOpen) {
  // Never opened, then opened and closed again.
  for (bool wasOpen : {false, true}) {
    SCOPED_TRACE(wasOpen);
    if (wasOpen) {
      openConfigured();
      ASSERT_EQ(serial::close(kPort), serial::kOk);
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(serial::write(kPort, &byte, 1), serial::kErrNotOpen);
    EXPECT_NE(serial::lastError(kPort), "");
    EXPECT_EQ(serial::read(kPort, &byte, 1), serial::kErrNotOpen);
    EXPECT_EQ(serial::configure(kPort, 12, 3), serial::kErrNotOpen);
    EXPECT_EQ(serial::close(kPort), serial::kErrNotOpen);
  }
}

// --- Port map ------------------------------------------------------------

class PortMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/signlink-portmap-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ::mkdir((folder_ + "/signlink").c_str(), 0700);
    xdg_.emplace("XDG_CONFIG_HOME", folder_);
    const char* home = std::getenv("HOME");
    home_.emplace("HOME", home ? std::optional<std::string>(home) : std::nullopt);  // tests move it
    port_.emplace(portVariable(3), std::nullopt);
  }

  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  void writeConfig(const std::string& folder, const std::string& text) {
    if (text.empty()) return;
    ::mkdir((folder + "/signlink").c_str(), 0700);
    std::ofstream(folder + "/signlink/ports.conf") << text;
  }

  std::string folder_;
  std::optional<serial_testing::ScopedEnv> xdg_, home_, port_;
};

struct PortMapRow {
  const char* name;
  const char* environment;  // SIGNLINK_COM3, nullptr = unset
  const char* config;       // ports.conf content, "" = no file
  const char* expected;     // for port 3
};

TEST_F(PortMapTest, LookupOrderIsEnvironmentThenConfigThenTtyS) {
  const PortMapRow rows[] = {
      {"NothingGivenMeansTtySOfNumberLessOne", nullptr, "", "/dev/ttyS2"},
      {"ConfigLineNamesTheDevice", nullptr, "COM3=/dev/ttyUSB0\n", "/dev/ttyUSB0"},
      {"EnvironmentBeatsConfig", "/dev/ttyACM1", "COM3=/dev/ttyUSB0\n", "/dev/ttyACM1"},
      {"EmptyEnvironmentIsIgnored", "", "COM3=/dev/ttyUSB0\n", "/dev/ttyUSB0"},
      {"CommentsBlanksAndOtherPortsAreSkipped", nullptr,
       "# COM3=/dev/commented\n\n   \nCOM13=/dev/thirteen\nCOM1=/dev/one\n"
       "  COM3 =  /dev/ttyUSB7  \r\n",
       "/dev/ttyUSB7"},
      {"FirstMatchingLineWins", nullptr, "COM3=/dev/first\nCOM3=/dev/second\n", "/dev/first"},
      {"LineWithoutPathIsSkipped", nullptr, "COM3=\nCOM3=/dev/ttyUSB2\n", "/dev/ttyUSB2"},
      {"ConfigWithoutThePortFallsBack", nullptr, "COM4=/dev/ttyUSB0\n", "/dev/ttyS2"},
      {"NumberStandsForThatPortsDevice", nullptr, "COM3=COM4\nCOM4=/dev/ttyUSB4\n", "/dev/ttyUSB4"},
      {"NumberOfAnUnmappedPortIsItsTtyS", "4", "", "/dev/ttyS3"},
      {"OwnNumberIsItsOwnTtyS", nullptr, "COM3=3\n", "/dev/ttyS2"},
      {"ServerAddressAsWritten", nullptr, "COM3=RFC2217://gw:4001/\n", "RFC2217://gw:4001/"},
  };
  for (const PortMapRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove((folder_ + "/signlink/ports.conf").c_str());
    writeConfig(folder_, row.config);
    if (row.environment) ::setenv(portVariable(3).c_str(), row.environment, 1);
    else ::unsetenv(portVariable(3).c_str());

    EXPECT_EQ(serial::devicePathFor(3), row.expected);
  }
}

// A value that is no port fails the open before any device is tried, naming
// where the value was found; so does a number that leads to another number,
// which could otherwise go round in a circle.
TEST_F(PortMapTest, ValueThatIsNoPortIsRefusedAtOpenWithWhereItWasFound) {
  const std::string file = folder_ + "/signlink/ports.conf";
  struct Row {
    const char* name;
    const char* environment;
    const char* config;
    std::string refusal;
  };
  const Row rows[] = {
      {"Ipv6WithoutBrackets", nullptr, "COM3 = tcp://::1:4001\n",
       "COM3= in " + file +
           ": an IPv6 address goes in brackets: write 'tcp://::1:4001' as tcp://[::1]:4001"},
      {"RelativePathInTheEnvironment", "ttyUSB0", "",
       "SIGNLINK_COM3: 'ttyUSB0' is not a port: write a port number (1 or COM1), a device path (/dev/ttyUSB0), "
       "tcp://HOST:PORT or rfc2217://HOST:PORT"},
      {"NumberToANumber", nullptr, "COM3=4\nCOM4=COM5\n",
       "COM3= in " + file + " names port 4, which COM4= in " + file +
           " names by number again; map it to a device or a server"},
      {"NumberToAValueThatIsNoPort", nullptr, "COM3=4\nCOM4=tcp://gw\n",
       "COM4= in " + file +
           ": 'tcp://gw' has no port: write tcp://HOST:PORT, an IPv6 address in brackets "
           "(tcp://[::1]:4001)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(file.c_str());
    writeConfig(folder_, row.config);
    if (row.environment) ::setenv(portVariable(3).c_str(), row.environment, 1);
    else ::unsetenv(portVariable(3).c_str());

    EXPECT_EQ(serial::portMapRefusal(3), row.refusal);
    EXPECT_EQ(serial::open(3), serial::kErrInvalidPort);
    EXPECT_EQ(serial::lastError(3), "COM3: " + row.refusal);
  }
}

TEST_F(PortMapTest, ConfigIsFoundUnderHomeWhenXdgConfigHomeIsUnsetOrRelative) {
  ::setenv("HOME", folder_.c_str(), 1);
  ::mkdir((folder_ + "/.config").c_str(), 0700);
  writeConfig(folder_ + "/.config", "COM3=/dev/from-home\n");
  writeConfig(folder_, "COM3=/dev/from-xdg\n");

  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(serial::devicePathFor(3), "/dev/from-home");
  ::setenv("XDG_CONFIG_HOME", "relative/folder", 1);
  EXPECT_EQ(serial::devicePathFor(3), "/dev/from-home");
  ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  EXPECT_EQ(serial::devicePathFor(3), "/dev/from-xdg");
}

// --- Lent numbers ----------------------------------------------------------

// A ports.conf folder of the test's own, and a line reached only by path.
class PortLeaseTest : public PortMapTest {
 protected:
  static std::string unmapped(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

  PseudoTerminal line_;
};

TEST_F(PortLeaseTest, LeasesTakenAtOnceOnTwoThreadsHaveNumbersOfTheirOwnAndFreeThemAfter) {
  const std::string& path = line_.slaveName();
  {
    serial::PortLease first;
    serial::PortLease second;
    std::mutex mutex;
    std::condition_variable bothReady;
    int ready = 0;
    const auto lend = [&](serial::PortLease* lease) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        bothReady.notify_all();
        bothReady.wait(lock, [&] { return ready == 2; });
      }
      *lease = serial::PortLease(path);
    };
    std::thread one(lend, &first);
    std::thread two(lend, &second);
    one.join();
    two.join();

    ASSERT_NE(first.number(), 0);
    ASSERT_NE(second.number(), 0);
    EXPECT_NE(first.number(), second.number());
    EXPECT_GE(std::min(first.number(), second.number()), serial::kFirstLentPort);
    EXPECT_EQ(std::max(first.number(), second.number()), serial::kFirstLentPort + 1);
    EXPECT_EQ(serial::devicePathFor(first.number()), path);
    EXPECT_EQ(serial::devicePathFor(second.number()), path);

    ASSERT_EQ(serial::open(first.number()), serial::kOk) << serial::lastError(first.number());
    ASSERT_EQ(serial::write(first.number(), Bytes{0x53, 0x61}.data(), 2), 2);
    EXPECT_EQ(line_.readAll(1000, 20), (Bytes{0x53, 0x61}));
    EXPECT_EQ(serial::close(first.number()), serial::kOk);
  }
  EXPECT_EQ(serial::devicePathFor(serial::kFirstLentPort), unmapped(serial::kFirstLentPort));
  EXPECT_EQ(serial::devicePathFor(serial::kFirstLentPort + 1),
            unmapped(serial::kFirstLentPort + 1));
  const serial::PortLease again(path);
  EXPECT_EQ(again.number(), serial::kFirstLentPort);
}

// A number that the environment or ports.conf maps, or that is open, is that
// line's; a lease passes it by. An open of a number given back stays on its
// device until it is closed, and the number is lent again only then.
TEST_F(PortLeaseTest, PassesByNumbersTheMapOrAnOpenHolds) {
  const int first = serial::kFirstLentPort;
  const serial_testing::ScopedEnv inEnvironment(portVariable(first), std::string("/dev/ttyUSB9"));
  writeConfig(folder_, "COM" + std::to_string(first + 1) + "=/dev/ttyACM0\n");

  std::optional<serial::PortLease> held(std::in_place, line_.slaveName());
  const int number = held->number();
  ASSERT_EQ(number, first + 2);
  ASSERT_EQ(serial::open(number), serial::kOk) << serial::lastError(number);
  held.reset();
  EXPECT_EQ(serial::devicePathFor(number), unmapped(number));

  {
    const serial::PortLease whileOpen(line_.slaveName());
    EXPECT_EQ(whileOpen.number(), first + 3);
  }
  ASSERT_EQ(serial::write(number, Bytes{0x57}.data(), 1), 1) << serial::lastError(number);
  EXPECT_EQ(line_.readAll(1000, 20), (Bytes{0x57}));
  EXPECT_EQ(serial::close(number), serial::kOk);
  const serial::PortLease afterClose(line_.slaveName());
  EXPECT_EQ(afterClose.number(), first + 2);
  EXPECT_EQ(serial::devicePathFor(first), "/dev/ttyUSB9");
  EXPECT_EQ(serial::devicePathFor(first + 1), "/dev/ttyACM0");
}

// Only a path or a server's address needs a number; a number or a text
// that is no port gets none, and giving back a number never lent changes
// nothing.
TEST_F(PortLeaseTest, LendsOnlyToAPathOrAnAddress) {
  for (const char* target : {"3", "COM3", "", "ttyUSB0", "tcp://gw", "ftp://gw:21"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(serial::lendPort(target), 0);
    EXPECT_EQ(serial::PortLease(target).number(), 0);
  }
  EXPECT_EQ(serial::devicePathFor(serial::kFirstLentPort), unmapped(serial::kFirstLentPort));

  const serial::PortLease server("rfc2217://[::1]:2001/");
  EXPECT_EQ(server.number(), serial::kFirstLentPort);
  EXPECT_EQ(serial::devicePathFor(server.number()), "rfc2217://[::1]:2001/");
  EXPECT_EQ(serial::portMapRefusal(server.number()), "");

  writeConfig(folder_, "COM3=/dev/ttyUSB3\n");
  serial::returnPort(3);
  EXPECT_EQ(serial::devicePathFor(3), "/dev/ttyUSB3");
}

TEST_F(PtyTest, ReadReturnsWhatArrivedAndZeroWhenNothing) {
  openConfigured();
  std::uint8_t buffer[16];
  EXPECT_EQ(serial::read(kPort, buffer, sizeof buffer), 0);

  const Bytes sent = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0xFF};
  sendFromDisplay(sent);
  EXPECT_EQ(readFromPort(kPort, sent.size()), sent);
  EXPECT_EQ(serial::read(kPort, buffer, sizeof buffer), 0);
}

class CallbackTimingTest : public PtyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CallbackTimingTest, CallbackGetsThePortNumberAndReadsTheBytes) {
  const bool installFirst = GetParam();
  if (installFirst) {
    ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);
  }
  openConfigured();
  if (!installFirst) {
    ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);
  }

  const Bytes sent = {'S', 'a', '1', 0x00, 0xFF};
  sendFromDisplay(sent);

  ASSERT_TRUE(waitForLog(kPatience, [&] { return callbackLog.bytes.size() >= sent.size(); }));
  std::lock_guard<std::mutex> lock(callbackLog.mutex);
  EXPECT_EQ(callbackLog.bytes, sent);
  EXPECT_EQ(callbackLog.ports, std::vector<int>(callbackLog.ports.size(), kPort));
}

INSTANTIATE_TEST_SUITE_P(Install, CallbackTimingTest, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "BeforeOpen" : "AfterOpen");
                         });

TEST_F(PtyTest, NoCallbackAfterClose) {
  ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);
  openConfigured();
  ASSERT_EQ(serial::close(kPort), serial::kOk);

  sendFromDisplay({1, 2, 3});
  EXPECT_FALSE(waitForCalls(1, kQuietPeriod));
}

TEST_F(PtyTest, RemovedCallbackIsNotCalledAndReadStillGetsTheBytes) {
  openConfigured();
  ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);
  ASSERT_EQ(serial::installReceiveCallback(kPort, nullptr, 1), serial::kOk);

  const Bytes sent = {4, 5, 6};
  sendFromDisplay(sent);
  EXPECT_FALSE(waitForCalls(1, kQuietPeriod));
  EXPECT_EQ(readFromPort(kPort, sent.size()), sent);
}

TEST_F(PtyTest, UnreadBytesDoNotRepeatTheCallbackUntilMoreArrive) {
  callbackLog.onCall = OnCall::kReadNothing;
  openConfigured();
  ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);

  sendFromDisplay({'a'});
  ASSERT_TRUE(waitForCalls(1));
  EXPECT_FALSE(waitForCalls(2, kQuietPeriod)) << "called again with nothing new";

  sendFromDisplay({'b', 'c'});
  ASSERT_TRUE(waitForCalls(2));
  // Nothing was lost or reordered while waiting in the layer.
  EXPECT_EQ(readFromPort(kPort, 3), (Bytes{'a', 'b', 'c'}));
}

TEST_F(PtyTest, CallbackWaitsForItsByteCount) {
  callbackLog.onCall = OnCall::kReadNothing;
  openConfigured();
  ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 5), serial::kOk);

  sendFromDisplay({1, 2, 3});
  EXPECT_FALSE(waitForCalls(1, kQuietPeriod)) << "called with 3 of 5 bytes";
  sendFromDisplay({4, 5});
  EXPECT_TRUE(waitForCalls(1));
}

TEST_F(PtyTest, ReceiveBufferKeepsTheNewest64KiB) {
  callbackLog.onCall = OnCall::kReadNothing;
  openConfigured();
  ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);

  constexpr std::size_t kLimit = 64 * 1024;
  Bytes sent(kLimit + 5000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i % 251);
  sendFromDisplay(sent);
  // Wait until the kernel queue is empty and the watcher has gone quiet:
  // then every byte has passed through the layer's buffer.
  ASSERT_TRUE(eventually(
      [&] {
        int queued = -1;
        ::ioctl(slave_, FIONREAD, &queued);
        const std::size_t calls = callCount();
        return queued == 0 && !waitForCalls(calls + 1, 200ms);
      },
      10s));

  Bytes got(sent.size());
  const int n = serial::read(kPort, got.data(), got.size());
  ASSERT_EQ(n, static_cast<int>(kLimit));
  got.resize(static_cast<std::size_t>(n));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.end() - kLimit)) << "not the newest bytes";
}

TEST_F(PtyTest, CallbackMayCloseItsOwnPort) {
  const int baseline = threadBaseline();
  callbackLog.onCall = OnCall::kCloseOwnPort;
  openConfigured();
  ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);

  sendFromDisplay({'x'});
  ASSERT_TRUE(waitForCalls(1)) << "callback deadlocked or never ran";
  EXPECT_EQ(callbackLog.innerStatus, serial::kOk);
  std::uint8_t byte = 0;
  EXPECT_EQ(serial::write(kPort, &byte, 1), serial::kErrNotOpen);
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; }))
      << "watcher thread left behind";

  // The device was released, and the callback (still installed) serves the
  // next open.
  callbackLog.onCall = OnCall::kReadAll;
  openConfigured();
  sendFromDisplay({'y'});
  EXPECT_TRUE(waitForLog(kPatience, [] { return callbackLog.bytes == Bytes{'y'}; }));
}

TEST_F(PtyTest, CallbackMayRemoveItself) {
  const int baseline = threadBaseline();
  callbackLog.onCall = OnCall::kRemoveOwnCallback;
  openConfigured();
  ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);

  sendFromDisplay({'x'});
  ASSERT_TRUE(waitForCalls(1)) << "callback deadlocked or never ran";
  EXPECT_EQ(callbackLog.innerStatus, serial::kOk);
  sendFromDisplay({'y'});
  EXPECT_FALSE(waitForCalls(2, kQuietPeriod));
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; }))
      << "watcher thread left behind";
  EXPECT_EQ(readFromPort(kPort, 2), (Bytes{'x', 'y'}));
}

// Two ports whose callbacks each close the other, both running at once:
// neither close may wait for the other callback to end.
struct CrossClose {
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  std::vector<int> closeResults;
};
CrossClose crossClose;

void closeTheOtherPort(int port) {
  {
    // Both callbacks are running before either closes, so that each close
    // meets the other watcher inside its callback. Bounded: a layer that
    // runs them one at a time still gets through.
    std::unique_lock<std::mutex> lock(crossClose.mutex);
    ++crossClose.entered;
    crossClose.changed.notify_all();
    crossClose.changed.wait_for(lock, kPatience, [] { return crossClose.entered >= 2; });
  }
  const int status = serial::close(port == kPort ? kOtherPort : kPort);
  std::lock_guard<std::mutex> lock(crossClose.mutex);
  crossClose.closeResults.push_back(status);
  crossClose.changed.notify_all();
}

TEST_F(PtyTest, CallbacksClosingEachOthersPortDoNotDeadlock) {
  int otherMaster = -1;
  int otherSlave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&otherMaster, &otherSlave, name, nullptr, nullptr), 0);
  ::setenv(portVariable(kOtherPort).c_str(), name, 1);
  const int baseline = threadBaseline();

  ASSERT_EQ(serial::installReceiveCallback(kPort, closeTheOtherPort, 1), serial::kOk);
  ASSERT_EQ(serial::installReceiveCallback(kOtherPort, closeTheOtherPort, 1), serial::kOk);
  openConfigured(kPort);
  openConfigured(kOtherPort);
  sendFromDisplay({'a'});
  ASSERT_EQ(::write(otherMaster, "b", 1), 1);

  {
    // A deadlock leaves both watchers stuck; the test fails here instead of
    // hanging (the stuck threads are left behind, the ports already gone
    // from the table, so tear-down does not wait for them).
    std::unique_lock<std::mutex> lock(crossClose.mutex);
    ASSERT_TRUE(crossClose.changed.wait_for(lock, 30s, [] {
      return crossClose.closeResults.size() >= 2;
    })) << "callbacks closing each other's port deadlocked";
    // One close finds the port open; the other may find it closed already.
    EXPECT_NE(
        std::count(crossClose.closeResults.begin(), crossClose.closeResults.end(), serial::kOk), 0);
  }
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; }))
      << "watcher thread left behind";

  // Both devices were released: each opens again.
  EXPECT_EQ(serial::open(kPort), serial::kOk) << serial::lastError(kPort);
  EXPECT_EQ(serial::open(kOtherPort), serial::kOk) << serial::lastError(kOtherPort);
  serial::installReceiveCallback(kPort, nullptr, 1);
  serial::installReceiveCallback(kOtherPort, nullptr, 1);
  serial::close(kPort);
  serial::close(kOtherPort);
  ::close(otherMaster);
  ::close(otherSlave);
}

TEST_F(PtyTest, OpenCloseCyclesWithCallbackLeaveNoThreads) {
  const int baseline = threadBaseline();
  ASSERT_EQ(serial::installReceiveCallback(kPort, recordingCallback, 1), serial::kOk);
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    openConfigured();
    sendFromDisplay({static_cast<std::uint8_t>(cycle)});
    ASSERT_TRUE(waitForCalls(static_cast<std::size_t>(cycle) + 1));
    // Close while the watcher may be anywhere in its loop.
    ASSERT_EQ(serial::close(kPort), serial::kOk);
    // A joined thread may stay listed for a moment; a leaked one stays.
    EXPECT_TRUE(eventually([&] { return threadCount() == baseline; }))
        << "watcher thread left behind";
  }
  // Closing without a callback never started a thread; removing it on a
  // closed port is harmless.
  EXPECT_EQ(serial::installReceiveCallback(kPort, nullptr, 1), serial::kOk);
  EXPECT_TRUE(eventually([&] { return threadCount() == baseline; }))
      << "watcher thread left behind";
}

}  // namespace
