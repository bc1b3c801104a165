// A sign's picture as an image file: what the sign shows over one cycle of
// its effects, from the bytes written to it, through the same decoder,
// display model and renderer as signsim's. Plain C++.
//
// One picture (a GIF of one image) when nothing moves; otherwise an
// animated GIF, one image per change, each shown as long as the sign shows
// it. The size is bounded: a cycle longer than kMaxCycleMillis is cut, and
// the images are spaced out (never closer than one shift step) so that at
// most kMaxPictures remain and the file stays within kMaxFileBytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display_model.h"
#include "glyph_font.h"
#include "renderer.h"

namespace display {

// Pixels per dot: a 64-dot sign is 256 x 64 pixels.
constexpr int kPicturePitch = 3;
constexpr Millis kMaxCycleMillis = 60000;
constexpr int kMaxPictures = 200;
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// A sign at `address` (87 answers every frame, as any sign does to the
// broadcast address) `widthHalfChars` wide (1 to 255; others keep 8),
// showing nothing.
DisplayModel blankSign(std::uint8_t address, int widthHalfChars);

// The bytes written to the sign at `now` (one command's frames, whole).
// Returns the number of frames the sign applied.
int writeToSign(DisplayModel& model, const std::vector<std::uint8_t>& bytes, Millis now);

// How long one cycle of what the sign shows lasts from `now` (0: it stands
// still or shows nothing); a partition's own scroll counts too.
Millis cycleMillis(const Renderer& renderer, const DisplayModel& model, Millis now);

// What the sign shows from `now` on, as a GIF file.
std::vector<std::uint8_t> signGif(const Renderer& renderer, const DisplayModel& model, Millis now);

// The three above with a renderer of its own. The font must outlive it.
class SignPicture {
 public:
  SignPicture(const GlyphFont& font, std::uint8_t address, int widthHalfChars,
              const std::string& codePage = "GBK")
      : renderer_(font, codePage), model_(blankSign(address, widthHalfChars)) {}

  int write(const std::vector<std::uint8_t>& bytes, Millis now) {
    return writeToSign(model_, bytes, now);
  }
  std::vector<std::uint8_t> gif(Millis now) const { return signGif(renderer_, model_, now); }
  Millis cycle(Millis now) const { return cycleMillis(renderer_, model_, now); }

  const DisplayModel& model() const { return model_; }
  const Renderer& renderer() const { return renderer_; }

 private:
  Renderer renderer_;
  DisplayModel model_;
};

}  // namespace display
