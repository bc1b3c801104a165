// The password file on any bytes, and the salted-file writer on any salt and
// password: a file the writer makes opens with its password and is never
// taken as a password in the clear.
#include <cstdint>
#include <cstdlib>

#include "password.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core;
  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                   static_cast<qsizetype>(size));
  const StoredPassword stored = StoredPassword::fromFileContent(input);
  (void)stored.matches(input);
  (void)stored.matches(input.left(input.indexOf('\0')));

  // First byte: the salt's length (0 to 255, past the end means the rest).
  if (size == 0) return 0;
  const QByteArray salt = input.mid(1, data[0]);
  const QByteArray password = input.mid(1 + salt.size());
  const std::optional<QByteArray> file = saltedPasswordFile(password, salt);
  if (!file) {
    if (!salt.isEmpty()) std::abort();  // up to 255 bytes is always within the limit
    return 0;
  }
  const StoredPassword written = StoredPassword::fromFileContent(*file);
  if (!written.matches(password)) std::abort();
  if (written.matches(*file)) std::abort();
  return 0;
}
