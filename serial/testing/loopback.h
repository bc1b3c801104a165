// Plain TCP on loopback for tests: a listening socket on a port the kernel
// picks, and the kernel's own table of TCP sockets, read from /proc so that
// looking never takes a connection of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace serial_testing {

// A socket listening on 127.0.0.1 with `backlog`; `port` gets its number.
// -1 when the kernel refuses.
inline int listenOnLoopback(int backlog, int& port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), length) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
      ::listen(s, backlog) != 0) {
    ::close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

enum class TcpEnd { kLocal, kRemote };
constexpr const char* kTcpEstablished = "01";
constexpr const char* kTcpSynSent = "02";
constexpr const char* kTcpListen = "0A";

// How many sockets the kernel lists in `state` (the hex code of
// /proc/net/tcp) whose `end` is on `port`, over IPv4 and IPv6.
inline int kernelCountsTcpSockets(int port, TcpEnd end, const std::string& state) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  int count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, socketState;
      fields >> slot >> local >> remote >> socketState;
      const std::string& address = end == TcpEnd::kLocal ? local : remote;
      if (socketState == state && address.size() > 5 &&
          address.substr(address.size() - 5) == wanted)
        ++count;
    }
  }
  return count;
}

// Whether the kernel lists any such socket.
inline bool kernelListsTcpSocket(int port, TcpEnd end, const std::string& state) {
  return kernelCountsTcpSockets(port, end, state) > 0;
}

}  // namespace serial_testing
