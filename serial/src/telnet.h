// Telnet framing and the COM-PORT-OPTION of RFC 2217, as far as a client
// that sets a remote line and sends frames through it needs them. Pure:
// bytes in, bytes and events out; the socket work is network_backend.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace serial::detail::telnet {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionEcho = 1;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;

// COM-PORT-OPTION commands sent by the client; the server answers each with
// the same command plus 100 and the value it has put in place.
constexpr std::uint8_t kSetBaudRate = 1;  // 4 bytes, network order; 0 asks for the current one
constexpr std::uint8_t kSetDataSize = 2;  // 5 to 8
constexpr std::uint8_t kSetParity = 3;    // 1 none, 2 odd, 3 even, 4 mark, 5 space
constexpr std::uint8_t kSetStopSize = 4;  // 1 one, 2 two, 3 one and a half
constexpr std::uint8_t kServerAnswerOffset = 100;

// Data bytes as they go on the wire: 0xFF doubled, and, while the binary
// option is not in force towards the server, CR followed by NUL (a bare CR
// would be read as the start of a line end and might lose the next byte).
std::vector<std::uint8_t> escapeData(const std::uint8_t* data, std::size_t count, bool binary);

// IAC SB COM-PORT-OPTION command value IAC SE, 0xFF in the value doubled.
std::vector<std::uint8_t> comPortCommand(std::uint8_t command,
                                         const std::vector<std::uint8_t>& value);

// IAC verb option.
std::vector<std::uint8_t> negotiation(std::uint8_t verb, std::uint8_t option);

// What the server sent besides data.
struct Event {
  enum class Kind { kNegotiation, kSubnegotiation } kind;
  std::uint8_t verb = 0;              // kNegotiation: kWill, kWont, kDo or kDont
  std::uint8_t option = 0;            // both kinds
  std::vector<std::uint8_t> payload;  // kSubnegotiation: the bytes after the option, unescaped
};

// Splits the byte stream from the server into data and events. Keeps its
// state between calls, so a command cut in two by the network still decodes.
// Its own state never holds more than kMaxSubnegotiationPayload bytes; what
// one feed appends is at most one data byte and one event per byte fed.
class Decoder {
 public:
  void feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* data,
            std::vector<Event>* events);
  // Whether the server sends binary data (it said WILL BINARY and we agreed):
  // then CR NUL is two data bytes, otherwise it is a bare CR.
  void setBinary(bool binary) { binary_ = binary; }
  // Bytes of an unfinished subnegotiation held for its event.
  std::size_t heldBytes() const { return sub_.payload.size(); }
  // Bytes fed so far that were not data: commands, their escapes and the
  // NUL after a CR. With the data bytes given out, they add up to all fed.
  std::uint64_t commandBytes() const { return commandBytes_; }

 private:
  void feedOne(std::uint8_t b, std::vector<std::uint8_t>* data, std::vector<Event>* events);

  enum class State { kData, kIac, kVerb, kSbOption, kSbData, kSbIac, kCr };
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  bool binary_ = false;
  std::uint64_t commandBytes_ = 0;
  Event sub_{Event::Kind::kSubnegotiation, 0, 0, {}};
};

// The most payload a subnegotiation event carries. A COM-PORT answer needs
// five bytes; the longest notice (a signature text) is cut here, and the rest
// of an overlong one is skipped up to its IAC SE, so a server that opens a
// subnegotiation and never ends it costs no memory.
constexpr std::size_t kMaxSubnegotiationPayload = 64;

}  // namespace serial::detail::telnet
