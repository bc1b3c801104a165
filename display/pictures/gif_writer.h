// An animated GIF from indexed pictures, in memory. Plain C++.
//
// Every picture has the writer's size and palette. After the first, each
// picture is stored as its difference from the one before: only the
// rectangle around the pixels that changed, and in it the pixels that did
// not change are transparent (one palette entry is kept for that), so a
// picture in which few dots change costs few bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace display {

class GifWriter {
 public:
  using Rgb = std::array<std::uint8_t, 3>;

  // At most 255 colours (the 256th entry marks unchanged pixels). The
  // animation loops forever.
  GifWriter(int width, int height, const std::vector<Rgb>& palette);

  // One picture: width x height palette indices, row after row, shown for
  // `delayCentiseconds`.
  void addPicture(const std::vector<std::uint8_t>& pixels, int delayCentiseconds);

  // The whole file.
  std::vector<std::uint8_t> finish();

 private:
  void put16(int v);
  void putLzw(const std::vector<std::uint8_t>& indices);

  int width_;
  int height_;
  int depth_;               // bits per index, 2 to 8
  std::uint8_t unchanged_;  // the transparent index
  std::vector<std::uint8_t> previous_;
  std::vector<std::uint8_t> out_;
};

}  // namespace display
