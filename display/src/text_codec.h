// Message bytes in the display's code page (GBK unless told otherwise) to
// Unicode characters, through iconv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace display {

class TextCodec {
 public:
  explicit TextCodec(const std::string& codePage = "GBK");
  ~TextCodec();
  TextCodec(const TextCodec&) = delete;
  TextCodec& operator=(const TextCodec&) = delete;

  bool isValid() const;
  const std::string& codePage() const { return codePage_; }
  // A byte that starts no character of the code page becomes U+FFFD and
  // decoding goes on after it. An unknown code page reads the bytes as Latin-1.
  std::u32string decode(const std::uint8_t* bytes, std::size_t size) const;
  std::u32string decode(const std::vector<std::uint8_t>& bytes) const {
    return decode(bytes.data(), bytes.size());
  }
  // The same text in UTF-8, for logs and JSON.
  std::string toUtf8(const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string codePage_;
  void* iconv_;  // iconv_t; (void*)-1 when the code page is unknown
};

std::string utf8(const std::u32string& text);

}  // namespace display
