// What a sign will show for the bytes a send writes, without a sign: the
// bytes go through the same decoder, display model and renderer as
// signsim's, so a preview and signsim cannot disagree. Plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display_model.h"
#include "glyph_font.h"
#include "renderer.h"

namespace display {

class Preview {
 public:
  // The font must outlive the preview.
  explicit Preview(const GlyphFont& font, const std::string& codePage = "GBK");

  // A fresh sign `widthHalfChars` wide (1 to 255; others keep 8) that takes
  // `frameBytes` (one frame or several, as written to the line) at time 0.
  // The sign answers to the address of the first frame, so any frame shows.
  // Returns the number of frames the sign applied.
  int load(const std::vector<std::uint8_t>& frameBytes, int widthHalfChars);

  // The picture `offset` milliseconds after the bytes arrived.
  Bitmap pictureAt(Millis offset) const;

  // How long the message shown without storing lasts, repeats included
  // (0 without one): a preview can start it over after that.
  Millis showDuration() const;

  const DisplayModel& model() const { return model_; }

 private:
  Renderer renderer_;
  DisplayModel model_;
};

// One picture in one call.
Bitmap previewPicture(const GlyphFont& font, const std::vector<std::uint8_t>& frameBytes,
                      int widthHalfChars, Millis offset, const std::string& codePage = "GBK");

}  // namespace display
