// The settings dialog's password lock: the password file "mima.dll" in the
// working directory, and what a try to unlock the address and size settings
// decides.
//
// The file holds the password as it is typed (bytes in the display's code
// page), up to its first zero byte; nothing is trimmed, so a line end after
// the password belongs to it. Only the first 1023 bytes are read.
//
// Instead of the password in the clear the file may hold a salted SHA-256:
//
//   sha256$<salt in hex>$<SHA-256 of (salt bytes followed by the password bytes) in hex>
//
// with nothing after it (no line end). To make one for the password 580917:
//
//   salt=$(openssl rand -hex 16)
//   hash=$( { printf %s "$salt" | xxd -r -p; printf %s 580917; } | sha256sum | cut -d' ' -f1)
//   printf 'sha256$%s$%s' "$salt" "$hash" > mima.dll
//
// or write saltedPasswordFile() to it. A file with the password in the clear
// is read as well. The password never leaves this unit: no accessor, no log, no message.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "interfaces.h"

namespace core {

inline constexpr char kPasswordFileName[] = "mima.dll";
constexpr int kPasswordMaxBytes = 1023;  // the text ends at a zero byte within 1024

class StoredPassword {
 public:
  // From the bytes read from the file: cut at the first zero byte.
  static StoredPassword fromFileContent(const QByteArray& content);

  // Exact, case-sensitive byte comparison whose time does not depend on
  // where the typed text first differs.
  bool matches(const QByteArray& typed) const;

 private:
  bool hashed_ = false;
  QByteArray salt_;
  QByteArray secret_;  // the password, or the SHA-256 of salt + password
};

struct PasswordFileRead {
  std::optional<StoredPassword> password;  // empty when the file could not be read
  QString error;                           // names the file when it could not be read
};

// Reads kPasswordFileName in `directory` (empty: the working directory, by
// bare name, as installed systems expect).
PasswordFileRead readPasswordFile(const QString& directory = QString());

// The longest salt whose file the reader still takes whole: "sha256$", two
// hex digits per salt byte, "$" and 64 hex digits within kPasswordMaxBytes.
constexpr int kPasswordSaltMaxBytes = (kPasswordMaxBytes - 7 - 1 - 64) / 2;  // 475

// The content of a salted-hash password file (see above); `salt` is raw
// bytes, 1 to kPasswordSaltMaxBytes of them (16 random bytes are plenty).
// Empty for any other salt: the reader would take that file as a password
// in the clear ("sha256$$..." or a cut line), and no typed text would open
// the lock.
std::optional<QByteArray> saltedPasswordFile(const QByteArray& password, const QByteArray& salt);

// What the lock leaves behind; an empty field means "as it was".
struct PasswordLockOutcome {
  // Whether the full frame (address and size) is chosen.
  std::optional<bool> fullFrameChosen;
  // Whether the size, OE level, scan and font choices may be changed.
  std::optional<bool> listsEnabled;
};

// Read the file (an unreadable file is reported and nothing is asked), ask
// whether to go on, compare the typed password.
PasswordLockOutcome unlockSettings(const QByteArray& typedPassword, Prompter& prompter,
                                   const QString& directory = QString());

}  // namespace core
