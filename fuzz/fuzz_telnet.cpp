// The Telnet decoder on any bytes from a server, in chunks the input chooses,
// in both line-end modes. Beyond not crashing: what the decoder holds stays
// bounded, each byte fed comes out as data or is counted as part of a
// command (never both, never twice), and data escaped for sending decodes
// back to itself, also with a command in the middle.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "telnet.h"

namespace telnet = serial::detail::telnet;

namespace {

void checkEvents(const std::vector<telnet::Event>& events) {
  for (const telnet::Event& e : events) {
    if (e.payload.size() > telnet::kMaxSubnegotiationPayload) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: the chunk size (bits 0-5) and the line-end mode (bit 6).
  const std::size_t chunk = (data[0] & 0x3F) + 1;
  const bool binary = (data[0] & 0x40) != 0;
  ++data;
  --size;

  telnet::Decoder decoder;
  decoder.setBinary(binary);
  std::vector<std::uint8_t> out;
  std::vector<telnet::Event> events;
  for (std::size_t at = 0; at < size; at += chunk) {
    const std::size_t n = size - at < chunk ? size - at : chunk;
    const std::size_t dataBefore = out.size();
    const std::size_t eventsBefore = events.size();
    decoder.feed(data + at, n, &out, &events);
    if (out.size() - dataBefore > n || events.size() - eventsBefore > n) std::abort();
    if (decoder.heldBytes() > telnet::kMaxSubnegotiationPayload) std::abort();
  }
  checkEvents(events);
  if (out.size() + decoder.commandBytes() != size) std::abort();

  // The same bytes as data to send: escaped, then decoded by a fresh decoder
  // in the same mode, they come back unchanged and with no command.
  const std::vector<std::uint8_t> wire = telnet::escapeData(data, size, binary);
  const std::vector<std::uint8_t> command =
      telnet::negotiation(telnet::kWill, telnet::kOptionBinary);
  std::vector<std::uint8_t> sent = wire;
  sent.insert(sent.end(), command.begin(), command.end());
  sent.insert(sent.end(), wire.begin(), wire.end());
  telnet::Decoder receiver;
  receiver.setBinary(binary);
  std::vector<std::uint8_t> back;
  std::vector<telnet::Event> seen;
  for (std::size_t at = 0; at < sent.size(); at += chunk) {
    const std::size_t n = sent.size() - at < chunk ? sent.size() - at : chunk;
    receiver.feed(sent.data() + at, n, &back, &seen);
  }
  if (seen.size() != 1 || seen[0].kind != telnet::Event::Kind::kNegotiation ||
      seen[0].verb != telnet::kWill || seen[0].option != telnet::kOptionBinary) {
    std::abort();
  }
  if (back.size() != 2 * size) std::abort();
  for (std::size_t i = 0; i < size; ++i) {
    if (back[i] != data[i] || back[size + i] != data[i]) std::abort();
  }
  return 0;
}
