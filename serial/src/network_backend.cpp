// The port layer on a TCP connection to a serial device server (ser2net,
// or a converter that speaks RFC 2217).
//
// Contract, the same as for a local line:
// - open connects within the connect bound and then listens briefly to what
//   the server says first: a server that serves one client at a time may
//   accept a second one only to send "Port already in use" and hang up, and
//   that open is busy, not open.
// - write sends every byte and returns once the bytes have left the far
//   line: the server has acknowledged them (for RFC 2217 it has also
//   answered a question sent after them, so it has taken them), then the
//   frame's time on the line at the configured speed plus a margin has
//   passed. A server flushes what it still holds for its line when its
//   client hangs up, so closing any earlier could cut the frame.
// - a hang-up by the server at any point before that is a failure.
//
// - a write that fails is final: the connection is reset (nothing still
//   queued for the server goes out, so no part of the failed frame, nor a cut
//   Telnet command, reaches the line later) and every later call on it fails.
//
// Whatever the server does, memory stays bounded: the bytes received and not
// yet read keep the newest kReceivedLimit, a subnegotiation keeps a few bytes
// (telnet.h), replies to option requests are refused once per option and
// queued up to kControlLimit. Reading the socket takes at most kPumpLimit
// bytes at a time, so a server that sends without pause still lets every
// wait see its deadline.
//
// Locks: Connection::sendMutex keeps one send whole and guards the bytes
// not yet sent; Connection::mutex guards the decoder, the bytes received, the
// negotiation state and the replies it queues. When both are held, sendMutex
// is taken first; nothing that holds mutex sends or waits for the socket.
// Whoever reads the socket (the receive watcher, or open, configure and write
// waiting for an answer) feeds what it reads through the same state, so
// nothing is read twice or lost; replies go out once mutex is released.

#include "network_backend.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <time.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "self_pipe.h"
#include "serial_seams.h"
#include "telnet.h"

namespace serial::detail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long an open listens for a busy notice. A free raw server never
// speaks first; a busy one speaks within a fraction of a millisecond on a
// quiet network. A notice that comes later
// still fails the call: write listens for a hang-up until the frame is out.
constexpr milliseconds kGreetingWindow{1};

// Slices of waiting: the receive watcher may read what another wait is
// looking for, so a wait looks again at the shared state at least this often.
constexpr milliseconds kWaitSlice{2};

// Received bytes kept until read, as the port layer keeps for a callback.
constexpr std::size_t kReceivedLimit = 64 * 1024;
// Bytes taken off the socket in one go before the caller looks at its clock.
constexpr std::size_t kPumpLimit = 64 * 1024;
// Queued option replies beyond which a server is asking faster than it reads.
constexpr std::size_t kControlLimit = 4096;

// The most received-and-unread bytes any connection has held, for tests.
std::atomic<std::size_t> g_receivedPeak{0};

struct Connection {
  int fd = -1;
  NetworkScheme scheme = NetworkScheme::kRaw;
  std::string where;  // "HOST port PORT", for the texts
  NetworkSettings settings;
  LineSettings line;  // as configured; 9600 8N1 until then

  std::mutex sendMutex;
  std::vector<std::uint8_t> unsent;  // sendMutex: bytes due before anything else

  std::mutex mutex;
  std::vector<std::uint8_t> replies;  // option replies queued by pump, not yet sent
  std::deque<std::uint8_t> received;  // data from the far line, not yet read
  std::string heard;                  // the first bytes heard, for the busy text
  bool hungUp = false;                // the server closed or reset the connection
  std::string failure;                // why reading failed, when it did
  telnet::Decoder decoder;
  bool weWill[256] = {};  // options in force on our side
  bool weDo[256] = {};    // options in force on the server's side
  bool refusedWill[256] = {};  // WONT sent once for an option we will not do
  bool refusedDo[256] = {};    // DONT sent once for an option we do not want
  bool comPortAgreed = false;  // the server said DO COM-PORT-OPTION
  bool comPortRefused = false;
  unsigned answers = 0;                      // COM-PORT answers so far
  std::vector<std::uint8_t> lastAnswer[5];   // latest answer per command 1 to 4
  bool answered[5] = {};
};

Connection* connectionOf(Device* device) { return reinterpret_cast<Connection*>(device); }

