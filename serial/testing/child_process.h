// Every process a test starts dies with the test, however the test ends: a
// crash, an abort from a sanitizer, ctest's timeout or a SIGKILL leave no
// broker, agent or port holder running behind it.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace serial_testing {

// Called in the child straight after fork(), with the pid the parent had
// before it (getpid() there). The kernel sends SIGKILL when the thread that
// forked ends, so a test forks from a thread that lives as long as the
// child should (the test's own). A parent that died before prctl took
// effect has left the child with another parent: it ends at once.
// Only async-signal-safe calls: the parent may have threads.
inline void dieWithParent(pid_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
}

}  // namespace serial_testing
