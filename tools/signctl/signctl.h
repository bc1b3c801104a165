// signctl: one program for every display operation, for scripts and
// scheduled jobs. run() is the whole program but for the process around it:
// main() hands it the real streams, sleeper and clock, the tests their own.
#pragma once

#include <iosfwd>

#include "interfaces.h"

namespace signctl {

// What a script can test.
enum ExitCode : int {
  kDone = 0,
  kLineFailed = 1,  // the port would not open, or the write failed
  kUsage = 2,       // a bad option, number or text
  kStopped = 3,     // SIGINT or SIGTERM ended a list send; no frame after it
  kPending = 4,     // --site: none failed, and the broker holds some for a site not answering
};

struct Environment {
  std::ostream& out;           // --dry-run frames, help
  std::ostream& err;           // errors (one line each), warnings, progress
  core::Sleeper& sleeper;      // the tool's own waits (the list send's pauses)
  core::Clock& clock;          // the time that a dry run of a clock command shows
  bool errIsTerminal = false;  // progress as a redrawn bar instead of lines
  std::istream* in = nullptr;  // standard input (decode); none: decode needs a FILE
};

// argv[0] is the program's name.
int run(int argc, const char* const* argv, Environment& env);

}  // namespace signctl
