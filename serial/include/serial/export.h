// What libsignserial shows its callers. The library is built with hidden
// visibility, so only what carries SIGNSERIAL_API is in its dynamic symbol
// table; the backends, the port table and the helpers stay inside.
#pragma once

#if defined(_WIN32) || !defined(__GNUC__)
// On Windows the layer is linked into signlink.dll, whose export table
// comes from its .def file alone.
#define SIGNSERIAL_API
#else
#define SIGNSERIAL_API __attribute__((visibility("default")))
#endif
