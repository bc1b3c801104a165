// signsim's command line.
#pragma once

#include <cstdlib>
#include <string>

#include "glyph_font.h"

namespace signsim {

// parseOptions overwrites only what the command line names; the rest keeps these defaults.
struct Options {
  bool headless = false;
  std::string device;  // empty: a new pseudo-terminal
  int address = 1;     // the virtual display's own address
  int size = 8;        // its width in half characters until a parameter frame sets one
  std::string codePage = "GBK";
  std::string fontPath = display::GlyphFont::kDefaultPath;
  bool help = false;
  bool version = false;
};

inline const char* usage() {
  return "usage: signsim [--headless] [--address N] [--size HALF_CHARS] [--code-page NAME]\n"
         "               [--font UNIFONT.hex] [DEVICE]\n"
         "       signsim --version\n"
         "Without DEVICE a new pseudo-terminal is opened; its path is printed first as\n"
         "\"device: PATH\". --headless prints one JSON object per frame instead of a window.\n";
}

// Walks the arguments once, so the last value of a repeated option wins. On failure it returns
// false with a message in error, and o may already hold the options before the bad one. --help and
// --version only set flags, so a bad argument after them still fails.
inline bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  // Takes the argument after i and moves i onto it. Trailing characters fail, as in 8x, and a
  // number too large for long is clamped by strtol and then fails the range test.
  auto number = [&](int& i, int& into, int low, int high) {
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    const long v = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    into = static_cast<int>(v);
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--address") {
      if (!number(i, o.address, 0, 255)) return error = "--address takes 0 to 255", false;
    } else if (a == "--size") {
      if (!number(i, o.size, 1, 255)) return error = "--size takes 1 to 255", false;
    } else if (a == "--code-page" && i + 1 < argc) {
      o.codePage = argv[++i];
    } else if (a == "--font" && i + 1 < argc) {
      o.fontPath = argv[++i];
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (!a.empty() && a[0] != '-' && o.device.empty()) {
      o.device = a;
    } else {
      // A second device ends here too, and so does --font or --code-page as the last argument,
      // because its value is missing.
      return error = "unknown argument " + a, false;
    }
  }
  return true;
}

}  // namespace signsim
