// What the command files share: the program's settings and the two endings
// of a command (a frame printed, a port that would not open).
#pragma once

#include <cstdint>
#include <vector>

#include "arguments.h"
#include "settings.h"
#include "signctl.h"

namespace signctl {

// signwright's settings (the code page and the caption language), the same
// file and built-in values; what is wrong with the file goes to stderr.
core::Settings programSettings(Environment& env);

void printFrame(Environment& env, const std::vector<std::uint8_t>& frame);

// The library reported a port it could not open.
[[noreturn]] void portNotOpened(PortChoice& port);

}  // namespace signctl
