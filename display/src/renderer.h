// From a display model and a time to the dots of the LED matrix: a pure
// function of both, so a test can ask what the sign shows at any moment.
//
// The matrix is 16 dots high and 8 dots per half character wide (16 per
// Chinese character). Text is decoded through the code page and drawn with a
// 16-dot bitmap font; the second font is the first one emboldened by one dot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display_model.h"
#include "glyph_font.h"
#include "text_codec.h"

namespace display {

enum Led : std::uint8_t { kLedOff = 0, kLedRed = 1, kLedGreen = 2, kLedYellow = 3 };

// Colour bits to the LED colour: 0x80 green, 0x40 red, both yellow, 0 (the
// default colour) red.
Led ledOf(std::uint8_t colorBits);

struct Bitmap {
  static constexpr int kHeight = 16;
  int width = 0;
  std::vector<std::uint8_t> dots;  // Led per dot, row after row

  Bitmap() = default;
  explicit Bitmap(int w) : width(w), dots(static_cast<std::size_t>(w) * kHeight, kLedOff) {}
  std::uint8_t at(int x, int y) const { return dots[static_cast<std::size_t>(y * width + x)]; }
  void set(int x, int y, std::uint8_t led) { dots[static_cast<std::size_t>(y * width + x)] = led; }
  // One line per row: '.' off, 'R' red, 'G' green, 'Y' yellow.
  std::string toAscii() const;
};

// Timing, from the settings: one shift step, the standing time of a page,
// and the half period of a flash.
Millis stepMillis(const DisplaySettings& s);   // 20 ms x (speed + 1)
Millis standMillis(const DisplaySettings& s);  // 1 s x pause, at least 1 s
Millis flashMillis(const DisplaySettings& s);  // 100 ms x pause, at least 100 ms

// $G year in the century, $E month, $D day, $C hour, $B minute (two digits
// each) and $F the day of the week (1 Monday .. 7 Sunday), from the clock.
// Double-byte characters are stepped over whole, so their second byte is
// never taken for a '$'.
std::vector<std::uint8_t> expandPlaceholders(const std::vector<std::uint8_t>& text,
                                             const ClockTime& clock);

class Renderer {
 public:
  explicit Renderer(const GlyphFont& font, const std::string& codePage = "GBK");

  Bitmap render(const DisplayModel& model, Millis now) const;

  // How long one showing of the message lasts (repeats included) in an area
  // `width` dots wide.
  Millis showDuration(const Message& m, const DisplaySettings& s, int width,
                      const ClockTime& clock) const;

 private:
  struct Strip {
    std::vector<std::uint16_t> cols;
    std::vector<int> glyphStarts;
  };
  struct Page {
    int start = 0;
    int width = 0;
  };
  Strip layout(const Message& m, const ClockTime& clock) const;
  static std::vector<Page> pages(const Strip& strip, int width);
  static Strip halfScale(const Strip& strip);
  Millis passMillis(const Message& m, const Strip& strip, const DisplaySettings& s,
                    int width) const;
  void draw(Bitmap& bm, int x0, int width, const Message& m, const DisplaySettings& s,
            const ClockTime& clock, Millis tau) const;

  const GlyphFont& font_;
  TextCodec codec_;
};

}  // namespace display
