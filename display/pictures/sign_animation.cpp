#include "sign_animation.h"

#include <algorithm>

#include "gif_writer.h"

namespace display {

namespace {

constexpr std::uint8_t kGround = 4;  // the palette's entry after the four LED colours

// Which pixels of a cell a dot covers: a square at small pitches, a disc
// with its corners cut at larger ones.
std::vector<bool> dotMask(int pitch) {
  const int gap = std::max(1, pitch / 6);
  const int d = pitch - gap;
  std::vector<bool> mask(static_cast<std::size_t>(pitch * pitch), false);
  const double r = d / 2.0;
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      const double dx = x + 0.5 - r, dy = y + 0.5 - r;
      if (pitch <= 4 || dx * dx + dy * dy <= r * r + 0.5)
        mask[static_cast<std::size_t>(y * pitch + x)] = true;
    }
  return mask;
}

}  // namespace

const std::vector<GifWriter::Rgb>& animationPalette() {
  static const std::vector<GifWriter::Rgb> colours = {
      {45, 30, 30},    // kLedOff
      {255, 48, 32},   // kLedRed
      {48, 240, 64},   // kLedGreen
      {255, 210, 32},  // kLedYellow
      {12, 12, 12},    // the ground between dots
  };
  return colours;
}

std::vector<std::uint8_t> signPixels(const Bitmap& bitmap, int pitch) {
  const int w = bitmap.width * pitch;
  const std::vector<bool> mask = dotMask(pitch);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * Bitmap::kHeight * pitch, kGround);
  for (int y = 0; y < Bitmap::kHeight; ++y)
    for (int x = 0; x < bitmap.width; ++x) {
      const std::uint8_t led = bitmap.at(x, y) & 3;
      for (int py = 0; py < pitch; ++py)
        for (int px = 0; px < pitch; ++px)
          if (mask[static_cast<std::size_t>(py * pitch + px)])
            pixels[static_cast<std::size_t>((y * pitch + py) * w + x * pitch + px)] = led;
    }
  return pixels;
}

std::vector<std::uint8_t> animateSign(const Preview& preview, Millis from, Millis to, Millis every,
                                      int pitch) {
  const Bitmap first = preview.pictureAt(from);
  GifWriter gif(first.width * pitch, Bitmap::kHeight * pitch, animationPalette());
  const int delay = static_cast<int>(std::max<Millis>(1, every / 10));
  for (Millis t = from; t < to; t += every)
    gif.addPicture(signPixels(preview.pictureAt(t), pitch), delay);
  return gif.finish();
}

}  // namespace display
