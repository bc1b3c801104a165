// The port layer on termios (Linux and other POSIX systems).

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "backend.h"
#include "self_pipe.h"

namespace serial::detail {

struct Device {
  int fd = -1;
};

namespace {

std::string systemText(int error) { return std::strerror(error); }

bool speedFor(long baud, speed_t* speed) {
  switch (baud) {
    case 50: *speed = B50; return true;
    case 75: *speed = B75; return true;
    case 110: *speed = B110; return true;
    case 134: *speed = B134; return true;
    case 150: *speed = B150; return true;
    case 300: *speed = B300; return true;
    case 600: *speed = B600; return true;
    case 1200: *speed = B1200; return true;
    case 1800: *speed = B1800; return true;
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    case 38400: *speed = B38400; return true;
#ifdef B57600
    case 57600: *speed = B57600; return true;
#endif
#ifdef B115200
    case 115200: *speed = B115200; return true;
#endif
#ifdef B230400
    case 230400: *speed = B230400; return true;
#endif
#ifdef B460800
    case 460800: *speed = B460800; return true;
#endif
#ifdef B921600
    case 921600: *speed = B921600; return true;
#endif
    default: return false;  // 7200 among others: termios has no constant for it
  }
}

// The baud rate of a termios speed; 0 for one not in the table (B0 among others).
long baudOf(speed_t speed) {
  for (long baud : {50L, 75L, 110L, 134L, 150L, 300L, 600L, 1200L, 1800L, 2400L, 4800L, 9600L,
                    19200L, 38400L, 57600L, 115200L, 230400L, 460800L, 921600L}) {
    speed_t known;
    if (speedFor(baud, &known) && known == speed) return baud;
  }
  return 0;
}

Status openDevice(const std::string& path, Device** device, std::string* reason) {
  // O_NOCTTY: a line to a display must never become our controlling
  // terminal. O_NONBLOCK: do not wait for carrier detect while opening.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    *reason = systemText(error);
    switch (error) {
      case ENOENT:
      case ENXIO:
      case ENODEV:
      case ENOTDIR: return kErrNoDevice;
      case EISDIR: *reason = kNotSerialDevice; return kErrNoDevice;
      case EACCES:
      case EPERM:
      case EROFS: return kErrPermission;
      case EBUSY:  // another open holds TIOCEXCL
        return kErrBusy;
      default: return kErrSystem;
    }
  }
  if (!::isatty(fd)) {
    ::close(fd);
    *reason = kNotSerialDevice;
    return kErrNoDevice;
  }
  // The lock belongs to this open file description, so it also stops a
  // second open in this very process, and it binds root as well. Two
  // writers on one line would interleave their frames. The kernel drops it
  // with the last descriptor, so a sender that is killed leaves the port
  // free. TIOCEXCL is not used: on a device whose tty outlives its users
  // (a pseudo-terminal whose other end stays open) it survives a killed
  // holder and turns every later ordinary user away until root opens it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    *reason = systemText(error);
    return (error == EWOULDBLOCK || error == EAGAIN) ? kErrBusy : kErrSystem;
  }

  // O_NONBLOCK stays: reads never wait (poll first), and a write waits for
  // room in poll(), up to its time limit.
  *device = new Device{fd};
  return kOk;
}

}  // namespace

Status makeRawTermios(const LineSettings& settings, termios* out, std::string* reason) {
  termios& tio = *out;
  speed_t speed;
  if (!speedFor(settings.baud, &speed)) {
    *reason = std::to_string(settings.baud) + " baud is not available on this system";
    return kErrUnsupported;
  }
  tcflag_t size;
  switch (settings.dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default:
      *reason = std::to_string(settings.dataBits) + " data bits are not available";
      return kErrUnsupported;
  }
#ifndef CMSPAR
  if (settings.parity == Parity::kMark || settings.parity == Parity::kSpace) {
    *reason = "mark and space parity are not available on this system";
    return kErrUnsupported;
  }
#endif

  // Raw input: bytes arrive as sent. No break or parity marking, no
  // stripping of the eighth bit, no CR/NL translation, and no XON/XOFF
  // (a display never sends them, and 0x11/0x13 may occur in frame data).
  tio.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  // Raw output: frames are binary, so no post-processing (NL -> CR NL).
  tio.c_oflag &= ~OPOST;
  // No line editing, echo or signal characters.
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Format. CLOCAL: the line has no modem control to wait for; CREAD:
  // enable the receiver. No RTS/CTS handshake: displays do not drive CTS.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
  tio.c_cflag &= ~CMSPAR;
#endif
  tio.c_cflag |= size | CLOCAL | CREAD;
  if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
  switch (settings.parity) {
    case Parity::kNone: break;
    case Parity::kOdd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::kEven: tio.c_cflag |= PARENB; break;
#ifdef CMSPAR
    case Parity::kMark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::kSpace: tio.c_cflag |= PARENB | CMSPAR; break;
#else
    default: break;
#endif
  }
  if (settings.parity != Parity::kNone) tio.c_iflag |= INPCK;
  // read() returns at once with what is there (possibly nothing): VMIN 0,
  // VTIME 0. The watcher waits in poll(), never in read().
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
    *reason = systemText(errno);
    return kErrConfigure;
  }
  return kOk;
}

