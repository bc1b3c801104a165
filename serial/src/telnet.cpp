/*
 * Encodes outgoing data and commands as Telnet byte sequences and takes the server's stream apart
 * again. The encoders keep no state and return a new buffer each time. Decoding runs one byte at a
 * time through a state machine that lives on between feed calls, so a decoder must get the bytes
 * of a single connection, in order.
 */
#include "telnet.h"

namespace serial::detail::telnet {

std::vector<std::uint8_t> escapeData(const std::uint8_t* data, std::size_t count, bool binary) {
  std::vector<std::uint8_t> out;
  out.reserve(count + count / 8 + 2);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(data[i]);
    // In text mode FF 0D goes out as FF FF 0D 00, in binary mode as FF FF 0D.
    if (data[i] == kIac) out.push_back(kIac);
    if (data[i] == '\r' && !binary) out.push_back(0);
  }
  return out;
}

std::vector<std::uint8_t> comPortCommand(std::uint8_t command,
                                         const std::vector<std::uint8_t>& value) {
  std::vector<std::uint8_t> out = {kIac, kSb, kOptionComPort, command};
  for (std::uint8_t b : value) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

std::vector<std::uint8_t> negotiation(std::uint8_t verb, std::uint8_t option) {
  return {kIac, verb, option};
}

void Decoder::feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* data,
                   std::vector<Event>* events) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    const std::size_t dataBefore = data->size();
    feedOne(b, data, events);
    // An escaped FF FF counts once here, for its first byte; the second comes out as data.
    if (data->size() == dataBefore) ++commandBytes_;
  }
}

void Decoder::feedOne(std::uint8_t b, std::vector<std::uint8_t>* data, std::vector<Event>* events) {
  switch (state_) {
    case State::kCr:
      // CR NUL is a bare CR; CR LF and anything else pass as they are.
      state_ = State::kData;
      if (b == 0) break;
      // The byte after a CR may itself be a CR or an IAC, so it gets the full data handling: 0D 0D
      // 00 gives 0D 0D.
      [[fallthrough]];
    case State::kData:
      if (b == kIac) {
        state_ = State::kIac;
      } else {
        data->push_back(b);
        // The CR is handed out at once, so a reader never waits for the byte after it.
        if (b == '\r' && !binary_) state_ = State::kCr;
      }
      break;
    case State::kIac:
      if (b == kIac) {
        data->push_back(kIac);
        state_ = State::kData;
      } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
        verb_ = b;
        state_ = State::kVerb;
      } else if (b == kSb) {
        state_ = State::kSbOption;
      } else {
        state_ = State::kData;  // NOP, GA, data mark and the like: nothing to do
      }
      break;
    case State::kVerb:
      events->push_back({Event::Kind::kNegotiation, verb_, b, {}});
      state_ = State::kData;
      break;
    case State::kSbOption:
      sub_ = {Event::Kind::kSubnegotiation, 0, b, {}};
      state_ = State::kSbData;
      break;
    case State::kSbData:
      if (b == kIac) {
        state_ = State::kSbIac;
      } else if (sub_.payload.size() < kMaxSubnegotiationPayload) {
        // Past the limit bytes are dropped but the state is still tracked, so the closing IAC is
        // found.
        sub_.payload.push_back(b);
      }
      break;
    case State::kSbIac:
      if (b == kIac) {
        if (sub_.payload.size() < kMaxSubnegotiationPayload) sub_.payload.push_back(kIac);
        state_ = State::kSbData;
      } else {
        // IAC SE ends it; any other command inside a subnegotiation is a
        // fault of the sender, and ending there loses the least.
        events->push_back(sub_);
        // The event took a copy; clearing brings heldBytes back to 0.
        sub_.payload.clear();
        state_ = State::kData;
      }
      break;
  }
}

}  // namespace serial::detail::telnet
