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

// See portsConfValue (backend.h) for the rules.
std::string valueFromFile(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  if (!in) return {};
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = trimmed(line.substr(0, equals));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != key) continue;
    std::string value = trimmed(line.substr(equals + 1));
    if (!value.empty()) return value;
  }
  return {};
}
#endif

}  // namespace

std::string portMapFilePath() { return configFilePath("ports.conf"); }

std::string portsConfValue(const std::string& key) {
#ifdef _WIN32
  (void)key;
  return {};
#else
  const std::string file = portMapFilePath();
  return file.empty() ? std::string() : valueFromFile(file, key);
#endif
}

}  // namespace detail

std::string configFilePath(const std::string& name) {
#ifdef _WIN32
  (void)name;
  return {};
#else
  // XDG base directories: a relative XDG_CONFIG_HOME is to be ignored.
  std::string base = detail::environment("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') {
    const std::string home = detail::environment("HOME");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/signlink/" + name;
#endif
}

std::string devicePathFor(int port) {
  if (port < 1) return {};
#ifdef _WIN32
  // The \\.\ prefix is what makes COM10 and above openable at all.
  return "\\\\.\\COM" + std::to_string(port);
#else
  const std::string fromEnvironment =
      detail::environment(("SIGNLINK_COM" + std::to_string(port)).c_str());
  if (!fromEnvironment.empty()) return fromEnvironment;
  const std::string fromFile = detail::portsConfValue("COM" + std::to_string(port));
  if (!fromFile.empty()) return fromFile;
  return "/dev/ttyS" + std::to_string(port - 1);
#endif
}

}  // namespace serial
