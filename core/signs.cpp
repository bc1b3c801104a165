/*
 * Turns the text of a signs file into a list of signs and picks signs from it by name or group.
 * readSignsFile hands a file's content to parseSigns, which gives either the whole list or, at the
 * first fault, an error and no signs. selectSigns lends the names and groups of that list to
 * matchSigns, which answers in indices, and turns these into pointers into the caller's SignsFile.
 * That object must therefore outlive the selection and keep its list unchanged.
 */
#include "signs.h"
#include "plain_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <serial/port.h>
#include <serial/port_target.h>

namespace core {

namespace {

// The reason a value is not accepted; empty when it is. The grammar is the
// port layer's own, so a sign takes exactly what --port and the port map take.
std::string checkPort(const std::string& value) {
  const serial::ParsedPort parsed = serial::parsePortTarget(value);
  return parsed.ok() ? std::string() : "port: " + parsed.refusal;
}

}  // namespace

std::string defaultSignsPath() { return serial::configFilePath("signs.conf"); }

// Serves sign and group names alike. The cast matters: isalnum is undefined for a negative char,
// which a byte above 127 can be.
bool isSignName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

SignsFile parseSigns(const std::string& text, const std::string& fileName) {
  SignsFile file;
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  // The section being filled, null until the first [sign]. It points into file.signs, so it is set
  // again after each push_back, which may move the elements.
  Sign* sign = nullptr;
  std::vector<std::string> keysGiven;

  const auto fail = [&](int line, const std::string& why) {
    // Empties the list that sign points into, so callers build the message and line number from
    // sign before this runs, and return at once.
    file.signs.clear();
    file.error = fileName + ":" + std::to_string(line) + ": " + why;
    return file;
  };
  // A sign is complete when the next one begins or the file ends.
  const auto lacksPort = [&]() { return sign != nullptr && sign->port.empty(); };

  while (std::getline(in, raw)) {
    ++lineNumber;
    // Also takes off the CR of a CR LF file, which readSignsFile's binary reading leaves in place.
    const std::string line = trimmed(raw);
    // A # counts only at the start of a line; after a value it is part of that value.
    if (line.empty() || line[0] == '#') continue;

    if (line[0] == '[') {
      // A lone "[" fails here, so the line has at least two characters below and size() - 2 cannot
      // wrap around.
      if (line.back() != ']') return fail(lineNumber, "'" + line + "' lacks its closing ]");
      // Checked before sign moves on, and reported at the line of the incomplete sign's own
      // header.
      if (lacksPort()) return fail(sign->line, "sign '" + sign->name + "' has no port");
      const std::string name = trimmed(line.substr(1, line.size() - 2));
      if (!isSignName(name))
        return fail(lineNumber, "'" + name + "' is not a sign name: letters, digits, - and _ only");
      for (const Sign& other : file.signs)
        if (other.name == name)
          return fail(lineNumber, "sign '" + name + "' is named twice (first on line " +
                                      std::to_string(other.line) + ")");
      file.signs.push_back(Sign{});
      sign = &file.signs.back();
      sign->name = name;
      sign->line = lineNumber;
      keysGiven.clear();
      continue;
    }

    // The first = divides the line, so "note = a=b" keeps "a=b" as its value.
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      return fail(lineNumber, "'" + line + "' is neither a [sign] nor a key = value");
    const std::string key = lowerCase(trimmed(line.substr(0, equals)));
    const std::string value = trimmed(line.substr(equals + 1));
    if (sign == nullptr) return fail(lineNumber, "'" + key + "' comes before the first [sign]");
    // Keys are compared in lower case, so "Port" after "port" in one section is a repeat.
    if (std::find(keysGiven.begin(), keysGiven.end(), key) != keysGiven.end())
      return fail(lineNumber, key + " is given twice for sign '" + sign->name + "'");
    keysGiven.push_back(key);

    if (key == "port") {
      const std::string why = checkPort(value);
      if (!why.empty()) return fail(lineNumber, why);
      sign->port = value;
    } else if (key == "address") {
      if (lowerCase(value) == "all") {
        sign->address = signlink::kBroadcastAddress;
      } else {
        // The digit check comes first: at most nine digits keep atoi within int, and "-1" or an
        // empty value never reaches it. "007" is taken as 7, "256" is refused.
        if (!isShortNumber(value) || std::atoi(value.c_str()) > 255)
          return fail(lineNumber, "address '" + value + "' is not 0 to 255 or all");
        sign->address = std::atoi(value.c_str());
      }
    } else if (key == "groups") {
      sign->groups.clear();
      // An empty value means no groups; leaving here also keeps value.back() below off an empty
      // string.
      if (value.empty()) continue;
      std::istringstream items(value);
      std::string item;
      while (std::getline(items, item, ',')) {
        const std::string group = trimmed(item);
        if (!isSignName(group))
          return fail(lineNumber,
                      "'" + group + "' is not a group name: letters, digits, - and _ only");
        // Every sign is in `all` already.
        if (group == "all") continue;
        if (std::find(sign->groups.begin(), sign->groups.end(), group) == sign->groups.end())
          sign->groups.push_back(group);
      }
      // getline yields no last empty item: "a,,b" fails inside the loop, but "a," gives just "a"
      // and has to be caught here.
      if (value.back() == ',')
        return fail(lineNumber, "'' is not a group name: letters, digits, - and _ only");
    } else if (key == "width") {
      if (!isShortNumber(value) || std::atoi(value.c_str()) < 1 || std::atoi(value.c_str()) > 255)
        return fail(lineNumber,
                    "width '" + value + "' is not a number of half characters from 1 to 255");
      sign->width = std::atoi(value.c_str());
    } else if (key == "note") {
      sign->note = value;
    } else {
      return fail(lineNumber, "unknown key '" + key + "' (port, address, groups, width, note)");
    }
  }
  if (lacksPort()) return fail(sign->line, "sign '" + sign->name + "' has no port");
  return file;
}

SignsFile readSignsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SignsFile file;
    file.error = path + ": no signs file (one [name] section per sign, with port = ...)";
    return file;
  }
  std::ostringstream text;
  // An empty file inserts nothing and parses to no signs and no error.
  text << in.rdbuf();
  return parseSigns(text.str(), path);
}

