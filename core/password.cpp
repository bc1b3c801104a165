#include "password.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "texts.h"

namespace core {

namespace {

const QByteArray kSha256Marker = QByteArrayLiteral("sha256$");
const QByteArray kArgon2Marker = QByteArrayLiteral("$argon2");

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A line's costs within libsodium's "sensitive" level (1 GiB) and a few
// passes more: a file must not make the lock take all memory or run for
// minutes. Lines the program writes cost 64 MiB and 2 passes.
bool costsBounded(const QByteArray& line) {
  static const QRegularExpression costs(
      QStringLiteral("^\\$argon2i?d?\\$v=\\d+\\$m=(\\d{1,10}),t=(\\d{1,10}),p=\\d+\\$"));
  const QRegularExpressionMatch m = costs.match(QString::fromLatin1(line));
  if (!m.hasMatch()) return false;
  const qint64 memoryKiB = m.captured(1).toLongLong();
  const qint64 passes = m.captured(2).toLongLong();
  return memoryKiB <= qint64(crypto_pwhash_MEMLIMIT_SENSITIVE / 1024) && passes <= 16;
}

// The hash line without the one line end a shell may leave after it.
QByteArray withoutLineEnd(QByteArray line) {
  if (line.endsWith("\r\n")) line.chop(2);
  else if (line.endsWith('\n')) line.chop(1);
  return line;
}

// Time depends on the typed length only, not on the stored bytes or on the
// position of the first difference.
bool equalInConstantTime(const QByteArray& typed, const QByteArray& stored) {
  unsigned diff = unsigned(typed.size() ^ stored.size());
  if (stored.isEmpty()) return diff == 0;
  for (int i = 0; i < typed.size(); ++i)
    diff |= unsigned(quint8(typed[i]) ^ quint8(stored[i % stored.size()]));
  return diff == 0;
}

bool isHex(const QByteArray& text) {
  if (text.isEmpty() || text.size() % 2 != 0) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

QByteArray sha256(const QByteArray& salt, const QByteArray& password) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(salt);
  hash.addData(password);
  return hash.result();
}

}  // namespace

std::optional<StoredPassword> StoredPassword::fromFileContent(const QByteArray& content) {
  StoredPassword stored;
  QByteArray text = content.left(kPasswordMaxBytes);
  const int zero = text.indexOf('\0');
  if (zero >= 0) text.truncate(zero);
  // An editor may put a byte-order mark in front of the line it saves; the
  // line is still marked as a hash and must never be read as clear text.
  static const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");
  if (text.startsWith(kByteOrderMark)) {
    const QByteArray rest = text.mid(kByteOrderMark.size());
    if (rest.startsWith(kArgon2Marker) || rest.startsWith(kSha256Marker)) text = rest;
  }

  if (text.startsWith(kArgon2Marker)) {
    const QByteArray line = withoutLineEnd(text);
    // needs_rehash parses the whole line (algorithm, version, costs, salt,
    // hash) and gives -1 for anything it cannot take.
    if (!sodiumReady() || line.contains('\n') || line.contains('\r') || !costsBounded(line) ||
        crypto_pwhash_str_needs_rehash(line.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0)
      return std::nullopt;
    stored.form_ = Form::Argon2;
    stored.secret_ = line;
    return stored;
  }
  if (text.startsWith(kSha256Marker)) {
    const QList<QByteArray> parts = withoutLineEnd(text).mid(kSha256Marker.size()).split('$');
    if (parts.size() != 2 || !isHex(parts[0]) || !isHex(parts[1]) || parts[1].size() != 64)
      return std::nullopt;
    stored.form_ = Form::Sha256;
    stored.salt_ = QByteArray::fromHex(parts[0]);
    stored.secret_ = QByteArray::fromHex(parts[1]);
    return stored;
  }
  stored.secret_ = text;
  return stored;
}

bool StoredPassword::matches(const QByteArray& typed) const {
  switch (form_) {
    case Form::Argon2:
      return sodiumReady() &&
             crypto_pwhash_str_verify(secret_.constData(), typed.constData(),
                                      static_cast<unsigned long long>(typed.size())) == 0;
    case Form::Sha256: return equalInConstantTime(sha256(salt_, typed), secret_);
    case Form::Clear: break;
  }
  return equalInConstantTime(typed, secret_);
}

PasswordFileRead readPasswordFile(const QString& directory) {
  const QString path = directory.isEmpty()
                           ? QString::fromLatin1(kPasswordFileName)
                           : QDir(directory).filePath(QString::fromLatin1(kPasswordFileName));
  QFile file(path);
  PasswordFileRead result;
  if (!file.open(QIODevice::ReadOnly)) {
    result.error = fileOpenErrorText(path, file.errorString());
    return result;
  }
  const QByteArray content = file.read(kPasswordMaxBytes);
  if (file.error() != QFileDevice::NoError) {
    result.error = fileReadErrorText(path, file.errorString());
    return result;
  }
  result.password = StoredPassword::fromFileContent(content);
  if (!result.password) result.error = passwordFileBrokenText(path);
  return result;
}

std::optional<QByteArray> passwordFile(const QByteArray& password) {
  if (!sodiumReady()) return std::nullopt;
  char line[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(
          line, password.constData(), static_cast<unsigned long long>(password.size()),
          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::nullopt;
  return QByteArray(line);
}

PasswordLockOutcome unlockSettings(const QByteArray& typedPassword, Prompter& prompter,
                                   const QString& directory) {
  PasswordLockOutcome outcome;
  const PasswordFileRead read = readPasswordFile(directory);
  if (!read.password) {
    prompter.error(read.error);
    return outcome;
  }
  outcome.fullFrameChosen = false;
  if (!prompter.askYesNo(box::kChangeNumberQuestion, box::kChangeNumberCaption)) return outcome;
  if (read.password->matches(typedPassword)) {
    outcome.fullFrameChosen = true;
    outcome.listsEnabled = true;
    return outcome;
  }
  prompter.warning(box::kWrongPassword, box::kWrongPasswordCaption);
  outcome.listsEnabled = false;
  return outcome;
}

}  // namespace core