std::string systemText(int error) { return std::strerror(error); }

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool startsWithScheme(const std::string& path, const char* scheme) {
  const std::size_t n = std::strlen(scheme);
  return path.size() >= n && lowerCase(path.substr(0, n)) == scheme;
}

// ---------------------------------------------------------------- settings

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool parseMilliseconds(const std::string& text, milliseconds* out) {
  if (text.empty() || text.size() > 7) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *out = milliseconds(std::atol(text.c_str()));
  return true;
}

void readSetting(const char* key, milliseconds* value) {
  milliseconds parsed;
  if (parseMilliseconds(environment((std::string("SIGNLINK_") + key).c_str()), &parsed) ||
      parseMilliseconds(portsConfValue(key), &parsed)) {
    *value = parsed;
  }
}

// ------------------------------------------------------------- connecting

struct Resolution {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool started = true;  // false: no thread could be started for the look-up
  std::string notStarted;
  int result = 0;
  int systemError = 0;  // the look-up's errno, for EAI_SYSTEM
  addrinfo* addresses = nullptr;
  ~Resolution() {
    if (addresses) ::freeaddrinfo(addresses);
  }
};

// getaddrinfo has no time limit of its own; a name server that does not
// answer would hold the call for as long as the resolver's retries last. So a
// name is resolved on a thread of its own and given up on at the deadline
// (the thread then ends on its own time and frees what it got). Without a
// thread there would be no bound, so then the open fails.
std::shared_ptr<Resolution> resolve(const NetworkAddress& address, Clock::time_point deadline) {
  auto resolution = std::make_shared<Resolution>();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  unsigned char scratch[sizeof(in6_addr)];
  if (::inet_pton(AF_INET, address.host.c_str(), scratch) == 1 ||
      ::inet_pton(AF_INET6, address.host.c_str(), scratch) == 1) {
    hints.ai_flags |= AI_NUMERICHOST;  // no look-up at all: done at once
    resolution->result = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints,
                                       &resolution->addresses);
    if (resolution->result == EAI_SYSTEM) resolution->systemError = errno;
    resolution->finished = true;
    return resolution;
  }
  try {
    std::thread([resolution, hints, host = address.host, port = address.port] {
      addrinfo* found = nullptr;
      const int result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
      const int systemError = result == EAI_SYSTEM ? errno : 0;
      std::lock_guard<std::mutex> lock(resolution->mutex);
      resolution->result = result;
      resolution->systemError = systemError;
      resolution->addresses = found;
      resolution->finished = true;
      resolution->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    resolution->started = false;
    resolution->notStarted = e.what();
    return resolution;
  }
  std::unique_lock<std::mutex> lock(resolution->mutex);
  resolution->done.wait_until(lock, deadline, [&] { return resolution->finished; });
  return resolution;
}

enum class Attempt { kConnected, kRefused, kUnreachable, kTimedOut, kOther };

Attempt connectOne(const addrinfo& address, Clock::time_point deadline, int* fd, int* error) {
  const int s = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                         address.ai_protocol);
  if (s < 0) {
    *error = errno;
    return Attempt::kOther;
  }
  int result = ::connect(s, address.ai_addr, address.ai_addrlen);
  if (result != 0 && errno == EINPROGRESS) {
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        ::close(s);
        return Attempt::kTimedOut;
      }
      pollfd p{s, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) continue;
      socklen_t length = sizeof result;
      if (ready < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
        result = errno;
      }
      errno = result;
      result = result == 0 ? 0 : -1;
      break;
    }
  }
  if (result != 0) {
    *error = errno;
    ::close(s);
    switch (*error) {
      case ECONNREFUSED: return Attempt::kRefused;
      case ENETUNREACH:
      case EHOSTUNREACH:
      case ENETDOWN:
      case EHOSTDOWN: return Attempt::kUnreachable;
      case ETIMEDOUT: return Attempt::kTimedOut;
      default: return Attempt::kOther;
    }
  }
  // Frames are small and each should leave at once.
  const int on = 1;
  (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  *fd = s;
  return Attempt::kConnected;
}

// ------------------------------------------------------- reading, sending

enum class Sent { kAll, kTimedOut, kFailed };

