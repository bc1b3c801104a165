// Whole files as bytes for tests that check what was saved or hand the code
// a file to read.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testing_ops {

// The file's bytes; a marker no saved file holds when it cannot be read, so
// the comparison that follows fails and names the cause.
inline QByteArray readFileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Replaces the file with `bytes`; false when any of them could not be written.
inline bool writeFileBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace testing_ops
