// ports: the serial adapters this machine has, whether this user may open
// each, and the port numbers mapped to devices. What a new user needs before
// the first send: which device is the adapter, and the COM<n>= line for it.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

#include <serial/port.h>
#include <serial/port_target.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "signctl_commands.h"

extern char** environ;

namespace signctl {

namespace {

std::vector<std::string> entries(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.rfind(prefix, 0) == 0) names.push_back(folder + "/" + name);
  }
  closedir(dir);
  // ttyS2 before ttyS10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

std::string groupOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  const group* g = getgrgid(info.st_gid);
  return g != nullptr ? g->gr_name : std::to_string(info.st_gid);
}

// Whether the user is listed in the group in the group file, though this
// session was started before and does not carry it.
bool listedInGroup(const std::string& groupName) {
  const passwd* user = getpwuid(getuid());
  const group* g = getgrnam(groupName.c_str());
  if (user == nullptr || g == nullptr) return false;
  for (char** member = g->gr_mem; *member != nullptr; ++member)
    if (user->pw_name == std::string(*member)) return true;
  return false;
}

// "yes", or why not and what to do.
std::string accessText(const std::string& path) {
  if (access(path.c_str(), R_OK | W_OK) == 0) return "you may open it";
  const int error = errno;
  if (error != EACCES && error != EPERM) return std::string("cannot open: ") + std::strerror(error);
  const std::string group = groupOf(path);
  if (group.empty()) return "permission denied";
  if (listedInGroup(group))
    return "permission denied: you are in group " + group +
           ", but this session is not; log out and in again";
  return "permission denied: add yourself to group " + group + " (sudo usermod -aG " + group +
         " $USER), then log in again";
}

enum class Answer { Terminal, NotTerminal, NoAccess };

// A /dev/ttyS<n> node exists for every possible UART; only those with one
// behind it answer as a terminal with a known port type.
Answer answersAsTerminal(const std::string& path, bool checkUart) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? Answer::NoAccess : Answer::NotTerminal;
  termios settings{};
  bool terminal = tcgetattr(fd, &settings) == 0;
#ifdef __linux__
  if (terminal && checkUart) {
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN) terminal = false;
  }
#else
  (void)checkUart;
#endif
  close(fd);
  return terminal ? Answer::Terminal : Answer::NotTerminal;
}

std::string target(const std::string& link) {
  char* resolved = realpath(link.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string path = resolved;
  std::free(resolved);
  return path;
}

}  // namespace

int portsCommand(const std::string& deviceFolder, Environment& env) {
  env.out << "Serial adapters:\n";
  int shown = 0;
  for (const std::string& link : entries(deviceFolder + "/serial/by-id", "")) {
    const std::string device = target(link);
    env.out << "  " << link << (device.empty() ? "" : " -> " + device) << ": " << accessText(link)
            << '\n';
    ++shown;
  }
  for (const char* prefix : {"ttyUSB", "ttyACM"})
    for (const std::string& device : entries(deviceFolder, prefix)) {
      env.out << "  " << device << ": " << accessText(device) << '\n';
      ++shown;
    }
  int unchecked = 0;
  for (const std::string& device : entries(deviceFolder, "ttyS")) {
    const Answer answer = answersAsTerminal(device, true);
    if (answer == Answer::NoAccess) ++unchecked;
    if (answer != Answer::Terminal) continue;
    env.out << "  " << device << ": " << accessText(device) << '\n';
    ++shown;
  }
  if (shown == 0) env.out << "  none found (plug the adapter in, then look again)\n";
  if (unchecked > 0)
    env.out << "  " << unchecked << " " << deviceFolder
            << "/ttyS* could not be checked: " << accessText(entries(deviceFolder, "ttyS").front())
            << '\n';

  // The map as an open would read it now: the environment first, then the
  // file, then /dev/ttyS<n-1>. Only numbers that differ from that last rule.
  std::map<int, std::string> fromEnvironment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    const std::string prefix = "SIGNLINK_COM";
    if (entry.rfind(prefix, 0) != 0) continue;
    const auto equals = entry.find('=');
    const std::string digits = entry.substr(prefix.size(), equals - prefix.size());
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    fromEnvironment[std::atoi(digits.c_str())] = entry.substr(equals + 1);
  }
  constexpr int kHighestListed = 256;
  std::map<int, std::string> map;
  for (int n = 1; n <= kHighestListed; ++n) {
    const std::string path = serial::devicePathFor(n);
    if (path != "/dev/ttyS" + std::to_string(n - 1) || fromEnvironment.count(n) > 0) map[n] = path;
  }
  for (const auto& [n, path] : fromEnvironment)
    if (!path.empty()) map[n] = path;

  const std::string file = serial::configFilePath("ports.conf");
  env.out << "Port map (SIGNLINK_COM<n>, then COM<n>= lines in "
          << (file.empty() ? "ports.conf" : file) << ", else /dev/ttyS<n-1>):\n";
  if (map.empty()) env.out << "  no port mapped: COM1 is /dev/ttyS0\n";
  for (const auto& [n, path] : map) {
    const bool environment = fromEnvironment.count(n) > 0 && !fromEnvironment[n].empty();
    env.out << "  COM" << n << " = " << path << " ("
            << (environment ? "SIGNLINK_COM" + std::to_string(n) : "ports.conf") << ")";
    const std::string refusal = serial::portMapRefusal(n);
    if (!refusal.empty()) env.out << ": " << refusal;
    else if (!serial::parsePortTarget(path).target.isNetwork()) env.out << ": " << accessText(path);
    env.out << '\n';
  }
  return kDone;
}

}  // namespace signctl
