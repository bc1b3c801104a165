// The renderer: dots of the matrix for a model at a time, against fixtures
// drawn from GNU Unifont's glyphs.
#include <gtest/gtest.h>

#include "decoder_test_support.h"
#include "display_model.h"
#include "renderer.h"

namespace {

using display::Bitmap;
using display::DisplayModel;

// Feeds bytes through the decoder and gives the model each frame, stamped with the arrival time
// `now`. The ASSERT leaves only this helper, so after a decode failure the calling test still runs
// on, with the frames applied so far.
void applyBytes(DisplayModel& model, const std::vector<std::uint8_t>& bytes,
                display::Millis now = 0) {
  for (const auto& e : decodeAll(bytes)) {
    ASSERT_TRUE(e.isFrame) << ::testing::PrintToString(describe({e}));
    model.apply(e.frame, now);
  }
}

// 16 dots wide (size 2), speed 0 (a step of 20 ms), pause 1.
DisplayModel sixteenDots() {
  DisplayModel model(1);
  // The digits after S are size 02, speed 0 and pause 1; a size unit is 8 dots, so 2 gives 16. The
  // frame is addressed to W, not to display 1, and the model still takes it.
  applyBytes(model, asciiBytes("Sa1%0007WS0201Z3"));
  return model;
}

// One character per dot, top row first, and a newline after each row, so a row takes 17
// characters. O fills columns 0 to 7 and K columns 8 to 15.
const std::string kStillOk =
    "................\n"
    "................\n"
    "................\n"
    "................\n"
    "..RRRR...R....R.\n"
    ".R....R..R...R..\n"
    ".R....R..R..R...\n"
    ".R....R..R.R....\n"
    ".R....R..RR.....\n"
    ".R....R..RR.....\n"
    ".R....R..R.R....\n"
    ".R....R..R..R...\n"
    ".R....R..R...R..\n"
    "..RRRR...R....R.\n"
    "................\n"
    "................\n";

TEST(Renderer, StillOkInTheDefaultColour) {
  DisplayModel model = sixteenDots();
  applyBytes(model, checkedMessage('0', 'C', '1', "OK"));
  const display::Renderer renderer(display::defaultFont());
  EXPECT_EQ(renderer.render(model, 0).toAscii(), kStillOk);
  // A later time must give the same dots, since a still message has no steps.
  EXPECT_EQ(renderer.render(model, 700).toAscii(), kStillOk);
}

// The text starts just past the right edge and moves one dot left a step, so its left edge is at
// 16 - steps. After 8 steps it is at 8, and the O's top row, which begins at column 2, lights from
// column 10. After 24 steps it is at -8, which puts the K at column 0.
TEST(Renderer, ScrollingMessageEntersRightAndLeavesLeft) {
  DisplayModel model = sixteenDots();
  applyBytes(model, checkedMessage('0', 'A', '1', "OK"));
  const display::Renderer renderer(display::defaultFont());
  // 8 steps of 20 ms: the O has come in on the right half.
  EXPECT_EQ(renderer.render(model, 160).toAscii(),
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            "..........RRRR..\n"
            ".........R....R.\n"
            ".........R....R.\n"
            ".........R....R.\n"
            ".........R....R.\n"
            ".........R....R.\n"
            ".........R....R.\n"
            ".........R....R.\n"
            ".........R....R.\n"
            "..........RRRR..\n"
            "................\n"
            "................\n");
  // 24 steps: only the K is left, on the left half.
  EXPECT_EQ(renderer.render(model, 480).toAscii(),
            "................\n"
            "................\n"
            "................\n"
            "................\n"
            ".R....R.........\n"
            ".R...R..........\n"
            ".R..R...........\n"
            ".R.R............\n"
            ".RR.............\n"
            ".RR.............\n"
            ".R.R............\n"
            ".R..R...........\n"
            ".R...R..........\n"
            ".R....R.........\n"
            "................\n"
            "................\n");
}

// Works on its own copy of the art and swaps only the R's, so unlit dots and newlines keep their
// places.
std::string withColour(std::string art, char c) {
  for (char& ch : art)
    if (ch == 'R') ch = c;
  return art;
}

// The top two bits of the attribute pick the colour and the digit below them stays '1'. For
// example 0x80 | '1' is 0xB1, green; both bits give yellow, and a bare '1' (0x31) has neither and
// falls back to red.
TEST(Renderer, ColourBitsChooseTheLeds) {
  struct Row {
    std::uint8_t attribute;
    char led;
  } rows[] = {{0x80 | '1', 'G'}, {0x40 | '1', 'R'}, {0xC0 | '1', 'Y'}, {'1', 'R'}};
  const display::Renderer renderer(display::defaultFont());
  for (const Row& r : rows) {
    DisplayModel model = sixteenDots();
    applyBytes(model, checkedMessage('0', 'C', r.attribute, "OK"));
    EXPECT_EQ(renderer.render(model, 0).toAscii(), withColour(kStillOk, r.led)) << int(r.attribute);
  }
}

int litDots(const Bitmap& b) {
  int n = 0;
  for (auto d : b.dots) n += d != display::kLedOff;
  return n;
}

// The case of the effect letter picks the font: 'C' and 'c' are both still. A higher count alone
// could come from a different shape, so the loop also requires each dot of the first font to be
// lit in the second.
TEST(Renderer, SecondFontIsTheFirstEmboldened) {
  const display::Renderer renderer(display::defaultFont());
  DisplayModel first = sixteenDots();
  DisplayModel second = sixteenDots();
  applyBytes(first, checkedMessage('0', 'C', '1', "OK"));
  applyBytes(second, checkedMessage('0', 'c', '1', "OK"));
  const Bitmap a = renderer.render(first, 0);
  const Bitmap b = renderer.render(second, 0);
  EXPECT_GT(litDots(b), litDots(a));
  for (int y = 0; y < Bitmap::kHeight; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y)) {
        EXPECT_TRUE(b.at(x, y)) << x << "," << y;
      }
}

