// Named signs: a sending command run for every sign that --sign and --group
// choose from the signs file. Signs on different lines go at the same time,
// one thread per line (at most kMaxLinesAtOnce lines at once); signs on one
// line go one after another in the file's order, so their frames never mix.
// Standard output gets one line per sign in the file's order once all are
// done; warnings and progress go to standard error as they come.
#pragma once

#include <functional>

#include "commands.h"
#include "signctl.h"

namespace signctl {

constexpr int kMaxLinesAtOnce = 64;

// A sending command on one line, with its options already bound.
using LineCommand = std::function<int(const LineOptions& line, Environment& env)>;

// Without --sign and --group, the command on the line of --port and
// --address, as ever. With them, the command for each chosen sign: exit 0
// when every sign succeeded, 1 when any failed (the others still got
// theirs), 3 when a stop signal ended the run. Usage errors (an unknown
// sign or group, --port or --address beside them, input that no sign could
// take) throw UsageError before any line is touched.
int runOnLines(const LineCommand& command, const LineOptions& line, Environment& env);

// signctl signs: name, port, address and groups of every sign, one a line.
int signsCommand(Environment& env);

}  // namespace signctl
