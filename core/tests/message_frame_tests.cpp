// The message a send hands to the library and the frame the library lays
// out for it. The frames are written out byte for byte; the library's own
// export on a pseudo-terminal must write exactly what messageFrame says, for
// values inside and outside a byte.
#include "message_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "conversions.h"
#include "devices.h"
#include "frame_bytes.h"
#include "pty_pair.h"
#include "signlink_testing.h"

namespace {

std::vector<std::uint8_t> bytesOf(const QByteArray& b) { return {b.begin(), b.end()}; }
QByteArray gbk(const char16_t* text) {
  return core::CodePage("GBK").encode(QString::fromUtf16(text)).bytes;
}

struct DirectRow {
  const char* name;
  core::MessageRequest request;
  int address;
  const char* frame;
};

core::MessageRequest request(char effect, int colour, const char* repeat, core::Storing storing,
                             const char* slot, QByteArray text) {
  core::MessageRequest r;
  r.effect = effect;
  r.colour = colour;
  r.repeat = core::Number::fromText(repeat);
  r.storing = storing;
  r.slot = core::Number::fromText(slot);
  r.text = std::move(text);
  return r;
}

TEST(MessageFrame, DirectSendFrames) {
  const DirectRow rows[] = {
      {"shown_at_once_green_twice", request('A', 0x80, "2", core::Storing::Show, "x", "HI"), 87,
       "53 61 31 25 30 30 30 34 57 41 B2 48 49 87"},
      {"added_second_font_red_chinese",
       request('b', 0x40, "1", core::Storing::Add, "x", gbk(u"中")), 3,
       "53 61 31 25 4D 30 30 34 03 62 71 D6 D0 49"},
      {"over_slot_5_yellow", request('C', 0xC0, "3", core::Storing::Overwrite, "5", "OK"), 87,
       "53 61 31 2A 4D 30 30 34 57 43 F3 4F 4B B3"},
      {"empty_text", request('A', 0, "1", core::Storing::Show, "", ""), 87,
       "53 61 31 25 30 30 30 32 57 41 31 03"},
  };
  for (const DirectRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dump(bytesOf(core::messageFrame(core::messageCall(row.request), row.address))),
              row.frame);
  }
}

TEST(MessageFrame, NumbersAreReadAsTheSendReadsThem) {
  // The slot only when overwriting; the repeat always.
  EXPECT_NO_THROW(core::messageCall(request('A', 0, "1", core::Storing::Show, "five", "x")));
  EXPECT_THROW(core::messageCall(request('A', 0, "1", core::Storing::Overwrite, "five", "x")),
               core::ConversionError);
  EXPECT_THROW(core::messageCall(request('A', 0, "once", core::Storing::Show, "1", "x")),
               core::ConversionError);
  EXPECT_EQ(core::messageCall(request('A', 0, "1", core::Storing::Show, "1", "x"), 'R').effect,
            'R');
}

TEST(MessageFrame, ListRowAsTheListSendMakesIt) {
  core::ListSendRequest send = core::listSendRequest(core::UiLanguage::Chinese);
  send.secondFont = true;
  // "闪烁" is the third effect item ('D'), "红" the fourth colour item (0x40).
  const core::ListRow row{gbk(u"闪烁"), gbk(u"红"), "2", gbk(u"中")};
  EXPECT_EQ(dump(bytesOf(core::messageFrame(core::listRowCall(row, send), 87))),
            "53 61 31 25 4D 30 30 34 57 64 72 D6 D0 18");
  const core::ListRow badRepeat{gbk(u"闪烁"), gbk(u"红"), "", "x"};
  EXPECT_THROW(core::listRowCall(badRepeat, send), core::ConversionError);
}

// What the library writes is what messageFrame builds, also where a value
// does not fit its byte or the text is longer than a display holds.
TEST(MessageFrame, TheLibraryWritesTheSameBytes) {
  signlink::setSleepFunction([](std::uint32_t) {});
  PtyPair line(7);
  core::SignlinkLibrary library;
  std::vector<core::MessageCall> calls(3);
  calls[0].text = "HELLO";
  calls[1] = {'0', 0, 'b', 0xC0, 9, gbk(u"中文字")};
  calls[2] = {'M', 300, 'A' + 256, 0x80 + 512, 257, QByteArray(130, 'x')};
  const int addresses[] = {87, 3, 300};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const core::MessageCall& c = calls[size_t(i)];
    library.sendMessageRG(line.port(), core::kBaudCode, addresses[i], c.storeFlag, c.slot, c.effect,
                          c.colour, c.repeat, c.text);
    EXPECT_EQ(dump(line.readAll()), dump(bytesOf(core::messageFrame(c, addresses[i]))));
  }
  signlink::setSleepFunction(nullptr);
}

}  // namespace