// sendMutex held. Sends what is unsent until nothing is left or the deadline
// passes (a deadline already past makes it a single try that never waits).
// What is left stays for the next send. Queued replies are taken in only
// when nothing else is unsent, so that what waits here stays one batch of
// replies and one frame, however a server that does not read keeps asking
// (its queue then overflows: see negotiate).
Sent sendUnsent(Connection& c, Clock::time_point deadline, std::string* reason) {
  if (c.unsent.empty()) {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.unsent.swap(c.replies);
  }
  std::size_t done = 0;
  Sent result = Sent::kAll;
  while (done < c.unsent.size()) {
    const ssize_t n = ::send(c.fd, c.unsent.data() + done, c.unsent.size() - done,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        *reason = c.where + " takes no more bytes (timed out with " +
                  std::to_string(c.unsent.size() - done) + " bytes unsent)";
        result = Sent::kTimedOut;
        break;
      }
      pollfd p{c.fd, POLLOUT, 0};
      (void)::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
      continue;
    }
    *reason = "sending to " + c.where + " failed: " + systemText(errno);
    result = Sent::kFailed;
    break;
  }
  c.unsent.erase(c.unsent.begin(), c.unsent.begin() + static_cast<std::ptrdiff_t>(done));
  return result;
}

// sendMutex held. Every byte of `bytes`, after whatever was due before them,
// by the deadline.
Status sendAll(Connection& c, const std::vector<std::uint8_t>& bytes, Clock::time_point deadline,
               std::string* reason) {
  c.unsent.insert(c.unsent.end(), bytes.begin(), bytes.end());
  return sendUnsent(c, deadline, reason) == Sent::kAll ? kOk : kErrWrite;
}

bool repliesQueued(Connection& c) {
  std::lock_guard<std::mutex> lock(c.mutex);
  return !c.replies.empty();
}

// No lock held. Sends what is unsent and the queued replies by the
// deadline; false, with the reason, when they would not go.
bool flushReplies(Connection& c, Clock::time_point deadline, std::string* reason) {
  std::lock_guard<std::mutex> lock(c.sendMutex);
  if (sendUnsent(c, deadline, reason) != Sent::kAll) return false;
  return !repliesQueued(c) || sendUnsent(c, deadline, reason) == Sent::kAll;
}

// No lock held. Ends a connection whose last send failed: a reset, not an
// orderly close, so that bytes still queued for the server are dropped
// rather than sent late, and the server's side ends at once. The descriptor
// stays (a watcher may be polling it) but no longer carries anything, and
// every later call on the connection fails.
void breakConnection(Connection& c) {
  const linger reset{1, 0};
  (void)::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
#ifdef __linux__
  // Dissolving the association drops the send queue and resets now, even
  // while another thread still has the descriptor in a poll.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  (void)::connect(c.fd, &unspecified, sizeof unspecified);
#endif
  (void)::shutdown(c.fd, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.hungUp) {
    c.hungUp = true;
    c.failure = "connection to " + c.where + " reset after a failed send (open the port again)";
  }
  c.replies.clear();
}

// mutex held. The client's side of option negotiation: BINARY both ways,
// SUPPRESS-GO-AHEAD both ways, COM-PORT-OPTION on our side, no echo, and a
// refusal for anything else, once per option. A reply goes only when the
// state changes, so two parties never answer each other for ever. Replies
// are queued, never sent here (see flushReplies).
void negotiate(Connection& c, std::uint8_t verb, std::uint8_t option) {
  using namespace telnet;
  const bool wantWill = option == kOptionBinary || option == kOptionSuppressGoAhead ||
                        option == kOptionComPort;
  const bool wantDo = option == kOptionBinary || option == kOptionSuppressGoAhead;
  std::vector<std::uint8_t> reply;
  switch (verb) {
    case kDo:
      if (option == kOptionComPort) c.comPortAgreed = true;
      if (wantWill && !c.weWill[option]) {
        c.weWill[option] = true;
        reply = negotiation(kWill, option);
      } else if (!wantWill && !c.refusedWill[option]) {
        c.refusedWill[option] = true;
        reply = negotiation(kWont, option);
      }
      break;
    case kDont:
      if (option == kOptionComPort) c.comPortRefused = true;
      if (c.weWill[option]) {
        c.weWill[option] = false;
        reply = negotiation(kWont, option);
      }
      break;
    case kWill:
      if (wantDo && !c.weDo[option]) {
        c.weDo[option] = true;
        reply = negotiation(kDo, option);
      } else if (!wantDo && !c.refusedDo[option]) {
        c.refusedDo[option] = true;
        reply = negotiation(kDont, option);
      }
      break;
    case kWont:
      if (c.weDo[option]) {
        c.weDo[option] = false;
        reply = negotiation(kDont, option);
      }
      break;
    default: break;
  }
  if (option == kOptionBinary) c.decoder.setBinary(c.weDo[kOptionBinary]);
  if (reply.empty()) return;
  if (c.replies.size() + reply.size() > kControlLimit) {
    c.hungUp = true;
    c.failure = c.where + " asks for option replies faster than it takes them";
    return;
  }
  c.replies.insert(c.replies.end(), reply.begin(), reply.end());
}

