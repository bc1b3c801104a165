// The settings dialog's 21-byte parameter frame and its two send paths.
#include <gtest/gtest.h>

#include "ops_test_doubles.h"
#include "param_frame.h"

using namespace logic;
using namespace testing_ops;

namespace {

// Builds raw bytes apart from the string literals. Written as one literal, "\x01" followed by
// "20000" would take those digits into the hex escape.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(char(v));
  return out;
}

// Pins the layout the other tests index into: the head in bytes 0 to 7, address 8, 'S' 9, size 10
// and 11, speed 12, pause 13, new address 14, OE byte 15, "00" 16 and 17, scan 18, font 19 and the
// check byte 20.
TEST(ParameterFrame, EveryControlAtItsInitialValue) {
  const QByteArray frame = parameterFrame(SettingsDialogValues{});
  EXPECT_EQ(frame, QByteArray("Sa1%0011WS0805") + bytes({0x01}) + "20000" + bytes({0x1C}));
  EXPECT_EQ(frame.size(), 21);
}

// Moves nearly every field off its initial value, so that a field written to the wrong place shows
// up. Size 12 doubles to "24", speed 15 gives '0' + 15 = '?', and new address 12 is the raw byte
// 0x0C.
TEST(ParameterFrame, CheckByteIsXorOfTheTwentyBytesBefore) {
  SettingsDialogValues v;
  v.LEDAddress = "3";
  v.LEDsize = "12";
  v.LEDspeed = "15";
  v.LEDNewAdd = "12";
  v.LED_OE = 1;
  v.ComboBox2 = 1;
  v.CheckBox2 = true;
  v.Scan = 4;
  v.FontS = 3;
  const QByteArray frame = parameterFrame(v);
  ASSERT_EQ(frame.size(), 21);
  // The escapes end where they should because 'S' and '%' are not hex digits.
  EXPECT_EQ(frame.left(20), QByteArray("Sa1%0011\x03S24?5\x0C%0043", 20));
  EXPECT_EQ(quint8(frame[20]), 0x54);  // XOR of the twenty bytes before
}

TEST(ParameterFrame, SumsNearIntMaxWrapToEightBits) {
  // 1073741824 doubled wraps to INT_MIN: INT_MIN / 10 = -214748364 gives
  // 0x64, INT_MIN % 10 = -8 gives '('. A speed of INT_MAX gives '/'.
  SettingsDialogValues v;
  v.LEDsize = "1073741824";
  v.LEDspeed = "2147483647";
  // The low eight bits of INT_MIN are zero, so adding '0' leaves plain '0'.
  v.LEDtime = "-2147483648";
  const QByteArray frame = parameterFrame(v);
  EXPECT_EQ(frame.mid(10, 4), QByteArray("\x64(/0", 4));
  EXPECT_EQ(quint8(frame[20]), 0x42);
}

// The byte is a sum: 0x30 for the 595 driver or 0x20 for another, plus the LED_OE index, plus 4
// when CheckBox2 is ticked. Index 1 with another driver and the tick gives 0x20 + 1 + 4 = 0x25.
TEST(ParameterFrame, OeByteTable) {
  // Rows LED_OE "0", "1", "Auto"; columns: 595 driver, 595 + check, other
  // driver, other driver + check.
  const int expected[3][4] = {{0x30, 0x34, 0x20, 0x24}, {0x31, 0x35, 0x21, 0x25}, {0x32, 0x36, 0x22, 0x26}};
  for (int oe = 0; oe < 3; ++oe)
    for (int col = 0; col < 4; ++col) {
      SettingsDialogValues v;
      v.LED_OE = oe;
      // Columns 0 and 1 choose the first driver item, 2 and 3 the second; the odd columns tick
      // CheckBox2.
      v.ComboBox2 = col < 2 ? 0 : 1;
      v.CheckBox2 = col % 2 == 1;
      EXPECT_EQ(quint8(parameterFrame(v).at(15)), expected[oe][col]) << "oe " << oe << " col " << col;
    }
  // A typed driver text selects no item and counts as the other driver.
  EXPECT_EQ(oeByte(2, -1, false), 0x22);
}

