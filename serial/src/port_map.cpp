// Port number -> device path. Looked up afresh at each open, so that a
// changed mapping (a USB adapter plugged into another socket) takes effect
// without restarting the program.

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include "backend.h"
#include "serial/port.h"
#include "serial/port_target.h"
#include "text_util.h"

namespace serial {
namespace detail {

namespace {

#ifndef _WIN32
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

// A port's value in the map and where it was found, for the texts; an
// empty value when the map has none.
struct MapEntry {
  std::string value;
  std::string source;  // "SIGNLINK_COM3" or "COM3= in <file>"
};

MapEntry mapEntry(int port) {
  const std::string number = std::to_string(port);
  const std::string variable = "SIGNLINK_COM" + number;
  std::string value = environment(variable.c_str());
  if (!value.empty()) return {value, variable};
  value = portsConfValue("COM" + number);
  if (!value.empty()) return {value, "COM" + number + "= in " + portMapFilePath()};
  return {};
}

std::string unmappedDevice(int port) { return "/dev/ttyS" + std::to_string(port - 1); }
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

bool mappedDevice(int port, std::string* device, std::string* reason) {
#ifdef _WIN32
  (void)reason;
  // The \\.\ prefix is what makes COM10 and above openable at all.
  *device = "\\\\.\\COM" + std::to_string(port);
  return true;
#else
  const MapEntry entry = mapEntry(port);
  if (entry.value.empty()) {
    *device = unmappedDevice(port);
    return true;
  }
  *device = entry.value;
  const ParsedPort parsed = parsePortTarget(entry.value);
  if (!parsed.ok()) {
    *reason = entry.source + ": " + parsed.refusal;
    return false;
  }
  if (parsed.target.kind != PortKind::kNumber) return true;
  // A number names that port's own device, one step only, so that no map
  // can send an open round in a circle.
  const int other = parsed.target.number;
  const MapEntry next = other == port ? MapEntry{} : mapEntry(other);
  if (next.value.empty()) {
    *device = unmappedDevice(other);
    return true;
  }
  const ParsedPort second = parsePortTarget(next.value);
  if (!second.ok()) {
    *reason = next.source + ": " + second.refusal;
    return false;
  }
  if (second.target.kind == PortKind::kNumber) {
    *reason = entry.source + " names port " + std::to_string(other) + ", which " + next.source +
              " names by number again; map it to a device or a server";
    return false;
  }
  *device = next.value;
  return true;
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
  std::string device;
  std::string reason;
  (void)detail::mappedDevice(port, &device, &reason);
  return device;
}

std::string portMapRefusal(int port) {
  if (port < 1) return {};
  std::string device;
  std::string reason;
  return detail::mappedDevice(port, &device, &reason) ? std::string() : reason;
}

}  // namespace serial
