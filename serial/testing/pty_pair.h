// A real pseudo-terminal pair standing in for a display line: the code under
// test opens the slave through its port number, the test reads the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "scoped_env.h"

// Writes into `slaveFd` until the pty takes no more: a line whose display
// has stopped reading. The line is made raw first, as the port layer makes
// it; switching a full pty from cooked to raw would make room again.
// Leaves the descriptor non-blocking.
inline void fillUntilFull(int slaveFd) {
  termios raw{};
  if (::tcgetattr(slaveFd, &raw) != 0) throw std::runtime_error("tcgetattr");
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(slaveFd, TCSANOW, &raw) != 0) throw std::runtime_error("tcsetattr");
  ::fcntl(slaveFd, F_SETFL, ::fcntl(slaveFd, F_GETFL) | O_NONBLOCK);
  const std::vector<std::uint8_t> chunk(4096, 'x');
  // The kernel moves bytes on to the master's side in the background,
  // making room again for a moment after the first refusal.
  pollfd p{slaveFd, POLLOUT, 0};
  do {
    while (::write(slaveFd, chunk.data(), chunk.size()) > 0) {
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw std::runtime_error("fill the line");
  } while (::poll(&p, 1, 100) > 0);
}

// A pseudo-terminal whose two ends stay open for the object's life: a
// master whose slave has no open file left reads EIO, losing what was written.
// The test reads and writes the master; the code under test uses the slave.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    slaveName_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    ::close(master_);
    ::close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int slaveFd() const { return slave_; }
  const std::string& slaveName() const { return slaveName_; }

  // Everything that has arrived, waiting up to `timeoutMs` for the first byte
  // and `settleMs` for each further one.
  std::vector<std::uint8_t> readAll(int timeoutMs, int settleMs) {
    std::vector<std::uint8_t> out;
    int wait = timeoutMs;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, wait) <= 0) break;
      std::uint8_t buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
      wait = settleMs;
    }
    return out;
  }

  void writeToLine(const std::vector<std::uint8_t>& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to master");
  }

  // Writes what the line takes now, without waiting: the count taken, 0
  // when the line is full.
  std::size_t offerToLine(const std::vector<std::uint8_t>& bytes) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      throw std::runtime_error("write to master");
    return n < 0 ? 0 : static_cast<std::size_t>(n);
  }

  // Writes into the line until it takes no more, as fillUntilFull does from
  // the other end: the count taken.
  std::size_t fillLine() {
    const std::vector<std::uint8_t> chunk(1024, 'x');
    std::size_t taken = 0;
    pollfd p{master_, POLLOUT, 0};
    do {
      for (std::size_t n = offerToLine(chunk); n > 0; n = offerToLine(chunk)) taken += n;
    } while (::poll(&p, 1, 100) > 0);
    return taken;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

class PtyPair {
 public:
  // Maps `port` to the slave through SIGNLINK_COM<port> for the pair's life.
  explicit PtyPair(int port)
      : port_(port), mapping_("SIGNLINK_COM" + std::to_string(port), pty_.slaveName()) {}
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int port() const { return port_; }
  int slaveFd() const { return pty_.slaveFd(); }
  const std::string& slaveName() const { return pty_.slaveName(); }

  // Everything that has arrived, waiting up to `timeoutMs` for the first byte
  // and briefly for more. Bytes are already queued when a drained write returns.
  std::vector<std::uint8_t> readAll(int timeoutMs = 1000) { return pty_.readAll(timeoutMs, 20); }

  void writeToLine(const std::vector<std::uint8_t>& bytes) { pty_.writeToLine(bytes); }
  std::size_t offerToLine(const std::vector<std::uint8_t>& bytes) {
    return pty_.offerToLine(bytes);
  }
  std::size_t fillLine() { return pty_.fillLine(); }

 private:
  PseudoTerminal pty_;
  int port_;
  serial_testing::ScopedEnv mapping_;
};
