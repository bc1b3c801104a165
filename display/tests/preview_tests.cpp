// The preview: the picture for the bytes a send writes, on a sign of a
// given width, at a time after they arrived.
#include <gtest/gtest.h>

#include "decoder_test_support.h"
#include "preview.h"

namespace {

using display::Bitmap;
using display::Preview;

// Still ('C'), default colour, "中文" in GBK, to display 1.
const char* const kStillChinese = "53 61 31 25 30 30 30 36 01 43 31 D6 D0 CE C4 5F";

int litDots(const Bitmap& bm) {
  int n = 0;
  for (auto d : bm.dots) n += d != display::kLedOff;
  return n;
}

int rightmostLit(const Bitmap& bm) {
  int right = -1;
  for (int y = 0; y < Bitmap::kHeight; ++y)
    for (int x = 0; x < bm.width; ++x)
      if (bm.at(x, y) != display::kLedOff) right = std::max(right, x);
  return right;
}

TEST(Preview, ChineseTextLightsTheDotsOfTwoWideCharacters) {
  Preview preview(display::defaultFont());
  ASSERT_EQ(preview.load(hexBytes(kStillChinese), 8), 1);
  const Bitmap bm = preview.pictureAt(0);
  ASSERT_EQ(bm.width, 64);
  EXPECT_GT(litDots(bm), 40);
  // Two characters of 16 dots each, at the left of a still sign.
  EXPECT_GT(rightmostLit(bm), 16);
  EXPECT_LT(rightmostLit(bm), 32);
  for (auto d : bm.dots) EXPECT_TRUE(d == display::kLedOff || d == display::kLedRed);
  // The same bytes in one call, and a still picture stays.
  EXPECT_EQ(display::previewPicture(display::defaultFont(), hexBytes(kStillChinese), 8, 700).dots,
            bm.dots);
}

TEST(Preview, EffectAndColourChangeThePicture) {
  Preview still(display::defaultFont());
  still.load(hexBytes(kStillChinese), 8);
  const Bitmap base = still.pictureAt(300);

  struct Row {
    const char* name;
    const char* frame;
  };
  const Row rows[] = {
      {"green instead of the default red", "53 61 31 25 30 30 30 36 01 43 B1 D6 D0 CE C4 DF"},
      {"scrolling instead of still", "53 61 31 25 30 30 30 36 01 41 31 D6 D0 CE C4 5D"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Preview p(display::defaultFont());
    ASSERT_EQ(p.load(hexBytes(row.frame), 8), 1);
    const Bitmap bm = p.pictureAt(300);
    EXPECT_NE(bm.dots, base.dots);
  }
  // Green lights the same dots as red, in green.
  Preview green(display::defaultFont());
  green.load(hexBytes(rows[0].frame), 8);
  const Bitmap g = green.pictureAt(300);
  for (std::size_t i = 0; i < base.dots.size(); ++i)
    ASSERT_EQ(g.dots[i], base.dots[i] == display::kLedRed ? display::kLedGreen : display::kLedOff)
        << i;
}

TEST(Preview, NothingIsLitForAnEmptyTextOrBytesThatAreNoFrame) {
  struct Row {
    const char* name;
    const char* bytes;
    int applied;
  };
  const Row rows[] = {
      {"an empty text", "53 61 31 25 30 30 30 32 01 43 31 57", 1},
      {"no frame at all", "7A 7A 7A", 0},
      {"nothing", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Preview p(display::defaultFont());
    EXPECT_EQ(p.load(hexBytes(row.bytes), 8), row.applied);
    for (display::Millis t : {0, 500, 5000}) EXPECT_EQ(litDots(p.pictureAt(t)), 0) << t;
  }
}

TEST(Preview, TheSignHasTheGivenWidthAndAnswersTheFramesAddress) {
  Preview preview(display::defaultFont());
  // To display 7, 32 half characters.
  ASSERT_EQ(preview.load(hexBytes("53 61 31 25 30 30 30 36 07 43 31 D6 D0 CE C4 59"), 32), 1);
  EXPECT_EQ(preview.pictureAt(0).width, 256);
  EXPECT_GT(litDots(preview.pictureAt(0)), 40);
  // A width the sign cannot have leaves the default 8 half characters.
  preview.load(hexBytes(kStillChinese), 0);
  EXPECT_EQ(preview.pictureAt(0).width, 64);
  // A new load starts from a fresh sign: the earlier message is gone.
  preview.load({}, 8);
  EXPECT_EQ(litDots(preview.pictureAt(0)), 0);
}

TEST(Preview, ShowDurationCoversTheRepeats) {
  // Scrolling "中文" twice ('2') on 64 dots, speed 1 (40 ms a step): twice
  // the text's 32 dots plus the sign's 64, a step each.
  Preview preview(display::defaultFont());
  ASSERT_EQ(preview.load(hexBytes("53 61 31 25 30 30 30 36 01 41 32 D6 D0 CE C4 5E"), 8), 1);
  EXPECT_EQ(preview.showDuration(), 2 * (32 + 64) * 40);
}

}  // namespace
