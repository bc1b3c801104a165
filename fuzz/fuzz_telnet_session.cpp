// The client's Telnet session on any bytes from a server, in chunks the
// input chooses, its replies taken or left to pile up as the input chooses.
// Beyond not crashing: the replies owed stay within their bound, each is a
// whole IAC verb option, there are never more of them than requests, the
// last reply about each option agrees with the state the session keeps, and
// the line settings' answers are only ever complete ones.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "telnet_session.h"

namespace telnet = serial::detail::telnet;

namespace {

struct LastSaid {
  int will = -1;  // our last WILL (1) or WONT (0) about the option; -1: none
  int doIt = -1;  // our last DO (1) or DONT (0)
};

// Checks one batch of replies and notes what each said.
void takeReplies(telnet::ClientSession& session, LastSaid* said, std::size_t* replies) {
  const std::vector<std::uint8_t> owed = session.takeReplies();
  if (owed.size() > telnet::kMaxQueuedReplies || owed.size() % 3 != 0) std::abort();
  for (std::size_t at = 0; at < owed.size(); at += 3) {
    if (owed[at] != telnet::kIac) std::abort();
    const std::uint8_t verb = owed[at + 1];
    LastSaid& option = said[owed[at + 2]];
    if (verb == telnet::kWill || verb == telnet::kWont) {
      option.will = verb == telnet::kWill;
    } else if (verb == telnet::kDo || verb == telnet::kDont) {
      option.doIt = verb == telnet::kDo;
    } else {
      std::abort();
    }
    ++*replies;
  }
}

// Negotiation commands in the input, the most there can be to answer.
std::size_t requestsIn(const std::uint8_t* data, std::size_t size) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (data[i] == telnet::kIac && data[i + 1] >= telnet::kWill && data[i + 1] <= telnet::kDont)
      ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: the chunk size (bits 0-5) and whether the replies are
  // taken after each chunk (bit 6) or left to pile up.
  const std::size_t chunk = (data[0] & 0x3F) + 1;
  const bool takeEachTime = (data[0] & 0x40) != 0;
  ++data;
  --size;

  telnet::ClientSession session;
  session.start();
  LastSaid said[256];
  std::size_t replies = 0;
  takeReplies(session, said, &replies);
  (void)session.requestLine({9600, 8, 1, serial::detail::Parity::kNone});

  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < size; at += chunk) {
    const std::size_t n = size - at < chunk ? size - at : chunk;
    const std::size_t before = out.size();
    session.feed(data + at, n, &out);
    if (out.size() - before > n) std::abort();
    if (takeEachTime) takeReplies(session, said, &replies);
  }
  takeReplies(session, said, &replies);
  if (replies > requestsIn(data, size) + 1) std::abort();

  // Unless replies were dropped at the bound, what was said last is the state.
  if (!session.overwhelmed()) {
    for (int option = 0; option < 256; ++option) {
      const auto o = static_cast<std::uint8_t>(option);
      if (said[option].will != -1 && (said[option].will == 1) != session.weWill(o)) std::abort();
      if (said[option].doIt != -1 && (said[option].doIt == 1) != session.weDo(o)) std::abort();
    }
  }
  if (session.lineAnswered() && session.answers() < 4) std::abort();
  return 0;
}
