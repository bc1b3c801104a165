// The line signsim listens on: a new pseudo-terminal whose other end a
// program opens as its serial port, or a device given by path (a spy on a
// real line). Plain POSIX: signsim only reads, from one descriptor, which
// the window and the headless loop both watch with poll.
#pragma once

#include <string>

namespace signsim {

class Line {
 public:
  Line() = default;
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // A new pseudo-terminal. Its device (the path a program opens) is device().
  bool openNewPty(std::string& error);
  // A serial device, set to 9600 baud, 8 data bits, 1 stop bit, no parity, raw.
  bool openDevice(const std::string& path, std::string& error);

  int fd() const { return fd_; }
  const std::string& device() const { return device_; }

 private:
  int fd_ = -1;
  // signsim keeps the pseudo-terminal's device end open too: when the last
  // writer closes it otherwise, the reading end hangs up and loses bytes.
  int deviceEnd_ = -1;
  std::string device_;
};

}  // namespace signsim
