// send-list on a small list file: the delete, the pauses, each row's frame,
// progress, a signal between rows or during a wait, a port that will not
// open, a dry run; and the program's sleep that a stop signal ends.
#include <pthread.h>

#include <QDir>
#include <QFile>
#include <serial/port.h>
#include <QStringEncoder>
#include <csignal>
#include <thread>

#include "signctl_fixture.h"
#include "stop_signal.h"

namespace signctl_test {
namespace {

// One list file line: each cell followed by TAB, CR LF at the end, in GBK.
QByteArray listLine(const QStringList& cells) {
  QStringEncoder gbk("GBK");
  QByteArray out;
  for (const QString& cell : cells) out += QByteArray(gbk(cell)) + '\t';
  return out + "\r\n";
}

const char* const kDeleteAll = "53 61 31 25 30 30 30 32 57 58 31";
const char* const kRow1 = "53 61 31 25 4D 30 30 35 57 41 B1 41 41 41 B8";     // A, 0x80, 1, AAA
const char* const kRow2 = "53 61 31 25 4D 30 30 36 57 42 72 BD F1 CC EC 56";  // B, 0x40, 2, 今天
const char* const kRow3 = "53 61 31 25 4D 30 30 34 57 43 33 4F 4B 7C";        // C, 0, 3, OK

class SendList : public SignctlTest {
 protected:
  void SetUp() override {
    SignctlTest::SetUp();
    writeList({"1", "右往左移动", "绿", "1", "AAA", "", "修改", "删除"},
              {"2", "下往上移动", "红", "2", "今天", "note", "修改", "删除"},
              {"3", "静止", "默认", "3", "OK", "", "修改", "删除"});
  }

  void writeList(const QStringList& row1, const QStringList& row2, const QStringList& row3) {
    QFile file(file_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(listLine({"编号", "效果", "颜色", "重复", "显示内容", "备注", "修改", "删除"}));
    file.write(listLine(row1));
    file.write(listLine(row2));
    file.write(listLine(row3));
  }

  std::vector<std::string> args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"send-list", "--port", std::to_string(kPort), "--delay", "50"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back(file_.toStdString());
    return a;
  }

