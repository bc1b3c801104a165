// The settings' 21-byte parameter frame and the two ways the settings go.
#include <gtest/gtest.h>

#include "ops_test_doubles.h"
#include "operations.h"
#include "param_frame.h"

using namespace core;
using namespace testing_ops;

namespace {

// Takes ints so that byte values can be written as plain numbers in a braced list; each is cut to
// one char on the way in.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(char(v));
  return out;
}

// Fixes the layout the other tests index into: address at 8 ('W' is 87), doubled size at 10 and
// 11, speed at 12, pause at 13, new address at 14, the LED_OE byte at 15, scan at 18, font at 19
// and the check byte at 20.
TEST(ParameterFrame, EveryControlAtItsInitialValue) {
  const QByteArray frame = parameterFrame(readSettingsSend(SettingsTexts{}));
  // The 0x01 is joined on separately because a hex escape takes every hex digit after it, so
  // "\x01" directly before "20000" would not be read as one byte and five digits.
  EXPECT_EQ(frame, QByteArray("Sa1%0011WS0805") + bytes({0x01}) + "20000" + bytes({0x1C}));
  EXPECT_EQ(frame.size(), 21);
}

// Every field differs from its initial value except the pause, which stays '5'. Size 12 goes as
// "24", speed 15 as '0' + 15 = '?', new address 12 as the raw byte 0x0C, and level 1 with the
// other driver and the check as 0x25, '%'.
TEST(ParameterFrame, CheckByteIsXorOfTheTwentyBytesBefore) {
  SettingsTexts v;
  v.address = "3";
  v.size = "12";
  v.speed = "15";
  v.newAddress = "12";
  v.oeLevel = 1;
  v.driver = 1;
  v.check = true;
  v.scan = 4;
  v.font = 3;
  const QByteArray frame = parameterFrame(readSettingsSend(v));
  ASSERT_EQ(frame.size(), 21);
  EXPECT_EQ(frame.left(20), QByteArray("Sa1%0011\x03S24?5\x0C%0043", 20));
  EXPECT_EQ(quint8(frame[20]), 0x54);  // XOR of the twenty bytes before
}

TEST(ParameterFrame, SumsNearIntMaxWrapToEightBits) {
  // 1073741824 doubled wraps to INT_MIN: INT_MIN / 10 = -214748364 gives
  // 0x64, INT_MIN % 10 = -8 gives '('. A speed of INT_MAX gives '/'.
  SettingsTexts v;
  v.size = "1073741824";
  v.speed = "2147483647";
  // INT_MIN has a zero low byte, so adding '0' leaves plain '0'.
  v.pause = "-2147483648";
  const QByteArray frame = parameterFrame(readSettingsSend(v));
  EXPECT_EQ(frame.mid(10, 4), QByteArray("\x64(/0", 4));
  EXPECT_EQ(quint8(frame[20]), 0x42);
}

// The byte is 0x30 plus the level, 0x10 less for the other driver and 4 more with the check: level
// 1, other driver, check gives 0x31 - 0x10 + 4 = 0x25.
TEST(ParameterFrame, OeByteTable) {
  // Rows LED_OE "0", "1", "Auto"; columns: 595 driver, 595 + check, other
  // driver, other driver + check.
  const int expected[3][4] = {
      {0x30, 0x34, 0x20, 0x24}, {0x31, 0x35, 0x21, 0x25}, {0x32, 0x36, 0x22, 0x26}};
  for (int oe = 0; oe < 3; ++oe)
    for (int col = 0; col < 4; ++col) {
      SettingsTexts v;
      v.oeLevel = oe;
      v.driver = col < 2 ? 0 : 1;
      v.check = col % 2 == 1;
      EXPECT_EQ(quint8(parameterFrame(readSettingsSend(v)).at(15)), expected[oe][col])
          << "oe " << oe << " col " << col;
    }
  // A typed driver text selects no item and counts as the other driver.
  EXPECT_EQ(oeByte(2, -1, false), 0x22);
}

