/*
 * Parses a hex bitmap font from a file or a string into column-wise glyphs and looks them up by
 * character code. Both loaders read line by line through parseLine, which turns row-wise hex
 * digits into columns, and skip the lines it refuses. Lookup falls back to a built-in box, so a
 * caller gets a drawable glyph even from an empty font.
 */
#include "glyph_font.h"

#include <fstream>
#include <sstream>

namespace display {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "XXXX:hex" -> glyph; false for a line of another form.
bool parseLine(const std::string& line, char32_t& code, Glyph& g) {
  const auto colon = line.find(':');
  // At most 8 hex digits fit the 32 bits of cp without overflow.
  if (colon == std::string::npos || colon == 0 || colon > 8) return false;
  std::uint32_t cp = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    const int v = hexValue(line[i]);
    if (v < 0) return false;
    cp = cp * 16 + static_cast<std::uint32_t>(v);
  }
  std::size_t digits = line.size() - colon - 1;
  while (digits > 0 && (line[colon + digits] == '\r' || line[colon + digits] == ' ')) --digits;
  if (digits != 32 && digits != 64) return false;
  g.width = digits == 32 ? 8 : 16;
  const int perRow = g.width / 4;  // hex digits per row
  // The loaders reuse one Glyph for all lines, and the dots below are ORed in, so the previous
  // character must be cleared first.
  for (auto& c : g.cols) c = 0;
  for (int y = 0; y < 16; ++y) {
    std::uint32_t row = 0;
    for (int k = 0; k < perRow; ++k) {
      const int v = hexValue(line[colon + 1 + static_cast<std::size_t>(y * perRow + k)]);
      if (v < 0) return false;
      row = row * 16 + static_cast<std::uint32_t>(v);
    }
    // The highest bit of a row is its leftmost dot: with width 8, row 0x81 lights x = 0 (bit 7)
    // and x = 7 (bit 0).
    for (int x = 0; x < g.width; ++x)
      if (row & (1u << (g.width - 1 - x))) g.cols[x] |= static_cast<std::uint16_t>(1u << y);
  }
  code = cp;
  return true;
}

}  // namespace

Glyph GlyphFont::makeBox() {
  Glyph g;
  g.width = 8;
  g.cols[0] = 0;
  // 0x3FFC sets bits 2 to 13, the upright sides; 0x2004 sets bits 2 and 13, the top and bottom
  // edges.
  g.cols[1] = 0x3FFC;
  for (int x = 2; x < 6; ++x) g.cols[x] = 0x2004;
  g.cols[6] = 0x3FFC;
  g.cols[7] = 0;
  return g;
}

bool GlyphFont::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  char32_t code = 0;
  Glyph g;
  // Loading adds to the glyphs already held, and a code that appears twice keeps its last glyph.
  while (std::getline(in, line))
    if (parseLine(line, code, g)) glyphs_[code] = g;
  return !glyphs_.empty();
}

void GlyphFont::loadFromText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  char32_t code = 0;
  Glyph g;
  while (std::getline(in, line))
    if (parseLine(line, code, g)) glyphs_[code] = g;
}

const Glyph& GlyphFont::glyph(char32_t c) const {
  const auto it = glyphs_.find(c);
  return it == glyphs_.end() ? box_ : it->second;
}

const GlyphFont& defaultFont() {
  static const GlyphFont font = [] {
    GlyphFont f;
    f.load();
    return f;
  }();
  return font;
}

}  // namespace display
