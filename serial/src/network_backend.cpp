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
// The Telnet negotiation and the COM-PORT state are telnet_session.h's (no
// socket there); resolving and connecting are network_connect.h's; the
// address is read by the one port grammar (serial/port_target.h).
//
// Whatever the server does, memory stays bounded: the bytes received and not
// yet read keep the newest kReceivedLimit, a subnegotiation keeps a few bytes
// (telnet.h), replies to option requests are refused once per option and
// queued up to telnet::kMaxQueuedReplies. Reading the socket takes at most
// kPumpLimit bytes at a time, so a server that sends without pause still lets
// every wait see its deadline.
//
// Locks: Connection::sendMutex keeps one send whole and guards the bytes
// not yet sent; Connection::mutex guards the Telnet session (its decoder,
// negotiation state and queued replies) and the bytes received. When both
// are held, sendMutex is taken first; nothing that holds mutex sends or
// waits for the socket.
// Whoever reads the socket (the receive watcher, or open, configure and write
// waiting for an answer) feeds what it reads through the same state, so
// nothing is read twice or lost; replies go out once mutex is released.

#include "network_backend.h"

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
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "network_connect.h"
#include "self_pipe.h"
#include "serial_seams.h"
#include "telnet_session.h"
#include "text_util.h"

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
  std::deque<std::uint8_t> received;  // data from the far line, not yet read
  std::string heard;                  // the first bytes heard, for the busy text
  bool hungUp = false;                // the server closed or reset the connection
  std::string failure;                // why reading failed, when it did
  telnet::ClientSession telnet;       // rfc2217://: the negotiation and its replies not yet sent
};

Connection* connectionOf(Device* device) { return reinterpret_cast<Connection*>(device); }

std::string systemText(int error) { return std::strerror(error); }

// ---------------------------------------------------------------- settings

