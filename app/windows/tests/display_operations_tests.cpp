// The main window's display operations end to end: real widgets (offscreen),
// the real libsignlink and serial layer on a pseudo-terminal, the line worker's
// real thread. What reaches the line is read from the pty's other end, what
// the operator sees from AllState and the boxes; every fixed wait is recorded
// through a seam instead of slept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "main_window.h"
#include "settings_dialog.h"
#include "frame_bytes.h"
#include "devices.h"
#include "hanging_line.h"
#include "ops_test_doubles.h"
#include "pty_pair.h"
#include "serial/port.h"
#include "scoped_env.h"
#include "signlink_testing.h"
#include "window_testing.h"

using core::UiLanguage;
using testing_ops::gbk;
using windows::LineSession;
using windows::MainWindow;
using windows::SettingsDialog;

namespace {

constexpr int kBoundMs = 10000;  // a bound against hanging, never a measurement

// The fourth byte is 25 plus the slot number in hex, so 25 means slot 0. This frame ends with its
// content and has no check byte.
const std::string kDeleteAll = "53 61 31 25 30 30 30 32 57 58 31";
// Rows "R1".."R5" with the first effect and colour items, repeat 1, stored in slot 0.
const std::string kRow1 = "53 61 31 25 4D 30 30 34 57 41 31 52 31 1B";
// The last byte is the XOR of all bytes before it. Changing the digit from 31 to 32 therefore
// turns row 1's 1B into 18, and 33 turns it into 19.
const std::string kRow2 = "53 61 31 25 4D 30 30 34 57 41 31 52 32 18";
const std::string kRow3 = "53 61 31 25 4D 30 30 34 57 41 31 52 33 19";

// Joins frames with one space, the spacing of a dump, so several frames can be compared with
// everything read from the line. Empty parts add no stray space.
std::string frames(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty() && !p.empty()) out += ' ';
    out += p;
  }
  return out;
}

// The library's own waits (100 ms after a message, ...), recorded. A hook
// runs inside the n-th wait, after that call's frame is on the line.
struct LibraryWaits {
  // Static because the library's sleep hook is a plain function without an object. The line's
  // thread writes here while the test's thread reads, hence the lock.
  static inline std::mutex lock;
  static inline std::vector<std::uint32_t> waits;
  static inline std::function<void(int)> hook;

  static void sleep(std::uint32_t ms) {
    std::function<void(int)> h;
    int n = 0;
    {
      std::lock_guard<std::mutex> guard(lock);
      waits.push_back(ms);
      // Waits are numbered from 1 since the last reset.
      n = int(waits.size());
      h = hook;
    }
    // Called on a copy after the lock is given up: a hook may block for a long time, and the test
    // must still be able to call taken() or setHook() meanwhile.
    if (h) h(n);
  }
  static std::vector<std::uint32_t> taken() {
    std::lock_guard<std::mutex> guard(lock);
    return waits;
  }
  // Under the lock: the line's thread reads the hook at every wait.
  static void setHook(std::function<void(int)> h) {
    std::lock_guard<std::mutex> guard(lock);
    hook = std::move(h);
  }
  static void reset() {
    std::lock_guard<std::mutex> guard(lock);
    waits.clear();
    hook = nullptr;
  }
};

// The list send's waits, recorded; the one numbered `blockAt` holds until
// it is released or the send is stopped, so a test can act mid-send.
struct ListWaits {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> waits;
  // Counted from 1; the default 0 matches no wait, so nothing blocks.
  int blockAt = 0;
  // Stays true after the release, so a test that blocks a second time needs a fresh ListWaits.
  bool blocked = false;
  bool released = false;
  bool stop = false;

  void release() {
    {
      std::lock_guard<std::mutex> guard(lock);
      released = true;
    }
    changed.notify_all();
  }
  bool isBlocked() {
    std::lock_guard<std::mutex> guard(lock);
    return blocked;
  }
  bool stopped() {
    std::lock_guard<std::mutex> guard(lock);
    return stop;
  }
  std::vector<int> taken() {
    std::lock_guard<std::mutex> guard(lock);
    return waits;
  }
};

// Records the requested time and returns without sleeping, except at the blocking position. A
// false result tells the send that a stop was asked, whether or not this wait had blocked.
class RecordedWait : public core::InterruptibleWait {
 public:
  explicit RecordedWait(std::shared_ptr<ListWaits> state) : s_(std::move(state)) {}
  bool wait(int ms) override {
    std::unique_lock<std::mutex> guard(s_->lock);
    s_->waits.push_back(ms);
    if (int(s_->waits.size()) == s_->blockAt) {
      s_->blocked = true;
      // A stop must end this wait as well as a release. Otherwise closing the window would wait
      // for a line thread that nobody wakes.
      s_->changed.wait(guard, [this] { return s_->released || s_->stop; });
    }
    return !s_->stop;
  }
  void requestStop() override {
    {
      std::lock_guard<std::mutex> guard(s_->lock);
      s_->stop = true;
    }
    s_->changed.notify_all();
  }
  bool stopRequested() const override {
    std::lock_guard<std::mutex> guard(s_->lock);
    return s_->stop;
  }

