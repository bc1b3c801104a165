// The twelve exports end to end: a C call in, exact bytes out of a real
// pseudo-terminal, the wait seen through the sleep seam.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_bytes.h"
#include "signlink/frames.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "serial_seams.h"
#include "signlink.h"
#include "signlink_testing.h"
#include "transaction.h"

namespace {

// The fixture's own line. The failure tests below call with other numbers (8, 0, -1, 9), so this
// line also shows that nothing strayed onto it.
constexpr int kPort = 7;

// Guards g_sleeps. The list has to be global because the sleep seam takes a plain function
// pointer, which can carry no state of its own.
std::mutex g_sleepsLock;
std::vector<std::uint32_t> g_sleeps;

// Stands in for the real sleep: notes the requested time and returns at once, so a row with a wait
// of 1000 ms costs no time.
void recordSleep(std::uint32_t ms) {
  std::lock_guard<std::mutex> lock(g_sleepsLock);
  g_sleeps.push_back(ms);
}

// Gives each test an open line on kPort and a recorder in place of the sleep. The line is a
// member, so it exists before SetUp and is closed only after TearDown has put the old sleep back.
class ExportsOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list outlives each fixture. Without this, waits from the test before would appear in
    // this one's comparison.
    g_sleeps.clear();
    previous_ = signlink::setSleepFunction(&recordSleep);
  }
  void TearDown() override { signlink::setSleepFunction(previous_); }

  // Hands out a copy made under the lock, so a caller can compare it without holding anything.
  std::vector<std::uint32_t> sleeps() {
    std::lock_guard<std::mutex> lock(g_sleepsLock);
    return g_sleeps;
  }

  PtyPair line{kPort};
  signlink::SleepFunction previous_ = nullptr;
};

// One export call and all that should be seen of it. The port is left as a parameter so the same
// row can run against the open line, a port that can't be opened and a device that is no serial
// line.
struct ExportCase {
  const char* name;
  std::function<int32_t(int port)> call;
  std::vector<std::uint8_t> frame;
  int32_t written;
  // Kept per row because the exports disagree: the message calls answer 3 or 1, the relay calls 1
  // or 0, the others here 0 or 1.
  int32_t notOpened;
  // The complete list of waits, in order, so a missing, extra or wrong wait fails alike.
  std::vector<std::uint32_t> waits;
};

std::ostream& operator<<(std::ostream& os, const ExportCase& c) { return os << c.name; }