// The size is read leniently, unlike the other number texts: leading blanks are skipped, reading
// ends at the first character that is no digit, and a text without a number counts as 0. So "12x"
// gives 12, doubled to "24".
TEST(ParameterFrame, SizeIsTheLeadingNumberDoubled) {
  // "-3" by signed division: -6 / 10 = 0 and -6 % 10 = -6, so '0' then '*'.
  const std::pair<QByteArray, QByteArray> cases[] = {
      {"16", "32"}, {"3", "06"},  {"12x", "24"}, {"abc", "00"},
      {"4", "08"},  {" 8", "16"}, {"", "00"},    {"-3", QByteArray("0*")}};
  for (const auto& [text, field] : cases) {
    SettingsTexts v;
    v.size = text;
    EXPECT_EQ(parameterFrame(readSettingsSend(v)).mid(10, 2), field) << text.constData();
  }
}

// Each case changes one text and looks at one byte. Speed and pause are added to '0', so 11 gives
// ';'. Addresses go as their low 8 bits, 259 becoming 3, and the new address turns into 'Z' when
// those bits are zero, which is why 256 does as well as 0.
TEST(ParameterFrame, SpeedPauseAndAddresses) {
  struct Case {
    const char* name;
    void (*set)(SettingsTexts&);
    int index;
    int byte;
  } const cases[] = {
      {"Speed11", [](SettingsTexts& v) { v.speed = "11"; }, 12, ';'},
      {"Speed13", [](SettingsTexts& v) { v.speed = "13"; }, 12, '='},
      {"Speed15", [](SettingsTexts& v) { v.speed = "15"; }, 12, '?'},
      {"Pause9", [](SettingsTexts& v) { v.pause = "9"; }, 13, '9'},
      {"TypedBroadcast", [](SettingsTexts& v) { v.address = "Broadcast"; }, 8, 87},
      {"Address3IsRawByte", [](SettingsTexts& v) { v.address = "3"; }, 8, 0x03},
      {"AddressLow8Bits", [](SettingsTexts& v) { v.address = "259"; }, 8, 0x03},
      {"NewAddressZeroIsZ", [](SettingsTexts& v) { v.newAddress = "0"; }, 14, 'Z'},
      {"NewAddress12IsRawByte", [](SettingsTexts& v) { v.newAddress = "12"; }, 14, 0x0C},
      {"NewAddress256IsZ", [](SettingsTexts& v) { v.newAddress = "256"; }, 14, 'Z'},
      {"Scan", [](SettingsTexts& v) { v.scan = 3; }, 18, '3'},
      {"FontRotation", [](SettingsTexts& v) { v.font = 2; }, 19, '2'},
  };
  for (const auto& c : cases) {
    SettingsTexts v;
    c.set(v);
    EXPECT_EQ(quint8(parameterFrame(readSettingsSend(v)).at(c.index)), c.byte) << c.name;
  }
}

TEST(ParameterFrame, TextsThatAreNotNumbersStopIt) {
  // A trailing blank or an empty text is enough to be refused here, though the size accepts both.
  void (*const spoil[])(SettingsTexts&) = {
      [](SettingsTexts& v) { v.address = "x"; },
      [](SettingsTexts& v) { v.newAddress = ""; },
      [](SettingsTexts& v) { v.speed = "1 "; },
      [](SettingsTexts& v) { v.pause = "abc"; },
  };
  for (auto f : spoil) {
    SettingsTexts v;
    f(v);
    EXPECT_THROW(parameterFrame(readSettingsSend(v)), ConversionError);
  }
}

TEST(SetParaArguments, UntickedPathTakesSpeedAndPauseAsNumbers) {
  SettingsTexts v;
  v.fullFrame = false;
  v.address = "3";
  v.speed = "15";
  v.pause = "5";
  v.port = "4";
  const SetParaArguments a = setParaArguments(readSettingsSend(v));
  EXPECT_EQ(a.port, 4);
  EXPECT_EQ(a.address, 3);
  EXPECT_EQ(a.speed, 15);
  EXPECT_EQ(a.pause, 5);
  v.newAddress = "x";  // not sent on this path, still checked
  EXPECT_THROW(setParaArguments(readSettingsSend(v)), ConversionError);
}

// --- The send ---------------------------------------------------------------------

