// The password file on any bytes: a file is read as one of its three forms
// or refused, and a line marked as a hash is never taken as a password in
// the clear. (The writer is not fuzzed: each argon2id line costs 64 MiB and
// a tenth of a second; the unit tests cover it.)
#include <cstdint>
#include <cstdlib>

#include "password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core;
  const QByteArray input =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<StoredPassword> stored = StoredPassword::fromFileContent(input);
  if (!stored) return 0;
  const QByteArray text = input.left(input.indexOf('\0'));
  // Checking an argon2 line costs what its line says; parsing it is what is fuzzed.
  if (text.startsWith("$argon2")) return 0;
  // A marked line that was read is a hash: its own text never opens the lock.
  if (text.startsWith("sha256$") && stored->matches(text.left(kPasswordMaxBytes))) std::abort();
  (void)stored->matches(input);
  return 0;
}