// One export per row, its frame's bytes beside it.
// clang-format off
const std::vector<ExportCase>& exportCases() {
  // Built on first use. To read a row, take the first: 25 is "no slot" (slot 3 gives 28), 4D the
  // store flag, "007" the five text bytes plus two, 57 41 address and effect, B1 the colour 0x80
  // plus the digit '1', and B9 the XOR of all bytes before it. The SendMessage rows carry no such
  // check byte.
  static const std::vector<ExportCase> cases = {
      {"SendMessageRGHello",
       [](int p) { return LEDSendMessageRG(p, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5); },
       hexBytes("53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9"), 3, 1, {100}},
      {"SendMessageRGAddress3",
       [](int p) { return LEDSendMessageRG(p, 12, 3, '0', 0, 'C', 0, 1, "12:00", 5); },
       hexBytes("53 61 31 25 30 30 30 37 03 43 31 31 32 3A 30 30 69"), 3, 1, {100}},
      {"SendMessageRGSlot3",
       [](int p) { return LEDSendMessageRG(p, 12, 5, 'M', 3, 'b', 0x40, 2, "OK", 2); },
       hexBytes("53 61 31 28 4D 30 30 34 05 62 72 4F 4B 43"), 3, 1, {100}},
      {"SendMessageRGByteArgumentsReadFromLowBits",
       [](int p) {
         // Each argument counts only by its lowest byte: 0xABCD0C is 12, 0x1257 is 87, 0xFFFFFF4D
         // is 'M', 0x700 is slot 0, 0x9941 is 'A' and 0x12345601 is 1. The frame must therefore
         // equal the one of the first row.
         return LEDSendMessageRG(p, 0xABCD0C, 0x1257, 0xFFFFFF4D, 0x700, 0x9941, 0x80,
                                 0x12345601, "HELLO", 5);
       },
       hexBytes("53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9"), 3, 1, {100}},
      {"SendMessageRGNegativeLengthSendsEmptyText",
       [](int p) { return LEDSendMessageRG(p, 12, 87, 'M', 0, 'A', 0, 1, "HELLO", -3); },
       hexBytes("53 61 31 25 4D 30 30 32 57 41 31 7E"),
       3, 1, {100}},
      {"SendMessageRGNullTextSendsEmptyText",
       [](int p) { return LEDSendMessageRG(p, 12, 87, 'M', 0, 'A', 0x80, 1, nullptr, 5); },
       hexBytes("53 61 31 25 4D 30 30 32 57 41 B1 FE"), 3, 1, {100}},
      {"SendMessageAB", [](int p) { return LEDSendMessage(p, 12, 87, '0', 0, 'B', 3, "AB", 2); },
       hexBytes("53 61 31 25 30 30 30 34 57 42 33 41 42"), 3, 1, {100}},
      {"SendMessageNullTextSendsEmptyText",
       [](int p) { return LEDSendMessage(p, 12, 87, '0', 0, 'B', 3, nullptr, 2); },
       hexBytes("53 61 31 25 30 30 30 32 57 42 33"), 3, 1, {100}},
      {"SendStrStoresWithoutSlot",
       [](int p) { return LEDSendStr(p, 12, 87, 'M', 'E', 1, "Hi", 2); },
       asciiBytes("Sa1%M004WC1Hi"), 0, 1, {100}},
      {"SendStrNullTextSendsEmptyText",
       [](int p) { return LEDSendStr(p, 12, 87, 'M', 'E', 1, nullptr, 2); },
       asciiBytes("Sa1%M002WC1"), 0, 1, {100}},
      {"DellMessageSlot3", [](int p) { return LEDDellMessage(p, 12, 12, 3); },
       hexBytes("53 61 31 28 30 30 30 32 0C 58 31"), 0, 1, {100}},
      {"DellMessageSlot0DeletesAll", [](int p) { return LEDDellMessage(p, 12, 87, 0); },
       hexBytes("53 61 31 25 30 30 30 32 57 58 31"), 0, 1, {100}},
      {"DellAllWaitsASecond", [](int p) { return LEDDellAll(p, 12, 87); },
       hexBytes("53 61 31 25 30 30 30 32 57 58 31"), 0, 1, {1000}},
      {"SetPara", [](int p) { return LEDSetPara(p, 12, 3, 1, 5); },
       concat({asciiBytes("Sa1%0007"), {0x03}, asciiBytes("S0015Z3")}), 0, 1, {300}},
      {"SetParaPro", [](int p) { return LEDSetParaPro(p, 12, 5, 12, 16, 1, 5, 2); },
       concat({asciiBytes("Sa1%0007"), {0x05}, asciiBytes("S1615"), {0x0C}, asciiBytes("2")}), 0, 1,
       {300}},
      {"SetParaPro2", [](int p) { return LEDSetParaPro2(p, 12, 87, 0, 8, 15, 5, 2, 6, 1); },
       asciiBytes("Sa1%0009WS08?5Z261"), 0, 1, {300}},
      {"SmsSendStr", [](int p) { return LEDsmsSendStr(p, 12, 87, 7, 1, 12, 2, 3, "HELLO", 5); },
       asciiBytes("Sa1%0014W+T07A1923HELLO"), 1, 0, {300}},
      {"SmsSendStrEmpty", [](int p) { return LEDsmsSendStr(p, 12, 87, 7, 1, 4, 2, 3, nullptr, 0); },
       asciiBytes("Sa1%0009W+T07A1423"), 1, 0, {300}},
      {"SmsDellStr", [](int p) { return LEDsmsDellStr(p, 12, 1, 3, 12); },
       concat({asciiBytes("Sa1%0009"), {0x01}, asciiBytes("+SMCD0312")}), 1, 0, {300}},
  };
  return cases;
}
// clang-format on

class ExportFrames : public ExportsOnPty, public ::testing::WithParamInterface<ExportCase> {};

