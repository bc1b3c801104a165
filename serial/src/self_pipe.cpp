/*
 * Makes, signals and frees a pipe-backed wake-up object, which its creator owns until
 * destroyPipeWaker closes both ends.
 */
#include "self_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace serial::detail {

Waker* createPipeWaker(std::string* reason) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    *reason = std::strerror(errno);
    return nullptr;
  }
  return new Waker{fds[0], fds[1]};
}

void signalPipeWaker(Waker* waker) {
  const std::uint8_t byte = 1;
  // Only an interrupted write is tried again; a full pipe ends the loop too, being readable
  // already.
  while (::write(waker->writeFd, &byte, 1) < 0 && errno == EINTR) {
  }
}

void destroyPipeWaker(Waker* waker) {
  if (!waker) return;
  ::close(waker->readFd);
  ::close(waker->writeFd);
  delete waker;
}

}  // namespace serial::detail
