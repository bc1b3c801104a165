// signctl: one program for every display operation, for scripts and
// scheduled jobs. run() is the whole program but for the process around it:
// main() hands it the real streams, sleeper and clock, the tests their own.
#pragma once

#include <iosfwd>

#include "interfaces.h"

namespace signctl {

// What a script can test, as signctl(1)'s EXIT STATUS says.
enum ExitCode : int {
  // Every frame was written; with --sign or --group every sign took it, with
  // --site every sign answered ok.
  kDone = 0,
  // The line failed (the port would not open, a write failed) or the output
  // could not be written; with --sign, --group or --site: a sign failed, and
  // the others still got theirs.
  kLineFailed = 1,
  // A bad option, number or text, a refused list, an unknown sign or group,
  // a bad signs file: nothing was sent.
  kUsage = 2,
  // SIGINT or SIGTERM ended a list send or a run to many signs: no frame
  // after it (--site: those the broker took are pending).
  kStopped = 3,
  // --site: none failed, and the broker holds some for a site not answering.
  kPending = 4,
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
