/*
 * Computes the dots of the sign for a given moment, with no state carried from one picture to the
 * next. render divides the width between the partition and the main area, picks the message due at
 * that time and hands draw the time since it began. draw lays the text out as a strip of columns,
 * wraps the time into one pass of the effect and places the columns. passMillis and draw must use
 * the same timing and page split, because draw derives its page index from the time within the
 * pass.
 */
#include "renderer.h"

#include <algorithm>

namespace display {

namespace {

void putTwoDigits(std::vector<std::uint8_t>& out, int v) {
  // Keeps the last two decimal digits with a leading zero: 7 gives "07".
  out.push_back(static_cast<std::uint8_t>('0' + v / 10 % 10));
  out.push_back(static_cast<std::uint8_t>('0' + v % 10));
}

// The % of C++ takes the sign of the dividend, so a time before the start would come out negative;
// here -1 modulo 10 gives 9. b must not be zero.
Millis positiveMod(Millis a, Millis b) { return ((a % b) + b) % b; }

constexpr int kRiseSteps = Bitmap::kHeight;  // bottom-to-top and cover effects
constexpr int kFlashesPerPage = 3;

}  // namespace

Led ledOf(std::uint8_t colorBits) {
  // The low six bits are ignored.
  switch (colorBits & 0xC0) {
    case 0x80: return kLedGreen;
    case 0x40: return kLedRed;
    case 0xC0: return kLedYellow;
    default: return kLedRed;
  }
}

std::string Bitmap::toAscii() const {
  // Indexed by the Led value, so the order must follow the enum; the mask keeps the index within
  // the four entries.
  static const char kChars[] = {'.', 'R', 'G', 'Y'};
  std::string s;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < width; ++x) s += kChars[at(x, y) & 3];
    s += '\n';
  }
  return s;
}

Millis stepMillis(const DisplaySettings& s) { return 20 * (std::max(0, s.speed) + 1); }
Millis standMillis(const DisplaySettings& s) { return 1000 * std::max(1, s.pause); }
Millis flashMillis(const DisplaySettings& s) { return 100 * std::max(1, s.pause); }

std::vector<std::uint8_t> expandPlaceholders(const std::vector<std::uint8_t>& text,
                                             const ClockTime& clock) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t b = text[i];
    // A lead byte as the last byte has no partner and is copied alone further down.
    if (b >= 0x81 && i + 1 < text.size()) {  // lead byte of a double-byte character
      out.push_back(b);
      out.push_back(text[++i]);
      continue;
    }
    if (b == '$' && i + 1 < text.size()) {
      bool taken = true;
      switch (text[i + 1]) {
        case 'G': putTwoDigits(out, clock.year % 100); break;
        case 'E': putTwoDigits(out, clock.month); break;
        case 'D': putTwoDigits(out, clock.day); break;
        case 'C': putTwoDigits(out, clock.hour); break;
        case 'B': putTwoDigits(out, clock.minute); break;
        case 'F': out.push_back(static_cast<std::uint8_t>('0' + clock.isoWeekday)); break;
        // For an unknown letter just the '$' is copied and the letter is read afresh in the next
        // round, so on day 5 "$$D" becomes "$05".
        default: taken = false; break;
      }
      if (taken) {
        ++i;
        continue;
      }
    }
    out.push_back(b);
  }
  return out;
}

// The font is held by reference and must live as long as the renderer.
Renderer::Renderer(const GlyphFont& font, const std::string& codePage)
    : font_(font), codec_(codePage) {}

Renderer::Strip Renderer::layout(const Message& m, const ClockTime& clock) const {
  Strip strip;
  const std::u32string text = codec_.decode(expandPlaceholders(m.text, clock));
  for (char32_t c : text) {
    const Glyph& g = font_.glyph(c);
    strip.glyphStarts.push_back(static_cast<int>(strip.cols.size()));
    for (int x = 0; x < g.width; ++x) {
      std::uint16_t col = g.cols[x];
      // Emboldening ORs in the column to the left. The width stays the same, and x > 0 keeps one
      // character from smearing into the next.
      if (m.secondFont && x > 0) col |= g.cols[x - 1];
      strip.cols.push_back(col);
    }
  }
  return strip;
}

