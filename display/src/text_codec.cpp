/*
 * Converts sign text from a code page to Unicode through iconv and writes Unicode as UTF-8. The
 * converter is opened once in the constructor and closed in the destructor; decode resets its
 * state before each text. Undecodable bytes become replacement characters, so decoding carries on
 * to the end of the input.
 */
#include "text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace display {

namespace {
iconv_t handle(void* p) { return static_cast<iconv_t>(p); }
// The value iconv_open returns on failure.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);
}  // namespace

// iconv_open takes the target first. Naming the byte order keeps a byte order mark out of the
// output.
TextCodec::TextCodec(const std::string& codePage)
    : codePage_(codePage), iconv_(iconv_open("UTF-32LE", codePage.c_str())) {}

TextCodec::~TextCodec() {
  if (isValid()) iconv_close(handle(iconv_));
}

bool TextCodec::isValid() const { return handle(iconv_) != kNoIconv; }

std::u32string TextCodec::decode(const std::uint8_t* bytes, std::size_t size) const {
  std::u32string out;
  if (!isValid()) {
    // Without a converter each byte becomes the code point of the same value.
    for (std::size_t i = 0; i < size; ++i) out.push_back(bytes[i]);
    return out;
  }
  iconv(handle(iconv_), nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  std::size_t inLeft = size;
  char buffer[1024];
  while (inLeft > 0) {
    char* o = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = iconv(handle(iconv_), &in, &inLeft, &o, &outLeft);
    // Characters converted before an error are in the buffer too, so they are taken out before r
    // is checked.
    const std::size_t produced = (sizeof buffer - outLeft) / 4;
    for (std::size_t i = 0; i < produced; ++i) {
      const auto* b = reinterpret_cast<const unsigned char*>(buffer + i * 4);
      out.push_back(static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                          (static_cast<std::uint32_t>(b[3]) << 24)));
    }
    if (r == static_cast<std::size_t>(-1)) {
      // The buffer was full; iconv has moved in and inLeft on, so the next round continues from
      // there.
      if (errno == E2BIG) continue;
      // EILSEQ, or EINVAL for a lead byte at the very end.
      out.push_back(U'\uFFFD');
      // Skipping one byte guarantees progress and lets decoding pick up at the next one.
      ++in;
      --inLeft;
      iconv(handle(iconv_), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string TextCodec::toUtf8(const std::vector<std::uint8_t>& bytes) const {
  return utf8(decode(bytes));
}

std::string utf8(const std::u32string& text) {
  std::string s;
  // Six bits go into each continuation byte: U+4E2D becomes E4 B8 AD.
  for (char32_t c : text) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

}  // namespace display