// The other effects against the still picture of the same text.
Bitmap shiftedDown(const Bitmap& b, int rows) {
  // A new bitmap is dark, so the rows above the shift stay unlit. Starting at `rows` keeps y -
  // rows from going negative.
  Bitmap out(b.width);
  for (int y = rows; y < Bitmap::kHeight; ++y)
    for (int x = 0; x < b.width; ++x) out.set(x, y, b.at(x, y - rows));
  return out;
}
Bitmap topRows(const Bitmap& b, int rows) {
  Bitmap out(b.width);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < b.width; ++x) out.set(x, y, b.at(x, y));
  return out;
}

TEST(Renderer, RiseCoverAndFlashAtTheirSpeeds) {
  const display::Renderer renderer(display::defaultFont());
  const Bitmap still = [&] {
    DisplayModel m = sixteenDots();
    applyBytes(m, checkedMessage('0', 'C', '1', "OK"));
    return renderer.render(m, 0);
  }();
  // Builds a fresh model for each question, so `t` counts from the message's arrival at 0.
  auto at = [&](char effect, display::Millis t) {
    DisplayModel m = sixteenDots();
    applyBytes(m, checkedMessage('0', effect, '1', "OK"));
    return renderer.render(m, t).toAscii();
  };
  EXPECT_EQ(at('B', 160), shiftedDown(still, 8).toAscii());  // halfway up after 8 steps
  // The rise needs 16 steps, 320 ms; at 400 ms the text is in place and holds.
  EXPECT_EQ(at('B', 400), still.toAscii());
  EXPECT_EQ(at('E', 160), topRows(still, 8).toAscii());  // the top half covered
  EXPECT_EQ(at('D', 50), still.toAscii());               // pause 1: 100 ms on, 100 ms off
  EXPECT_EQ(at('D', 150), Bitmap(16).toAscii());
}

// The text repeats OK so that both lines carry the same letters and the halves of the picture can
// be compared directly. Each half is 8 rows of 17 characters.
TEST(Renderer, TwoLinesAtHalfHeight) {
  const display::Renderer renderer(display::defaultFont());
  DisplayModel m = sixteenDots();
  applyBytes(m, checkedMessage('0', 'F', '1', "OKOKOKOK"));
  const std::string art = renderer.render(m, 0).toAscii();
  const std::string top = art.substr(0, 8 * 17);
  const std::string bottom = art.substr(8 * 17);
  EXPECT_EQ(top, bottom);
  // Two dark halves would also be equal, so one must have a lit dot.
  EXPECT_NE(top.find('R'), std::string::npos);
}

