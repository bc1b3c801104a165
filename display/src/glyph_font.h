// A bitmap font for 16-dot displays in GNU Unifont's .hex format: one line
// per character, "XXXX:" and 32 hex digits (8 x 16 dots) or 64 (16 x 16).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace display {

struct Glyph {
  int width = 8;           // 8 or 16 dots
  std::uint16_t cols[16];  // column x: bit y set = dot (x, y) lit, y 0 at the top
};

class GlyphFont {
 public:
  static constexpr const char* kDefaultPath = "/usr/share/unifont/unifont.hex";

  // False when the file cannot be read or holds no glyph; the font is then
  // empty and every character draws as a box.
  bool load(const std::string& path = kDefaultPath);
  // Reads .hex lines from text (for tests).
  void loadFromText(const std::string& text);

  std::size_t size() const { return glyphs_.size(); }
  // The glyph of a character; a hollow box when the font has none.
  const Glyph& glyph(char32_t c) const;

 private:
  std::unordered_map<char32_t, Glyph> glyphs_;
  Glyph box_ = makeBox();
  static Glyph makeBox();
};

// The font at GlyphFont::kDefaultPath, read on first use and shared by every
// caller for the rest of the run; empty (boxes) when the file cannot be read.
const GlyphFont& defaultFont();

}  // namespace display
