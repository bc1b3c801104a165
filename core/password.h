// The settings dialog's password lock: the password file "mima.dll" in the
// working directory, and what a try to unlock the address and size settings
// decides.
//
// The file holds the password as it is typed (bytes in the display's code
// page), up to its first zero byte; nothing is trimmed, so a line end after
// the password belongs to it. Only the first 1023 bytes are read.
//
// Instead of the password in the clear the file may hold a slow, salted
// hash, on one line with at most one line end after it (LF or CR LF, as
// `echo` leaves it):
//
//   $argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>   libsodium's crypto_pwhash_str
//   sha256$<salt in hex>$<SHA-256 of (salt bytes, password bytes) in hex>
//
// The program writes the first (passwordFile(), the build's mima.dll; any
// line libsodium verifies, argon2i among them, is read); the second, which
// files made by the shell recipe hold, is read too. A file that starts
// with either marker but does not parse is refused, never taken as a
// password in the clear: such a file opens for no typed text. A file with
// the password in the clear is read as well. The password never leaves this
// unit: no accessor, no log, no message.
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
  // From the bytes read from the file: cut at the first zero byte. Empty
  // when a line marked as a hash does not parse.
  static std::optional<StoredPassword> fromFileContent(const QByteArray& content);

  // Exact, case-sensitive byte comparison whose time does not depend on
  // where the typed text first differs.
  bool matches(const QByteArray& typed) const;

 private:
  enum class Form { Clear, Sha256, Argon2 };
  Form form_ = Form::Clear;
  QByteArray salt_;    // Sha256 only
  QByteArray secret_;  // the password, the SHA-256 of salt + password, or the argon2id line
};

struct PasswordFileRead {
  std::optional<StoredPassword> password;  // empty when the file could not be read or parsed
  QString error;                           // names the file when it could not be read or parsed
};

// Reads kPasswordFileName in `directory` (empty: the working directory, by
// bare name, as installed systems expect).
PasswordFileRead readPasswordFile(const QString& directory = QString());

// The content of a password file for `password` (bytes in the display's
// code page): an argon2id line, with a fresh random salt, that takes about a
// tenth of a second and 64 MiB to check. Empty only when the hash could not
// be made (out of memory).
std::optional<QByteArray> passwordFile(const QByteArray& password);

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
