#include "gif_writer.h"

#include <algorithm>
#include <stdexcept>

namespace display {

namespace {

// LZW codes packed from the lowest bit, cut into blocks of up to 255 bytes.
class BitPacker {
 public:
  explicit BitPacker(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(int code, int bits) {
    // At most 7 bits wait here between calls and a code has at most 12, so acc_ has room. Codes 4,
    // 1 and 6 at 3 bits each make 0x18C: byte 0x8C goes out and a single 1 bit stays.
    acc_ |= static_cast<std::uint32_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      byte(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  void finish() {
    if (count_ > 0) byte(static_cast<std::uint8_t>(acc_ & 0xFF));
    flushBlock();
    out_.push_back(0);  // block terminator
  }

 private:
  void byte(std::uint8_t b) {
    block_.push_back(b);
    if (block_.size() == 255) flushBlock();
  }
  void flushBlock() {
    // A zero length would read as the block terminator, so an empty block is skipped.
    if (block_.empty()) return;
    out_.push_back(static_cast<std::uint8_t>(block_.size()));
    out_.insert(out_.end(), block_.begin(), block_.end());
    block_.clear();
  }
  std::vector<std::uint8_t>& out_;
  std::vector<std::uint8_t> block_;
  std::uint32_t acc_ = 0;
  int count_ = 0;
};

}  // namespace

GifWriter::GifWriter(int width, int height, const std::vector<Rgb>& palette)
    : width_(width), height_(height) {
  if (width < 1 || height < 1 || width > 65535 || height > 65535 || palette.empty() ||
      palette.size() > 255)
    throw std::invalid_argument("GifWriter: size or palette out of range");
  unchanged_ = static_cast<std::uint8_t>(palette.size());
  // GIF's LZW needs at least 2 bits. The loop also makes room for the unchanged index: 5 colours
  // need 6 entries, so depth_ becomes 3 and the table is padded to 8.
  depth_ = 2;
  while ((1u << depth_) < palette.size() + 1) ++depth_;

  out_ = {'G', 'I', 'F', '8', '9', 'a'};
  put16(width);
  put16(height);
  out_.push_back(
      static_cast<std::uint8_t>(0x80 | ((depth_ - 1) << 4) | (depth_ - 1)));  // global colour table
  out_.push_back(0);                                                          // background index
  out_.push_back(0);                                                          // no aspect ratio
  for (int i = 0; i < (1 << depth_); ++i) {
    const Rgb c =
        i < static_cast<int>(palette.size()) ? palette[static_cast<std::size_t>(i)] : Rgb{0, 0, 0};
    out_.insert(out_.end(), c.begin(), c.end());
  }
  // NETSCAPE2.0: loop forever.
  const std::uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                               'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  out_.insert(out_.end(), loop, loop + sizeof loop);
}

void GifWriter::put16(int v) {
  out_.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out_.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void GifWriter::addPicture(const std::vector<std::uint8_t>& pixels, int delayCentiseconds) {
  if (pixels.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_))
    throw std::invalid_argument("GifWriter: picture of the wrong size");
  const bool delta = !previous_.empty();
  // After the first picture only the rectangle around what changed is
  // stored; a picture equal to the one before is one transparent pixel.
  int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (delta) {
    left = width_;
    top = height_;
    right = -1;
    bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
      for (int x = 0; x < width_; ++x)
        if (pixels[row + static_cast<std::size_t>(x)] !=
            previous_[row + static_cast<std::size_t>(x)]) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = y;
        }
    }
    if (right < 0) left = right = top = bottom = 0;
  }
  const int w = right - left + 1, h = bottom - top + 1;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t at = static_cast<std::size_t>(top + y) * static_cast<std::size_t>(width_) +
                             static_cast<std::size_t>(left + x);
      indices[static_cast<std::size_t>(y * w + x)] =
          delta && pixels[at] == previous_[at] ? unchanged_ : pixels[at];
    }
  previous_ = pixels;

  // Graphic control: keep the picture below (disposal 1), delay, transparency.
  out_.insert(out_.end(),
              {0x21, 0xF9, 0x04, static_cast<std::uint8_t>((1 << 2) | (delta ? 1 : 0))});
  put16(delayCentiseconds);
  out_.push_back(unchanged_);
  out_.push_back(0);
  // Image descriptor: the changed rectangle, no local colour table.
  out_.push_back(0x2C);
  put16(left);
  put16(top);
  put16(w);
  put16(h);
  out_.push_back(0);
  putLzw(indices);
}

void GifWriter::putLzw(const std::vector<std::uint8_t>& indices) {
  const int minCodeSize = depth_;
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  out_.push_back(static_cast<std::uint8_t>(minCodeSize));
  BitPacker bits(out_);

  // The dictionary as a table: the code of (prefix code, index), 0 for none
  // (no entry is ever code 0, which stands for an index of its own).
  const std::size_t symbols = static_cast<std::size_t>(clear);
  std::vector<std::uint16_t> codes(4096 * symbols, 0);
  int next = end + 1;
  int codeSize = minCodeSize + 1;
  bits.put(clear, codeSize);
  int prefix = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint8_t k = indices[i];
    std::uint16_t& entry = codes[static_cast<std::size_t>(prefix) * symbols + k];
    if (entry != 0) {
      prefix = entry;
      continue;
    }
    bits.put(prefix, codeSize);
    // A reader adds this entry one code later and widens its codes when its
    // table reaches the next power of two; the writer widens in step.
    entry = static_cast<std::uint16_t>(next);
    if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
    ++next;
    if (next == 4096) {
      bits.put(clear, codeSize);
      std::fill(codes.begin(), codes.end(), 0);
      next = end + 1;
      codeSize = minCodeSize + 1;
    }
    prefix = k;
  }
  bits.put(prefix, codeSize);
  bits.put(end, codeSize);
  bits.finish();
}

std::vector<std::uint8_t> GifWriter::finish() {
  out_.push_back(0x3B);
  return std::move(out_);
}

}  // namespace display