TEST(Renderer, ChineseTextThroughTheCodePage) {
  DisplayModel model = sixteenDots();
  applyBytes(model, checkedMessage('0', 'C', '1', "\xD6\xD0"));  // 中 in GBK
  const std::string art = display::Renderer(display::defaultFont()).render(model, 0).toAscii();
  // U+4E2D: rows 0 and 4 of its 16 x 16 glyph (0100, 3FF8).
  EXPECT_EQ(art.substr(0, 17), ".......R........\n");
  // Skips four rows of 17 characters. 3FF8 is 0011 1111 1111 1000 in binary: two dots off, eleven
  // on, three off.
  EXPECT_EQ(art.substr(4 * 17, 17), "..RRRRRRRRRRR...\n");
}

TEST(Renderer, WidthFollowsTheSizeParameter) {
  DisplayModel model(1);
  const display::Renderer renderer(display::defaultFont());
  EXPECT_EQ(renderer.render(model, 0).width, 64);  // 4 Chinese characters until told
  // Size 32 is 32 half characters of 8 dots, 256 in all.
  applyBytes(model, asciiBytes("Sa1%0007WS3210Z3"));
  EXPECT_EQ(renderer.render(model, 0).width, 256);
}

TEST(Renderer, StoredMessagesTakeTurnsAndAShownOneGoesFirst) {
  const display::Renderer renderer(display::defaultFont());
  // The expected picture comes from a fresh sign with the same settings showing just this text.
  auto picture = [&](const std::string& text) {
    DisplayModel m = sixteenDots();
    applyBytes(m, checkedMessage('0', 'C', '1', text));
    return renderer.render(m, 0).toAscii();
  };
  DisplayModel model = sixteenDots();
  applyBytes(model, checkedMessage('M', 'C', '1', "OK"), 0);  // still, pause 1: one second each
  // The second stored message joins the first instead of replacing it, so a full round takes 2 s.
  applyBytes(model, checkedMessage('M', 'C', '1', "NO"), 0);
  EXPECT_EQ(renderer.render(model, 500).toAscii(), picture("OK"));
  EXPECT_EQ(renderer.render(model, 1500).toAscii(), picture("NO"));
  EXPECT_EQ(renderer.render(model, 2500).toAscii(), picture("OK"));

  applyBytes(model, checkedMessage('0', 'C', '2', "HI"),
             10000);  // shown twice, then the stored ones
  // HI arrives at 10000 and runs twice for one second, until 12000. The stored messages then
  // follow from the first: OK up to 13000, NO after it.
  EXPECT_EQ(renderer.render(model, 11500).toAscii(), picture("HI"));
  EXPECT_EQ(renderer.render(model, 12500).toAscii(), picture("OK"));
  EXPECT_EQ(renderer.render(model, 13500).toAscii(), picture("NO"));
}

TEST(Placeholders, ShowTheModelsClock) {
  display::ClockTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 5;
  t.isoWeekday = 4;
  auto expand = [&](const std::string& s) {
    const auto out = display::expandPlaceholders(asciiBytes(s), t);
    return std::string(out.begin(), out.end());
  };
  // $G gives only the last two digits of the year, hence the literal 20 before it. Month, day,
  // hour and minute are padded to two digits, the weekday is not.
  EXPECT_EQ(expand("20$G-$E-$D $F $C:$B"), "2024-03-07 4 09:05");
  // An unknown letter or a space after $ leaves both characters as they are. In $$B the first $
  // stays and the second still starts a placeholder, giving $05.
  EXPECT_EQ(expand("$X $ $$B"), "$X $ $05");
  // A $ at the very end has no letter after it and is kept.
  EXPECT_EQ(expand("$"), "$");
  // A double-byte character is stepped over whole.
  EXPECT_EQ(expand("\xB0$C"), "\xB0$C");
}

}  // namespace