struct DialogBench : Bench {
  // Sends through the bench's library and port doubles and logs the status after their calls, so
  // one list shows the order of everything. A send without a status text adds no entry.
  void send(const SettingsTexts& v) {
    if (const std::optional<QString> text =
            statusText(sendSettings(readSettingsSend(v), library, port)))
      log.add("Label9 " + *text);
  }
};

TEST(SettingsSend, TickedWritesTheFrameItselfWithoutAWait) {
  DialogBench b;
  b.send(SettingsTexts{});
  // The whole list is compared, so an extra logged call would fail too. The status text brings its
  // own leading blanks, two before SEND OK and one before COM ERR.
  EXPECT_EQ(b.log.take(),
            QStringList({"open 1", "configure 1 12 3", "write 1 Sa1%0011WS0805\\x0120000\\x1C",
                         "close 1", "Label9   SEND OK"}));
}

// Once the port is open it must be closed whatever fails. A refused line is never written to, and
// a write of 20 of the 21 bytes counts as failed.
TEST(SettingsSend, TickedRefusedLineOrFailedWriteIsComError) {
  const QString frame = "write 1 Sa1%0011WS0805\\x0120000\\x1C";
  struct Case {
    const char* name;
    int configure;
    std::optional<int> write;
    QStringList events;
  } const cases[] = {
      {"LineRefused",
       -6,
       std::nullopt,
       {"open 1", "configure 1 12 3", "close 1", "Label9  COM ERR"}},
      {"WriteFails", 0, -7, {"open 1", "configure 1 12 3", frame, "close 1", "Label9  COM ERR"}},
      {"WriteShort", 0, 20, {"open 1", "configure 1 12 3", frame, "close 1", "Label9  COM ERR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialogBench b;
    b.port.configureResult = c.configure;
    b.port.writeResult = c.write;
    b.send(SettingsTexts{});
    EXPECT_EQ(b.log.take(), c.events);
  }
}

// With the port not opened there is nothing to close, and no status is shown either.
TEST(SettingsSend, TickedPortNotOpenedEndsSilently) {
  DialogBench b;
  b.port.openResult = -2;
  b.send(SettingsTexts{});
  EXPECT_EQ(b.log.take(), QStringList({"open 1"}));
}

// Here the library call does the sending and the port double logs nothing. Result 0 is success; 1
// gives the error text.
TEST(SettingsSend, UntickedCallsSetPara) {
  const std::pair<int, QString> cases[] = {{0, "Label9   SEND OK"}, {1, "Label9  COM ERR"}};
  for (const auto& [result, label] : cases) {
    DialogBench b;
    b.library.setParaResult = result;
    SettingsTexts v;
    v.fullFrame = false;
    v.address = "3";
    v.speed = "1";
    v.pause = "5";
    b.send(v);
    EXPECT_EQ(b.log.take(), QStringList({"LEDSetPara 1 12 3 1 5", label}));
  }
}

// All texts are converted before the first call, so even the port must not have been opened. The
// new address is checked on the unticked path too, where it is not sent.
TEST(SettingsSend, BadTextStopsBeforeAnythingIsSentOnBothPaths) {
  for (bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    struct Spoil {
      const char* name;
      void (*f)(SettingsTexts&);
    } const spoils[] = {
        {"NewAddress", [](SettingsTexts& v) { v.newAddress = "x"; }},
        {"Address", [](SettingsTexts& v) { v.address = "x"; }},
        {"Speed", [](SettingsTexts& v) { v.speed = "x"; }},
        {"Port", [](SettingsTexts& v) { v.port = "x"; }},
    };
    for (const auto& s : spoils) {
      DialogBench b;
      SettingsTexts v;
      v.fullFrame = ticked;
      s.f(v);
      try {
        b.send(v);
        ADD_FAILURE() << s.name << ": no conversion error";
      } catch (const ConversionError& error) {
        // The error carries the text that failed to convert.
        EXPECT_EQ(error.text(), QByteArray("x")) << s.name;
      }
      EXPECT_TRUE(b.log.take().isEmpty()) << s.name;
    }
  }
}

}  // namespace
