/*
 * Opens the descriptor that signsim reads, either the controlling side of a new pseudo-terminal or
 * a device given by path, in non-blocking mode. Call one opener, once, per Line: a failed one
 * returns false with the reason in error, and the destructor closes whatever was opened by then.
 */
#include "line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace signsim {

namespace {

void makeRaw(int fd, bool setSpeed) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  // CLOCAL ignores the modem control lines, so a line without carrier still works.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  if (setSpeed) {
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &t);
}

// Call this straight after the failing call, before anything else changes errno.
std::string reasonOf(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

Line::~Line() {
  if (deviceEnd_ >= 0) ::close(deviceEnd_);
  if (fd_ >= 0) ::close(fd_);
}

bool Line::openNewPty(std::string& error) {
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error = reasonOf("posix_openpt");
    return false;
  }
  if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
    error = reasonOf("unlockpt");
    return false;
  }
  const char* name = ::ptsname(fd_);
  if (!name) {
    error = reasonOf("ptsname");
    return false;
  }
  device_ = name;
  deviceEnd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (deviceEnd_ < 0) {
    error = reasonOf(name);
    return false;
  }
  // Bytes pass unchanged even from a writer that never sets the line up.
  makeRaw(deviceEnd_, false);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool Line::openDevice(const std::string& path, std::string& error) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = reasonOf(path.c_str());
    return false;
  }
  device_ = path;
  // A pipe or plain file given as the path is read as it is.
  if (::isatty(fd_)) makeRaw(fd_, true);
  return true;
}

}  // namespace signsim
