// What the command files share: the program's settings.
#pragma once

#include "arguments.h"
#include "settings.h"
#include "signctl.h"

namespace signctl {

// signwright's settings (the code page and the caption language), the same
// file and built-in values; what is wrong with the file goes to stderr.
core::Settings programSettings(Environment& env);

}  // namespace signctl