 private:
  // Shared with the fixture, so the recorded waits can still be read after the send has ended and
  // its wait object is gone.
  std::shared_ptr<ListWaits> s_;
};

class DisplayOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryWaits::reset();
    // The previous function is kept so that TearDown() can put it back for whatever runs next in
    // this process.
    previousSleep = signlink::setSleepFunction(&LibraryWaits::sleep);
  }
  void TearDown() override {
    // The window goes first: its destruction waits for the line to fall quiet, so no line thread
    // is left to call the sleep function while it is being swapped.
    form.reset();
    signlink::setSleepFunction(previousSleep);
    LibraryWaits::reset();
  }

  // `port`: the port layer the window uses, the real one when none is given.
  MainWindow& open(UiLanguage language = UiLanguage::Chinese, core::PortLayer* port = nullptr) {
    // Tests call open() once per case. The earlier window has to be gone before the next one is
    // built on the same port, prompter and recorders.
    form.reset();
    windows::MainWindowSetup setup;
    setup.line.port = port;
    setup.settings = core::builtInSettings();
    setup.settings.uiLanguage = language;
    setup.settings.codePage = "GBK";
    setup.prompter = &prompter;
    setup.line.sleeper = &sleeper;
    setup.line.clock = &clock;
    // Reads listWaits when a send asks for its wait, not when the window is made, so a test can
    // replace or adjust the recorder up to the moment it starts the send.
    setup.line.listSendWait =
        listSendWait ? listSendWait : [this] { return std::make_unique<RecordedWait>(listWaits); };
    setup.line.drainPort1 = false;
    form = std::make_unique<MainWindow>(setup);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Keeps each text the status box passes through, not just the last. The window is the context
    // object, so the connection ends with it.
    QObject::connect(w<QPlainTextEdit>("AllState"), &QPlainTextEdit::textChanged, form.get(),
                     [this] { statuses << w<QPlainTextEdit>("AllState")->toPlainText(); });
    // Start-up's own texts and boxes (no "head.bmp" here) are not under test.
    statuses.clear();
    prompter.boxes.clear();
    log.take();
    return *form;
  }

  template <typename T>
  T* w(const char* name) {
    return window_testing::child<T>(form.get(), name);
  }
  QComboBox* combo(const char* name) { return w<QComboBox>(name); }
  void click(const char* button) { window_testing::click(form.get(), button); }
  void setContent(const QString& text) { w<QPlainTextEdit>("RecContext")->setPlainText(text); }

  bool lineIdle() {
    // qWaitFor() runs the event loop while it waits, which lets results posted by the line's
    // thread reach the widgets.
    return QTest::qWaitFor([this] { return !form->line().busy(); }, kBoundMs);
  }
  QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }
  std::string lineBytes(int timeoutMs = 1000) { return dump(line.readAll(timeoutMs)); }

  // Records 1.. with (effect, colour, repeat, content) cells, as the list holds them.
  void setRows(const std::vector<std::array<QByteArray, 4>>& rows) {
    // Fills the list directly, without going through the editor or its checks. That lets a test
    // store cells such as a repeat of "x".
    core::MessageList& list = form->list();
    // Row 0 holds the captions, so records start at 1.
    int r = 1;
    for (const auto& row : rows) {
      list.setCell(core::kEffectColumn, r, row[0]);
      list.setCell(core::kColourColumn, r, row[1]);
      list.setCell(core::kRepeatColumn, r, row[2]);
      list.setCell(core::kContentColumn, r, row[3]);
      ++r;
    }
    // Cells alone do not make records: this number decides how far a list send goes.
    list.setLastRecord(int(rows.size()));
  }
  void setPlainRows(int count) {
    std::vector<std::array<QByteArray, 4>> rows;
    for (int r = 1; r <= count; ++r)
      rows.push_back({gbk(u"右往左移动"), gbk(u"默认"), "1", "R" + QByteArray::number(r)});
    // With the first effect, the default colour and repeat 1, rows 1 to 3 produce exactly kRow1,
    // kRow2 and kRow3.
    setRows(rows);
  }

  // The controls that start a line operation.
  std::vector<QWidget*> lineControls() {
    // Button1 is left out on purpose: during a list send it stays enabled, because it is then the
    // stop button.
    std::vector<QWidget*> out;
    for (const char* name :
         {"SendNotSave", "DelMessage", "Button3", "Button5", "Button6", "ClrAllRec", "OpenCom"})
      out.push_back(w<QWidget>(name));
    return out;
  }

  // Stands behind port 1. It is declared before the window, so it is destroyed after it.
  PtyPair line{1};
  testing_ops::EventLog log;
  testing_ops::FakeSleeper sleeper{log};
  testing_ops::FakeClock clock;
  testing_ops::ScriptedPrompter prompter;
  std::shared_ptr<ListWaits> listWaits = std::make_shared<ListWaits>();
  // Each list send's wait, when a test makes its own.
  std::function<std::unique_ptr<core::InterruptibleWait>()> listSendWait;
  QStringList statuses;
  std::unique_ptr<MainWindow> form;
  signlink::SleepFunction previousSleep = nullptr;
};

