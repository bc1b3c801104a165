// Small text helpers the layer's readers share (the port map, the port
// grammar, the network backend). Internal: not part of libsignserial.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace serial::detail {

// Without the blanks (space, tab, CR, LF, VT, FF) at either end.
inline std::string trimmed(const std::string& text) {
  const char* const kBlanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

inline std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

inline bool allDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `text` starts with `prefix` (given in lower case), in any case.
inline bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && lowerCase(text.substr(0, prefix.size())) == prefix;
}

// The variable's value, or "" when it is not set.
inline std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace serial::detail