// Unlike the other number fields, the size never stops the frame: text after the number is
// ignored, and a text without a leading number counts as 0. The doubled value is split into tens
// and units, each added to '0', so "12x" gives 24 and then "24".
TEST(ParameterFrame, SizeIsTheLeadingNumberDoubled) {
  const std::pair<QByteArray, QByteArray> cases[] = {
      {"16", "32"}, {"3", "06"}, {"12x", "24"}, {"abc", "00"}, {"4", "08"}, {" 8", "16"}, {"", "00"},
      {"-3", QByteArray("0*")}};  // signed division: -6 / 10 = 0, -6 % 10 = -6
  for (const auto& [text, field] : cases) {
    SettingsDialogValues v;
    v.LEDsize = text;
    EXPECT_EQ(parameterFrame(v).mid(10, 2), field) << text.constData();
  }
}

// Each case changes one field and looks at one byte. Speed and pause are added to '0' without a
// limit at 9, so 11 gives ';'. Addresses are cut to eight bits, 259 becoming 3. For the new
// address 'Z' stands in for zero, and the cut comes before that test: 256 becomes 0 and then 'Z'.
TEST(ParameterFrame, SpeedPauseAndAddresses) {
  struct Case {
    const char* name;
    void (*set)(SettingsDialogValues&);
    int index;
    int byte;
  } const cases[] = {
      {"Speed11", [](SettingsDialogValues& v) { v.LEDspeed = "11"; }, 12, ';'},
      {"Speed13", [](SettingsDialogValues& v) { v.LEDspeed = "13"; }, 12, '='},
      {"Speed15", [](SettingsDialogValues& v) { v.LEDspeed = "15"; }, 12, '?'},
      {"Pause9", [](SettingsDialogValues& v) { v.LEDtime = "9"; }, 13, '9'},
      {"TypedBroadcast", [](SettingsDialogValues& v) { v.LEDAddress = "Broadcast"; }, 8, 87},
      {"Address3IsRawByte", [](SettingsDialogValues& v) { v.LEDAddress = "3"; }, 8, 0x03},
      {"AddressLow8Bits", [](SettingsDialogValues& v) { v.LEDAddress = "259"; }, 8, 0x03},
      {"NewAddressZeroIsZ", [](SettingsDialogValues& v) { v.LEDNewAdd = "0"; }, 14, 'Z'},
      {"NewAddress12IsRawByte", [](SettingsDialogValues& v) { v.LEDNewAdd = "12"; }, 14, 0x0C},
      {"NewAddress256IsZ", [](SettingsDialogValues& v) { v.LEDNewAdd = "256"; }, 14, 'Z'},
      {"Scan", [](SettingsDialogValues& v) { v.Scan = 3; }, 18, '3'},
      {"FontRotation", [](SettingsDialogValues& v) { v.FontS = 2; }, 19, '2'},
  };
  for (const auto& c : cases) {
    SettingsDialogValues v;
    c.set(v);
    EXPECT_EQ(quint8(parameterFrame(v).at(c.index)), c.byte) << c.name;
  }
}

// These four fields are converted strictly: an empty text or a single trailing blank is enough to
// throw.
TEST(ParameterFrame, TextsThatAreNotNumbersStopIt) {
  void (*const spoil[])(SettingsDialogValues&) = {
      [](SettingsDialogValues& v) { v.LEDAddress = "x"; },
      [](SettingsDialogValues& v) { v.LEDNewAdd = ""; },
      [](SettingsDialogValues& v) { v.LEDspeed = "1 "; },
      [](SettingsDialogValues& v) { v.LEDtime = "abc"; },
  };
  for (auto f : spoil) {
    SettingsDialogValues v;
    f(v);
    EXPECT_THROW(parameterFrame(v), ConversionError);
  }
}

// Here the speed stays the number 15, where the frame would carry the character '?'.
TEST(SetParaArguments, UntickedPathTakesSpeedAndPauseAsNumbers) {
  SettingsDialogValues v;
  v.CheckBox1 = false;
  v.LEDAddress = "3";
  v.LEDspeed = "15";
  v.LEDtime = "5";
  v.SelComNum = "4";
  const SetParaArguments a = setParaArguments(v);
  EXPECT_EQ(a.port, 4);
  EXPECT_EQ(a.address, 3);
  EXPECT_EQ(a.speed, 15);
  EXPECT_EQ(a.pause, 5);
  v.LEDNewAdd = "x";  // not sent on this path, still checked
  EXPECT_THROW(setParaArguments(v), ConversionError);
}

