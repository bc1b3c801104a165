#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

#include "command_support.h"
#include "signctl_commands.h"
#include "frame_decoder.h"
#include "json_lines.h"
#include "text_codec.h"

namespace signctl {

namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw UsageError("cannot open " + path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  // A folder opens but reads nothing: its reason comes with the read.
  const int readError = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (readError != 0) throw UsageError("cannot read " + path + ": " + std::strerror(readError));
  return bytes;
}

std::vector<std::uint8_t> readInput(const std::string& file, Environment& env) {
  if (!file.empty() && file != "-") return readFile(file);
  if (env.in == nullptr) throw UsageError("no standard input to read");
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(*env.in),
                                  std::istreambuf_iterator<char>()};
  if (env.in->bad()) throw UsageError("cannot read standard input");
  return bytes;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int hexValue(char c) {
  return c <= '9' ? c - '0' : (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
}

// Whitespace-separated words of hex pairs ("53 61 31", "536131", one pair a
// line). A word that is not whole pairs of hex digits is refused by name.
std::vector<std::uint8_t> hexBytes(const std::vector<std::uint8_t>& text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  auto isBlank = [](std::uint8_t c) { return std::isspace(c) != 0; };
  std::size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !isBlank(text[end])) ++end;
    const std::string word(text.begin() + static_cast<std::ptrdiff_t>(i),
                           text.begin() + static_cast<std::ptrdiff_t>(end));
    const bool allHex = std::all_of(word.begin(), word.end(), isHexDigit);
    if (!allHex || word.size() % 2 != 0) {
      // Long words are cut in the message; the offset finds the rest.
      const std::string shown = word.size() > 40 ? word.substr(0, 40) + "..." : word;
      throw UsageError("--hex: '" + shown + "' at offset " + std::to_string(i) + " is not " +
                       (allHex ? "whole hex byte pairs" : "hex byte pairs"));
    }
    for (std::size_t k = 0; k < word.size(); k += 2)
      bytes.push_back(static_cast<std::uint8_t>(hexValue(word[k]) * 16 + hexValue(word[k + 1])));
    i = end;
  }
  return bytes;
}

}  // namespace

int decodeCommand(const DecodeOptions& options, Environment& env) {
  // The whole input is read and checked first: a refused input prints no frame.
  std::vector<std::uint8_t> bytes = readInput(options.file, env);
  if (options.hex) bytes = hexBytes(bytes);

  const std::string codePage = programSettings(env).codePage.toStdString();
  const display::TextCodec codec(codePage);
  if (!codec.isValid())
    env.err << "signctl: warning: code page " << codePage
            << " is unknown here; text shown as Latin-1\n";

  display::FrameDecoder decoder;
  std::vector<display::DecodeEvent> events;
  decoder.feed(bytes.data(), bytes.size(), events);
  // The input ended: a frame still waiting is decided now, so a cut-off tail
  // is reported rather than dropped.
  decoder.lineIdle(events);
  for (const display::DecodeEvent& e : events)
    env.out << (e.isFrame ? display::frameJson(e.frame, codec) : display::errorJson(e.error))
            << '\n';
  env.out.flush();
  return kDone;
}

}  // namespace signctl