// mutex held. Keeps the newest kReceivedLimit bytes received.
void keepReceived(Connection& c, const std::uint8_t* bytes, std::size_t count) {
  c.received.insert(c.received.end(), bytes, bytes + count);
  if (c.received.size() > kReceivedLimit) {
    c.received.erase(c.received.begin(),
                     c.received.begin() + static_cast<std::ptrdiff_t>(c.received.size() - kReceivedLimit));
  }
  std::size_t peak = g_receivedPeak.load();
  while (c.received.size() > peak && !g_receivedPeak.compare_exchange_weak(peak, c.received.size())) {
  }
}

// mutex held. Takes what the socket holds now, without waiting, up to
// kPumpLimit bytes.
void pump(Connection& c) {
  std::uint8_t chunk[4096];
  std::size_t taken = 0;
  while (!c.hungUp && taken < kPumpLimit) {
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      c.hungUp = true;
      c.failure = n == 0 ? c.where + " closed the connection"
                         : "connection to " + c.where + " lost: " + systemText(errno);
      return;
    }
    const std::size_t count = static_cast<std::size_t>(n);
    taken += count;
    if (c.scheme == NetworkScheme::kRaw) {
      keepReceived(c, chunk, count);
      if (c.heard.size() < 200) c.heard.append(reinterpret_cast<char*>(chunk), std::min<std::size_t>(count, 200));
      continue;
    }
    std::vector<std::uint8_t> data;
    std::vector<telnet::Event> events;
    c.decoder.feed(chunk, count, &data, &events);
    keepReceived(c, data.data(), data.size());
    if (c.heard.size() < 200) c.heard.append(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 200));
    for (const telnet::Event& e : events) {
      if (e.kind == telnet::Event::Kind::kNegotiation) {
        negotiate(c, e.verb, e.option);
      } else if (e.option == telnet::kOptionComPort && !e.payload.empty() &&
                 e.payload[0] > telnet::kServerAnswerOffset &&
                 e.payload[0] <= telnet::kServerAnswerOffset + telnet::kSetStopSize) {
        const int command = e.payload[0] - telnet::kServerAnswerOffset;
        c.lastAnswer[command].assign(e.payload.begin() + 1, e.payload.end());
        c.answered[command] = true;
        ++c.answers;
      }
      // Other COM-PORT notices (line and modem state, signature) change nothing here.
    }
  }
}

