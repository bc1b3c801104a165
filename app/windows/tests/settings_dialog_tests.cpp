// The settings dialog driven as an operator drives it: real widgets, the
// ticked path's frame read back from a pseudo-terminal, the message boxes
// answered by a recording prompter.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <functional>
#include <thread>

#include "settings_dialog.h"
#include "devices.h"
#include "ops_test_doubles.h"
#include "password.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "signlink_testing.h"
#include "line_session.h"
#include "window_testing.h"

using namespace testing_ops;
using Bytes = std::vector<std::uint8_t>;
using windows::SettingsDialog;

namespace {

// The same number reaches the code three ways: as the pseudo-terminal's port, as the port
// selector's text, and as the first argument in the expected "LEDSetPara 5 ..." lines. Change
// those literals together with it.
constexpr int kPort = 5;
constexpr int kBoundMs = 10000;  // a bound against hanging, never a measurement

// The length is passed in because a frame is binary: a zero byte inside it must not end the text,
// and the literal's own terminator must stay out.
Bytes bytesOf(const char* text, std::size_t n) { return Bytes(text, text + n); }

// Each test gets a new dialog on a real line session whose library is a fake that logs its calls.
// Ticked sends therefore show up as bytes on the pty and unticked ones as entries in the log, so a
// test can check one path and that the other stayed quiet.
class SettingsDialogTest : public ::testing::Test {
 public:  // the rows' set-up functions reach the controls
  void SetUp() override { make(core::UiLanguage::Chinese); }

  // Builds a new dialog and drops the old one, so table tests call it per row to start from the
  // designed control values. Port text, log, prompter and password file belong to the fixture and
  // carry over; a row that changes them has to reset them itself.
  void make(core::UiLanguage language) {
    core::Settings settings = core::builtInSettings();
    settings.uiLanguage = language;
    settings.defaultPassword = QStringLiteral("580917");
    settings.codePage = "GBK";
    form = std::make_unique<SettingsDialog>(settings, line, prompter);
    // The function reads the member at the time of the send, so a test may change portText after
    // the dialog is made.
    form->setPortText([this] { return portText; });
    form->setFileFolders({dir.path()});
    // Must follow every replacement of the form: the old struct's pointers lead to the controls of
    // the dialog just destroyed.
    ui = std::make_unique<window_testing::Form2Controls>(form.get());
  }

  void type(QComboBox* box, const QString& text) { window_testing::type(box, text); }

  // Clicks "发送设置" and waits until the outcome is on show and the line is
  // free again: the outcome arrives before the line says it is done, and a
  // dialog made in between would find its send button off.
  void send() {
    // The spy has to exist before the click, or an outcome that arrives during the click would go
    // uncounted.
    QSignalSpy finished(form.get(), &SettingsDialog::sendFinished);
    QTest::mouseClick(ui->Button2, Qt::LeftButton);
    // wait() only notices signals that come after it is called, so a signal already counted has to
    // be accepted first. Otherwise a send that ended within the click would run into the time
    // limit.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(kBoundMs));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !line.busy(); }, kBoundMs));
  }