SignMatch matchSigns(const std::vector<NamedSign>& signs, const std::vector<std::string>& signNames,
                     const std::vector<std::string>& groupNames) {
  SignMatch match;
  // One flag per sign, so a sign reached by several names or groups is chosen once, in file order:
  // asking for C and A out of A, B, C gives 0, 2.
  std::vector<bool> chosen(signs.size(), false);
  for (const std::string& name : signNames) {
    bool found = false;
    for (std::size_t i = 0; i < signs.size(); ++i)
      if (*signs[i].name == name) chosen[i] = found = true;
    if (!found) match.unknownSigns.push_back(name);
  }
  for (const std::string& group : groupNames) {
    bool found = false;
    for (std::size_t i = 0; i < signs.size(); ++i) {
      const std::vector<std::string>& groups = *signs[i].groups;
      // "all" takes every sign without a look at its groups; with no signs at all it ends up among
      // the unknown groups.
      if (group == "all" || std::find(groups.begin(), groups.end(), group) != groups.end())
        chosen[i] = found = true;
    }
    if (!found) match.unknownGroups.push_back(group);
  }
  for (std::size_t i = 0; i < signs.size(); ++i)
    if (chosen[i]) match.chosen.push_back(i);
  return match;
}

SignSelection selectSigns(const SignsFile& file, const std::vector<std::string>& signNames,
                          const std::vector<std::string>& groupNames) {
  std::vector<NamedSign> named;
  for (const Sign& sign : file.signs) named.push_back({&sign.name, &sign.groups});
  const SignMatch match = matchSigns(named, signNames, groupNames);
  SignSelection selection;
  // One unknown name or group leaves the selection empty, and the first is reported, signs before
  // groups. Two empty request lists give an empty selection without an error.
  if (!match.unknownSigns.empty())
    selection.error = "no sign named '" + match.unknownSigns.front() + "'";
  else if (!match.unknownGroups.empty())
    selection.error = "no group named '" + match.unknownGroups.front() + "'";
  else
    for (const std::size_t i : match.chosen) selection.signs.push_back(&file.signs[i]);
  return selection;
}

}  // namespace core
