// The agent's payload reader on any bytes, for every command: the first
// byte chooses the command (and whether params are allowed), the rest is
// the payload. A request it reads is built for a sign as the agent builds
// it; beyond not crashing, a build either gives a command with frames or
// refuses with a reason, and a read that is refused always says why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "payload_reader.h"
#include "topics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const core::BuildContext kContext{core::Settings{},
                                           QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
  static const core::Sign kSign = [] {
    core::Sign sign;
    sign.name = "lobby";
    sign.port = "1";
    sign.address = 3;
    return sign;
  }();
  const std::vector<std::string>& names = sites::commandNames();
  const std::size_t choice = data[0] % (names.size() + 1);
  const bool allowParams = (data[0] & 0x80) != 0;
  const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);

  const sites::ReadRequest read = choice == names.size()
                                      ? sites::readTextSet(payload)
                                      : sites::readRequest(names[choice], payload, allowParams);
  sites::parseTopic("signs", payload);
  if (!read.request) {
    if (read.error.empty()) std::abort();
    return 0;
  }
  try {
    const core::Command command = sites::buildFor(*read.request, kSign, kContext);
    if (command.frames.empty()) std::abort();
  } catch (const core::Refusal& refusal) {
    if (std::string(refusal.what()).empty()) std::abort();
  }
  return 0;
}