  // Opening for writing alone truncates, so a second call replaces the earlier password. The file
  // is closed when the function returns, before any click can read it. A failed ASSERT leaves only
  // this helper; the calling test goes on.
  void writePasswordFile(const QByteArray& content) {
    QFile f(QDir(dir.path()).filePath("mima.dll"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
  }

  void pressCheckBox1() { QTest::mouseClick(ui->CheckBox1, Qt::LeftButton); }

  // The four lists that a wrong password turns grey and the right one enables. The pointers are
  // read from ui at each call, so they follow a dialog made anew.
  QList<QWidget*> lockedLists() const { return {ui->LEDsize, ui->LED_OE, ui->Scan, ui->FontS}; }
  QList<QWidget*> freeControls() const {
    return {ui->LEDAddress, ui->LEDNewAdd, ui->LEDspeed, ui->LEDtime, ui->ComboBox2, ui->CheckBox2};
  }

  // The order of the members matters. They are built from top to bottom, and the line needs the
  // library and prompter above it. They are destroyed in reverse, so the dialog goes before the
  // line and prompter it holds references to, and the line before the library it calls.
  PtyPair pty{kPort};
  QString portText = QString::number(kPort);
  EventLog log;
  FakeLibrary library{log};
  ScriptedPrompter prompter{log};
  // The sends run on this line's thread, the real serial layer writing the pty.
  windows::LineSession line{lineDevices(), prompter, core::CodePage("GBK")};
  QTemporaryDir dir;
  std::unique_ptr<SettingsDialog> form;
  std::unique_ptr<window_testing::Form2Controls> ui;

 private:
  // Runs while the members are still being initialised, so it may use only those declared above
  // the line, such as the library.
  windows::LineDevices lineDevices() {
    windows::LineDevices devices;
    devices.library = &library;
    devices.drainPort1 = false;
    return devices;
  }
};

// --- the window ---------------------------------------------------------------

TEST_F(SettingsDialogTest, IsAFixedCentredDialogClosedOnlyByButton1) {
  EXPECT_EQ(form->objectName(), "Form2");
  EXPECT_EQ(form->windowTitle(), QStringLiteral("设置"));
  EXPECT_EQ(form->size(), QSize(525, 367));
  // With no close button in the frame and Escape ignored, Button1 is the one way out that an
  // operator has here.
  EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form->isVisible());

  form->showForSettings();
  ASSERT_TRUE(form->isVisible());
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible()) << "Escape does not close the dialog";
  QTest::mouseClick(ui->Button1, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(SettingsDialogTest, ControlsStartAsDesigned) {
  EXPECT_EQ(ui->LEDAddress->currentText(), QStringLiteral("广播"));
  EXPECT_EQ(ui->LEDAddress->count(), 51);
  EXPECT_EQ(ui->LEDsize->currentText(), "4");
  // Position and value differ in this list: entry 9 reads "15". The speed row of the frame test
  // picks index 9 for that reason.
  EXPECT_EQ(ui->LEDspeed->itemText(9), "15");
  EXPECT_EQ(ui->LEDtime->currentText(), "5");
  EXPECT_FALSE(ui->LEDtime->isEditable());
  EXPECT_EQ(ui->LED_OE->currentText(), "Auto");
  EXPECT_EQ(ui->ComboBox2->currentText(), QStringLiteral("595驱动"));
  EXPECT_EQ(ui->Scan->itemText(4), QStringLiteral("8扫-1区8行"));
  EXPECT_EQ(ui->FontS->itemText(3), QStringLiteral("竖-屏蔽按钮"));
  EXPECT_TRUE(ui->CheckBox1->isChecked());
  EXPECT_EQ(ui->Label9->text(), ".........  ");
  EXPECT_EQ(ui->Edit1->echoMode(), QLineEdit::Password);
  EXPECT_EQ(ui->Edit1->text(), "580917");
  // isHidden() asks whether the group itself was hidden. isVisible() would prove nothing, as it is
  // false for every control of a dialog not yet shown.
  EXPECT_TRUE(ui->GroupBox1->isHidden());
  EXPECT_EQ(ui->SetPartitionSize->count(), 17);
  EXPECT_TRUE(ui->Label18->font().bold());
}

TEST_F(SettingsDialogTest, EnglishReplacesTheListedCaptionsOnly) {
  make(core::UiLanguage::English);
  EXPECT_EQ(form->windowTitle(), "Setting");
  EXPECT_EQ(ui->LEDAddress->currentText(), "Broadcast");
  // Only the text in the edit field is translated; the list entry behind it keeps its Chinese
  // caption. The address is thus a text that matches no entry, and the send below shows it is
  // still understood as broadcast.
  EXPECT_EQ(ui->LEDAddress->itemText(0), QStringLiteral("广播"));
  EXPECT_EQ(ui->Label2->text(), "Delay ");
  EXPECT_EQ(ui->Label5->text(), "Which LED recive the setting");
  EXPECT_EQ(ui->CheckBox1->text(), "Setting The Address and Size");
  EXPECT_EQ(ui->Button2->text(), "Send");
  EXPECT_EQ(ui->Button1->text(), "Close");
  EXPECT_EQ(ui->Label17->text(), QStringLiteral("驱动IC"));
  EXPECT_EQ(ui->Label18->text(), QStringLiteral("请按紧控制卡上的按钮开关，再点<发送设置>"));

  send();  // "Broadcast" as the address text is the broadcast address
  const Bytes frame = pty.readAll();
  // ASSERT rather than EXPECT, because indexing a shorter frame would read past its end.
  ASSERT_EQ(frame.size(), 21u);
  EXPECT_EQ(frame[8], 0x57);
}

// --- the ticked path: the frame on the line ------------------------------------

TEST_F(SettingsDialogTest, InitialValuesWriteTheDocumentedFrame) {
  // The expected literal is split after \x01 because a hex escape takes in all hex digits that
  // follow, and "20000" would become part of it. Size 4 appears as "08", twice the characters, and
  // the last byte 0x1C is the XOR of the twenty before it.
  send();
  // clang-format off
  EXPECT_EQ(pty.readAll(), bytesOf("Sa1%0011WS0805\x01" "20000\x1C", 21));
  // clang-format on
  EXPECT_EQ(ui->Label9->text(), "  SEND OK");
  EXPECT_TRUE(log.take().isEmpty()) << "the library is not called on this path";
}

// Each row changes controls of a fresh dialog and names only the bytes that should differ from the
// initial frame. The check byte covers the rest: an unexpected change elsewhere would normally
// alter it.
TEST_F(SettingsDialogTest, ControlValuesLandInTheirFrameBytes) {
  struct Row {
    const char* name;
    std::function<void(SettingsDialogTest&)> set;
    std::vector<std::pair<int, std::uint8_t>> expected;  // index, byte
    std::uint8_t check;                                  // byte 20, the XOR of bytes 0..19
  };
  // Byte 15 combines three controls. The first driver gives 0x30 and otherwise 0x20; LED_OE adds
  // its index 0, 1 or 2; a ticked CheckBox2 adds 4. So the second driver with index 1 and the tick
  // is 0x20 + 1 + 4 = 0x25. The check follows by XOR from the initial 0x1C: 0x1C ^ 0x32 ^ 0x25 =
  // 0x0B.
  const Row rows[] = {
      {"OeZero595",
       [](SettingsDialogTest& t) { t.ui->LED_OE->setCurrentIndex(0); },
       {{15, 0x30}},
       0x1E},
      {"OeOne5026Checked",
       [](SettingsDialogTest& t) {
         t.ui->LED_OE->setCurrentIndex(1);
         t.ui->ComboBox2->setCurrentIndex(1);
         t.ui->CheckBox2->setChecked(true);
       },
       {{15, 0x25}},
       0x0B},
      {"OeAuto5026",
       [](SettingsDialogTest& t) { t.ui->ComboBox2->setCurrentIndex(1); },
       {{15, 0x22}},
       0x0C},
      {"OeZero595Checked",
       [](SettingsDialogTest& t) {
         t.ui->LED_OE->setCurrentIndex(0);
         t.ui->CheckBox2->setChecked(true);
       },
       {{15, 0x34}},
       0x1A},
      {"TypedDriverSelectingNoItemCountsAsTheOtherDriver",
       [](SettingsDialogTest& t) { t.type(t.ui->ComboBox2, "74HC595"); },
       {{15, 0x22}},
       0x0C},
      {"Size16",
       [](SettingsDialogTest& t) { t.type(t.ui->LEDsize, "16"); },
       {{10, '3'}, {11, '2'}},
       0x15},
      {"Size3",
       [](SettingsDialogTest& t) { t.ui->LEDsize->setCurrentIndex(0); },
       {{10, '0'}, {11, '6'}},
       0x12},
      {"SizeLeadingDigits",
       [](SettingsDialogTest& t) { t.type(t.ui->LEDsize, "12x"); },
       {{10, '2'}, {11, '4'}},
       0x12},
      {"SizeWithoutDigitsIsZero",
       [](SettingsDialogTest& t) { t.type(t.ui->LEDsize, "abc"); },
       {{10, '0'}, {11, '0'}},
       0x14},
      {"TypedBroadcast",
       [](SettingsDialogTest& t) { t.type(t.ui->LEDAddress, "Broadcast"); },
       {{8, 0x57}},
       0x1C},
      {"AddressThree",
       [](SettingsDialogTest& t) { t.ui->LEDAddress->setCurrentIndex(3); },
       {{8, 0x03}},
       0x48},
      {"NewAddressZeroKeepsTheAddress",
       [](SettingsDialogTest& t) { t.type(t.ui->LEDNewAdd, "0"); },
       {{14, 'Z'}},
       0x47},
      {"NewAddressTwelve",
       [](SettingsDialogTest& t) { t.type(t.ui->LEDNewAdd, "12"); },
       {{14, 0x0C}},
       0x11},
      {"Speed15IsQuestionMark",
       [](SettingsDialogTest& t) { t.ui->LEDspeed->setCurrentIndex(9); },
       {{12, '?'}},
       0x13},
      {"Pause9",
       [](SettingsDialogTest& t) { t.ui->LEDtime->setCurrentIndex(8); },
       {{13, '9'}},
       0x10},
      {"ScanAndFontByIndex",
       [](SettingsDialogTest& t) {
         // Both lists send their index as a digit, not their text: index 4 gives '4' and index 3
         // gives '3'. The check becomes 0x1C ^ 0x04 ^ 0x03 = 0x1B.
         t.ui->Scan->setCurrentIndex(4);
         t.ui->FontS->setCurrentIndex(3);
       },
       {{18, '4'}, {19, '3'}},
       0x1B},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without a new dialog the settings of one row would stay in the controls and spoil the check
    // byte of the next.
    make(core::UiLanguage::Chinese);
    row.set(*this);
    send();
    const Bytes frame = pty.readAll();
    ASSERT_EQ(frame.size(), 21u);
    for (const auto& [index, byte] : row.expected)
      EXPECT_EQ(frame[index], byte) << "index " << index;
    EXPECT_EQ(frame[20], row.check);
  }
}

TEST_F(SettingsDialogTest, DisabledListsStillSendTheirValues) {
  writePasswordFile("other");
  // Typed before the lock is touched, since a disabled list takes no keystrokes.
  type(ui->LEDsize, "16");
  prompter.answers = {true};
  pressCheckBox1();  // wrong password: the four lists go grey
  ASSERT_FALSE(ui->LEDsize->isEnabled());
  // The wrong password left the box unticked, and a send would then go through LEDSetPara. Showing
  // the dialog ticks it again without asking, which puts the send back on the frame path.
  form->showForSettings();  // ticked by program
  send();
  const Bytes frame = pty.readAll();
  ASSERT_EQ(frame.size(), 21u);
  // 16 characters are 32 half characters, so the digits are '3' and '2' although the list is grey.
  EXPECT_EQ(frame[10], '3');
  EXPECT_EQ(frame[11], '2');
}

// --- the unticked path: LEDSetPara -----------------------------------------------

TEST_F(SettingsDialogTest, UntickedCallsLEDSetParaWithAddressSpeedAndPause) {
  struct Row {
    const char* name;
    QString address, speed;
    int pauseIndex;
    int setParaResult;
    QString call, label9;
  } const rows[] = {
      {"AddressSpeedPause", "3", "1", 4, 0, "LEDSetPara 5 12 3 1 5", "  SEND OK"},
      {"Speed15GoesAsFifteen", QStringLiteral("广播"), "15", 4, 0, "LEDSetPara 5 12 87 15 5",
       "  SEND OK"},
      {"PortNotOpened", "7", "0", 0, 1, "LEDSetPara 5 12 7 0 1", " COM ERR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    make(core::UiLanguage::Chinese);
    // Set by program, so the password question does not come up and no answer has to be prepared.
    ui->CheckBox1->setChecked(false);
    type(ui->LEDAddress, row.address);
    type(ui->LEDspeed, row.speed);
    ui->LEDtime->setCurrentIndex(row.pauseIndex);
    library.setParaResult = row.setParaResult;
    send();
    // Compares the whole log, so a second library call or a message box would fail the row too.
    EXPECT_EQ(log.take(), QStringList{row.call});
    EXPECT_EQ(ui->Label9->text(), row.label9);
    EXPECT_TRUE(pty.readAll(50).empty());
  }
}

TEST_F(SettingsDialogTest, APortThatWillNotOpen) {
  // Declared first so that the mapping is in force for both sends of this test. Port 9 then leads
  // to a device path that does not exist.
  const serial_testing::ScopedEnv mapping("SIGNLINK_COM9", "/nonexistent/tty");
  portText = "9";

  // The two paths report the same failure differently: the frame path leaves Label9 alone, while
  // LEDSetPara's result puts " COM ERR" there. The send still ends with sendFinished, which send()
  // relies on.
  send();  // ticked: silent, Label9 as it was
  EXPECT_EQ(ui->Label9->text(), ".........  ");
  EXPECT_TRUE(prompter.errors().isEmpty());

  // Unticked, through the real library.
  windows::LineDevices devices;
  devices.drainPort1 = false;
  windows::LineSession realLine(devices, prompter, core::CodePage("GBK"));
  core::Settings settings = core::builtInSettings();
  settings.uiLanguage = core::UiLanguage::Chinese;
  // Declared after realLine, so it is destroyed first; the dialog keeps a reference to the line.
  SettingsDialog real(settings, realLine, prompter);
  real.setPortText([] { return QStringLiteral("9"); });
  const window_testing::Form2Controls controls(&real);
  controls.CheckBox1->setChecked(false);
  // Replaces the library's sleeping with nothing, so its waits cost the test no time. It has to be
  // in place before the click starts the send.
  const auto oldSleep = signlink::setSleepFunction([](std::uint32_t) {});
  QSignalSpy finished(&real, &SettingsDialog::sendFinished);
  QTest::mouseClick(controls.Button2, Qt::LeftButton);
  // The result is kept and asserted only after the sleep function is back. A failing ASSERT
  // returns at once and would leave the replacement set for later tests.
  const bool ended = finished.wait(2000);
  signlink::setSleepFunction(oldSleep);
  ASSERT_TRUE(ended);
  EXPECT_EQ(controls.Label9->text(), " COM ERR");
}

// Covers every text that has to be a number, the port selector included. LEDNewAdd is checked even
// on the unticked path, where its value is not among the arguments of LEDSetPara.
TEST_F(SettingsDialogTest, ATextThatIsNoNumberStopsBeforeAnythingIsWritten) {
  struct Row {
    const char* name;
    bool ticked;
    std::function<void(SettingsDialogTest&)> set;
    QString error;
  };
  const Row rows[] = {
      {"Address", true, [](SettingsDialogTest& t) { t.type(t.ui->LEDAddress, "abc"); },
       "'abc' is not a valid integer value"},
      {"NewAddress", true, [](SettingsDialogTest& t) { t.type(t.ui->LEDNewAdd, "x1"); },
       "'x1' is not a valid integer value"},
      {"Speed", true, [](SettingsDialogTest& t) { t.type(t.ui->LEDspeed, "fast"); },
       "'fast' is not a valid integer value"},
      {"PortSelector", true, [](SettingsDialogTest& t) { t.portText = "COM1"; },
       "'COM1' is not a valid integer value"},
      {"NewAddressStopsTheUntickedPathToo", false,
       [](SettingsDialogTest& t) { t.type(t.ui->LEDNewAdd, "x"); },
       "'x' is not a valid integer value"},
      // clang-format off
      {"ACharacterTheCodePageLacksIsNoDigit", true,
       [](SettingsDialogTest& t) { t.ui->LEDNewAdd->setEditText(QString::fromUtf8("1\xF0\x9F\x98\x80" "2")); },
       "'1?2' is not a valid integer value"},
      // clang-format on
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    make(core::UiLanguage::Chinese);
    // The port row changes this member and make() does not restore it, so without this line later
    // rows would fail on "COM1".
    portText = QString::number(kPort);
    // The prompter outlives the dialogs; boxes kept from the row before would show up in errors()
    // below.
    prompter.boxes.clear();
    ui->CheckBox1->setChecked(row.ticked);
    row.set(*this);
    send();
    EXPECT_EQ(prompter.errors(), QStringList{row.error});
    EXPECT_TRUE(pty.readAll(50).empty());
    // The error box is the only event, which rules out a library call as well as a second box.
    EXPECT_EQ(log.take(), QStringList{"error " + row.error}) << "no library call";
    EXPECT_EQ(ui->Label9->text(), ".........  ");
    EXPECT_TRUE(ui->Button2->isEnabled()) << "the next send may go";
  }
}

// --- on the line ---------------------------------------------------------------------

// A library that notes the thread of each call and, when asked, holds a
// message send until released, so a test can keep the line taken.
struct ThreadRecordingLibrary : FakeLibrary {
  using FakeLibrary::FakeLibrary;
  // The line's thread and the test's thread both use the three fields below, so each access takes
  // this mutex.
  std::mutex lock;
  std::condition_variable changed;
  QThread* setParaThread = nullptr;  // under lock
  bool holdSends = false;            // under lock
  // Set when a message send reaches the library and not cleared afterwards: it tells that a send
  // has arrived, not that one is still running.
  bool sending = false;              // under lock

  // Notes the calling thread under the lock, then gives the lock back before handing the call to
  // the fake.
  int setPara(int port, int baud, int address, int speed, int pause) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      setParaThread = QThread::currentThread();
    }
    return FakeLibrary::setPara(port, baud, address, speed, pause);
  }
  // Announces its arrival, then blocks the line's thread while holdSends is set. Waiting gives up
  // the mutex, which lets release() in. The predicate covers a release that came earlier, in which
  // case there is no wait, and wake-ups without cause.
  int sendMessageRG(int port, int baud, int address, int storeFlag, int slot, int effect, int color,
                    int repeat, const QByteArray& text) override {
    std::unique_lock<std::mutex> guard(lock);
    sending = true;
    changed.notify_all();
    changed.wait(guard, [this] { return !holdSends; });
    return FakeLibrary::sendMessageRG(port, baud, address, storeFlag, slot, effect, color, repeat,
                                      text);
  }
  // Clears the flag under the lock and then wakes the waiting send. Calling it with no send
  // waiting does no harm, so the fixture's destructor can do it every time.
  void release() {
    {
      std::lock_guard<std::mutex> guard(lock);
      holdSends = false;
    }
    changed.notify_all();
  }
};

// A fixture of its own because the library has to report threads and hold a send. It has no pty:
// the box is unticked, so the dialog's sends go to the library.
class SettingsDialogOnTheLine : public ::testing::Test {
 protected:
  SettingsDialogOnTheLine() {
    devices.library = &library;
    devices.drainPort1 = false;
    line = std::make_unique<windows::LineSession>(devices, prompter, core::CodePage("GBK"));
    form = std::make_unique<SettingsDialog>(core::builtInSettings(), *line, prompter);
    form->setPortText([] { return QStringLiteral("5"); });
    controls = std::make_unique<window_testing::Form2Controls>(form.get());
    controls->CheckBox1->setChecked(false);
  }
  // Whatever a test left held goes, so the line can end.
  ~SettingsDialogOnTheLine() override { library.release(); }

