// Port number -> device path. Looked up afresh at each open, so that a
// changed mapping (a USB adapter plugged into another socket) takes effect
// without restarting the program.

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include "backend.h"
#include "serial/port.h"

namespace serial {
namespace detail {

namespace {

#ifndef _WIN32
std::string trimmed(const std::string& text) {
  const char* const kBlanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The first line "COM<n>=<path>" of the file; the key is matched without
// regard to case ("com1=" works too), blanks around key and path are ignored.
std::string pathFromPortMapFile(int port) {
  const std::string file = portMapFilePath();
  if (file.empty()) return {};
  std::ifstream in(file);
  if (!in) return {};
  const std::string wanted = "COM" + std::to_string(port);
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, equals));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key != wanted) continue;
    std::string path = trimmed(line.substr(equals + 1));
    if (!path.empty()) return path;
  }
  return {};
}
#endif

}  // namespace

std::string portMapFilePath() {
#ifdef _WIN32
  return {};
#else
  // XDG base directories: a relative XDG_CONFIG_HOME is to be ignored.
  std::string base = environment("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') {
    const std::string home = environment("HOME");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/signlink/ports.conf";
#endif
}

}  // namespace detail

std::string devicePathFor(int port) {
  if (port < 1) return {};
#ifdef _WIN32
  // The \\.\ prefix is what makes COM10 and above openable at all.
  return "\\\\.\\COM" + std::to_string(port);
#else
  const std::string fromEnvironment =
      detail::environment(("SIGNLINK_COM" + std::to_string(port)).c_str());
  if (!fromEnvironment.empty()) return fromEnvironment;
  const std::string fromFile = detail::pathFromPortMapFile(port);
  if (!fromFile.empty()) return fromFile;
  return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

}  // namespace serial
