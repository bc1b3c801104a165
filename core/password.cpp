#include "password.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "texts.h"

namespace core {

namespace {

const QByteArray kHashMarker = QByteArrayLiteral("sha256$");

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

StoredPassword StoredPassword::fromFileContent(const QByteArray& content) {
  StoredPassword stored;
  QByteArray text = content.left(kPasswordMaxBytes);
  const int zero = text.indexOf('\0');
  if (zero >= 0) text.truncate(zero);

  if (text.startsWith(kHashMarker)) {
    const QList<QByteArray> parts = text.mid(kHashMarker.size()).split('$');
    if (parts.size() == 2 && isHex(parts[0]) && isHex(parts[1]) && parts[1].size() == 64) {
      stored.hashed_ = true;
      stored.salt_ = QByteArray::fromHex(parts[0]);
      stored.secret_ = QByteArray::fromHex(parts[1]);
      return stored;
    }
  }
  stored.secret_ = text;
  return stored;
}

bool StoredPassword::matches(const QByteArray& typed) const {
  if (hashed_) return equalInConstantTime(sha256(salt_, typed), secret_);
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
  return result;
}

std::optional<QByteArray> saltedPasswordFile(const QByteArray& password, const QByteArray& salt) {
  if (salt.isEmpty() || salt.size() > kPasswordSaltMaxBytes) return std::nullopt;
  return kHashMarker + salt.toHex() + '$' + sha256(salt, password).toHex();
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
  if (!prompter.askYesNo(box::kChangeNumberQuestion, box::kChangeNumberCaption))
    return outcome;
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
