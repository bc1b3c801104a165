// SIGINT and SIGTERM as a request to stop a list send between rows. While a
// StopSignals object lives, the two signals only raise the request; the
// handlers in place before come back when it goes.
#pragma once

#include <csignal>

namespace signctl {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static bool requested();
  static int signalNumber();  // the signal that asked, 0 if none

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

}  // namespace signctl