  // The destructor's body first releases a held send. Then the members go from the bottom up:
  // controls, dialog, line, and only then the library that the line's thread may still be calling.
  EventLog log;
  ThreadRecordingLibrary library{log};
  ScriptedPrompter prompter{log};
  windows::LineDevices devices;
  std::unique_ptr<windows::LineSession> line;
  std::unique_ptr<SettingsDialog> form;
  std::unique_ptr<window_testing::Form2Controls> controls;
};

TEST_F(SettingsDialogOnTheLine, TheSendRunsOnTheLineAndShowsItsResultOnTheWindowThread) {
  QSignalSpy finished(form.get(), &SettingsDialog::sendFinished);
  QTest::mouseClick(controls->Button2, Qt::LeftButton);
  EXPECT_FALSE(controls->Button2->isEnabled()) << "one send at a time";
  ASSERT_TRUE(finished.count() == 1 || finished.wait(kBoundMs));
  {
    std::lock_guard<std::mutex> guard(library.lock);
    EXPECT_NE(library.setParaThread, nullptr);
    // The test runs on the window's thread, so a different thread here means the window was not
    // blocked by the library call.
    EXPECT_NE(library.setParaThread, QThread::currentThread());
  }
  EXPECT_EQ(controls->Label9->text(), "  SEND OK");
  // Waited for instead of checked at once, because the outcome is shown before the line reports
  // itself free.
  EXPECT_TRUE(QTest::qWaitFor([&] { return controls->Button2->isEnabled(); }, kBoundMs));
}

TEST_F(SettingsDialogOnTheLine, NoSendWhileAnotherLineOperationRuns) {
  {
    // Set before the send starts, or the line could be through the library before the hold takes
    // effect.
    std::lock_guard<std::mutex> guard(library.lock);
    library.holdSends = true;
  }
  line->sendMessageNow(core::MessageRequest());
  EXPECT_TRUE(line->busy());
  EXPECT_FALSE(controls->Button2->isEnabled());
  // Called directly to get past the disabled button: the slot itself must refuse while the line is
  // busy.
  form->Button2Click();  // even if it were reached
  {
    // Waits until the send is really inside the library, so the line was truly taken. The block
    // has to end before release(), which locks the same mutex and would otherwise deadlock.
    std::unique_lock<std::mutex> guard(library.lock);
    EXPECT_TRUE(library.changed.wait_for(guard, std::chrono::milliseconds(kBoundMs),
                                         [&] { return library.sending; }));
  }
  library.release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !line->busy(); }, kBoundMs));
  EXPECT_TRUE(controls->Button2->isEnabled());
  // Read only once the line is idle, so the held send has finished writing to the log and a
  // wrongly queued LEDSetPara would have had to show up.
  for (const QString& event : log.take())
    EXPECT_FALSE(event.startsWith("LEDSetPara")) << event.toStdString();
}