// What a server that hung up meant: a busy notice, or a plain hang-up.
Status hangUpStatus(const Connection& c, std::string* reason) {
  std::string text;
  for (char ch : c.heard) {
    if (ch == '\r' || ch == '\n') {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else if (std::isprint(static_cast<unsigned char>(ch))) {
      text += ch;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (lowerCase(text).find("in use") != std::string::npos) {
    *reason = c.where + " says \"" + text + "\": another client holds its line";
    return kErrBusy;
  }
  *reason = c.failure + (text.empty() ? std::string() : " (it said \"" + text + "\")");
  return kErrSystem;
}

// Waits until `done` holds (true), the server hangs up or fails (false,
// with `failed` set), or the deadline passes (false).
// Option replies the server asked for meanwhile go out as the socket takes
// them, without waiting for it.
template <typename Predicate>
bool waitFor(Connection& c, Clock::time_point deadline, Predicate done, bool* failed) {
  *failed = false;
  for (;;) {
    bool reply = false;
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      pump(c);
      if (done()) return true;
      if (c.hungUp) {
        *failed = true;
        return false;
      }
      reply = !c.replies.empty();
    }
    if (reply) {
      std::string ignored;
      (void)flushReplies(c, Clock::now(), &ignored);
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // To the microsecond: the line time is the bulk of most waits here, and
    // poll's whole milliseconds would add up to one to every call.
    const auto slice = std::min<std::chrono::microseconds>(left, kWaitSlice);
    const timespec timeout{static_cast<time_t>(slice.count() / 1000000),
                           static_cast<long>(slice.count() % 1000000) * 1000};
    pollfd p{c.fd, POLLIN, 0};
    (void)::ppoll(&p, 1, &timeout, nullptr);
  }
}

// Bytes the sender has not had acknowledged yet, or 0 where the system
// cannot say.
int unacknowledged(int fd) {
#ifdef SIOCOUTQ
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) == 0) return queued;
#else
  (void)fd;
#endif
  return 0;
}

std::string millisecondsText(milliseconds value) { return std::to_string(value.count()) + " ms"; }

// ------------------------------------------------------------ the backend

Status openDevice(const std::string& path, Device** device, std::string* reason) {
  NetworkAddress address;
  if (!parseNetworkAddress(path, &address, reason)) return kErrInvalidPort;
  const NetworkSettings settings = networkSettings();
  const std::string where = address.host + " port " + address.port;
  const Clock::time_point deadline = Clock::now() + settings.connectTimeout;

  const auto resolution = resolve(address, deadline);
  addrinfo* addresses = nullptr;
  {
    std::lock_guard<std::mutex> lock(resolution->mutex);
    if (!resolution->started) {
      *reason = "host name \"" + address.host + "\" not resolved: no thread for the look-up (" +
                resolution->notStarted + ")";
      return kErrSystem;
    }
    if (!resolution->finished) {
      *reason = "host name \"" + address.host + "\" not resolved within " +
                millisecondsText(settings.connectTimeout) + " (timed out)";
      return kErrSystem;
    }
    if (resolution->result != 0) {
      *reason = "host name \"" + address.host + "\" not resolved (" +
                (resolution->result == EAI_SYSTEM ? systemText(resolution->systemError)
                                                  : std::string(::gai_strerror(resolution->result))) +
                ")";
      return kErrSystem;
    }
    addresses = resolution->addresses;
  }

  // Every address the name has, in the resolver's order, until one answers;
  // the first failure that says most is the one reported.
  int fd = -1;
  Attempt worst = Attempt::kOther;
  int worstError = 0;
  bool any = false;
  for (const addrinfo* a = addresses; a && fd < 0; a = a->ai_next) {
    int error = 0;
    const Attempt attempt = connectOne(*a, deadline, &fd, &error);
    if (attempt == Attempt::kConnected) break;
    if (!any || attempt != Attempt::kOther) {
      if (!any || worst == Attempt::kOther) {
        worst = attempt;
        worstError = error;
      }
      any = true;
    }
    if (attempt == Attempt::kTimedOut) break;
  }
  if (fd < 0) {
    switch (worst) {
      case Attempt::kRefused:
        *reason = "connection refused by " + where + " (no server listens there)";
        break;
      case Attempt::kUnreachable:
        *reason = where + " unreachable (" + systemText(worstError) + ")";
        break;
      case Attempt::kTimedOut:
        *reason = "no answer from " + where + " within " +
                  millisecondsText(settings.connectTimeout) + " (timed out)";
        break;
      default:
        *reason = "cannot connect to " + where + ": " +
                  (worstError ? systemText(worstError) : std::string("no address"));
        break;
    }
    return kErrSystem;
  }

  auto c = std::make_unique<Connection>();
  c->fd = fd;
  c->scheme = address.scheme;
  c->where = where;
  c->settings = settings;

  // Listen to what the server says first. A Telnet server opens with its
  // option requests at once, so an RFC 2217 open waits for those (and a busy
  // notice, should one follow, ends configure's negotiation instead).
  bool failed = false;
  if (address.scheme == NetworkScheme::kRfc2217) {
    c->weWill[telnet::kOptionComPort] = true;
    c->replies = telnet::negotiation(telnet::kWill, telnet::kOptionComPort);
    Connection& conn = *c;
    const bool greeted = waitFor(
        conn, deadline, [&] { return conn.comPortAgreed || conn.comPortRefused || !conn.heard.empty(); },
        &failed);
    if (!greeted && !failed) {
      ::close(fd);
      *reason = "no Telnet greeting from " + where + " within " +
                millisecondsText(settings.connectTimeout) + " (timed out; is it an RFC 2217 server?)";
      return kErrSystem;
    }
  }
  // A busy server follows its greeting, if any, with the notice at once.
  if (!failed) (void)waitFor(*c, Clock::now() + kGreetingWindow, [] { return false; }, &failed);
  if (failed) {
    const Status status = hangUpStatus(*c, reason);
    ::close(fd);
    return status;
  }
  if (!flushReplies(*c, deadline, reason)) {
    ::close(fd);
    return kErrSystem;
  }
  *device = reinterpret_cast<Device*>(c.release());
  return kOk;
}

Status configure(Device* device, const LineSettings& settings, std::string* reason) {
  Connection& c = *connectionOf(device);
  c.line = settings;
  // A raw connection carries bytes only; the server's own setting of its
  // line (9600 8N1 for a display) is what counts, and the settings given
  // here only time the close.
  if (c.scheme == NetworkScheme::kRaw) return kOk;

  using namespace telnet;
  const Clock::time_point deadline = Clock::now() + c.settings.connectTimeout;
  bool failed = false;
  // The server must agree to COM-PORT-OPTION before it is used. The answer
  // is read inside the wait, under the state lock: a receive watcher may be
  // feeding the same state meanwhile.
  bool refused = false;
  if (!waitFor(c, deadline, [&] { refused = c.comPortRefused; return refused || c.comPortAgreed; },
               &failed) ||
      refused) {
    if (failed) return hangUpStatus(c, reason) == kErrBusy ? kErrBusy : kErrConfigure;
    *reason = c.where + " does not offer RFC 2217 line settings";
    return kErrConfigure;
  }
  std::uint8_t parity = 1;
  switch (settings.parity) {
    case Parity::kNone: parity = 1; break;
    case Parity::kOdd: parity = 2; break;
    case Parity::kEven: parity = 3; break;
    case Parity::kMark: parity = 4; break;
    case Parity::kSpace: parity = 5; break;
  }
  const std::uint32_t baud = static_cast<std::uint32_t>(settings.baud);
  const std::vector<std::uint8_t> wanted[5] = {
      {},
      {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
       static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)},
      {static_cast<std::uint8_t>(settings.dataBits)},
      {parity},
      {static_cast<std::uint8_t>(settings.stopBits)},
  };
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    for (int command = 1; command <= 4; ++command) c.answered[command] = false;
  }
  std::vector<std::uint8_t> request;
  for (std::uint8_t command = kSetBaudRate; command <= kSetStopSize; ++command) {
    const auto part = comPortCommand(command, wanted[command]);
    request.insert(request.end(), part.begin(), part.end());
  }
  {
    std::lock_guard<std::mutex> lock(c.sendMutex);
    const Status sent = sendAll(c, request, deadline, reason);
    if (sent != kOk) {
      breakConnection(c);
      return kErrConfigure;
    }
  }
  const bool allAnswered = waitFor(
      c, deadline, [&] { return c.answered[1] && c.answered[2] && c.answered[3] && c.answered[4]; },
      &failed);
  if (!allAnswered) {
    if (failed) {
      const Status status = hangUpStatus(c, reason);
      return status == kErrBusy ? kErrBusy : kErrConfigure;
    }
    *reason = c.where + " did not confirm the line settings within " +
              millisecondsText(c.settings.connectTimeout) + " (timed out)";
    return kErrConfigure;
  }
  static const char* const kNames[5] = {"", "baud rate", "data bits", "parity", "stop bits"};
  std::lock_guard<std::mutex> lock(c.mutex);
  for (int command = 1; command <= 4; ++command) {
    if (c.lastAnswer[command] != wanted[command]) {
      *reason = c.where + " refused the " + kNames[command] + " asked for";
      return kErrConfigure;
    }
  }
  return kOk;
}

