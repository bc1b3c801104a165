// The small text rules every reader of typed or written input shares (an
// option's value, a line of the signs file or of agent.conf), one copy each.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace core {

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

// Digits only, one to nine of them: a value that fits an int.
inline bool isShortNumber(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace core
