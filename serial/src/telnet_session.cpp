/*
 * Keeps the client's half of the option negotiation and compares the line settings asked for with
 * those the server reports. Each feed decodes its piece, then acts on the events, which may queue
 * replies or store answers. Nothing is sent from here: the caller collects replies with
 * takeReplies and sends what requestLine and frame return. No method locks, so calls from several
 * threads need a lock outside.
 */
#include "telnet_session.h"

namespace serial::detail::telnet {

void ClientSession::start() {
  // Set before the server has replied, so its DO finds the option on and draws no second WILL.
  weWill_[kOptionComPort] = true;
  queue(negotiation(kWill, kOptionComPort));
}

void ClientSession::feed(const std::uint8_t* bytes, std::size_t count,
                         std::vector<std::uint8_t>* data) {
  std::vector<Event> events;
  decoder_.feed(bytes, count, data, &events);
  for (const Event& e : events) {
    if (e.kind == Event::Kind::kNegotiation) {
      negotiate(e.verb, e.option);
    } else if (e.option == kOptionComPort && !e.payload.empty() &&
               e.payload[0] > kServerAnswerOffset &&
               e.payload[0] <= kServerAnswerOffset + kSetStopSize) {
      // The condition admits only 101 to 104, which keeps the index within 1 to 4. A payload of
      // 102, 8 is stored as answer {8} to command 2.
      const int command = e.payload[0] - kServerAnswerOffset;
      lastAnswer_[command].assign(e.payload.begin() + 1, e.payload.end());
      answered_[command] = true;
      ++answers_;
    }
    // Other COM-PORT notices (line and modem state, signature) change nothing here.
  }
}

void ClientSession::negotiate(std::uint8_t verb, std::uint8_t option) {
  const bool wantWill =
      option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
  const bool wantDo = option == kOptionBinary || option == kOptionSuppressGoAhead;
  switch (verb) {
    // A request for a state already in force gets no reply, and a refusal goes out once: DO ECHO
    // sent twice draws a single WONT ECHO.
    case kDo:
      if (option == kOptionComPort) comPortAgreed_ = true;
      if (wantWill && !weWill_[option]) {
        weWill_[option] = true;
        queue(negotiation(kWill, option));
      } else if (!wantWill && !refusedWill_[option]) {
        refusedWill_[option] = true;
        queue(negotiation(kWont, option));
      }
      break;
    case kDont:
      if (option == kOptionComPort) comPortRefused_ = true;
      if (weWill_[option]) {
        weWill_[option] = false;
        queue(negotiation(kWont, option));
      }
      break;
    case kWill:
      if (wantDo && !weDo_[option]) {
        weDo_[option] = true;
        queue(negotiation(kDo, option));
      } else if (!wantDo && !refusedDo_[option]) {
        refusedDo_[option] = true;
        queue(negotiation(kDont, option));
      }
      break;
    case kWont:
      if (weDo_[option]) {
        weDo_[option] = false;
        queue(negotiation(kDont, option));
      }
      break;
    default: break;
  }
  // The decoder follows the server's direction only; frame escapes by our own, weWill_.
  if (option == kOptionBinary) decoder_.setBinary(weDo_[kOptionBinary]);
}

void ClientSession::queue(const std::vector<std::uint8_t>& reply) {
  // A reply is queued whole or not at all. Negotiation replies take 3 bytes, so 1365 of them (4095
  // bytes) fit and the next sets the flag, which stays set even after takeReplies.
  if (overwhelmed_ || replies_.size() + reply.size() > kMaxQueuedReplies) {
    overwhelmed_ = true;
    return;
  }
  replies_.insert(replies_.end(), reply.begin(), reply.end());
}

std::vector<std::uint8_t> ClientSession::takeReplies() {
  std::vector<std::uint8_t> taken;
  taken.swap(replies_);
  return taken;
}

std::vector<std::uint8_t> ClientSession::requestLine(const LineSettings& settings) {
  std::uint8_t parity = 1;
  switch (settings.parity) {
    case Parity::kNone: parity = 1; break;
    case Parity::kOdd: parity = 2; break;
    case Parity::kEven: parity = 3; break;
    case Parity::kMark: parity = 4; break;
    case Parity::kSpace: parity = 5; break;
  }
  const std::uint32_t baud = static_cast<std::uint32_t>(settings.baud);
  // Highest byte first: 115200 is 0x0001C200 and becomes 00 01 C2 00.
  wanted_[kSetBaudRate] = {static_cast<std::uint8_t>(baud >> 24),
                           static_cast<std::uint8_t>(baud >> 16),
                           static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
  wanted_[kSetDataSize] = {static_cast<std::uint8_t>(settings.dataBits)};
  wanted_[kSetParity] = {parity};
  wanted_[kSetStopSize] = {static_cast<std::uint8_t>(settings.stopBits)};
  std::vector<std::uint8_t> request;
  for (std::uint8_t command = kSetBaudRate; command <= kSetStopSize; ++command) {
    // Only the flag is cleared. lastAnswer_ keeps its old value until a new answer comes, so
    // lineSettingRefused means something only once lineAnswered is true.
    answered_[command] = false;
    const auto part = comPortCommand(command, wanted_[command]);
    request.insert(request.end(), part.begin(), part.end());
  }
  return request;
}

bool ClientSession::lineAnswered() const {
  return answered_[kSetBaudRate] && answered_[kSetDataSize] && answered_[kSetParity] &&
         answered_[kSetStopSize];
}

const char* ClientSession::lineSettingRefused() const {
  static const char* const kNames[5] = {"", "baud rate", "data bits", "parity", "stop bits"};
  for (int command = kSetBaudRate; command <= kSetStopSize; ++command) {
    // Compares length and bytes, and reports the first difference in command order.
    if (lastAnswer_[command] != wanted_[command]) return kNames[command];
  }
  return nullptr;
}

std::vector<std::uint8_t> ClientSession::frame(const std::uint8_t* data, std::size_t count) {
  std::vector<std::uint8_t> wire = escapeData(data, count, weWill_[kOptionBinary]);
  // The answer passes through feed like any other, so it also replaces the stored baud rate
  // answer.
  const auto question = comPortCommand(kSetBaudRate, {0, 0, 0, 0});
  wire.insert(wire.end(), question.begin(), question.end());
  return wire;
}

}  // namespace serial::detail::telnet
