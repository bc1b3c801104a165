// A real line that refuses its settings: a pseudo-terminal whose far end goes
// away after the port has opened, as a USB adapter pulled at that moment.
// The kernel hangs the near end up, so the serial layer's configure fails on
// the real device (tcgetattr gives EIO) rather than on a stand-in's say-so.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "interfaces.h"
#include "scoped_env.h"

namespace testing_ops {

class HangingLine {
 public:
  // Maps `port` to the slave through SIGNLINK_COM<port> for the line's life.
  explicit HangingLine(int port) {
    char name[256] = {};
    int slave = -1;
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    ::close(slave);  // the master alone keeps the pair alive until the hang-up
    mapping_.emplace("SIGNLINK_COM" + std::to_string(port), std::string(name));
  }
  ~HangingLine() { hangUp(); }
  HangingLine(const HangingLine&) = delete;
  HangingLine& operator=(const HangingLine&) = delete;

  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::optional<serial_testing::ScopedEnv> mapping_;
};

// The real port layer, with the line hung up between the open and the configure.
class HangUpBeforeConfigure : public core::PortLayer {
 public:
  HangUpBeforeConfigure(core::PortLayer& real, HangingLine& line) : real_(real), line_(line) {}
  int open(int port) override { return real_.open(port); }
  int configure(int port, int baudCode, int modeCode) override {
    line_.hangUp();
    configureResult = real_.configure(port, baudCode, modeCode);
    return configureResult;
  }
  int write(int port, const QByteArray& bytes) override { return real_.write(port, bytes); }
  int close(int port) override {
    ++closes;
    return real_.close(port);
  }
  int configureResult = 0;
  int closes = 0;

 private:
  core::PortLayer& real_;
  HangingLine& line_;
};

}  // namespace testing_ops