namespace {

Status configure(Device* device, const LineSettings& settings, std::string* reason) {
  termios tio;
  if (::tcgetattr(device->fd, &tio) != 0) {
    *reason = systemText(errno);
    return kErrConfigure;
  }
  const Status made = makeRawTermios(settings, &tio, reason);
  if (made != kOk) return made;
  if (::tcsetattr(device->fd, TCSANOW, &tio) != 0) {
    *reason = systemText(errno);
    return kErrConfigure;
  }
  return kOk;
}

// The settings the line has now, for the write's time limit; kUnknownLine
// where the device does not say.
LineSettings currentLine(int fd) {
  LineSettings line = kUnknownLine;
  termios tio;
  if (::tcgetattr(fd, &tio) != 0) return line;
  line.baud = baudOf(::cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
  }
  line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  line.parity = (tio.c_cflag & PARENB) ? Parity::kOdd : Parity::kNone;
  return line;
}

// Milliseconds left until `deadline`, rounded up; 0 once it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0
             ? static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX))
             : 0;
}

// Past the time limit: what is still queued is a cut frame, worth nothing to
// the display, and it would hold up close() (a serial driver waits up to 30 s
// for its queue to empty), so it goes.
Status notDrained(Device* device, std::chrono::milliseconds limit, std::size_t done,
                  std::size_t count, std::string* reason) {
  (void)::tcflush(device->fd, TCOFLUSH);
  *reason = notDrainedText(limit, done, count);
  return kErrWrite;
}

Status writeAll(Device* device, const std::uint8_t* data, std::size_t count, std::string* reason) {
  const LineSettings line = currentLine(device->fd);
  const std::chrono::milliseconds limit = writeTimeLimit(count, line);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The descriptor is non-blocking: a full queue answers EAGAIN, and the
  // wait for room is a poll that ends at the deadline.
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(device->fd, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int left = millisecondsUntil(deadline);
      if (left == 0) return notDrained(device, limit, done, count, reason);
      pollfd p{device->fd, POLLOUT, 0};
      (void)::poll(&p, 1, left);
    } else {
      *reason = n == 0 ? std::string("the device took no bytes") : systemText(errno);
      *reason += " after " + std::to_string(done) + " of " + std::to_string(count) + " bytes";
      return kErrWrite;
    }
  }
  // Return only when the bytes are on the line, so that a caller's pause
  // after a frame starts when the display has the whole frame. tcdrain
  // alone would wait for ever on a stalled line, so the driver's queue is
  // watched until it is empty, sleeping about as long as the queued bytes
  // take; tcdrain then only waits for the UART's own few bytes.
  const long baud = line.baud > 0 ? line.baud : 50;
  const long bitsPerCharacter =
      1 + line.dataBits + (line.parity == Parity::kNone ? 0 : 1) + line.stopBits;
  for (;;) {
    int queued = 0;
    if (::ioctl(device->fd, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    const int left = millisecondsUntil(deadline);
    if (left == 0) return notDrained(device, limit, count, count, reason);
    const long expected = static_cast<long>(queued) * bitsPerCharacter * 1000 / baud;
    const int pause = static_cast<int>(std::clamp<long>(expected, 1, left));
    (void)::poll(nullptr, 0, pause);
  }
  while (::tcdrain(device->fd) != 0) {
    if (errno != EINTR) {
      *reason = "drain: " + systemText(errno);
      return kErrWrite;
    }
  }
  return kOk;
}

int readAvailable(Device* device, std::uint8_t* buffer, std::size_t maxCount, std::string* reason) {
  if (maxCount == 0) return 0;
  for (;;) {
    // poll first: until configure sets VMIN 0 the device may still be in a
    // mode where read() would wait.
    pollfd p{device->fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      *reason = systemText(errno);
      return kErrRead;
    }
    if (ready == 0) return 0;
    if ((p.revents & POLLIN) == 0) {
      *reason = (p.revents & POLLHUP) ? "the line hung up" : "the device reported an error";
      return kErrRead;
    }
    const ssize_t n = ::read(device->fd, buffer, maxCount);
    // A hung-up tty polls readable and reads end-of-file, for ever.
    if (n == 0 && (p.revents & (POLLHUP | POLLERR))) {
      *reason = "the line hung up";
      return kErrRead;
    }
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    *reason = systemText(errno);
    return kErrRead;
  }
}

void closeDevice(Device* device) {
  if (!device) return;
  ::close(device->fd);  // also releases the flock
  delete device;
}

WaitResult waitReadable(Device* device, Waker* waker, std::string* reason) {
  for (;;) {
    pollfd p[2] = {{waker->readFd, POLLIN, 0}, {device->fd, POLLIN, 0}};
    const int ready = ::poll(p, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      *reason = systemText(errno);
      return WaitResult::kFailed;
    }
    if (p[0].revents != 0) return WaitResult::kWoken;
    if (p[1].revents & POLLIN) return WaitResult::kReadable;
    if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      *reason = (p[1].revents & POLLHUP) ? "the line hung up" : "the device reported an error";
      return WaitResult::kFailed;
    }
  }
}

const Backend kPosixBackend = {
    openDevice,      configure,       writeAll,     readAvailable,    closeDevice,
    createPipeWaker, signalPipeWaker, waitReadable, destroyPipeWaker,
};

}  // namespace

const Backend& platformBackend() { return kPosixBackend; }

}  // namespace serial::detail