  QString file_ = config_.filePath(QStringLiteral("list.sml"));
};

TEST_F(SendList, DeletesPausesThenSendsEachRowAfterItsDelay) {
  const Outcome o = run(args());
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(line.readAll(), joined({kDeleteAll, kRow1, kRow2, kRow3}));
  EXPECT_EQ(sleeper.waits, (std::vector<int>{10, 200, 2000, 50, 50, 50}));
  EXPECT_EQ(librarySleeps(), (std::vector<std::uint32_t>{100, 100, 100, 100}));
  EXPECT_EQ(linesOf(o.err),
            (std::vector<std::string>{"send-list: stored messages deleted", "send-list: row 1 of 3",
                                      "send-list: row 2 of 3", "send-list: row 3 of 3",
                                      "send-list: 3 rows sent"}));
}

TEST_F(SendList, DryRunPrintsEveryFrameWithoutWaitsOrPort) {
  const Outcome o = run(args({"--dry-run", "--address", "3", "--font", "2", "--delete-slot", "4"}));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(linesOf(o.out),
            (std::vector<std::string>{"53 61 31 29 30 30 30 32 03 58 31",
                                      "53 61 31 25 4D 30 30 35 03 61 B1 41 41 41 CC",
                                      "53 61 31 25 4D 30 30 36 03 62 72 BD F1 CC EC 22",
                                      "53 61 31 25 4D 30 30 34 03 63 33 4F 4B 08"}));
  EXPECT_TRUE(sleeper.waits.empty());
  EXPECT_TRUE(librarySleeps().empty());
  EXPECT_TRUE(line.readAll(50).empty());
}

class SendListStop : public SendList, public ::testing::WithParamInterface<int> {};

// The signal comes while the library waits after row 1: row 1 is whole on
// the line, rows 2 and 3 never start.
TEST_P(SendListStop, SignalBetweenRowsStopsWithExitThree) {
  const int signal = GetParam();
  g_afterLibrarySleep = [signal](int n) {
    if (n == 2) std::raise(signal);  // 1: the delete, 2: row 1
  };
  const Outcome o = run(args());
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(line.readAll(), joined({kDeleteAll, kRow1}));
  EXPECT_NE(o.err.find("stopped by signal " + std::to_string(signal) +
                       " after 1 of 3 rows; rows 2 to 3 not sent"),
            std::string::npos)
      << o.err;
  // The handlers in place before are back.
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, SendListStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return info.param == SIGINT ? "Sigint" : "Sigterm";
                         });

// A signal during one of the tool's waits ends that wait and the send: the
// row whose delay it cut is not sent, nor any after it.
struct StopInWait {
  const char* name;
  int wait;  // the tool's n-th wait (1-based): 10, 200, the 2 s pause, then each row's delay
  std::vector<const char*> frames;
  const char* report;
};

std::ostream& operator<<(std::ostream& os, const StopInWait& c) { return os << c.name; }

const StopInWait kStopsInWaits[] = {
    {"DuringTheWaitAfterTheDelete", 2, {kDeleteAll}, "after 0 of 3 rows; rows 1 to 3 not sent"},
    {"DuringThePause", 3, {kDeleteAll}, "after 0 of 3 rows; rows 1 to 3 not sent"},
    {"DuringRowOnesDelay", 4, {kDeleteAll}, "after 0 of 3 rows; rows 1 to 3 not sent"},
    {"DuringRowTwosDelay", 5, {kDeleteAll, kRow1}, "after 1 of 3 rows; rows 2 to 3 not sent"},
    {"DuringTheLastRowsDelay", 6, {kDeleteAll, kRow1, kRow2}, "after 2 of 3 rows; row 3 not sent"},
};

class SendListStopInWait : public SendList, public ::testing::WithParamInterface<StopInWait> {};

TEST_P(SendListStopInWait, SendsNoFrameAfterTheSignal) {
  const StopInWait& c = GetParam();
  sleeper.onSleep = [&c](int n) {
    if (n == c.wait) std::raise(SIGINT);
  };
  const Outcome o = run(args());
  EXPECT_EQ(o.code, 3);
  std::vector<std::uint8_t> expected;
  for (const char* frame : c.frames) {
    const auto bytes = hexBytes(frame);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(line.readAll(), expected);
  // No wait after the one the signal cut.
  EXPECT_EQ(sleeper.waits.size(), static_cast<std::size_t>(c.wait));
  EXPECT_NE(o.err.find(c.report), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Waits, SendListStopInWait, ::testing::ValuesIn(kStopsInWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's own sleep: a stop signal ends it however long it was to
// last, whether the signal comes before it starts or while it waits. (A
// sleep that missed the signal would hang until the test's timeout.)
TEST(StopSignalSleeper, StopSignalEndsALongSleepAndLeavesTheMaskAsItWas) {
  signctl::StopSignals stopSignals;
  signctl::StopSignalSleeper sleeper;
  const pthread_t sleeping = pthread_self();
  std::thread signaller([sleeping] { pthread_kill(sleeping, SIGTERM); });
  sleeper.sleep(600000);
  signaller.join();
  EXPECT_TRUE(signctl::StopSignals::requested());
  EXPECT_EQ(signctl::StopSignals::signalNumber(), SIGTERM);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGINT), 0);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
}

TEST_F(SendList, PortThatWillNotOpenExitsOneAndSendsNoRow) {
  std::vector<std::string> a = args();
  a[2] = "/nonexistent/ttySIGN";
  const Outcome o = run(a);
  EXPECT_EQ(o.code, 1);
  const std::vector<std::string> lines = linesOf(o.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("rows 1 to 3 not sent"), std::string::npos) << o.err;
  EXPECT_NE(lines.back().find("/nonexistent/ttySIGN"), std::string::npos) << o.err;
}

// The whole list is checked before the delete: a refused list leaves the
// display as it was. Each row: the file's bytes and the one line's cause.
struct RefusedList {
  const char* name;
  QByteArray bytes;
  const char* cause;
};

std::ostream& operator<<(std::ostream& os, const RefusedList& c) { return os << c.name; }

QByteArray captionLine() {
  return listLine({"编号", "效果", "颜色", "重复", "显示内容", "备注", "修改", "删除"});
}
QByteArray row(const char* number, const char* effect, const char* colour, const char* repeat) {
  return listLine({number, QString::fromUtf8(effect), QString::fromUtf8(colour), repeat, "AAA", "",
                   "修改", "删除"});
}

const RefusedList kRefusedLists[] = {
    {"LineFeedLineEndsOnly",
     QByteArray(captionLine() + row("1", "静止", "默认", "1")).replace("\r\n", "\n"),
     "no complete line: every line of a list file ends in CR LF"},
    {"EmptyFile", QByteArray(), "no complete line"},
    {"LastLineWithoutCrLf",
     captionLine() + row("1", "静止", "默认", "1") + row("2", "静止", "默认", "1").chopped(2),
     "line 3 has no CR LF at its end, so its row would not be sent"},
    {"RepeatThatIsNoNumber",
     captionLine() + row("1", "静止", "默认", "1") + row("2", "静止", "默认", "x"),
     "row 2, repeat: 'x' is not a valid integer value; nothing sent"},
    {"EffectWordOfNeitherCaptionSet",
     captionLine() + row("1", "静止", "默认", "1") + row("2", "Rian", "默认", "1"),
     "row 2, effect: 'Rian' is not an effect word of either caption set: 右往左移动, 下往上移动, 闪烁, 静止, "
     "上往下覆盖, 双行, 在分区显示 (Chinese) or RightToLeft, BottomToTop, Flash, Stay, Rain, DoubleLine (English)"},
    {"ColourWordOfNeitherCaptionSet", captionLine() + row("1", "静止", "blue", "1"),
     "row 1, colour: 'blue' is not a colour word of either caption set"},
    {"EmptyEffectCell", captionLine() + row("1", "", "默认", "1"),
     "row 1, effect: the cell is empty"},
};

class SendListRefused : public SendList, public ::testing::WithParamInterface<RefusedList> {};

TEST_P(SendListRefused, ExitsTwoWithOneLineAndNothingOnTheLine) {
  QFile file(file_);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(GetParam().bytes);
  file.close();
  const Outcome o = run(args());
  EXPECT_EQ(o.code, 2);
  const std::vector<std::string> lines = linesOf(o.err);
  ASSERT_EQ(lines.size(), 1u) << o.err;
  EXPECT_NE(lines[0].find(GetParam().cause), std::string::npos) << lines[0];
  EXPECT_TRUE(line.readAll(50).empty());
  EXPECT_TRUE(sleeper.waits.empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, SendListRefused, ::testing::ValuesIn(kRefusedLists),
                         [](const auto& info) { return std::string(info.param.name); });

// English words under the Chinese captions: each has one meaning there, and
// goes out as the English program would send it (the colours by position:
// "Red" is the third item, 0x80, as "绿" is).
TEST_F(SendList, WordsOfTheOtherCaptionSetGoOutAsThatSetMeansThem) {
  writeList({"1", "RightToLeft", "Red", "1", "AAA", "", "Modify", "Dell"},
            {"2", "BottomToTop", "Green", "2", "今天", "", "Modify", "Dell"},
            {"3", "Stay", "Default", "3", "OK", "", "Modify", "Dell"});
  const Outcome o = run(args());
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(line.readAll(), joined({kDeleteAll, kRow1, kRow2, kRow3}));
}

// The delete fails (the port is busy: the test holds it) and is freed
// during the 2 s pause, so the rows go: the display keeps its old messages
// besides the new ones, which is no success.
TEST_F(SendList, FailedDeleteFollowedBySentRowsExitsOne) {
  ASSERT_EQ(serial::open(kPort), serial::kOk);
  sleeper.onSleep = [](int n) {
    if (n == 3) serial::close(kPort);
  };
  const Outcome o = run(args());
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(line.readAll(), joined({kRow1, kRow2, kRow3}));
  const std::vector<std::string> lines = linesOf(o.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.back(),
      "signctl: send-list: the delete before the list failed, then 3 rows were sent: the display "
      "still holds its old messages as well");
}

// Every example list of the repository loads and would send.
TEST_F(SignctlTest, ExampleListsLoad) {
  const QDir examples(QStringLiteral(SIGNCTL_EXAMPLES_DIR));
  const QStringList lists = examples.entryList({QStringLiteral("*.sml")}, QDir::Files);
  ASSERT_FALSE(lists.isEmpty());
  for (const QString& name : lists) {
    const Outcome o = run({"send-list", "--dry-run", examples.filePath(name).toStdString()});
    EXPECT_EQ(o.code, 0) << name.toStdString() << ": " << o.err;
    EXPECT_EQ(o.err, "") << name.toStdString();
    EXPECT_GE(linesOf(o.out).size(), 2u) << name.toStdString();
  }
}

}  // namespace
}  // namespace signctl_test