// The replies a configure's wait has queued go within its bound, or the call
// fails: a server that asks and does not read must not stall the next call.
Status configureAndReply(Device* device, const LineSettings& settings, std::string* reason) {
  Connection& c = *connectionOf(device);
  const Clock::time_point deadline = Clock::now() + c.settings.connectTimeout;
  const Status status = configure(device, settings, reason);
  if (status != kOk) return status;
  if (!flushReplies(c, deadline, reason)) {
    breakConnection(c);
    return kErrConfigure;
  }
  return kOk;
}

Status writeAll(Device* device, const std::uint8_t* data, std::size_t count, std::string* reason) {
  Connection& c = *connectionOf(device);
  bool binary = true;
  unsigned answersBefore = 0;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    pump(c);
    if (c.hungUp) {
      const Status status = hangUpStatus(c, reason);
      return status == kErrBusy ? kErrBusy : kErrWrite;
    }
    binary = c.weWill[telnet::kOptionBinary];
    answersBefore = c.answers;
  }
  const bool telnetScheme = c.scheme == NetworkScheme::kRfc2217;
  std::vector<std::uint8_t> wire =
      telnetScheme ? telnet::escapeData(data, count, binary) : std::vector<std::uint8_t>(data, data + count);
  if (telnetScheme) {
    // Asking for the current baud rate after the data: the answer comes once
    // the server has read the data, so the line time can be counted from there.
    const auto question = telnet::comPortCommand(telnet::kSetBaudRate, {0, 0, 0, 0});
    wire.insert(wire.end(), question.begin(), question.end());
  }
  const Clock::time_point deadline = Clock::now() + c.settings.connectTimeout;
  // Whatever went wrong from here on, part of the frame may be on its way:
  // the connection is reset so that none of it arrives later.
  auto fail = [&](Status status) {
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      pump(c);
      if (c.hungUp) status = hangUpStatus(c, reason) == kErrBusy ? kErrBusy : kErrWrite;
    }
    breakConnection(c);
    return status;
  };
  {
    std::lock_guard<std::mutex> lock(c.sendMutex);
    if (sendAll(c, wire, deadline, reason) != kOk) return fail(kErrWrite);
  }
  bool failed = false;
  const bool taken =
      telnetScheme ? waitFor(c, deadline, [&] { return c.answers > answersBefore; }, &failed)
                   : waitFor(c, deadline, [&] { return unacknowledged(c.fd) == 0; }, &failed);
  if (!taken) {
    if (!failed) {
      *reason = c.where + " did not take the bytes within " +
                millisecondsText(c.settings.connectTimeout) + " (timed out)";
    }
    return fail(kErrWrite);
  }
  const auto hold = lineHoldTime(count, c.line, c.settings.closeMargin);
  (void)waitFor(c, Clock::now() + hold, [] { return false; }, &failed);
  // The server hung up before the frame could have left its line.
  if (failed) return fail(kErrWrite);
  if (!flushReplies(c, std::max(deadline, Clock::now()), reason)) return fail(kErrWrite);
  return kOk;
}