// --- the password lock ----------------------------------------------------------

TEST_F(SettingsDialogTest, AnsweringNoLeavesTheBoxUntickedAndTheListsAsTheyWere) {
  // The file matches the text in Edit1, so only the answer No can be what leaves the box unticked.
  writePasswordFile("580917");
  for (bool listsEnabled : {true, false}) {
    SCOPED_TRACE(listsEnabled);
    // Run with the lists enabled and disabled, because a single starting state could not tell
    // "left alone" from "set to that state".
    for (QWidget* w : lockedLists()) w->setEnabled(listsEnabled);
    form->showForSettings();
    prompter.answers = {false};
    pressCheckBox1();
    EXPECT_FALSE(ui->CheckBox1->isChecked());
    for (QWidget* w : lockedLists())
      EXPECT_EQ(w->isEnabled(), listsEnabled) << w->objectName().toStdString();
    EXPECT_EQ(log.take(),
              QStringList{QStringLiteral(
                  "question 非常危险，是否改编编号 Do you want to change? | 改变编号")});
  }
}

TEST_F(SettingsDialogTest, YesWithTheRightPasswordTicksAndEnablesTheLists) {
  // In the clear, in the salted SHA-256 form (made by the shell recipe), and
  // as the program writes it.
  const QByteArray saltedSha256 =
      "sha256$00112233445566778899aabbccddeeff$ee5733f1c78cecdf91030157d60be43b5694292ae26ce2834ab79845530de526\n";
  // The same typed password must match all three forms of the file, and writing each one replaces
  // the one before.
  for (const QByteArray& file :
       {QByteArray("580917"), saltedSha256, core::passwordFile("580917").value()}) {
    SCOPED_TRACE(file.left(10).toStdString());
    writePasswordFile(file);
    // Lists and box start in the opposite of the expected state, so the checks below pass only if
    // the right password changed them.
    for (QWidget* w : lockedLists()) w->setEnabled(false);
    ui->CheckBox1->setChecked(false);
    prompter.answers = {true};
    pressCheckBox1();
    EXPECT_TRUE(ui->CheckBox1->isChecked());
    for (QWidget* w : lockedLists()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(log.take().size(), 1) << "only the question";
  }
}

// The rows differ in the file or in the typed text. In a plain file a line end counts as part of
// the password, so "580917\n" does not match "580917", whereas the salted form in the test above
// ends in a line end and does match.
TEST_F(SettingsDialogTest, AWrongPasswordDisablesExactlyTheFourLists) {
  struct Row {
    const char* name;
    QByteArray file;
    QString typed;
  } const rows[] = {
      {"Different", "123456", "580917"},
      {"LineEndAfterThePasswordNeverMatches", "580917\n", "580917"},
      {"TypedDiffers", "580917", "580918"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new dialog has the lists enabled again; otherwise the row before would already have
    // disabled them and the check would prove nothing.
    make(core::UiLanguage::Chinese);
    writePasswordFile(row.file);
    ui->Edit1->setText(row.typed);
    prompter.answers = {true};
    pressCheckBox1();
    EXPECT_FALSE(ui->CheckBox1->isChecked());
    for (QWidget* w : lockedLists()) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The other controls must stay usable, which makes this the check on "exactly" the four.
    for (QWidget* w : freeControls()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    const QStringList events = log.take();
    // The question comes first and the warning second; the size is asserted because events[1] is
    // read next.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1], QStringLiteral("warning 密码错误请重新输入 password error  | 密码错误"));
    EXPECT_FALSE(events.join(' ').contains(row.typed)) << "the password is never shown";
  }
}

// No password file is written, so the search in the empty temporary folder fails before the
// question. Box and lists keep the state they had, ticked and disabled.
TEST_F(SettingsDialogTest, AMissingPasswordFileIsReportedAndNothingIsAsked) {
  for (QWidget* w : lockedLists()) w->setEnabled(false);
  pressCheckBox1();
  ASSERT_EQ(prompter.errors().size(), 1);
  EXPECT_TRUE(prompter.errors()[0].contains("mima.dll"));
  EXPECT_FALSE(prompter.errors()[0].contains("580917"));
  EXPECT_EQ(log.take(), QStringList{"error " + prompter.errors()[0]}) << "the error box alone";
  EXPECT_TRUE(ui->CheckBox1->isChecked()) << "the box keeps its state";
  for (QWidget* w : lockedLists()) EXPECT_FALSE(w->isEnabled());
}

TEST_F(SettingsDialogTest, ThePasswordFileIsFoundInTheDataFolderToo) {
  QTemporaryDir data;
  QFile f(QDir(data.path()).filePath("mima.dll"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("580917");
  // Closed by hand because f lives until the end of the test, and unflushed bytes would be missing
  // when the dialog reads the file.
  f.close();
  // The folders are searched in this order. The first is still empty, so the first press finds the
  // copy in the second; once "other" is written to the first, that copy wins and the same typed
  // password fails.
  form->setFileFolders({dir.path(), data.path()});
  ui->CheckBox1->setChecked(false);
  prompter.answers = {true};
  pressCheckBox1();
  EXPECT_TRUE(prompter.errors().isEmpty());
  EXPECT_TRUE(ui->CheckBox1->isChecked());

  writePasswordFile("other");  // the working copy comes first
  prompter.answers = {true};
  pressCheckBox1();
  EXPECT_FALSE(ui->CheckBox1->isChecked());
}

TEST_F(SettingsDialogTest, TheSettingsCommandTicksByProgramWithoutTheLock) {
  ui->CheckBox1->setChecked(false);
  ui->Edit1->setText("typed");
  // Two rounds, because the password and the tick must be set on every call and not only when the
  // dialog first appears. The text typed at the end of a round gives the next one something to
  // overwrite.
  for (int click = 0; click < 2; ++click) {
    form->showForSettings();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ui->CheckBox1->isChecked());
    EXPECT_EQ(ui->Edit1->text(), "580917");
    ui->Edit1->setText("typed again");
  }
  EXPECT_TRUE(log.take().isEmpty()) << "no box, no file read";
  // There is no password file in the folder, so running the lock would have produced an error box.
  EXPECT_TRUE(prompter.errors().isEmpty());
}

}  // namespace