// Pages of at most `width` columns, broken between characters.
std::vector<Renderer::Page> Renderer::pages(const Strip& strip, int width) {
  std::vector<Page> out;
  const int total = static_cast<int>(strip.cols.size());
  std::size_t g = 0;
  while (g < strip.glyphStarts.size()) {
    Page p;
    p.start = strip.glyphStarts[g];
    // A page takes its first character unconditionally, so the loop advances even when that
    // character is wider than the area; the width is then cut. Three 16-dot characters in 40 dots
    // give a page of 32 columns and one of 16.
    std::size_t next = g + 1;
    auto endOf = [&](std::size_t i) {
      return i < strip.glyphStarts.size() ? strip.glyphStarts[i] : total;
    };
    while (next < strip.glyphStarts.size() && endOf(next + 1) - p.start <= width) ++next;
    p.width = std::min(width, endOf(next) - p.start);
    out.push_back(p);
    g = next;
  }
  // Empty text still gets one blank page, which keeps the pass longer than zero and gives draw a
  // page to index.
  if (out.empty()) out.push_back(Page{});
  return out;
}

// Every two columns and two rows of the strip become one dot: characters
// 8 dots high, for two lines.
Renderer::Strip Renderer::halfScale(const Strip& strip) {
  Strip half;
  for (std::size_t i = 0; i < strip.cols.size(); i += 2) {
    std::uint16_t both = strip.cols[i];
    // ORing keeps thin strokes that taking every second column would lose.
    if (i + 1 < strip.cols.size()) both |= strip.cols[i + 1];
    std::uint16_t col = 0;
    // Row r gathers rows 2r and 2r + 1; r = 3 tests bits 6 and 7.
    for (int r = 0; r < 8; ++r)
      if (both & (3u << (2 * r))) col |= static_cast<std::uint16_t>(1u << r);
    half.cols.push_back(col);
  }
  // Glyphs are 8 or 16 dots wide, so the starts are even and halve exactly.
  for (int s : strip.glyphStarts) half.glyphStarts.push_back(s / 2);
  return half;
}

Millis Renderer::passMillis(const Message& m, const Strip& strip, const DisplaySettings& s,
                            int width) const {
  const Millis step = stepMillis(s);
  switch (m.effect) {
    case 'B':
    case 'E':
      // Each page rises for 16 steps and then stands: at speed 0 and pause 1 that is 16 x 20 +
      // 1000 = 1320 ms.
      return static_cast<Millis>(pages(strip, width).size()) * (kRiseSteps * step + standMillis(s));
    case 'C': return static_cast<Millis>(pages(strip, width).size()) * standMillis(s);
    case 'D':
      return static_cast<Millis>(pages(strip, width).size()) * 2 * kFlashesPerPage * flashMillis(s);
    case 'F': {
      const Millis linePages = static_cast<Millis>(pages(halfScale(strip), width).size());
      // Two half-height lines share a screen, rounded up: 3 lines need 2 screens.
      return (linePages + 1) / 2 * standMillis(s);
    }
    default:  // 'A', 'P' without a partition, and letters the sign does not know
      // The text crosses the whole area and its own length: 32 columns in 64 dots take 96 steps,
      // 1920 ms at speed 0.
      return (width + static_cast<Millis>(strip.cols.size())) * step;
  }
}

Millis Renderer::showDuration(const Message& m, const DisplaySettings& s, int width,
                              const ClockTime& clock) const {
  return passMillis(m, layout(m, clock), s, width) * std::max(1, m.repeat);
}

