// The display operations: whole sequences of calls, waits, status
// texts and boxes through recording fakes, and the direct and list sends end
// to end through the real libsignlink on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <new>
#include <stdexcept>
#include <memory>
#include <thread>

#include "devices.h"
#include "hanging_line.h"
#include "message_list.h"
#include "operations.h"
#include "ops_test_doubles.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "ser2net_server.h"
#include "signlink_testing.h"

using namespace core;
using namespace testing_ops;

namespace {

// Both requests are shared by all the tests below, so a test that needs another value copies one
// first and changes the copy, as DeleteThenEachRowWithItsProgressAndDelay does with secondFont.
const ListSendRequest kZh = listSendRequest(UiLanguage::Chinese);
const ListSendRequest kEn = listSendRequest(UiLanguage::English);

// The operations work on the bench's fakes. The base part is built before ops, so devices is ready
// when ops takes it, and each new bench starts with an empty log, the broadcast address 87 and no
// held port.
struct MainBench : Bench {
  DisplayOperations ops{devices};
};

// Leaves each field but the text at its default. The sends below show those defaults as port 1,
// slot 0, effect 'A', colour 0x00 and repeat 1.
MessageRequest message(const QByteArray& text = QByteArray()) {
  MessageRequest request;
  request.text = text;
  return request;
}

// --- Send now and controller reset -------------------------------------------------------

TEST(SendMessageNow, ArgumentsFromTheRequest) {
  struct Case {
    const char* name;
    MessageRequest request;
    QString call;
  };
  // Applies one change to a fresh default request and returns it by value, so that each table row
  // states just the field it is about.
  auto with = [](auto change) {
    MessageRequest request = message();
    change(request);
    return request;
  };
  const Case cases[] = {
      {"Initial", message(), "LEDSendMessageRG 1 12 87 0 0 A 0x00 1 "},
      {"EffectLetterAsGiven", with([](auto& r) { r.effect = 'b'; }),
       "LEDSendMessageRG 1 12 87 0 0 b 0x00 1 "},
      {"ColourBits", with([](auto& r) { r.colour = 0x80; }),
       "LEDSendMessageRG 1 12 87 0 0 A 0x80 1 "},
      {"AddIsMSlot0", with([](auto& r) {
         // Slot 7 must not reach the library: adding passes the letter M with slot 0, while
         // overwriting passes M with the slot from the request, as the next row shows with 3.
         r.storing = Storing::Add;
         r.slot = 7;
       }),
       "LEDSendMessageRG 1 12 87 M 0 A 0x00 1 "},
      {"OverwriteSlot3", with([](auto& r) {
         r.storing = Storing::Overwrite;
         r.slot = Number::fromText("3");
       }),
       "LEDSendMessageRG 1 12 87 M 3 A 0x00 1 "},
      {"PortRepeatAndText", with([](auto& r) {
         r.port = Number::fromText("4");
         r.repeat = 9;
         r.text = "HELLO";
       }),
       "LEDSendMessageRG 4 12 87 0 0 A 0x00 9 HELLO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each case keeps an address, a held port or leftover log entries from
    // reaching the next one.
    MainBench b;
    b.ops.sendMessageNow(c.request);
    EXPECT_EQ(b.log.take(), QStringList({c.call, "status SEND OK!"}));
  }
}

TEST(SendMessageNow, ResultOneMeansNoPortAnyOtherIsOk) {
  // The library's answer is compared with 1 alone. 0, 3 and even -1 count as sent, so a test that
  // wants a failed send has to script exactly 1.
  const std::pair<int, QString> cases[] = {
      {1, QStringLiteral("串口不存在")}, {3, "SEND OK!"}, {0, "SEND OK!"}, {-1, "SEND OK!"}};
  for (const auto& [result, text] : cases) {
    MainBench b;
    b.library.sendResults = {result};
    b.ops.sendMessageNow(message());
    EXPECT_EQ(b.status.text, text) << result;
  }
}

TEST(SendMessageNow, TextThatIsNotANumberSendsNothing) {
  // Takes a plain function pointer, so the lambdas passed to it cannot capture anything.
  auto spoiled = [](void (*f)(MessageRequest&)) {
    MessageRequest r = message();
    f(r);
    return r;
  };
  const struct {
    MessageRequest request;
    const char* box;
  } cases[] = {
      {spoiled([](MessageRequest& r) { r.port = Number::fromText("abc"); }),
       "error 'abc' is not a valid integer value"},
      {spoiled([](MessageRequest& r) { r.repeat = Number::fromText(""); }),
       "error '' is not a valid integer value"},
      {spoiled([](MessageRequest& r) {
         r.storing = Storing::Overwrite;
         r.slot = Number::fromText("x");
       }),
       "error 'x' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    MainBench b;
    b.ops.sendMessageNow(c.request);
    // The whole log is the one box: the numbers are read before the library is called, and after a
    // failed conversion no status text is set either.
    EXPECT_EQ(b.log.take(), QStringList({c.box}));
  }
  // A slot text is read only to overwrite.
  MainBench b;
  // The same unreadable slot text as in the last case, now with Add: the slot goes out as 0 and no
  // box appears.
  MessageRequest r = message();
  r.storing = Storing::Add;
  r.slot = Number::fromText("x");
  b.ops.sendMessageNow(r);
  EXPECT_EQ(b.log.take(),
            QStringList({"LEDSendMessageRG 1 12 87 M 0 A 0x00 1 ", "status SEND OK!"}));
}

// Only the effect is replaced, here 'p' by 'R'. Slot 4, colour 0x40 and the repeat go through as
// in a normal send, and result 1 gives the same no-port text.
TEST(ResetControllers, IsAlwaysRWhateverTheEffect) {
  MainBench b;
  MessageRequest r = message();
  r.effect = 'p';
  r.storing = Storing::Overwrite;
  r.slot = 4;
  r.colour = 0x40;
  b.library.sendResults = {1};
  b.ops.resetControllers(r);
  EXPECT_EQ(b.log.take(), QStringList({"LEDSendMessageRG 1 12 87 M 4 R 0x40 1 ",
                                       QStringLiteral("status 串口不存在")}));
}

// --- Address selection and the held port ------------------------------------------

TEST(ChooseAddress, TypingThreeHundredWarnsAndFallsBackToBroadcast) {
  // Plays the address being typed key by key. 3 and 30 are in range and take effect at once, and
  // nullopt means that the typed text may stay. 300 is above 255, so the call warns, returns the
  // text to put in its place and sets the address back to 87.
  MainBench b;
  EXPECT_EQ(b.ops.chooseAddress("3"), std::nullopt);
  EXPECT_EQ(b.ops.address(), 3);
  EXPECT_EQ(b.ops.chooseAddress("30"), std::nullopt);
  EXPECT_EQ(b.ops.address(), 30);
  EXPECT_EQ(b.ops.chooseAddress("300"), QByteArray("Broadcast"));
  EXPECT_EQ(b.ops.address(), 87);
  EXPECT_EQ(b.log.take(),
            QStringList({QStringLiteral("warning 地址范围是0-255，87和90除外 | 改变地址")}));
}

TEST(ChooseAddress, NotANumberLeavesTheAddress) {
  MainBench b;
  // Moves the address away from its starting value of 87 first; otherwise a failed conversion that
  // reset it to broadcast would go unnoticed.
  b.ops.chooseAddress("90");
  EXPECT_EQ(b.ops.chooseAddress("abc"), std::nullopt);
  EXPECT_EQ(b.ops.address(), 90);
  EXPECT_EQ(b.log.take(), QStringList({"error 'abc' is not a valid integer value"}));
  // The Chinese word for broadcast, in GBK bytes, is accepted as a name for address 87 and is not
  // parsed as a number, so it raises no box.
  b.ops.chooseAddress(gbk(u"广播"));
  EXPECT_EQ(b.ops.address(), 87);
}

TEST(HoldPort, HoldThenRelease) {
  MainBench b;
  EXPECT_EQ(b.ops.holdPort(2), HoldResult::Held);
  EXPECT_TRUE(b.ops.portHeld());
  // The line settings have to follow the open, and the status text comes only after both have
  // succeeded.
  EXPECT_EQ(b.log.take(),
            QStringList({"open 2", "configure 2 12 3", "status COM IS OPEN! 9600 8Bit 1Stop "}));

  EXPECT_EQ(b.ops.releasePort(), HoldResult::Released);
  EXPECT_FALSE(b.ops.portHeld());
  EXPECT_EQ(b.log.take(), QStringList({"close 2", "status COM IS CLOSE!"}));
}

TEST(HoldPort, FailedOpenIsRefusedAndSaysNothing) {
  MainBench b;
  // With no port opened there is nothing to configure or close, so the log ends after the open.
  // The caller learns of the failure from Refused alone.
  b.port.openResult = -2;
  EXPECT_EQ(b.ops.holdPort(0), HoldResult::Refused);
  EXPECT_FALSE(b.ops.portHeld());
  EXPECT_EQ(b.log.take(), QStringList({"open 0"}));
}

TEST(HoldPort, RefusedLineSettingsCloseThePortAgain) {
  MainBench b;
  // Here the open has succeeded, so the refused settings must be followed by a close, or the port
  // would stay taken while the operations report it as not held.
  b.port.configureResult = -11;
  EXPECT_EQ(b.ops.holdPort(2), HoldResult::Refused);
  EXPECT_FALSE(b.ops.portHeld());
  EXPECT_EQ(b.log.take(), QStringList({"open 2", "configure 2 12 3", "close 2"}));
  // Checks through a second operation that no trace of the refused port is left: the clear finds
  // no held port, warns and writes nothing.
  b.ops.clearAllStored();
  EXPECT_EQ(b.log.take(), QStringList({QStringLiteral("warning 串口没有打开 | COM")}));
}

TEST(ClearAllStored, WarnsUnlessThePortIsHeld) {
  MainBench b;
  b.ops.clearAllStored();
  EXPECT_EQ(b.log.take(), QStringList({QStringLiteral("warning 串口没有打开 | COM")}));

  b.ops.holdPort(1);
  b.ops.chooseAddress("3");
  // Drops the events of the setup, so that the next take holds only what the clear itself does.
  b.log.take();
  b.ops.clearAllStored();
  // The typed address 3 goes into the frame as the single byte 0x03. The broadcast address 87 is
  // the character code of W, which is why the frames in the tests around this one show a W in that
  // place.
  EXPECT_EQ(b.log.take(), QStringList({"write 1 Sa1%0002\\x03X1", "sleep 200",
                                       "status SEND OK! DELL ALL RECORD IN LED"}));
  EXPECT_TRUE(b.ops.portHeld());
}

TEST(ClearAllStored, FailedWriteIsComError) {
  MainBench b;
  b.ops.holdPort(1);
  b.log.take();
  // The 200 ms wait follows the write even when it fails; the result only decides which status
  // text comes after the wait.
  b.port.writeResult = -7;
  b.ops.clearAllStored();
  EXPECT_EQ(b.log.take(), QStringList({"write 1 Sa1%0002WX1", "sleep 200", "status COM Error"}));
}

TEST(HeldPort, WritesAndClosesThePortItOpened) {
  MainBench b;
  // Port 2 differs from the port 1 that the other clears use, so a write or a close that did not
  // follow the held number would show up here.
  b.ops.holdPort(2);
  b.log.take();
  b.ops.clearAllStored();
  EXPECT_EQ(b.log.take().first(), "write 2 Sa1%0002WX1");
  b.ops.releasePort();
  EXPECT_EQ(b.log.take().first(), "close 2");
  EXPECT_FALSE(b.ops.portHeld());
}

// --- Delete, clocks, placeholder ------------------------------------------------------

TEST(DeleteStored, SequenceAndResults) {
  // A result of 0 from the library means deleted and 1 means failure. Both run through the same
  // waits and differ only in the last status text.
  struct Case {
    const char* name;
    Number slot;
    int result;
    QStringList events;
  } const cases[] = {
      {"AllOk",
       0,
       0,
       {"status Sending...Waiting..", "sleep 10", "LEDDellMessage 1 12 87 0", "sleep 200",
        "status DELL OK!"}},
      {"Slot5Fails",
       5,
       1,
       {"status Sending...Waiting..", "sleep 10", "LEDDellMessage 1 12 87 5", "sleep 200",
        "status COM Error"}},
      {"TypedSlot12",
       Number::fromText("12"),
       0,
       {"status Sending...Waiting..", "sleep 10", "LEDDellMessage 1 12 87 12", "sleep 200",
        "status DELL OK!"}},
      // The text is read after the wait: the waiting text stays, the error box follows.
      {"TypedNonsense",
       Number::fromText("x"),
       0,
       {"status Sending...Waiting..", "sleep 10", "error 'x' is not a valid integer value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainBench b;
    b.library.dellResult = c.result;
    b.ops.deleteStored({1, c.slot});
    EXPECT_EQ(b.log.take(), c.events);
  }
}

TEST(SetClocks, ModeLetterAndTheTimeAfterTheCall) {
  MainBench b;
  b.ops.setClocks({1, 'A'});
  // The status shows the clock's time, read once for the call. It is the fake clock's fixed value,
  // so the expected text can be built from b.clock.time.
  EXPECT_EQ(b.log.take(), QStringList({"LEDSetTime 1 12 87 A",
                                       "status SEND " + dateTimeText(b.clock.time) + "   OK"}));
  EXPECT_EQ(b.clock.readings, 1);

  b.library.setTimeResult = 1;
  b.ops.setClocks({1, 'D'});
  EXPECT_EQ(b.log.take(), QStringList({"LEDSetTime 1 12 87 D", "status COM Error"}));

  // The port text is converted before anything else happens: no library call, no waiting text,
  // just the box. deleteStored differs here, as it shows its waiting text first.
  b.ops.setClocks({Number::fromText("one"), 'A'});
  EXPECT_EQ(b.log.take(), QStringList({"error 'one' is not a valid integer value"}));
}

TEST(WriteClockDirect, WritesTheClockFrameFromOneReading) {
  MainBench b;
  b.ops.chooseAddress("3");  // the frame is for every display all the same
  b.ops.writeClockDirect(1);
  EXPECT_EQ(b.log.take(),
            QStringList({"status Sending...Waiting..", "sleep 10", "open 1", "configure 1 12 3",
                         "write 1 Sa1%0008WT\\x07E\\x13\\x04\\x01\\x06\\x13", "sleep 200",
                         "close 1", "status SEND OK!"}));
  // One reading supplies all the parts of the frame. With several readings, a change of minute or
  // day between them could put parts of two different times into one frame.
  EXPECT_EQ(b.clock.readings, 1);
  EXPECT_FALSE(b.ops.portHeld());
}

TEST(WriteClockDirect, EveryFailedStepIsComErrorAndOnlyAnOpenedPortIsClosed) {
  const QString frame = "write 1 Sa1%0008WT\\x07E\\x13\\x04\\x01\\x06\\x13";
  struct Case {
    const char* name;
    int open, configure;
    // Stays nullopt in the rows that fail before a write is reached. The value 5 stands for a
    // write that took only part of the frame, so a positive count alone is not success.
    std::optional<int> write;
    QStringList steps;
  } const cases[] = {
      {"OpenFails", -2, 0, std::nullopt, {"open 1"}},
      {"ConfigureRefused", 0, -6, std::nullopt, {"open 1", "configure 1 12 3", "close 1"}},
      {"WriteFails", 0, 0, -7, {"open 1", "configure 1 12 3", frame, "sleep 200", "close 1"}},
      {"WriteShort", 0, 0, 5, {"open 1", "configure 1 12 3", frame, "sleep 200", "close 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainBench b;
    b.port.openResult = c.open;
    b.port.configureResult = c.configure;
    b.port.writeResult = c.write;
    b.ops.writeClockDirect(1);
    // Each case is framed by the same waiting text, the same 10 ms wait and the same final error,
    // so the table lists only the port steps between them. A close appears in each row whose open
    // succeeded.
    EXPECT_EQ(b.log.take(), QStringList({"status Sending...Waiting..", "sleep 10"}) + c.steps +
                                QStringList({"status COM Error"}));
  }
}

TEST(WriteClockDirect, OnTheHeldPortWritesThereAndLeavesItOpen) {
  MainBench b;
  b.ops.holdPort(1);
  b.log.take();
  b.ops.writeClockDirect(1);
  // No open, configure or close may appear in this log: the port is already open with its
  // settings, and closing it here would end the hold behind the user's back.
  EXPECT_EQ(b.log.take(), QStringList({"status Sending...Waiting..", "sleep 10",
                                       "write 1 Sa1%0008WT\\x07E\\x13\\x04\\x01\\x06\\x13",
                                       "sleep 200", "status SEND OK!"}));
  EXPECT_TRUE(b.ops.portHeld());
  // The line is still held: the next clear all writes on it.
  b.ops.clearAllStored();
  EXPECT_EQ(b.log.take().first(), "write 1 Sa1%0002WX1");
}

TEST(AppendTimePlaceholder, AppendsThePlaceholderWithinTheContentLimit) {
  const QByteArray placeholder = gbk(u"今天是20$G年$E月$D日星期$F 时间$C:$B");
  const QString note = QStringLiteral(
      "status 注意：只有安装了时间IC(DS1302)才可以显示出时间,如有疑问,请与供应商联系");
  {
    MainBench b;
    const ContentWithPlaceholder r = b.ops.appendTimePlaceholder("Hi ");
    EXPECT_EQ(r.content, "Hi " + placeholder);
    EXPECT_FALSE(r.overLimit);
    EXPECT_EQ(b.log.take(), QStringList({note}));
  }
  {
    MainBench b;
    const ContentWithPlaceholder r = b.ops.appendTimePlaceholder(QByteArray(100, 'x'));
    EXPECT_TRUE(r.overLimit);
    EXPECT_LE(r.content.size(), 120);
    // 100 bytes of text leave room for 20 bytes of the placeholder. The first 19 of them must
    // match, and the size may be at most 120, so the test leaves the final byte open. The
    // placeholder mixes one-byte and two-byte GBK characters, and these limits count bytes.
    EXPECT_TRUE(r.content.startsWith(QByteArray(100, 'x') + placeholder.left(19)));
    const QStringList events = b.log.take();
    // Exactly two events in this order: the warning about the limit, then the same note as in the
    // case that fits. The note does not depend on the length.
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].startsWith("warning "));
    EXPECT_EQ(events[1], note);
  }
}

// --- The list send ---------------------------------------------------------------------

ListRow row(const QByteArray& effect, const QByteArray& colour, const QByteArray& repeat,
            const QByteArray& content) {
  return {effect, colour, repeat, content};
}

// The log of the delete that opens a list send when the library answers 0. A failed delete puts
// COM Error in place of DELL OK, so a test of that case cannot compare with this list.
const QStringList kDeleteAll = {"status Sending...Waiting..",
                                "sleep 10",
                                "LEDDellMessage 1 12 87 0",
                                "sleep 200",
                                "status DELL OK!",
                                "sleep 2000"};

TEST(ListSend, DeleteThenEachRowWithItsProgressAndDelay) {
  MainBench b;
  ListSendRequest v = kZh;
  // The second font shows in the case of the effect letter: the partition effect goes out as 'p'
  // here and as 'P' in RowsOfTheOtherLanguageGoAsDefaults, which leaves this switch as it comes.
  v.secondFont = true;
  const ListSnapshot rows = {row(gbk(u"下往上移动"), gbk(u"绿"), "2", "AB"),
                             row(gbk(u"在分区显示"), gbk(u"红"), "9", gbk(u"你好"))};
  const ListSendJob::Result r = b.ops.clearAndSendList(v, rows);
  EXPECT_EQ(r.outcome, ListSendJob::Outcome::Sent);
  EXPECT_EQ(r.rowsSent, 2);
  // For each row the order is progress text, delay, frame. The text is thus on screen during the
  // wait, and it counts the row that is about to go, not the rows already sent.
  EXPECT_EQ(b.log.take(),
            kDeleteAll + QStringList({"status SENDING1 OF 2", "sleep 500",
                                      "LEDSendMessageRG 1 12 87 M 0 b 0x80 2 AB",
                                      "status SENDING2 OF 2", "sleep 500",
                                      "LEDSendMessageRG 1 12 87 M 0 p 0x40 9 \\xC4\\xE3\\xBA\\xC3",
                                      "status SEND OK!"}));
}

TEST(ListSend, EmptyListDeletesWaitsAndSaysOk) {
  MainBench b;
  b.ops.clearAndSendList(kZh, {});
  EXPECT_EQ(b.log.take(), kDeleteAll + QStringList({"status SEND OK!"}));
}

TEST(ListSend, FailedDeleteDoesNotStopTheList) {
  MainBench b;
  b.library.dellResult = 1;
  // The failed delete is only reported; the one row still goes out, and the final status is that
  // of the list and not of the delete.
  b.ops.clearAndSendList(kZh, {row(gbk(u"静止"), "", "1", "A")});
  const QStringList events = b.log.take();
  EXPECT_TRUE(events.contains("status COM Error"));
  EXPECT_EQ(events.last(), "status SEND OK!");
  EXPECT_EQ(b.library.sends.size(), 1u);
}

TEST(ListSend, PortNotOpenedAtRowThreeOfFiveStops) {
  MainBench b;
  // One scripted answer for each send: 3 counts as sent, and 1 on the third call ends the job.
  // rowsSent is therefore 2, although the library was called three times.
  b.library.sendResults = {3, 3, 1};
  ListSnapshot rows;
  // The content is the row's number, so the text of a recorded send tells which row it came from.
  for (int i = 1; i <= 5; ++i) rows << row(gbk(u"静止"), gbk(u"默认"), "1", QByteArray::number(i));
  const ListSendJob::Result r = b.ops.clearAndSendList(kZh, rows);
  EXPECT_EQ(r.outcome, ListSendJob::Outcome::PortNotOpened);
  EXPECT_EQ(r.rowsSent, 2);
  ASSERT_EQ(b.library.sends.size(), 3u);
  EXPECT_EQ(b.library.sends[2].text, "3");
  const QStringList events = b.log.take();
  EXPECT_EQ(events.mid(events.size() - 2),
            QStringList({"LEDSendMessageRG 1 12 87 M 0 C 0x00 1 3", "status COM Err!"}));
  EXPECT_FALSE(events.contains("status SENDING4 OF 5"));
}

TEST(ListSend, DoubleLineRowGoesAsAUnlikeTheDirectSend) {
  MainBench b;
  // Both texts end up as the values that a row with empty texts gets, 'A' and 0. No error is
  // raised for them.
  b.ops.clearAndSendList(kZh, {row(gbk(u"双行"), gbk(u"红绿"), "1", "x")});
  ASSERT_EQ(b.library.sends.size(), 1u);
  EXPECT_EQ(b.library.sends[0].effect, 'A');
  EXPECT_EQ(b.library.sends[0].color, 0);
}

TEST(ListSend, RowsOfTheOtherLanguageGoAsDefaults) {
  // A Chinese list sent by an English program: only the partition text is shared.
  MainBench b;
  // The effect and the colour are looked up separately. The third row keeps its effect 'P' because
  // that text is known in both languages, while its colour still falls back to 0.
  const ListSnapshot rows = {row(gbk(u"下往上移动"), gbk(u"绿"), "1", "a"),
                             row(gbk(u"闪烁"), gbk(u"红"), "1", "b"),
                             row(gbk(u"在分区显示"), gbk(u"绿"), "1", "c")};
  b.ops.clearAndSendList(kEn, rows);
  ASSERT_EQ(b.library.sends.size(), 3u);
  const char effects[] = {'A', 'A', 'P'};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.library.sends[i].effect, effects[i]) << i;
    EXPECT_EQ(b.library.sends[i].color, 0) << i;
  }
  // And an English list under the English program: the bits follow the position.
  MainBench e;
  // "Red" gives 0x80 and "Green" 0x40 here, whereas under the Chinese request the word for green
  // gives 0x80 and the word for red 0x40. Each bit belongs to a place in the language's list, not
  // to a colour word, so the two tables cannot be swapped.
  e.ops.clearAndSendList(kEn, {row("Flash", "Red", "1", "a"), row("Stay", "Green", "1", "b")});
  ASSERT_EQ(e.library.sends.size(), 2u);
  EXPECT_EQ(e.library.sends[0].effect, 'D');
  EXPECT_EQ(e.library.sends[0].color, 0x80);
  EXPECT_EQ(e.library.sends[1].effect, 'C');
  EXPECT_EQ(e.library.sends[1].color, 0x40);
}

TEST(ListSend, BadRepeatMidwayLeavesEarlierRowsSentAndTheLastProgressText) {
  MainBench b;
  const ListSnapshot rows = {row("", "", "1", "a"), row("", "", "2", "b"), row("", "", "x", "c"),
                             row("", "", "1", "d")};
  const ListSendJob::Result r = b.ops.clearAndSendList(kZh, rows);
  EXPECT_EQ(r.outcome, ListSendJob::Outcome::ConversionFailed);
  EXPECT_EQ(r.rowsSent, 2);
  EXPECT_EQ(b.library.sends.size(), 2u);
  // The repeat is read when its row comes up, not checked for the whole list beforehand. Rows 1
  // and 2 are already on the display, and since a failed conversion sets no status of its own, the
  // text of row 3 stays.
  EXPECT_EQ(b.status.text, "SENDING3 OF 4");
  ASSERT_EQ(b.prompter.errors().size(), 1);
  EXPECT_TRUE(b.prompter.errors()[0].contains("'x'"));
}

TEST(ListSend, BadDelayStopsAfterTheFirstProgressText) {
  MainBench b;
  ListSendRequest v = kZh;
  // The delay is first read inside the first row, so by the time the box appears the stored
  // messages have been deleted and nothing has been sent to replace them.
  v.delay = Number::fromText("soon");
  b.ops.clearAndSendList(v, {row("", "", "1", "a")});
  EXPECT_EQ(b.log.take(), kDeleteAll + QStringList({"status SENDING1 OF 1",
                                                    "error 'soon' is not a valid integer value"}));
}

TEST(ListSend, BadDeleteSlotStopsBeforeTheList) {
  MainBench b;
  ListSendRequest v = kZh;
  // The slot is read after the first short wait and before the library is called, so nothing is
  // deleted. The list must not start either: there is no 2000 ms pause and no progress text.
  v.deleteSlot = Number::fromText("all");
  b.ops.clearAndSendList(v, {row("", "", "1", "a")});
  EXPECT_EQ(b.log.take(), QStringList({"status Sending...Waiting..", "sleep 10",
                                       "error 'all' is not a valid integer value"}));
}

// A job on its own wait, as a worker thread runs it.
struct JobBench : MainBench {
  // Writes to the same log as the other fakes, so the job's waits and its library calls can be
  // compared in one order.
  FakeWait wait{log};
  QList<ListSendProgress> progress;
  std::unique_ptr<ListSendJob> job(const ListSnapshot& rows, const ListSendRequest& v = kZh) {
    auto j = ops.makeListSendJob(v, rows, wait);
    // The callback holds a pointer to this bench, so the job must not outlive it. The tests
    // declare the bench first and the job after it, which destroys the job first.
    j->setProgressCallback([this](const ListSendProgress& p) { progress << p; });
    return j;
  }
};

// Rows with empty effect and colour, which go out as 'A' and 0x00, numbered from 1 in their
// content.
ListSnapshot plainRows(int n) {
  ListSnapshot rows;
  for (int i = 1; i <= n; ++i) rows << row("", "", "1", QByteArray::number(i));
  return rows;
}

// Wherever the stop comes, the frame in flight finishes and nothing goes
// after it; the progress ends with the last row that was started.
TEST(ListSendJob, AStopEndsTheJobBeforeTheNextFrame) {
  struct Row {
    const char* name;
    int rows;
    // Arms the stop on the bench; `job` is the job under test.
    std::function<void(JobBench&, ListSendJob& job)> arm;
    // May be one less than the last row in progress, since the progress is reported before the
    // row's delay and the row is counted after its send.
    int rowsSent;
    QStringList logTail;   // the last events, the stop's own wait included
    QStringList progress;  // "row/count text" for every report
  };
  const Row rows[] = {
      {"BetweenRowsTheRowInFlightStillGoes",
       4,
       [](JobBench& b, ListSendJob& job) {
         // The stop arrives while the library is busy with the second frame. That call returns
         // normally and its row is counted, so rowsSent is 2, and row 3 gets neither a progress
         // report nor a frame.
         b.library.onSend = [&job](int n) {
           if (n == 2) job.stop();
         };
       },
       2,
       {"sleep 500", "LEDSendMessageRG 1 12 87 M 0 A 0x00 1 2"},
       {"0/4 Sending...Waiting..", "0/4 DELL OK!", "1/4 SENDING1 OF 4", "2/4 SENDING2 OF 4"}},
      {"DuringThePauseAfterTheDeleteNoRowGoes",
       3,
       [](JobBench& b, ListSendJob& job) {
         b.wait.onWait = [&job](int ms) {
           // 2000 ms picks out the pause after the delete, as the other waits of a job last 10,
           // 200 and 500 ms.
           if (ms == 2000) job.stop();
         };
       },
       0,
       {"sleep 10", "LEDDellMessage 1 12 87 0", "sleep 200", "stopped sleep 2000"},
       {"0/3 Sending...Waiting..", "0/3 DELL OK!"}},
      {"DuringAListDelayNoFurtherFrameGoes",
       3,
       [](JobBench& b, ListSendJob& job) {
         // The counter lives in the lambda, hence mutable. Its second 500 ms delay is that of row
         // 2, which has been reported but not sent: the progress ends at 2/3 while rowsSent is 1.
         b.wait.onWait = [&job, delays = 0](int ms) mutable {
           if (ms == 500 && ++delays == 2) job.stop();
         };
       },
       1,
       {"stopped sleep 500"},
       {"0/3 Sending...Waiting..", "0/3 DELL OK!", "1/3 SENDING1 OF 3", "2/3 SENDING2 OF 3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JobBench b;
    auto job = b.job(plainRows(row.rows));
    // The stop is armed on a finished job and before run, because the hooks need a reference to
    // the job itself.
    row.arm(b, *job);
    const ListSendJob::Result r = job->run();
    EXPECT_EQ(r.outcome, ListSendJob::Outcome::Stopped);
    EXPECT_EQ(r.rowsSent, row.rowsSent);
    EXPECT_EQ(b.library.sends.size(), std::size_t(row.rowsSent));
    const QStringList events = b.log.take();
    // Compares only the last events, as many as the row lists, so a case need not repeat the whole
    // start of the job.
    EXPECT_EQ(events.mid(events.size() - row.logTail.size()), row.logTail)
        << events.join(" / ").toStdString();
    QStringList seen;
    for (const auto& p : b.progress)
      seen << QStringLiteral("%1/%2 %3").arg(p.row).arg(p.count).arg(statusText(p));
    EXPECT_EQ(seen, row.progress);
  }
}

TEST(ListSendJob, ExceptionFromTheLibraryEndsTheJobWithAnErrorResult) {
  JobBench b;
  auto job = b.job(plainRows(3));
  b.library.onSend = [](int n) {
    if (n == 2) throw std::runtime_error("driver fault");
  };
  // The exception must not leave run. On a worker thread it would escape the thread function and
  // end the process, so its text is carried in the result instead. The first row had gone out,
  // hence a count of 1.
  const ListSendJob::Result r = job->run();
  EXPECT_EQ(r.outcome, ListSendJob::Outcome::Failed);
  EXPECT_EQ(r.rowsSent, 1);
  EXPECT_TRUE(r.error.contains("driver fault")) << r.error.toStdString();
  EXPECT_TRUE(b.prompter.errors().isEmpty());  // the job shows no box itself

  // On the window's thread the same result shows the error box.
  MainBench w;
  w.library.onSend = [](int) { throw std::bad_alloc(); };
  // bad_alloc is not a runtime_error, so this also covers a second kind of exception. Here
  // clearAndSendList turns the failed result into exactly one box.
  EXPECT_EQ(w.ops.clearAndSendList(kZh, plainRows(1)).outcome, ListSendJob::Outcome::Failed);
  EXPECT_EQ(w.prompter.errors().size(), 1);
}

TEST(StoppableWait, StopFromAnotherThreadEndsAWaitAtOnce) {
  StoppableWait wait;
  // Without a stop a wait that runs its time returns true; false is kept for a wait that was ended
  // or refused by a stop.
  EXPECT_TRUE(wait.wait(0));
  auto waiting = std::async(std::launch::async, [&] { return wait.wait(600000); });
  // This may run before the other thread has entered its wait. The stop has to be remembered and
  // not just signalled, or such a late wait would sleep for its full ten minutes.
  wait.requestStop();
  // Bounded: a wait the stop does not end fails here instead of hanging.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(wait.stopRequested());
  EXPECT_FALSE(wait.wait(600000));  // later waits return at once
}

TEST(ListSendJob, WorksOnTheSnapshotTakenAtItsStart) {
  MessageList list;
  RecordEditorValues rec;
  rec.effect = gbk(u"闪烁");
  rec.colour = gbk(u"绿");
  rec.repeat = "3";
  rec.content = "first";
  list.submit(rec);
  rec.content = "second";
  list.submit(rec);

  JobBench b;
  // The snapshot is taken here, before the list changes. A job that read the live list would miss
  // a deleted row and send "third" as well.
  auto job = b.job(snapshotOf(list));
  list.deleteRow(1);  // the window changes the list while the job waits to start
  rec.content = "third";
  list.submit(rec);

  std::thread worker([&] { job->run(); });
  // The join comes before any check: the fakes are written by the worker, and only after it has
  // ended may this thread read them.
  worker.join();
  ASSERT_EQ(b.library.sends.size(), 2u);
  EXPECT_EQ(b.library.sends[0].text, "first");
  EXPECT_EQ(b.library.sends[1].text, "second");
  EXPECT_EQ(b.library.sends[1].effect, 'D');
  EXPECT_EQ(b.library.sends[1].color, 0x80);
  EXPECT_EQ(b.library.sends[1].repeat, 3);
}

// --- End to end: the real libsignlink on a pseudo-terminal ----------------------------

EventLog* g_libraryWaits = nullptr;
// The library takes a plain function pointer with no room for a context, so the log is reached
// through the global. The hook records the time without sleeping, which keeps the tests fast, and
// it does nothing while no log is set.
void recordLibraryWait(std::uint32_t ms) {
  if (g_libraryWaits) g_libraryWaits->add(QStringLiteral("library sleep %1").arg(ms));
}

class OnPty : public ::testing::Test {
 protected:
  static constexpr int kPort = 23;

  void SetUp() override {
    g_libraryWaits = &log_;
    previous_ = signlink::setSleepFunction(&recordLibraryWait);
  }
  void TearDown() override {
    // The hook belongs to the whole process. It is put back and the pointer cleared while log_
    // still exists, so that a later library call cannot write to a destroyed log.
    signlink::setSleepFunction(previous_);
    g_libraryWaits = nullptr;
  }

  // Everything written so far (the writes have drained before the calls returned).
  QByteArray readLine() {
    const std::vector<std::uint8_t> bytes = line_.readAll(200);
    // Built with an explicit size, since the bytes read are not a C string and may contain zeros.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  }

  PtyPair line_{kPort};
  EventLog log_;
  SignlinkLibrary library_;
  SerialPortLayer port_;
  FakeStatus status_{log_};
  ScriptedPrompter prompter_{log_};
  FakeSleeper sleeper_{log_};
  FakeClock clock_;
  // Holds the members declared above it, so it has to stay below them and above ops_: members are
  // built in the order of their declaration and destroyed in reverse.
  Devices devices_{library_, port_, status_, prompter_, sleeper_, clock_};
  DisplayOperations ops_{devices_};
  signlink::SleepFunction previous_ = nullptr;
};

// fromHex skips the spaces, so the frames can be written as separate bytes.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST_F(OnPty, DirectSendWritesTheMessageFrame) {
  struct Row {
    const char* name;
    QByteArray address;  // as typed; empty: the broadcast address it starts with
    std::function<void(MessageRequest&)> set;
    const char* frame;
  };
  // The rows share one ops_ and so its address. The row with the empty address must come first,
  // because the 5 typed for the second row stays in force. In the frames that address is 57, the
  // code of 87, and then 05; the second row's effect 'b' and text OK appear as 62 and 4F 4B.
  const Row rows[] = {
      {"AddedInRed", "",
       [](MessageRequest& r) {
         r.storing = Storing::Add;
         r.colour = 0x80;
       },
       "53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9"},
      {"SecondFontToAddressFiveInSlotThree", "5",
       [](MessageRequest& r) {
         r.text = "OK";
         r.effect = 'b';
         r.storing = Storing::Overwrite;
         r.slot = 3;
         r.colour = 0x40;
         r.repeat = 2;
       },
       "53 61 31 28 4D 30 30 34 05 62 72 4F 4B 43"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.address.isEmpty()) ops_.chooseAddress(row.address);
    MessageRequest r = message("HELLO");
    r.port = 23;
    row.set(r);
    ops_.sendMessageNow(r);
    // Both sides are turned into spaced hex, so that a mismatch prints readable bytes.
    EXPECT_EQ(readLine().toHex(' '), hex(row.frame).toHex(' '));
    EXPECT_EQ(log_.take(), QStringList({"library sleep 100", "status SEND OK!"}));
  }
}

TEST_F(OnPty, DirectSendWithoutTheDeviceSaysNoPort) {
  MessageRequest r = message();
  r.port = 24;
  // Points the port number at a path that cannot be opened, so the result does not depend on the
  // serial devices of the test machine. The log then has no library wait, as the send ends before
  // that point.
  const serial_testing::ScopedEnv mapping("SIGNLINK_COM24", "/nonexistent/tty");
  ops_.sendMessageNow(r);
  EXPECT_EQ(log_.take(), QStringList({QStringLiteral("status 串口不存在")}));
}

TEST_F(OnPty, ListSendWritesDeleteThenEveryRow) {
  ListSendRequest v = kZh;
  v.port = 23;
  const ListSnapshot rows = {row(gbk(u"静止"), gbk(u"默认"), "1", "12:00"),
                             row(gbk(u"双行"), gbk(u"绿"), "1", "HELLO")};
  const ListSendJob::Result r = ops_.clearAndSendList(v, rows);
  EXPECT_EQ(r.outcome, ListSendJob::Outcome::Sent);
  const QByteArray expected =
      hex("53 61 31 25 30 30 30 32 57 58 31") +                    // delete all
      hex("53 61 31 25 4D 30 30 37 57 43 31 31 32 3A 30 30 40") +  // row 1, 'C'
      hex("53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9");   // row 2, 'A'
  // Read once, after the whole job, so the three frames must lie on the line one after the other
  // with nothing between them.
  EXPECT_EQ(readLine().toHex(' '), expected.toHex(' '));
  // "sleep" comes from the faked sleeper of the operations and "library sleep" from the hook
  // inside the library, which waits 100 ms once for each of its three calls.
  EXPECT_EQ(log_.take(),
            QStringList({"status Sending...Waiting..", "sleep 10", "library sleep 100", "sleep 200",
                         "status DELL OK!", "sleep 2000", "status SENDING1 OF 2", "sleep 500",
                         "library sleep 100", "status SENDING2 OF 2", "sleep 500",
                         "library sleep 100", "status SEND OK!"}));
}

TEST_F(OnPty, ListSendStopsWhenThePortWillNotOpen) {
  ListSendRequest v = kZh;
  v.port = 24;
  const serial_testing::ScopedEnv mapping("SIGNLINK_COM24", "/nonexistent/tty");
  const ListSendJob::Result r =
      ops_.clearAndSendList(v, {row("", "", "1", "a"), row("", "", "1", "b")});
  EXPECT_EQ(r.outcome, ListSendJob::Outcome::PortNotOpened);
  const QStringList events = log_.take();
  // The two failures have different texts: "COM Error" from the delete, which does not stop the
  // job, and "COM Err!" from the first row, which does.
  EXPECT_TRUE(events.contains("status COM Error"));  // the delete could not open it either
  EXPECT_FALSE(events.contains("library sleep 100"));
  EXPECT_EQ(events.last(), "status COM Err!");
  EXPECT_FALSE(events.contains("status SENDING2 OF 2"));
}

TEST_F(OnPty, ClearAllOnTheHeldPort) {
  ops_.holdPort(23);
  ASSERT_TRUE(ops_.portHeld());
  ops_.chooseAddress("3");
  ops_.clearAllStored();
  // The length is given because the frame holds a raw address byte. The escape \x03 ends before X,
  // which is not a hex digit.
  EXPECT_EQ(readLine(), QByteArray("Sa1%0002\x03X1", 11));
  ops_.releasePort();
  EXPECT_FALSE(ops_.portHeld());
}

// The line hangs up between open and configure: the real configure fails,
// and the port layer lets go of the number, so the same port opens again.
TEST_F(OnPty, HoldOnALineThatRefusesItsSettingsLetsThePortGo) {
  constexpr int kHungPort = 25;
  {
    HangingLine hanging(kHungPort);
    // Sits between the operations and the real port layer: it makes the line hang up before the
    // configure call is passed on, and it keeps the configure result and the number of closes for
    // the checks.
    HangUpBeforeConfigure layer(port_, hanging);
    Devices devices{library_, layer, status_, prompter_, sleeper_, clock_};
    DisplayOperations ops{devices};
    EXPECT_EQ(ops.holdPort(kHungPort), HoldResult::Refused);
    EXPECT_NE(layer.configureResult, 0);
    EXPECT_EQ(layer.closes, 1);
    EXPECT_FALSE(ops.portHeld());
    // A refused hold leaves no status text and no box, just as with the fakes.
    EXPECT_EQ(log_.take(), QStringList());
  }
  // The inner block has ended, so the hung line has given up the number and a new pair can take
  // it. The open below then fails only if the port layer still counts the number as in use.
  PtyPair fresh(kHungPort);
  EXPECT_EQ(port_.open(kHungPort), 0) << "the refused port is still in the port table";
  port_.close(kHungPort);
}

TEST_F(OnPty, SettingsFrameTickedAndUnticked) {
  SettingsTexts v;
  v.port = "23";
  // sendSettings works on the library and the port directly and returns its outcome, so no status
  // text is logged. In the expected frame the literal is split after \x01, because the digits of
  // 20000 would otherwise be read as part of the hex escape.
  EXPECT_EQ(sendSettings(readSettingsSend(v), library_, port_), SettingsSendOutcome::Sent);
  // clang-format off
  EXPECT_EQ(readLine(), QByteArray("Sa1%0011WS0805\x01" "20000\x1C", 21));
  // clang-format on
  v.fullFrame = false;
  v.address = "3";
  v.speed = "1";
  EXPECT_EQ(sendSettings(readSettingsSend(v), library_, port_), SettingsSendOutcome::Sent);
  EXPECT_EQ(readLine(), QByteArray("Sa1%0007\x03S0015Z3", 16));
  // One take for both sends: together they made a single library wait of 300 ms.
  EXPECT_EQ(log_.take(), QStringList({"library sleep 300"}));
}

// The direct send through a serial device server: the port number maps to
// tcp:// on a real ser2net, and the frame arrives on its far line.
TEST(OnDeviceServer, DirectSendThroughATcpMapping) {
  Ser2netServer server(Ser2netServer::Scheme::kRaw);
  const serial_testing::ScopedEnv mapping("SIGNLINK_COM26", server.url());
  // ser2net opens its line only once the client is there; on a loaded
  // test machine that may take longer than the default close margin.
  const serial_testing::ScopedEnv margin("SIGNLINK_CLOSE_MARGIN_MS", "400");
  // This test has no fixture, so it installs the hook and the log itself and has to undo both
  // before it ends.
  EventLog log;
  g_libraryWaits = &log;
  const signlink::SleepFunction previous = signlink::setSleepFunction(&recordLibraryWait);
  SignlinkLibrary library;
  SerialPortLayer port;
  FakeStatus status{log};
  ScriptedPrompter prompter{log};
  FakeSleeper sleeper{log};
  FakeClock clock;
  Devices devices{library, port, status, prompter, sleeper, clock};
  DisplayOperations ops{devices};

  MessageRequest r = message("HELLO");
  r.port = 26;
  r.storing = Storing::Add;
  r.colour = 0x80;
  ops.sendMessageNow(r);
  const std::vector<std::uint8_t> far = server.readAll();

  // Restored before the checks and before log goes out of scope. The checks below use EXPECT,
  // which does not return early, but the order keeps the cleanup certain even if one becomes an
  // ASSERT.
  signlink::setSleepFunction(previous);
  g_libraryWaits = nullptr;
  // The same bytes as the AddedInRed row on the pseudo-terminal: going through TCP must not change
  // the frame.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(far.data()), qsizetype(far.size())).toHex(' '),
            hex("53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F B9").toHex(' '));
  EXPECT_EQ(log.take(), QStringList({"library sleep 100", "status SEND OK!"}));
}

}  // namespace
