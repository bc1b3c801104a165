// signctl's process: the real streams, sleep and clock around run().
#include <unistd.h>

#include <iostream>

#include "devices.h"
#include "signctl.h"

int main(int argc, char** argv) {
  logic::ThreadSleeper sleeper;
  logic::SystemClock clock;
  signctl::Environment env{std::cout, std::cerr, sleeper, clock, isatty(STDERR_FILENO) == 1};
  return signctl::run(argc, argv, env);
}
