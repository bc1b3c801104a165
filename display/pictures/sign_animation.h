// A sign's pictures over time as an animated GIF, drawn the way the LED
// matrix widget draws them: round dots `pitch` pixels apart on a dark
// ground, unlit dots faintly visible. Plain C++.
#pragma once

#include <cstdint>
#include <vector>

#include "preview.h"

#include "gif_writer.h"

namespace display {

// The four LED colours (by Led), then the ground between dots.
const std::vector<GifWriter::Rgb>& animationPalette();

// The pixels of one picture as palette indices (see animationPalette).
std::vector<std::uint8_t> signPixels(const Bitmap& bitmap, int pitch);

// The pictures from `from` to `to` (exclusive), one every `every` ms.
std::vector<std::uint8_t> animateSign(const Preview& preview, Millis from, Millis to, Millis every,
                                      int pitch);

}  // namespace display