bool parseMilliseconds(const std::string& text, milliseconds* out) {
  if (!allDigits(text) || text.size() > 7) return false;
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
    c.unsent = c.telnet.takeReplies();
  }
  std::size_t done = 0;
  Sent result = Sent::kAll;
  while (done < c.unsent.size()) {
    const ssize_t n =
        ::send(c.fd, c.unsent.data() + done, c.unsent.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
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
  return c.telnet.hasReplies();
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
  c.telnet.dropReplies();
}

// mutex held. Keeps the newest kReceivedLimit bytes received.
void keepReceived(Connection& c, const std::uint8_t* bytes, std::size_t count) {
  c.received.insert(c.received.end(), bytes, bytes + count);
  if (c.received.size() > kReceivedLimit) {
    c.received.erase(
        c.received.begin(),
        c.received.begin() + static_cast<std::ptrdiff_t>(c.received.size() - kReceivedLimit));
  }
  std::size_t peak = g_receivedPeak.load();
  while (c.received.size() > peak &&
         !g_receivedPeak.compare_exchange_weak(peak, c.received.size())) {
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
      if (c.heard.size() < 200)
        c.heard.append(reinterpret_cast<char*>(chunk), std::min<std::size_t>(count, 200));
      continue;
    }
    std::vector<std::uint8_t> data;
    c.telnet.feed(chunk, count, &data);
    keepReceived(c, data.data(), data.size());
    if (c.heard.size() < 200)
      c.heard.append(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 200));
    if (c.telnet.overwhelmed()) {
      c.hungUp = true;
      c.failure = c.where + " asks for option replies faster than it takes them";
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
      reply = c.telnet.hasReplies();
    }
    if (reply) {
      std::string ignored;
      (void)flushReplies(c, Clock::now(), &ignored);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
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

// ------------------------------------------------------------ the backend

Status openDevice(const std::string& path, Device** device, std::string* reason) {
  NetworkAddress address;
  if (!parseNetworkAddress(path, &address, reason)) return kErrInvalidPort;
  const NetworkSettings settings = networkSettings();
  const std::string where = address.host + " port " + address.port;
  const Clock::time_point deadline = Clock::now() + settings.connectTimeout;

  const int fd = connectToServer(address, where, deadline, settings.connectTimeout, reason);
  if (fd < 0) return kErrSystem;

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
    c->telnet.start();
    Connection& conn = *c;
    const bool greeted = waitFor(
        conn, deadline,
        [&] {
          return conn.telnet.comPortAgreed() || conn.telnet.comPortRefused() || !conn.heard.empty();
        },
        &failed);
    if (!greeted && !failed) {
      ::close(fd);
      *reason = "no Telnet greeting from " + where + " within " +
                millisecondsText(settings.connectTimeout) +
                " (timed out; is it an RFC 2217 server?)";
      return kErrSystem;
    }
  }
  // A busy server follows its greeting, if any, with the notice at once.
  if (!failed)
    (void)waitFor(
        *c, Clock::now() + kGreetingWindow, [] { return false; }, &failed);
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

  const Clock::time_point deadline = Clock::now() + c.settings.connectTimeout;
  bool failed = false;
  // The server must agree to COM-PORT-OPTION before it is used. The answer
  // is read inside the wait, under the state lock: a receive watcher may be
  // feeding the same state meanwhile.
  bool refused = false;
  if (!waitFor(
          c, deadline,
          [&] {
            refused = c.telnet.comPortRefused();
            return refused || c.telnet.comPortAgreed();
          },
          &failed) ||
      refused) {
    if (failed) return hangUpStatus(c, reason) == kErrBusy ? kErrBusy : kErrConfigure;
    *reason = c.where + " does not offer RFC 2217 line settings";
    return kErrConfigure;
  }
  std::vector<std::uint8_t> request;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    request = c.telnet.requestLine(settings);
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
      c, deadline, [&] { return c.telnet.lineAnswered(); }, &failed);
  if (!allAnswered) {
    if (failed) {
      const Status status = hangUpStatus(c, reason);
      return status == kErrBusy ? kErrBusy : kErrConfigure;
    }
    *reason = c.where + " did not confirm the line settings within " +
              millisecondsText(c.settings.connectTimeout) + " (timed out)";
    return kErrConfigure;
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  if (const char* setting = c.telnet.lineSettingRefused()) {
    *reason = c.where + " refused the " + setting + " asked for";
    return kErrConfigure;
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
  const bool telnetScheme = c.scheme == NetworkScheme::kRfc2217;
  unsigned answersBefore = 0;
  std::vector<std::uint8_t> wire;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    pump(c);
    if (c.hungUp) {
      const Status status = hangUpStatus(c, reason);
      return status == kErrBusy ? kErrBusy : kErrWrite;
    }
    answersBefore = c.telnet.answers();
    // Over Telnet a question follows the data: its answer comes once the
    // server has read the data, so the line time can be counted from there.
    wire =
        telnetScheme ? c.telnet.frame(data, count) : std::vector<std::uint8_t>(data, data + count);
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
      telnetScheme ? waitFor(
                         c, deadline, [&] { return c.telnet.answers() > answersBefore; }, &failed)
                   : waitFor(
                         c, deadline, [&] { return unacknowledged(c.fd) == 0; }, &failed);
  if (!taken) {
    if (!failed) {
      *reason = c.where + " did not take the bytes within " +
                millisecondsText(c.settings.connectTimeout) + " (timed out)";
    }
    return fail(kErrWrite);
  }
  const auto hold = lineHoldTime(count, c.line, c.settings.closeMargin);
  (void)waitFor(
      c, Clock::now() + hold, [] { return false; }, &failed);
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
    openDevice,      configureAndReply, writeAll,     readAvailable,    closeDevice,
    createPipeWaker, signalPipeWaker,   waitReadable, destroyPipeWaker,
};

}  // namespace

NetworkSettings networkSettings() {
  NetworkSettings settings;
  readSetting("CONNECT_TIMEOUT_MS", &settings.connectTimeout);
  readSetting("CLOSE_MARGIN_MS", &settings.closeMargin);
  if (settings.connectTimeout.count() < 1) settings.connectTimeout = milliseconds(1);
  return settings;
}

std::chrono::microseconds lineHoldTime(std::size_t count, const LineSettings& settings,
                                       std::chrono::milliseconds margin) {
  return frameTimeOnLine(count, settings) + margin;
}

const Backend& networkBackend() { return kNetworkBackend; }

std::size_t takeNetworkReceivedPeak() { return g_receivedPeak.exchange(0); }

}  // namespace serial::detail
