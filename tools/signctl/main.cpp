// signctl's process: the real streams, sleep and clock around run().
#include <unistd.h>

#include <iostream>

#include "devices.h"
#include "signctl.h"
#include "stop_signal.h"

int main(int argc, char** argv) {
  signctl::StopSignalSleeper sleeper;  // the list send's waits, which a stop ends
  core::SystemClock clock;
  signctl::Environment env{std::cout, std::cerr, sleeper, clock, isatty(STDERR_FILENO) == 1,
                           &std::cin};
  return signctl::run(argc, argv, env);
}
