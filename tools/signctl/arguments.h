// The two ways a command ends in error, by exit code. The values a command
// line gives are read by the core (command_arguments.h), whose refusals are
// the tool's usage errors.
#pragma once

#include <stdexcept>

#include "commands.h"

namespace signctl {

// Bad input: exit code 2.
using UsageError = core::Refusal;

// The line failed: exit code 1.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace signctl
