// The signs file: named signs, each on a line (a port) at an address, and
// the groups they belong to, so that a person names a sign once and a
// command reaches it, or a whole group, by name.
//
//   [lobby]
//   port = 1
//   address = 3
//   groups = ground-floor, doors
//
// One section per sign. `port` (required): a port number, a device path or
// a tcp:// / rfc2217:// address, as the port map takes them; `address`:
// 0-255 or all (87, every display on the line); `groups`: comma-separated;
// `width`: half characters, for the preview; `note`: free text. Lines that
// start with # are comments. Names of signs and groups are letters, digits,
// '-' and '_'. The group `all` holds every sign.
#pragma once

#include <signlink/frames.h>

#include <cstddef>
#include <string>
#include <vector>

namespace core {

struct Sign {
  std::string name;
  std::string port;  // as written: a number, a path or an address
  int address = signlink::kBroadcastAddress;
  std::vector<std::string> groups;  // as written, without `all`
  int width = 0;                    // 0: not given
  std::string note;
  int line = 0;  // the line of its [name]
};

struct SignsFile {
  std::vector<Sign> signs;  // in the file's order
  // Empty when the file was read; otherwise "PATH:LINE: what is wrong"
  // (without LINE when the file itself could not be read).
  std::string error;
  bool ok() const { return error.empty(); }
};

// $XDG_CONFIG_HOME/signlink/signs.conf, or ~/.config/signlink/signs.conf.
std::string defaultSignsPath();

// `fileName` only names the file in errors.
SignsFile parseSigns(const std::string& text, const std::string& fileName);
SignsFile readSignsFile(const std::string& path);

// Letters, digits, '-' and '_', at least one.
bool isSignName(const std::string& name);

// A sign as a choice by name reads it.
struct NamedSign {
  const std::string* name;
  const std::vector<std::string>* groups;  // without `all`
};

// The one rule of choosing signs by name and group, whoever holds the signs
// (a signs file, the agent's signs, the signs a broker reports): every sign
// named and every sign of a group named (`all`: every sign), each once, in
// the signs' order. The names and groups that chose no sign are listed, in
// the order given, for the caller to say so in its own words.
struct SignMatch {
  std::vector<std::size_t> chosen;  // indexes into the signs given
  std::vector<std::string> unknownSigns;
  std::vector<std::string> unknownGroups;
};
SignMatch matchSigns(const std::vector<NamedSign>& signs, const std::vector<std::string>& signNames,
                     const std::vector<std::string>& groupNames);

// The signs named, and those of the groups named, each once, in the
// file's order. An unknown name is an error naming it; empty when ok.
struct SignSelection {
  std::vector<const Sign*> signs;
  std::string error;
  bool ok() const { return error.empty(); }
};
SignSelection selectSigns(const SignsFile& file, const std::vector<std::string>& signNames,
                          const std::vector<std::string>& groupNames);

}  // namespace core
