// SIGINT and SIGTERM as a request to stop a list send. While a StopSignals
// object lives, the two signals only raise the request; the handlers in place
// before come back when it goes. Objects may be made on several threads at
// once and end in any order: the first installs the handlers, the last one
// gone restores those that were in place before the first (SIG_IGN included).
#pragma once

#include <csignal>

#include "interfaces.h"

namespace signctl {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static bool requested();
  static int signalNumber();  // the signal that asked, 0 if none
};

// The real sleep of the tool's waits: it ends at once when a stop is
// requested, before or during it, on whichever thread it sleeps, so a stop
// never sits out a long pause.
class StopSignalSleeper : public core::Sleeper {
 public:
  void sleep(int milliseconds) override;
};

}  // namespace signctl