// --- Direct send, controller reset ---------------------------------------------------

TEST_F(DisplayOperations, DirectSendBytesFollowTheControls) {
  struct Case {
    const char* name;
    UiLanguage language;
    // A function rather than a value, because the table is built before open() and the controls it
    // sets do not exist until then.
    std::function<void()> choose;
    std::string frame;
  };
  // How the choices show in the bytes: slot 3 makes the fourth byte 25 + 3 = 28, and 4D instead of
  // 30 in the fifth means stored. The three length digits count effect, colour and content, so
  // "HI" gives 004. The second font adds 20 to the effect letter (42 becomes 62). Colour bits join
  // the repeat digit: 80 with 31 is B1, 40 with 31 is 71.
  const Case cases[] = {
      {"SecondFontSecondEffectIsLowerB", UiLanguage::Chinese,
       [&] {
         combo("FontStyle")->setCurrentIndex(1);
         combo("SelEffect")->setCurrentIndex(1);
       },
       "53 61 31 25 30 30 30 34 57 62 31 48 49 27"},
      {"PartitionWithSecondFontIsLowerP", UiLanguage::Chinese,
       [&] {
         combo("FontStyle")->setCurrentIndex(1);
         w<QCheckBox>("PartitionDisplay")->setChecked(true);
       },
       "53 61 31 25 30 30 30 34 57 70 31 48 49 35"},
      {"OverwritePosition3IsStoredInSlot3", UiLanguage::Chinese,
       [&] {
         combo("SaveOrNot")->setCurrentIndex(2);
         combo("SelRecNum")->setEditText("3");
       },
       "53 61 31 28 4D 30 30 34 57 41 31 48 49 74"},
      {"ChineseThirdColourIs80", UiLanguage::Chinese,
       [&] { combo("LEDcolor")->setCurrentIndex(2); }, "53 61 31 25 30 30 30 34 57 41 B1 48 49 84"},
      {"ChineseFourthColourIs40", UiLanguage::Chinese,
       [&] { combo("LEDcolor")->setCurrentIndex(3); }, "53 61 31 25 30 30 30 34 57 41 71 48 49 44"},
      {"EnglishRedIs80AndAddStores", UiLanguage::English,
       [&] { combo("LEDcolor")->setCurrentIndex(2); }, "53 61 31 25 4D 30 30 34 57 41 B1 48 49 F9"},
      {"EnglishGreenIs40", UiLanguage::English, [&] { combo("LEDcolor")->setCurrentIndex(3); },
       "53 61 31 25 4D 30 30 34 57 41 71 48 49 39"},
      {"RepeatCount9", UiLanguage::Chinese, [&] { combo("SelTimes")->setCurrentIndex(8); },
       "53 61 31 25 30 30 30 34 57 41 39 48 49 0C"},
      {"EmptyContentIsTwelveBytes", UiLanguage::Chinese, [&] { setContent(""); },
       "53 61 31 25 30 30 30 32 57 41 31 03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.language);
    setContent("HI");
    c.choose();
    click("SendNotSave");
    ASSERT_TRUE(lineIdle());
    EXPECT_EQ(lineBytes(), c.frame);
    EXPECT_EQ(statuses, QStringList({"SEND OK!"}));
    EXPECT_EQ(LibraryWaits::taken(), std::vector<std::uint32_t>({100}));
    // open() does not clear these, so without the reset the next case would find two waits of 100.
    LibraryWaits::reset();
  }
}

TEST_F(DisplayOperations, DirectSendToAPortThatWillNotOpenSaysSo) {
  // Sends port 7 to a device path that does not exist, so the open fails the same way on any
  // computer.
  const serial_testing::ScopedEnv mapping("SIGNLINK_COM7", "/nonexistent/signwright-test-port");
  open();
  combo("SelComNum")->setEditText("7");
  click("SendNotSave");
  ASSERT_TRUE(lineIdle());
  EXPECT_EQ(statuses, QStringList({"串口不存在"}));
  // A port that will not open is reported in the status text alone; a box would stop the operator
  // for nothing new.
  EXPECT_TRUE(prompter.boxes.empty());
}

TEST_F(DisplayOperations, AConversionErrorOnTheLineShowsInTheErrorBoxOnTheWindowsThread) {
  open();
  combo("SelComNum")->setEditText("abc");
  click("SendNotSave");
  ASSERT_TRUE(lineIdle());
  EXPECT_EQ(prompter.shown(), QStringList({"error 'abc' is not a valid integer value"}));
  ASSERT_EQ(prompter.boxes.size(), 1u);
  // The text is converted on the line's thread, but widgets may only be used on the application's
  // thread, so the error has to be carried over before its box is shown.
  EXPECT_EQ(prompter.boxes[0].thread, QApplication::instance()->thread());
  EXPECT_TRUE(statuses.isEmpty());
  // The number is read before anything is written, so the line stays silent. A short timeout is
  // enough to see that.
  EXPECT_EQ(lineBytes(200), "");
  // A failed operation must hand the controls back just as a finished one does.
  for (QWidget* c : lineControls()) EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
}

TEST_F(DisplayOperations, ControllerResetIsRWithoutTheFontBit) {
  struct Case {
    const char* name;
    std::function<void()> choose;
    std::string frame;
  };
  // The second case chooses the second font, yet the letter stays 52 rather than 72. Storing (4D)
  // and colour (B1) still count, and "HELLO" makes the length 2 + 5 = 007.
  const Case cases[] = {
      {"AsDelivered", [] {}, "53 61 31 25 30 30 30 37 57 52 31 48 45 4C 4C 4F 57"},
      {"AddColourAndSecondFont",
       [&] {
         combo("SaveOrNot")->setCurrentIndex(1);
         combo("LEDcolor")->setCurrentIndex(2);
         combo("FontStyle")->setCurrentIndex(1);
       },
       "53 61 31 25 4D 30 30 37 57 52 B1 48 45 4C 4C 4F AA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindow& f = open();
    setContent("HELLO");
    c.choose();
    f.Button5Click();
    ASSERT_TRUE(lineIdle());
    EXPECT_EQ(lineBytes(), c.frame);
    EXPECT_EQ(statuses, QStringList({"SEND OK!"}));
  }
}

TEST_F(DisplayOperations, OperationsRunOneAtATimeInTheOrderStarted) {
  MainWindow& f = open();
  setContent("HI");
  // The three commands are started without waiting in between, so the second and third are queued
  // while the first may still be running.
  f.SendNotSaveClick();
  f.DelMessageClick();
  f.Button6Click();
  ASSERT_TRUE(lineIdle());
  // Reading all bytes in one go proves the order and that no frame is mixed into another.
  EXPECT_EQ(lineBytes(), frames({"53 61 31 25 30 30 30 34 57 41 31 48 49 04", kDeleteAll,
                                 "53 61 31 25 30 30 30 38 57 54 07 45 13 04 01 06 13"}));
  EXPECT_EQ(statuses, QStringList({"SEND OK!", "Sending...Waiting..", "DELL OK!",
                                   "Sending...Waiting..", "SEND OK!"}));
}

// --- Delete, clock, clear all, placeholder, direct clock ------------------------------

TEST_F(DisplayOperations, DeleteSlotFromDelMesNum) {
  struct Case {
    const char* name;
    std::function<void()> choose;
    std::string frame;
  };
  // The slot is added to 25 in hex: item 5 gives 2A, and a typed 12 (0C) gives 31. Typed text that
  // matches no item is read as a number.
  const Case cases[] = {
      {"AllItemIsSlot0", [] {}, kDeleteAll},
      {"Item5", [&] { combo("DelMesNum")->setCurrentIndex(5); },
       "53 61 31 2A 30 30 30 32 57 58 31"},
      {"Typed12WithNoItemChosen", [&] { combo("DelMesNum")->setEditText("12"); },
       "53 61 31 31 30 30 30 32 57 58 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    c.choose();
    click("DelMessage");
    ASSERT_TRUE(lineIdle());
    EXPECT_EQ(lineBytes(), c.frame);
    EXPECT_EQ(statuses, QStringList({"Sending...Waiting..", "DELL OK!"}));
    // Two kinds of wait are seen here: the program's own pauses go through the injected sleeper,
    // while the 100 below is slept inside the library.
    EXPECT_EQ(log.take(), QStringList({"sleep 10", "sleep 200"}));
    EXPECT_EQ(LibraryWaits::taken(), std::vector<std::uint32_t>({100}));
    LibraryWaits::reset();
  }
}

TEST_F(DisplayOperations, ClockModeLetterFromTheEffectText) {
  struct Case {
    const char* name;
    UiLanguage language;
    int effect;
    std::uint8_t mode;
  };
  // Four effects have letters of their own. The fifth item falls back to A, and so does the
  // English item, although its place in the box is that of B.
  const Case cases[] = {
      {"RightToLeftA", UiLanguage::Chinese, 0, 'A'},  {"BottomToTopB", UiLanguage::Chinese, 1, 'B'},
      {"FlashD", UiLanguage::Chinese, 2, 'D'},        {"StayC", UiLanguage::Chinese, 3, 'C'},
      {"CoverFromTopA", UiLanguage::Chinese, 4, 'A'}, {"EnglishItemA", UiLanguage::English, 1, 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindow& f = open(c.language);
    combo("SelEffect")->setCurrentIndex(c.effect);
    f.Button3Click();
    ASSERT_TRUE(lineIdle());
    // The clock digits are the library's own reading of the computer's clock.
    const std::vector<std::uint8_t> bytes = line.readAll(1000);
    // Eight header bytes, the 57, thirteen bytes counted by the digits 013, and a closing zero: 8
    // + 1 + 13 + 1 = 23.
    ASSERT_EQ(bytes.size(), 23u);
    EXPECT_EQ(dump({bytes.begin(), bytes.begin() + 10}), "53 61 31 25 30 30 31 33 57 54");
    EXPECT_EQ(bytes[21], c.mode);
    EXPECT_EQ(bytes[22], 0);
    ASSERT_EQ(statuses.size(), 1);
    // The middle of the text holds the time that was sent, which changes from run to run, so only
    // its ends are compared.
    EXPECT_TRUE(statuses[0].startsWith("SEND ") && statuses[0].endsWith("   OK"))
        << statuses[0].toStdString();
  }
}

TEST_F(DisplayOperations, ClearAllWithoutTheHeldPortOnlyWarns) {
  MainWindow& f = open();
  // Clear all writes on the port the window already holds and does not open one for itself, so
  // without OpenCom there is nothing to write to.
  f.ClrAllRecClick();
  ASSERT_TRUE(lineIdle());
  EXPECT_EQ(prompter.shown(), QStringList({"warning 串口没有打开 | COM"}));
  EXPECT_EQ(prompter.boxes.at(0).thread, QApplication::instance()->thread());
  EXPECT_TRUE(statuses.isEmpty());
  EXPECT_EQ(lineBytes(200), "");
}

TEST_F(DisplayOperations, ClearAllWritesOnTheHeldPortAndLeavesItOpen) {
  MainWindow& f = open();
  combo("SelAddress")->setEditText("3");
  f.OpenComClick();
  ASSERT_TRUE(lineIdle());
  ASSERT_TRUE(f.PortIsOpen());
  f.ClrAllRecClick();
  ASSERT_TRUE(lineIdle());
  // The typed address 3 takes the ninth byte, where frames sent without a chosen address have 57.
  EXPECT_EQ(lineBytes(), "53 61 31 25 30 30 30 32 03 58 31");
  EXPECT_EQ(statuses,
            QStringList({"COM IS OPEN! 9600 8Bit 1Stop ", "SEND OK! DELL ALL RECORD IN LED"}));
  EXPECT_TRUE(f.PortIsOpen());
  // The same button closes a port that is open.
  f.OpenComClick();
  ASSERT_TRUE(lineIdle());
  EXPECT_FALSE(f.PortIsOpen());
}

// A line that opens but refuses 9600 8N1 is not held: the window reads as
// after a port that would not open, and clear all still warns.
TEST_F(DisplayOperations, OpenComOnALineThatRefusesItsSettingsShowsTheFailure) {
  testing_ops::HangingLine hanging(3);
  core::SerialPortLayer real;
  // Passes calls on to the real layer but hangs the line up just before it is configured. The open
  // therefore succeeds and only the settings fail.
  testing_ops::HangUpBeforeConfigure port(real, hanging);
  MainWindow& f = open(UiLanguage::Chinese, &port);
  combo("SelComNum")->setEditText("3");
  const QString before = w<QPlainTextEdit>("AllState")->toPlainText();

  f.OpenComClick();
  ASSERT_TRUE(lineIdle());
  // Delivers window updates that may still be queued when the line reports idle.
  QCoreApplication::processEvents();
  EXPECT_NE(port.configureResult, 0);
  // The half-opened port must be closed again exactly once, or it would stay taken while the
  // window shows it as not held.
  EXPECT_EQ(port.closes, 1);
  EXPECT_FALSE(f.PortIsOpen());
  EXPECT_EQ(w<QLabel>("ComState")->text(), QStringLiteral("ERR"));
  EXPECT_EQ(w<QPushButton>("OpenCom")->text(), QStringLiteral("打开串口"));
  // The port number stays editable, so the operator can choose another port and try again.
  EXPECT_TRUE(w<QWidget>("SelComNum")->isEnabled());
  EXPECT_EQ(w<QPlainTextEdit>("AllState")->toPlainText(), before);
  EXPECT_TRUE(statuses.isEmpty());

  f.ClrAllRecClick();
  ASSERT_TRUE(lineIdle());
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_EQ(prompter.boxes[0].kind, "warning");
  EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("串口没有打开"));
  EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("COM"));
  form.reset();  // the window's line ends before the port layer it uses
}

TEST_F(DisplayOperations, PlaceholderInsertIsCutAt120Bytes) {
  MainWindow& f = open();
  // 100 bytes leave room for 20. In GBK each Chinese character takes two bytes, so
  // "今天是20$G年$E月$D日" is 6 + 4 + 2 + 2 + 2 + 2 + 2 = 20 and just fits; what follows is cut.
  setContent(QString(100, 'x'));
  // Only boxes raised by the insert itself are to be counted.
  prompter.boxes.clear();
  f.Button4Click();
  EXPECT_EQ(w<QPlainTextEdit>("RecContext")->toPlainText(),
            QString(100, 'x') + QStringLiteral("今天是20$G年$E月$D日"));
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_EQ(prompter.boxes[0].kind, "warning");
  EXPECT_EQ(
      lastStatus(),
      QStringLiteral("注意：只有安装了时间IC(DS1302)才可以显示出时间,如有疑问,请与供应商联系"));
}

TEST_F(DisplayOperations, DirectClockFrameCarriesTheInjectedTimeAsPackedBcd) {
  MainWindow& f = open();
  f.Button6Click();  // Friday 4 January 2013, 13:45:07
  ASSERT_TRUE(lineIdle());
  // After the 54 come second 07, minute 45, hour 13, day 04, month 01, 06 for Friday and year 13.
  // Each decimal digit fills half a byte, so 45 minutes is sent as hex 45.
  EXPECT_EQ(lineBytes(), "53 61 31 25 30 30 30 38 57 54 07 45 13 04 01 06 13");
  EXPECT_EQ(statuses, QStringList({"Sending...Waiting..", "SEND OK!"}));
  EXPECT_EQ(log.take(), QStringList({"sleep 10", "sleep 200"}));
}

// --- The list send ---------------------------------------------------------------------

TEST_F(DisplayOperations, ListSendDeletesFirstThenStoresEachRowInSlot0) {
  open();
  setRows({{gbk(u"下往上移动"), gbk(u"绿"), "2", "ONE"},
           {gbk(u"双行"), gbk(u"红"), "3", "TWO"}});  // "双行" goes as 'A' in a list
  click("Button1");
  ASSERT_TRUE(lineIdle());
  // Row 1 is effect B with 80 and repeat 2 joined as B2; row 2 has 40 and repeat 3 joined as 73.
  // Both carry 4D, since list rows are always stored.
  EXPECT_EQ(lineBytes(), frames({kDeleteAll, "53 61 31 25 4D 30 30 35 57 42 B2 4F 4E 45 BD",
                                 "53 61 31 25 4D 30 30 35 57 41 73 54 57 4F 77"}));
  EXPECT_EQ(statuses, QStringList({"Sending...Waiting..", "DELL OK!", "SENDING1 OF 2",
                                   "SENDING2 OF 2", "SEND OK!"}));
  // 10 and 200 belong to the delete, 2000 gives the sign time after it, and each row adds 500
  // ahead of its own frame.
  EXPECT_EQ(listWaits->taken(), std::vector<int>({10, 200, 2000, 500, 500}));
  EXPECT_EQ(LibraryWaits::taken(), std::vector<std::uint32_t>({100, 100, 100}));
  EXPECT_EQ(w<QPushButton>("Button1")->text(), QStringLiteral("清空并保存列表到屏幕"));
}

TEST_F(DisplayOperations, ListSendOfChineseRowsFromEnglishCaptions) {
  open(UiLanguage::English);
  setRows(
      {{gbk(u"右往左移动"), gbk(u"绿"), "1", "R1"}, {gbk(u"在分区显示"), gbk(u"红"), "1", "R2"}});
  click("Button1");
  ASSERT_TRUE(lineIdle());
  // Effect names are still understood under English captions, giving A and P. The Chinese colour
  // names add no colour bits there, so both rows carry a plain 31.
  EXPECT_EQ(lineBytes(), frames({kDeleteAll, kRow1, "53 61 31 25 4D 30 30 34 57 50 31 52 32 09"}));
  EXPECT_EQ(lastStatus(), "SEND OK!");
}

TEST_F(DisplayOperations, ListSendOfAnEmptyListOnlyDeletes) {
  open();
  click("Button1");
  ASSERT_TRUE(lineIdle());
  EXPECT_EQ(lineBytes(), kDeleteAll);
  EXPECT_EQ(statuses, QStringList({"Sending...Waiting..", "DELL OK!", "SEND OK!"}));
  // No row delays follow the 2000, as there are no rows.
  EXPECT_EQ(listWaits->taken(), std::vector<int>({10, 200, 2000}));
}

TEST_F(DisplayOperations, ListSendStopsAtAPortThatFailsAtRow3Of5) {
  open();
  setPlainRows(5);
  // After row 2's frame the port is taken by another user: row 3 finds it busy.
  LibraryWaits::setHook([](int n) {
    // Wait 1 follows the delete, wait 2 row 1 and wait 3 row 2, so the port is taken exactly
    // between rows 2 and 3.
    if (n == 3) serial::open(1);
  });
  click("Button1");
  ASSERT_TRUE(lineIdle());
  // Gives back the port the hook opened; the library does not know about that open.
  serial::close(1);
  EXPECT_EQ(lineBytes(), frames({kDeleteAll, kRow1, kRow2}));
  // The progress text for row 3 appears before its port is opened, so it stands just ahead of the
  // error.
  EXPECT_EQ(statuses.mid(statuses.size() - 2), QStringList({"SENDING3 OF 5", "COM Err!"}));
  EXPECT_TRUE(prompter.boxes.empty());
}

TEST_F(DisplayOperations, ListSendWithABadRepeatCellShowsTheErrorAfterTheEarlierRows) {
  open();
  // A repeat cell is converted only when its row's turn comes. Row 1 has therefore gone out by the
  // time "x" is read, and row 3 is never reached.
  setRows({{gbk(u"右往左移动"), gbk(u"默认"), "1", "R1"},
           {gbk(u"右往左移动"), gbk(u"默认"), "x", "R2"},
           {gbk(u"右往左移动"), gbk(u"默认"), "1", "R3"}});
  click("Button1");
  ASSERT_TRUE(lineIdle());
  EXPECT_EQ(lineBytes(), frames({kDeleteAll, kRow1}));
  EXPECT_EQ(prompter.shown(), QStringList({"error 'x' is not a valid integer value"}));
  EXPECT_EQ(prompter.boxes.at(0).thread, QApplication::instance()->thread());
  EXPECT_EQ(lastStatus(), "SENDING2 OF 3");
  EXPECT_TRUE(w<QPushButton>("Button1")->isEnabled());
}

TEST_F(DisplayOperations, Button1StopsTheListSendBetweenRows) {
  struct Case {
    const char* name;
    UiLanguage language;
    QString stopCaption;
    QString caption;
  };
  const Case cases[] = {
      {"Chinese", UiLanguage::Chinese, QStringLiteral("停止发送"),
       QStringLiteral("清空并保存列表到屏幕")},
      {"English", UiLanguage::English, QStringLiteral("Stop sending"),
       QStringLiteral("Save List to LED")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each language: the stop and blocked marks of the previous case are never
    // cleared and would end this send at once.
    listWaits = std::make_shared<ListWaits>();
    listWaits->blockAt = 6;  // 10, 200, 2000, row 1's delay, row 2's, then row 3's
    open(c.language);
    setPlainRows(5);
    QPushButton* button1 = w<QPushButton>("Button1");
    click("Button1");
    // Being blocked is seen on the line's thread, while the status text arrives later through the
    // event loop. Both must be there before the caption is checked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listWaits->isBlocked() && statuses.contains("SENDING3 OF 5"); }, kBoundMs));
    EXPECT_EQ(button1->text(), c.stopCaption);
    EXPECT_TRUE(button1->isEnabled());

    // The second click on the same button asks for the stop, which also wakes the blocked wait.
    click("Button1");
    ASSERT_TRUE(lineIdle());
    // A row's delay comes before its frame, so a stop during row 3's delay leaves two whole rows
    // on the line and nothing of the third.
    EXPECT_EQ(lineBytes(), frames({kDeleteAll, kRow1, kRow2}));
    EXPECT_EQ(lastStatus(), "STOPPED: 2 OF 5 SENT");
    EXPECT_EQ(button1->text(), c.caption);
    EXPECT_TRUE(button1->isEnabled());
  }
}

TEST_F(DisplayOperations, WhileTheListSendRunsTheWindowWorksAndOnlyLineControlsAreOff) {
  listWaits->blockAt = 5;  // row 2's list delay
  open();
  setPlainRows(3);
  click("Button1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return listWaits->isBlocked(); }, kBoundMs));

  // The send is held inside a wait, so these states cannot change while they are checked.
  for (QWidget* c : lineControls()) EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
  for (const char* name : {"Button1", "Button2", "SaveFile", "OpenFile", "Button4"})
    EXPECT_TRUE(w<QWidget>(name)->isEnabled()) << name;

  // The window answers: a timer fires, typing edits, a submit adds a row.
  bool timerFired = false;
  QTimer::singleShot(0, form.get(), [&] { timerFired = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return timerFired; }, kBoundMs));
  setContent("");
  QTest::keyClicks(w<QPlainTextEdit>("RecContext"), "NEW");
  EXPECT_EQ(w<QPlainTextEdit>("RecContext")->toPlainText(), "NEW");
  combo("SelRecNum")->setEditText("4");
  click("Button2");
  // Row 4 joins the list during the send; the counts below must still say 3.
  EXPECT_EQ(form->list().lastRecord(), 4);

  // Nothing else ends the blocked wait here, so leaving this out would keep the line busy until
  // the bound runs out.
  listWaits->release();
  ASSERT_TRUE(lineIdle());
  // The send goes on with the list as it was when it started.
  EXPECT_EQ(lineBytes(), frames({kDeleteAll, kRow1, kRow2, kRow3}));
  EXPECT_TRUE(statuses.contains("SENDING3 OF 3"));
  EXPECT_EQ(lastStatus(), "SEND OK!");
  for (QWidget* c : lineControls()) EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
}

TEST_F(DisplayOperations, ClosingDuringASendStopsAfterTheFrameBeingWrittenThenEnds) {
  open();
  setPlainRows(5);
  // Row 2's frame is on the line and the library is in its wait after it
  // when the window closes; that wait ends only once the stop was asked.
  std::mutex lock;
  std::condition_variable changed;
  bool inRow2 = false;
  bool release = false;
  // Captures local variables by reference. That holds because the window, and the line thread with
  // it, is gone before they leave scope.
  LibraryWaits::setHook([&](int n) {
    // The third library wait is the one after row 2's frame, following those of the delete and row
    // 1.
    if (n != 3) return;
    std::unique_lock<std::mutex> guard(lock);
    inRow2 = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  });
  click("Button1");
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(
        changed.wait_for(guard, std::chrono::milliseconds(kBoundMs), [&] { return inRow2; }));
  }
  // Has to run on a thread of its own and start before the close: the main thread is stuck in the
  // window's destruction until the line is quiet, and the line is quiet only after this release.
  std::thread releaser([&] {
    while (!listWaits->stopped()) std::this_thread::yield();
    std::lock_guard<std::mutex> guard(lock);
    release = true;
    changed.notify_all();
  });

  form->close();
  form.reset();  // returns once the line is quiet
  releaser.join();

  // Row 2's frame is complete although the stop came during its wait, and row 3 was not begun.
  EXPECT_EQ(lineBytes(), frames({kDeleteAll, kRow1, kRow2}));
}

// Two list sends, the second queued behind the first. A stop asks the queued
// one first, then the running one; here the queued one's stop lets the first
// send finish and returns only once the line has moved on to the second, so
// the first send's stop arrives after its task has ended and is gone.
struct Handoff {
  std::mutex lock;
  std::condition_variable changed;
  bool firstHeld = false;
  bool releaseFirst = false;
  bool secondOnLine = false;
  // Numbers the waits as they are made: 0 goes to the first send and 1 to the second.
  int made = 0;
};

class HandoffWait : public core::InterruptibleWait {
 public:
  HandoffWait(std::shared_ptr<Handoff> h, int index) : h_(std::move(h)), index_(index) {}
  bool wait(int) override {
    std::unique_lock<std::mutex> guard(h_->lock);
    // Holds only until the first release; after that the remaining waits of the first send return
    // at once.
    if (index_ == 0 && !h_->releaseFirst) {
      h_->firstHeld = true;
      h_->changed.notify_all();
      h_->changed.wait(guard, [this] { return h_->releaseFirst; });
    }
    if (index_ == 1) {
      // The second send can reach a wait only after the first has left the line, so this mark
      // proves the handover.
      h_->secondOnLine = true;
      h_->changed.notify_all();
    }
    return !stop_;
  }
  void requestStop() override {
    std::unique_lock<std::mutex> guard(h_->lock);
    stop_ = true;
    if (index_ == 1) {
      h_->releaseFirst = true;
      h_->changed.notify_all();
      // Waiting gives up the mutex, which the line's thread needs to finish the first send and
      // enter the second one's wait. The bound keeps a broken handover from hanging the test.
      h_->changed.wait_for(guard, std::chrono::milliseconds(kBoundMs),
                           [this] { return h_->secondOnLine; });
    }
  }
  bool stopRequested() const override {
    std::lock_guard<std::mutex> guard(h_->lock);
    return stop_;
  }

 private:
  std::shared_ptr<Handoff> h_;
  int index_;
  bool stop_ = false;  // under h_->lock
};

TEST_F(DisplayOperations, AStopThatReachesAListSendAfterItEndedFindsItWhole) {
  auto handoff = std::make_shared<Handoff>();
  listSendWait = [handoff] {
    std::lock_guard<std::mutex> guard(handoff->lock);
    // The counter is raised under the lock, as the waits share it.
    return std::make_unique<HandoffWait>(handoff, handoff->made++);
  };
  MainWindow& f = open();
  setPlainRows(1);
  const core::ListSendRequest request =
      core::listSendRequest(UiLanguage::Chinese, core::CodePage());
  // Called twice on the line itself, because in the window a second click on Button1 would stop
  // the first send instead of queueing another.
  f.line().clearAndSendList(request, core::snapshotOf(f.list()));
  f.line().clearAndSendList(request, core::snapshotOf(f.list()));
  {
    std::unique_lock<std::mutex> guard(handoff->lock);
    // The stop must find the first send already running and held, or it would not meet the order
    // this test is about.
    ASSERT_TRUE(handoff->changed.wait_for(guard, std::chrono::milliseconds(kBoundMs),
                                          [&] { return handoff->firstHeld; }));
  }
  f.line().stop();
  ASSERT_TRUE(lineIdle());
  // The first send went whole, as its stop came too late; the second was
  // stopped before its delete.
  EXPECT_EQ(lineBytes(), frames({kDeleteAll, kRow1}));
}

TEST_F(DisplayOperations, TheSettingsDialogSendsOnTheSameLineAndWaitsForIt) {
  listWaits->blockAt = 4;  // row 1's list delay
  MainWindow& f = open();
  // Owned by the main window, which deletes it as its child.
  auto* form2 = new SettingsDialog(core::builtInSettings(), f.line(), prompter, &f);
  f.setForms(form2, nullptr);
  auto* send = form2->findChild<QPushButton*>(QStringLiteral("Button2"));
  ASSERT_NE(send, nullptr);
  setPlainRows(1);

  click("Button1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return listWaits->isBlocked(); }, kBoundMs));
  // The dialog's send button follows the line's busy signal, although the operation was started
  // from another window.
  EXPECT_FALSE(send->isEnabled());
  listWaits->release();
  ASSERT_TRUE(lineIdle());
  EXPECT_TRUE(send->isEnabled());
  // Discards the list send's bytes, so that the count at the end covers the dialog's frame alone.
  line.readAll(1000);

  // Its own send takes the line like any other command.
  QSignalSpy busy(&f.line(), &LineSession::busyChanged);
  // Chooses the short form. Setting the box from code sends no mouse press, so the password lock
  // is not run.
  form2->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(false);
  form2->Button2Click();
  ASSERT_TRUE(lineIdle());
  // At least one change to busy and one back to idle. Asserted first, as the next line reads entry
  // 0.
  ASSERT_GE(busy.count(), 2);
  EXPECT_TRUE(busy.at(0).at(0).toBool());
  EXPECT_EQ(line.readAll(1000).size(), 16u);  // LEDSetPara's frame
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is built, which loads the platform plugin. A value already in
  // the environment wins, so the tests can also be watched on a real screen.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets need this object for their whole life, so the tests run inside its scope.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