// The wait runs inside the call, on this thread, so the recorded list is complete once the call
// returns.
TEST_P(ExportFrames, WriteExactBytesWaitAndAnswer) {
  const ExportCase& c = GetParam();
  EXPECT_EQ(c.call(line.port()), c.written);
  EXPECT_EQ(dump(line.readAll()), dump(c.frame));
  EXPECT_EQ(sleeps(), c.waits);
}

// Covers a port whose device path does not exist as well as the numbers 0 and -1. The send ends at
// the failed open, before the write and the wait.
TEST_P(ExportFrames, UnopenablePortAnswersAtOnceWithoutWriting) {
  const ExportCase& c = GetParam();
  {
    serial_testing::ScopedEnv missing("SIGNLINK_COM8", "/nonexistent/signlink-test-tty");
    EXPECT_EQ(c.call(8), c.notOpened);
    EXPECT_EQ(c.call(0), c.notOpened);
    EXPECT_EQ(c.call(-1), c.notOpened);
  }
  EXPECT_TRUE(sleeps().empty());
  EXPECT_TRUE(line.readAll(50).empty());
}

TEST_P(ExportFrames, DeviceThatIsNotASerialLineIsAFailure) {
  // Configuring /dev/null fails: the frame would not reach a display at the
  // right speed, so the call must not report success.
  const ExportCase& c = GetParam();
  {
    // Unlike the missing path above, /dev/null can be opened as a file, but the system refuses
    // terminal settings on it.
    serial_testing::ScopedEnv notALine("SIGNLINK_COM9", "/dev/null");
    EXPECT_EQ(c.call(9), c.notOpened);
  }
  EXPECT_TRUE(sleeps().empty());
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, ExportFrames, ::testing::ValuesIn(exportCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The clock exports read the clock through the seam; here it says Saturday
// 2026-03-07 09:05:04.
signlink::ClockReading fixedClock() { return {2026, 3, 7, 9, 5, 4, 6}; }

// Has no fields for waits or for a failed open: the test that runs these rows expects no wait at
// all and uses only the open line.
struct ClockCase {
  const char* name;
  std::function<int32_t(int port)> call;
  std::vector<std::uint8_t> frame;
  int32_t written;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const ClockCase& row, std::ostream* os) { *os << row.name; }

// Adds a fixed clock to the recorded sleep, so that frames which carry the time can be compared
// byte for byte.
class ClockExports : public ExportsOnPty, public ::testing::WithParamInterface<ClockCase> {
 protected:
  void SetUp() override {
    // The base must be called by hand, since this override hides it. Without it the real sleep
    // would stay in place and the empty list of waits would prove nothing.
    ExportsOnPty::SetUp();
    previousClock_ = signlink::setClockFunction(&fixedClock);
  }
  void TearDown() override {
    signlink::setClockFunction(previousClock_);
    ExportsOnPty::TearDown();
  }
  signlink::ClockFunction previousClock_ = nullptr;
};

// LEDSetTime sends 0905, 260307 and weekday 6, without seconds, and to 'W' whether it was given 5
// or 200. The relay clock sends 260307, 090504 and 06.
TEST_P(ClockExports, SendTheClockWithoutWaiting) {
  const ClockCase& c = GetParam();
  EXPECT_EQ(c.call(line.port()), c.written);
  EXPECT_EQ(dump(line.readAll()), dump(c.frame));
  // A wait of zero never reaches the sleep function. Had it been called with 0, the list would
  // hold one entry.
  EXPECT_TRUE(sleeps().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    All, ClockExports,
    ::testing::Values(
        // Time, date, weekday and mode as digit characters; the trailing zero
        // goes on the line too.
        ClockCase{"SetTimeIgnoresAddress", [](int p) { return LEDSetTime(p, 12, 5, 'C'); },
                  hexBytes("53 61 31 25 30 30 31 33 57 54 30 39 30 35 32 36 30 33 30 37 36 43 00"), 0},
        ClockCase{"SetTimeModeZero", [](int p) { return LEDSetTime(p, 12, 200, 0); },
                  hexBytes("53 61 31 25 30 30 31 33 57 54 30 39 30 35 32 36 30 33 30 37 36 00 00"), 0},
        ClockCase{"SmsSetTime", [](int p) { return LEDsmsSetTime(p); },
                  hexBytes("53 61 31 25 30 30 31 39 58 2B 53 4D 43 43 32 36 30 33 30 37 30 39 30 35 30 34 30 36"),
                  1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// On Linux the clock frames follow the C library's local time, TZ included
// (on Windows they read the system's own, which no variable changes).
TEST(LocalClock, FollowsTheTimeZoneVariableOnLinux) {
  std::time_t before, after;
  signlink::ClockReading got;
  {
    // The sign in a POSIX zone string counts westward, hence -8 for a zone ahead of UTC.
    const serial_testing::ScopedEnv zone("TZ",
                                         "XST-8");  // eight hours east of UTC, no daylight saving
    // localtime_r need not look at TZ by itself, so the changed variable is loaded here.
    tzset();
    // If the second turns during the reading, it can't be told which second was read. Repeating
    // until both sides agree makes "before" exactly the second in "got".
    do {
      before = std::time(nullptr);
      got = signlink::readLocalClock();
      after = std::time(nullptr);
    } while (before != after);
  }
  tzset();  // the C library caches the zone: read the restored one again

  // Builds the expected time without the zone code under test: shift by 28800 seconds, then read
  // as UTC. Saturday 20:00 UTC becomes Sunday 04:00, which also moves the date and the weekday.
  const std::time_t east = before + 8 * 3600;
  std::tm utc{};
  gmtime_r(&east, &utc);
  EXPECT_EQ(got.year, utc.tm_year + 1900);
  EXPECT_EQ(got.month, utc.tm_mon + 1);
  EXPECT_EQ(got.day, utc.tm_mday);
  EXPECT_EQ(got.hour, utc.tm_hour);
  EXPECT_EQ(got.minute, utc.tm_min);
  EXPECT_EQ(got.second, utc.tm_sec);
  EXPECT_EQ(got.isoWeekday, utc.tm_wday == 0 ? 7 : utc.tm_wday);
}

// Speed settings belong to the terminal, not to one descriptor, so the test's own descriptor sees
// what the library set, even after the library has closed its side.
speed_t lineSpeed(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return cfgetospeed(&t);
}

// The 19200 call comes first on purpose: the 9600 found afterwards must then have been set by the
// relay clock, which takes no baud argument.
TEST_F(ExportsOnPty, BaudCodeReachesTheLineAndTheRelayClockAlwaysUses9600) {
  EXPECT_EQ(LEDSendMessageRG(kPort, 13, 87, 'M', 0, 'A', 0, 1, "", 0), 3);
  EXPECT_EQ(lineSpeed(line.slaveFd()), speed_t(B19200));
  EXPECT_EQ(LEDsmsSetTime(kPort), 1);
  EXPECT_EQ(lineSpeed(line.slaveFd()), speed_t(B9600));
  line.readAll();
}

TEST_F(ExportsOnPty, SmsSendStrRefusesLengthsTheFrameCannotHold) {
  // Longer than any length passed below, so the accepted call reads only bytes that exist.
  const std::string big(9000, 'x');
  EXPECT_EQ(LEDsmsSendStr(kPort, 12, 87, 0, 0, 0, 0, 0, big.data(), 8175), 0);
  EXPECT_EQ(LEDsmsSendStr(kPort, 12, 87, 0, 0, 0, 0, 0, big.data(), -1), 0);
  // Null is refused only with a length above zero; the SmsSendStrEmpty row sends null with length
  // 0. The message exports differ and send an empty text instead.
  EXPECT_EQ(LEDsmsSendStr(kPort, 12, 87, 0, 0, 0, 0, 0, nullptr, 5), 0) << "no text to send";
  EXPECT_TRUE(line.readAll(50).empty());
  EXPECT_TRUE(sleeps().empty());

  // The largest accepted length: 18 bytes of header plus 8174 of text make 8192. One byte more was
  // refused above.
  EXPECT_EQ(LEDsmsSendStr(kPort, 12, 87, 0, 0, 0, 0, 0, big.data(), 8174), 1);
  EXPECT_EQ(line.readAll().size(), 8192u);
}

TEST_F(ExportsOnPty, LongTextIsClippedTo120Bytes) {
  const std::string text(500, 'z');
  EXPECT_EQ(LEDSendMessageRG(kPort, 12, 87, 'M', 0, 'A', 0, 1, text.data(), 500), 3);
  const auto bytes = line.readAll();
  // 11 bytes of header, 120 of text and the check byte. An assertion that stops the test, because
  // the next line reads bytes 5 to 7 and needs them to be there. They hold the clipped length plus
  // two, not 502.
  ASSERT_EQ(bytes.size(), 132u);
  EXPECT_EQ(std::string(bytes.begin() + 5, bytes.begin() + 8), "122");
}

// A display that stopped reading: the call gives up after the write's time
// limit (its margin shortened here) and answers failed, without its wait.
TEST_F(ExportsOnPty, LineThatDoesNotDrainIsAFailedSend) {
  const serial::detail::ScopedWriteMargin shortMargin(std::chrono::milliseconds(100));
  // Fills the buffer in the direction the library writes, so its frame can't get through until
  // someone reads.
  fillUntilFull(line.slaveFd());
  EXPECT_EQ(LEDSendMessageRG(kPort, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5), 1);
  EXPECT_TRUE(sleeps().empty());

  // Also throws away the filler, so that the next comparison sees one frame alone.
  line.readAll();  // the display reads again
  EXPECT_EQ(LEDDellAll(kPort, 12, 87), 0) << "the port stayed held";
  EXPECT_EQ(dump(line.readAll()), dump(hexBytes("53 61 31 25 30 30 30 32 57 58 31")));
  // Just the wait of the second call; the failed one has added none.
  EXPECT_EQ(sleeps(), std::vector<std::uint32_t>{1000});
}

// The hook sees the frame already on the line and comes before the wait; a
// frame that never left calls no hook, and another thread's hook is not
// this thread's.
std::vector<std::string> g_events;
PtyPair* g_hookLine = nullptr;

void noteWritten() {
  g_events.push_back("written " + std::to_string(g_hookLine->readAll(0).size()) + " bytes");
}

void noteSleep(std::uint32_t ms) { g_events.push_back("sleep " + std::to_string(ms)); }

TEST(FrameWrittenHook, ComesOnceTheFrameIsOnTheLineBeforeItsWait) {
  PtyPair line{kPort};
  g_hookLine = &line;
  g_events.clear();
  const signlink::SleepFunction previousSleep = signlink::setSleepFunction(&noteSleep);
  const signlink::FrameWrittenHook previous = signlink::setFrameWrittenHook(&noteWritten);
  EXPECT_EQ(previous, nullptr);

  EXPECT_EQ(LEDDellAll(kPort, 12, 87), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"written 11 bytes", "sleep 1000"}));

  g_events.clear();
  {
    serial_testing::ScopedEnv notALine("SIGNLINK_COM9", "/dev/null");
    EXPECT_EQ(LEDDellAll(9, 12, 87), 1);
  }
  EXPECT_TRUE(g_events.empty()) << "no frame left, no hook";

  std::thread other([] { EXPECT_EQ(LEDSetTime(kPort, 12, 0, 'A'), 0); });
  other.join();
  EXPECT_TRUE(g_events.empty()) << "the other thread has no hook";
  line.readAll();

  EXPECT_EQ(signlink::setFrameWrittenHook(nullptr), &noteWritten);
  EXPECT_EQ(LEDDellAll(kPort, 12, 87), 0);
  EXPECT_EQ(g_events, std::vector<std::string>{"sleep 1000"});
  signlink::setSleepFunction(previousSleep);
  g_hookLine = nullptr;
}

// Puts a sleep function in place for a scope.
class ScopedSleep {
 public:
  explicit ScopedSleep(signlink::SleepFunction sleep)
      : previous_(signlink::setSleepFunction(sleep)) {}
  ~ScopedSleep() { signlink::setSleepFunction(previous_); }

 private:
  signlink::SleepFunction previous_;
};

// Every thread has its own port, address and text, so a byte that ended up on another line, or a
// frame built from another call's data, shows as a difference.
TEST(ExportsConcurrently, CallsFromSeveralThreadsNeverMixTheirFrames) {
  // Declared before the threads and the lines, so the old sleep returns only after all calls are
  // done.
  ScopedSleep noWait([](std::uint32_t) {});
  constexpr int kThreads = 4;
  constexpr int kCalls = 40;
  // Texts with the bytes a line might treat specially (0xFF, CR, LF, NUL).
  const std::string texts[kThreads] = {"ONE", "TWO", std::string("FF\xFF", 3),
                                       std::string("\r\n\0", 3)};
  const std::vector<std::uint8_t> frames[kThreads] = {
      hexBytes("53 61 31 25 4D 30 30 35 01 41 B1 4F 4E 45 EB"),
      hexBytes("53 61 31 25 4D 30 30 35 02 41 B1 54 57 4F E0"),
      hexBytes("53 61 31 25 4D 30 30 35 03 41 B1 46 46 FF 52"),
      hexBytes("53 61 31 25 4D 30 30 35 04 41 B1 0D 0A 00 AD"),
  };
  std::vector<std::unique_ptr<PtyPair>> lines;
  for (int t = 0; t < kThreads; ++t) lines.push_back(std::make_unique<PtyPair>(20 + t));

  // One slot per thread, read only after the joins, so no lock is needed. An empty string means
  // success.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        // The length is passed explicitly, which is how the NUL in the last text gets counted and
        // sent.
        if (LEDSendMessageRG(20 + t, 12, t + 1, 'M', 0, 'A', 0x80, 1, texts[t].data(),
                             int(texts[t].size())) != 3) {
          failures[t] = "send failed";
          return;
        }
        const auto got = lines[t]->readAll();
        if (got != frames[t]) {
          failures[t] = "frame " + std::to_string(i) + ": " + dump(got);
          return;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// Calls on different ports never wait for each other: every one of them is
// in its fixed wait at the same time. The sleep seam holds each call until
// all have arrived there, so calls that ran one after another would never
// meet; a generous limit keeps such a fault from hanging the test.
constexpr int kMeetingCalls = 16;
// Guards both counters below; the condition variable signals a change in either.
std::mutex g_meetingLock;
std::condition_variable g_meetingMoved;
int g_arrived = 0;
int g_missed = 0;

// Acts as a barrier inside the sleep seam. Waiting releases the lock, so later calls can enter and
// count themselves; the sixteenth makes the condition true and wakes the rest.
void meetTheOthers(std::uint32_t) {
  std::unique_lock<std::mutex> lock(g_meetingLock);
  ++g_arrived;
  g_meetingMoved.notify_all();
  // Once one call has given up, the others need not wait out the limit too.
  if (!g_meetingMoved.wait_for(lock, std::chrono::seconds(30),
                               [] { return g_arrived >= kMeetingCalls || g_missed > 0; })) {
    // Reached only when the time ran out with calls still absent, so any value above zero means
    // the calls did not overlap.
    ++g_missed;
    g_meetingMoved.notify_all();
  }
}

TEST(ExportsConcurrently, CallsOnSixteenPortsAreInTheirWaitTogether) {
  // The counters are global and would carry over if the test ran twice in one process. No thread
  // is running yet, so the lock isn't needed.
  g_arrived = 0;
  g_missed = 0;
  ScopedSleep meeting(&meetTheOthers);
  std::vector<std::unique_ptr<PtyPair>> lines;
  for (int t = 0; t < kMeetingCalls; ++t) lines.push_back(std::make_unique<PtyPair>(40 + t));
  // None of the expected answers is -1, so a slot that was never filled stands out.
  std::vector<int> results(kMeetingCalls, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kMeetingCalls; ++t) {
    threads.emplace_back(
        [&, t] { results[t] = LEDSendMessageRG(40 + t, 12, 87, 'M', 0, 'A', 0, 1, "HI", 2); });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kMeetingCalls; ++t) {
    EXPECT_EQ(results[t], 3) << "port " << 40 + t;
    EXPECT_EQ(dump(lines[t]->readAll()),
              dump(hexBytes("53 61 31 25 4D 30 30 34 57 41 31 48 49 79")))
        << "port " << 40 + t;
  }
  // Exactly one arrival per call: a call that skipped its wait would lower the count, one that
  // waited twice would raise it.
  EXPECT_EQ(g_arrived, kMeetingCalls);
  EXPECT_EQ(g_missed, 0) << "calls waited for each other instead of running together";
}

}  // namespace