int readAvailable(Device* device, std::uint8_t* buffer, std::size_t maxCount, std::string* reason) {
  Connection& c = *connectionOf(device);
  std::lock_guard<std::mutex> lock(c.mutex);
  pump(c);
  const std::size_t n = std::min(maxCount, c.received.size());
  std::copy_n(c.received.begin(), n, buffer);
  c.received.erase(c.received.begin(), c.received.begin() + static_cast<std::ptrdiff_t>(n));
  if (n == 0 && c.hungUp && maxCount > 0) {
    *reason = c.failure;
    return kErrRead;
  }
  return static_cast<int>(n);
}

void closeDevice(Device* device) {
  Connection* c = connectionOf(device);
  if (!c) return;
  // An orderly end: our side first, so the server reads everything up to
  // the end of the stream before it sees the connection go.
  (void)::shutdown(c->fd, SHUT_WR);
  ::close(c->fd);
  delete c;
}

WaitResult waitReadable(Device* device, Waker* waker, std::string* reason) {
  Connection& c = *connectionOf(device);
  const int wakeFd = waker->readFd;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      if (!c.received.empty()) return WaitResult::kReadable;
      if (c.hungUp) {
        *reason = c.failure;
        return WaitResult::kFailed;
      }
    }
    // A wait inside configure or write may take bytes off the socket while
    // this one sleeps; the slice bounds how late they are noticed here.
    pollfd p[2] = {{wakeFd, POLLIN, 0}, {c.fd, POLLIN, 0}};
    const int ready = ::poll(p, 2, 50);
    if (ready < 0 && errno != EINTR) {
      *reason = systemText(errno);
      return WaitResult::kFailed;
    }
    if (ready > 0 && p[0].revents != 0) return WaitResult::kWoken;
    if (ready > 0 && p[1].revents != 0) {
      // Telnet commands alone carry no data: take them here and wait on.
      std::lock_guard<std::mutex> lock(c.mutex);
      pump(c);
    }
    // Replies go out as the socket takes them; a send in progress (which
    // takes them along) is not waited for.
    if (repliesQueued(c)) {
      std::unique_lock<std::mutex> send(c.sendMutex, std::try_to_lock);
      std::string ignored;
      if (send.owns_lock()) (void)sendUnsent(c, Clock::now(), &ignored);
    }
  }
}

