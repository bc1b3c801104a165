// The client's side of a Telnet connection to an RFC 2217 server, without
// the socket: bytes from the server go in; data for the reader, the replies
// owed to the server, and the state of the options and of the far line's
// settings come out. network_backend.cpp moves the bytes and keeps the locks.
//
// Negotiation: BINARY both ways, SUPPRESS-GO-AHEAD both ways,
// COM-PORT-OPTION on our side, no echo, and a refusal for anything else,
// once per option. A reply goes only when the state changes, so two parties
// never answer each other for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backend.h"
#include "telnet.h"

namespace serial::detail::telnet {

// Replies owed beyond which a server is asking faster than it reads.
constexpr std::size_t kMaxQueuedReplies = 4096;

class ClientSession {
 public:
  // Queues what the client says first: WILL COM-PORT-OPTION.
  void start();

  // Bytes from the server, in pieces as they come: data bytes are appended
  // to `data`, replies to option requests queued, COM-PORT answers kept.
  void feed(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>* data);

  bool hasReplies() const { return !replies_.empty(); }
  // The queued replies, in order; the queue is empty afterwards.
  std::vector<std::uint8_t> takeReplies();
  void dropReplies() { replies_.clear(); }
  // The server asked for more than kMaxQueuedReplies bytes of replies that
  // were not taken; from then on nothing more is queued.
  bool overwhelmed() const { return overwhelmed_; }

  bool comPortAgreed() const { return comPortAgreed_; }  // the server said DO COM-PORT-OPTION
  bool comPortRefused() const { return comPortRefused_; }
  bool weWill(std::uint8_t option) const { return weWill_[option]; }
  bool weDo(std::uint8_t option) const { return weDo_[option]; }

  // The four COM-PORT commands that set the far line to `settings`; forgets
  // the answers to any earlier request.
  std::vector<std::uint8_t> requestLine(const LineSettings& settings);
  // Whether every command of the last requestLine has been answered.
  bool lineAnswered() const;
  // The setting the server put in place other than asked ("baud rate",
  // "data bits", "parity", "stop bits"), or nullptr when none.
  const char* lineSettingRefused() const;

  // A frame's bytes as they go on the wire (escaped as the binary option
  // stands) followed by a question for the current baud rate: its answer
  // (answers() grows) means the server has read the frame.
  std::vector<std::uint8_t> frame(const std::uint8_t* data, std::size_t count);
  unsigned answers() const { return answers_; }

 private:
  void negotiate(std::uint8_t verb, std::uint8_t option);
  void queue(const std::vector<std::uint8_t>& reply);

  Decoder decoder_;
  std::vector<std::uint8_t> replies_;
  bool overwhelmed_ = false;
  bool weWill_[256] = {};       // options in force on our side
  bool weDo_[256] = {};         // options in force on the server's side
  bool refusedWill_[256] = {};  // WONT sent once for an option we will not do
  bool refusedDo_[256] = {};    // DONT sent once for an option we do not want
  bool comPortAgreed_ = false;
  bool comPortRefused_ = false;
  unsigned answers_ = 0;                     // COM-PORT answers so far
  std::vector<std::uint8_t> wanted_[5];      // per command 1 to 4, as last requested
  std::vector<std::uint8_t> lastAnswer_[5];  // latest answer per command 1 to 4
  bool answered_[5] = {};
};

}  // namespace serial::detail::telnet