void Renderer::draw(Bitmap& bm, int x0, int width, const Message& m, const DisplaySettings& s,
                    const ClockTime& clock, Millis tau) const {
  const Strip strip = layout(m, clock);
  const Millis pass = passMillis(m, strip, s, width);
  // Repeats replay by wrapping. It also keeps tau below pass, so the page indexes below stay in
  // range.
  tau = positiveMod(tau, pass);
  const std::uint8_t led = ledOf(m.colorBits);
  const Millis step = stepMillis(s);
  const int total = static_cast<int>(strip.cols.size());

  // Column `col` of the strip at display column x0 + x, moved down by `shift`
  // rows, showing only rows below `rows`.
  auto put = [&](int x, std::uint16_t col, int shift, int rows) {
    for (int y = 0; y < rows; ++y) {
      const int src = y - shift;
      if (src >= 0 && (col & (1u << src))) bm.set(x0 + x, y, led);
    }
  };
  auto putPage = [&](const Page& p, int shift, int rows) {
    for (int x = 0; x < p.width && x < width; ++x)
      put(x, strip.cols[static_cast<std::size_t>(p.start + x)], shift, rows);
  };

  switch (m.effect) {
    case 'B':
    case 'E': {
      const auto ps = pages(strip, width);
      const Millis per = kRiseSteps * step + standMillis(s);
      const Page& p = ps[static_cast<std::size_t>(tau / per)];
      // k counts the rising steps and stays at 16 while the page stands. At k = 4, 'B' shows the
      // top four rows of the page at the bottom of the display, and 'E' shows them in their final
      // place.
      const int k = static_cast<int>(std::min<Millis>((tau % per) / step, kRiseSteps));
      if (m.effect == 'B') putPage(p, kRiseSteps - k, Bitmap::kHeight);
      else putPage(p, 0, k);
      return;
    }
    case 'C': {
      const auto ps = pages(strip, width);
      putPage(ps[static_cast<std::size_t>(tau / standMillis(s))], 0, Bitmap::kHeight);
      return;
    }
    case 'D': {
      const auto ps = pages(strip, width);
      const Millis half = flashMillis(s);
      const Millis per = 2 * kFlashesPerPage * half;
      // Lit in the even half periods, dark in the odd ones: at pause 1 a page is lit for 100 ms,
      // dark for 100 ms, three times over.
      if ((tau % per) / half % 2 == 0)
        putPage(ps[static_cast<std::size_t>(tau / per)], 0, Bitmap::kHeight);
      return;
    }
    case 'F': {
      const Strip half = halfScale(strip);
      const auto ps = pages(half, width);
      const std::size_t first = static_cast<std::size_t>(tau / standMillis(s)) * 2;
      for (std::size_t line = 0; line < 2 && first + line < ps.size(); ++line) {
        const Page& p = ps[first + line];
        for (int x = 0; x < p.width && x < width; ++x)
          put(x, half.cols[static_cast<std::size_t>(p.start + x)], static_cast<int>(line) * 8,
              Bitmap::kHeight);
      }
      return;
    }
    default: {
      // Enters at the right edge, one column per step, until it has left at the left.
      const int offset = width - static_cast<int>(tau / step);
      for (int x = 0; x < width; ++x) {
        const int src = x - offset;
        if (src >= 0 && src < total)
          put(x, strip.cols[static_cast<std::size_t>(src)], 0, Bitmap::kHeight);
      }
      return;
    }
  }
}

Bitmap Renderer::render(const DisplayModel& model, Millis now) const {
  const DisplaySettings& s = model.settings();
  const int width = s.widthDots();
  Bitmap bm(width);
  const ClockTime clock = model.clockAt(now);

  int mainX = 0;
  int mainWidth = width;
  if (model.partition() && s.partitionSize > 0) {
    const int pw = std::min(width, s.partitionSize * 8);
    const int px = s.partitionSide == 1 ? width - pw : 0;
    // Works on a copy, because the partition scrolls whatever effect its message carries and the
    // model must stay unchanged.
    Message scroll = *model.partition();
    scroll.effect = 'A';
    draw(bm, px, pw, scroll, s, clock, now - model.partitionAt());
    mainWidth = width - pw;
    mainX = s.partitionSide == 1 ? 0 : pw;
  }
  // The partition may take the whole width, and a zero width would make some passes below last 0
  // ms.
  if (mainWidth <= 0) return bm;

  // A message shown without storing plays its repeats, then the stored ones
  // take over again; with none stored it stays.
  Millis cycleFrom = model.cycleStart();
  if (model.shown()) {
    const Message& m = *model.shown();
    const Millis end = model.shownAt() + showDuration(m, s, mainWidth, clock);
    if (model.stored().empty() || now < end) {
      draw(bm, mainX, mainWidth, m, s, clock, now - model.shownAt());
      return bm;
    }
    // The stored messages count from the end of the shown one if that is later, so the first then
    // starts at its beginning.
    cycleFrom = std::max(cycleFrom, end);
  }
  if (model.stored().empty()) return bm;

  std::vector<Millis> durations;
  Millis total = 0;
  for (const auto& entry : model.stored()) {
    durations.push_back(showDuration(entry.second, s, mainWidth, clock));
    total += durations.back();
  }
  // Finds the place in the cycle, then the loop takes off whole durations: with 2000 and 3000 ms,
  // t = 2500 draws the second message at 500 ms.
  Millis t = positiveMod(now - cycleFrom, total);
  std::size_t i = 0;
  for (const auto& entry : model.stored()) {
    if (t < durations[i]) {
      draw(bm, mainX, mainWidth, entry.second, s, clock, t);
      break;
    }
    t -= durations[i++];
  }
  return bm;
}

}  // namespace display