const Backend kNetworkBackend = {
    openDevice,      configureAndReply, writeAll,   readAvailable,    closeDevice,
    createPipeWaker, signalPipeWaker, waitReadable, destroyPipeWaker,
};

}  // namespace

bool isNetworkPath(const std::string& path) {
  return startsWithScheme(path, "tcp://") || startsWithScheme(path, "rfc2217://");
}

bool parseNetworkAddress(const std::string& path, NetworkAddress* address, std::string* reason) {
  const std::string usage = "write tcp://HOST:PORT or rfc2217://HOST:PORT, an IPv6 address in brackets";
  std::string rest;
  if (startsWithScheme(path, "tcp://")) {
    address->scheme = NetworkScheme::kRaw;
    rest = path.substr(6);
  } else if (startsWithScheme(path, "rfc2217://")) {
    address->scheme = NetworkScheme::kRfc2217;
    rest = path.substr(10);
  } else {
    *reason = "\"" + path + "\" is not a network address: " + usage;
    return false;
  }
  std::string host;
  std::string port;
  if (!rest.empty() && rest[0] == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      *reason = "\"" + path + "\" has no port after the bracketed address: " + usage;
      return false;
    }
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
    // Checked by the resolver, which also knows zone suffixes (fe80::1%eth0).
    if (host.find(':') == std::string::npos) {
      *reason = "\"" + host + "\" in \"" + path + "\" is not an IPv6 address";
      return false;
    }
  } else {
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos) {
      *reason = "\"" + path + "\" has no port: " + usage;
      return false;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string::npos) {
      *reason = "\"" + path + "\": an IPv6 address goes in brackets, as in [::1]:4001";
      return false;
    }
  }
  if (!port.empty() && port.back() == '/') port.pop_back();
  const bool digits = !port.empty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(),
                                  [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
  if (host.empty() || !digits || std::atol(port.c_str()) < 1 || std::atol(port.c_str()) > 65535) {
    *reason = "\"" + path + "\" needs a host and a port from 1 to 65535: " + usage;
    return false;
  }
  address->host = host;
  address->port = std::to_string(std::atol(port.c_str()));
  return true;
}

NetworkSettings networkSettings() {
  NetworkSettings settings;
  readSetting("CONNECT_TIMEOUT_MS", &settings.connectTimeout);
  readSetting("CLOSE_MARGIN_MS", &settings.closeMargin);
  if (settings.connectTimeout.count() < 1) settings.connectTimeout = milliseconds(1);
  return settings;
}

std::chrono::microseconds lineHoldTime(std::size_t count, const LineSettings& settings,
                                       std::chrono::milliseconds margin) {
  const long long bitsPerByte = 1 + settings.dataBits + (settings.parity == Parity::kNone ? 0 : 1) +
                                settings.stopBits;
  const long long baud = settings.baud > 0 ? settings.baud : 9600;
  const long long micros =
      (static_cast<long long>(count) * bitsPerByte * 1000000 + baud - 1) / baud;
  return std::chrono::microseconds(micros) + margin;
}

const Backend& networkBackend() { return kNetworkBackend; }

std::size_t takeNetworkReceivedPeak() { return g_receivedPeak.exchange(0); }

}  // namespace serial::detail
