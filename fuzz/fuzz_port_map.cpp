// The port map file (ports.conf) on any bytes. Whatever it holds, every port
// number from 1 up names a device: a path from the file is trimmed, one line,
// and never empty; without one the number falls back to /dev/ttyS<n-1>.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "scratch.h"
#include "serial/port.h"

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("XDG_CONFIG_HOME", scratchFolder().c_str(), 1);
  ::mkdir((scratchFolder() + "/signlink").c_str(), 0700);
  for (int port = 1; port <= 20; ++port)
    ::unsetenv(("SIGNLINK_COM" + std::to_string(port)).c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = scratchFolder() + "/signlink/ports.conf";
  writeScratchFile(path, data, size);
  for (int port : {1, 2, 3, 10, 20}) {
    const std::string device = serial::devicePathFor(port);
    if (device.empty() || isBlank(device.front()) || isBlank(device.back())) std::abort();
    if (device.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
