#include "network_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace serial::detail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string systemText(int error) { return std::strerror(error); }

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
    resolution->result =
        ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &resolution->addresses);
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

}  // namespace

std::string millisecondsText(milliseconds value) { return std::to_string(value.count()) + " ms"; }

int connectToServer(const NetworkAddress& address, const std::string& where,
                    Clock::time_point deadline, milliseconds bound, std::string* reason) {
  const auto resolution = resolve(address, deadline);
  addrinfo* addresses = nullptr;
  {
    std::lock_guard<std::mutex> lock(resolution->mutex);
    if (!resolution->started) {
      *reason = "host name \"" + address.host + "\" not resolved: no thread for the look-up (" +
                resolution->notStarted + ")";
      return -1;
    }
    if (!resolution->finished) {
      *reason = "host name \"" + address.host + "\" not resolved within " +
                millisecondsText(bound) + " (timed out)";
      return -1;
    }
    if (resolution->result != 0) {
      *reason =
          "host name \"" + address.host + "\" not resolved (" +
          (resolution->result == EAI_SYSTEM ? systemText(resolution->systemError)
                                            : std::string(::gai_strerror(resolution->result))) +
          ")";
      return -1;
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
        *reason = "no answer from " + where + " within " + millisecondsText(bound) + " (timed out)";
        break;
      default:
        *reason = "cannot connect to " + where + ": " +
                  (worstError ? systemText(worstError) : std::string("no address"));
        break;
    }
    return -1;
  }
  return fd;
}

}  // namespace serial::detail