// --- Button2Click of the dialog ---------------------------------------------------

struct DialogBench : Bench {
  // Shares the bench's log, so label texts and port calls are recorded in one sequence and their
  // order can be checked.
  FakeStatus label9{log, QStringLiteral("Label9")};
  void send(const SettingsDialogValues& v) { SettingsButton2Click(v, library, port, label9, prompter); }
};

// The initial values have CheckBox1 ticked, which selects the frame path. The whole log is
// compared, so any additional call, a wait included, would fail the test.
TEST(SettingsSend, TickedWritesTheFrameItselfWithoutAWait) {
  DialogBench b;
  b.send(SettingsDialogValues{});
  EXPECT_EQ(b.log.take(), QStringList({"open 1", "configure 1 12 3",
                                       "write 1 Sa1%0011WS0805\\x0120000\\x1C", "close 1",
                                       "Label9   SEND OK"}));
}

// Once the port is open it is closed again on every failure, and before the label is set. A
// refused configure skips the write. A write counts as good only if it took the whole frame: 20 of
// 21 bytes is an error.
TEST(SettingsSend, TickedRefusedLineOrFailedWriteIsComError) {
  const QString frame = "write 1 Sa1%0011WS0805\\x0120000\\x1C";
  struct Case {
    const char* name;
    int configure;
    std::optional<int> write;
    QStringList events;
  } const cases[] = {
      {"LineRefused", -6, std::nullopt, {"open 1", "configure 1 12 3", "close 1", "Label9  COM ERR"}},
      {"WriteFails", 0, -7, {"open 1", "configure 1 12 3", frame, "close 1", "Label9  COM ERR"}},
      {"WriteShort", 0, 20, {"open 1", "configure 1 12 3", frame, "close 1", "Label9  COM ERR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialogBench b;
    b.port.configureResult = c.configure;
    b.port.writeResult = c.write;
    b.send(SettingsDialogValues{});
    EXPECT_EQ(b.log.take(), c.events);
  }
}

// With no port opened there is nothing to close, and the label is left as it was.
TEST(SettingsSend, TickedPortNotOpenedEndsSilently) {
  DialogBench b;
  b.port.openResult = -2;
  b.send(SettingsDialogValues{});
  EXPECT_EQ(b.log.take(), QStringList({"open 1"}));
}

// The logged numbers are port 1, baud code 12, address 3, speed 1 and pause 5. Result 0 means
// sent; 1 gives the error label. The port double logs nothing, as the library call does the whole
// job.
TEST(SettingsSend, UntickedCallsSetPara) {
  const std::pair<int, QString> cases[] = {{0, "Label9   SEND OK"}, {1, "Label9  COM ERR"}};
  for (const auto& [result, label] : cases) {
    DialogBench b;
    b.library.setParaResult = result;
    SettingsDialogValues v;
    v.CheckBox1 = false;
    v.LEDAddress = "3";
    v.LEDspeed = "1";
    v.LEDtime = "5";
    b.send(v);
    EXPECT_EQ(b.log.take(), QStringList({"LEDSetPara 1 12 3 1 5", label}));
  }
}

// All texts are converted before the first port or library call, so the log holds the error box
// alone. The new address is checked on the unticked path too, although it is not sent there.
TEST(SettingsSend, BadTextStopsBeforeAnythingIsSentOnBothPaths) {
  for (bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    struct Spoil {
      const char* name;
      void (*f)(SettingsDialogValues&);
    } const spoils[] = {
        {"NewAddress", [](SettingsDialogValues& v) { v.LEDNewAdd = "x"; }},
        {"Address", [](SettingsDialogValues& v) { v.LEDAddress = "x"; }},
        {"Speed", [](SettingsDialogValues& v) { v.LEDspeed = "x"; }},
        {"Port", [](SettingsDialogValues& v) { v.SelComNum = "x"; }},
    };
    for (const auto& s : spoils) {
      DialogBench b;
      SettingsDialogValues v;
      v.CheckBox1 = ticked;
      s.f(v);
      b.send(v);
      EXPECT_EQ(b.log.take(), QStringList({"error"})) << s.name;
      // Ends the test here if no error was recorded, since the next line reads the first one.
      ASSERT_EQ(b.prompter.errors.size(), 1);
      EXPECT_TRUE(b.prompter.errors[0].contains('x')) << s.name;
    }
  }
}

}  // namespace
