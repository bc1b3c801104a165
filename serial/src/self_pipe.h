// The wake-up object of the POSIX backends (termios and network): a
// self-pipe. Signalling writes one byte, and the byte is never read, so the
// read end stays readable and every later wait returns at once.
#pragma once

#include <string>

#include "backend.h"

namespace serial::detail {

struct Waker {
  int readFd = -1;   // what a wait polls
  int writeFd = -1;  // what a signal writes
};

// Both ends non-blocking and closed on exec. nullptr, with the reason, on failure.
Waker* createPipeWaker(std::string* reason);
void signalPipeWaker(Waker* waker);
void destroyPipeWaker(Waker* waker);  // accepts nullptr

}  // namespace serial::detail
