/*
 * Finds files by trying a list of folders in order, and reads the notice text. The list from
 * besideFileFolders goes to besideFilePath, which has besideFileFolder pick the folder and then
 * joins the name to it. An empty folder string stands for the working directory throughout, and
 * leaves the name bare.
 */
#include "beside_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "texts.h"

#ifndef SIGNWRIGHT_DATA_FROM_BIN
#define SIGNWRIGHT_DATA_FROM_BIN "../share/signwright"
#endif

namespace core {

QStringList besideFileFolders() {
  QStringList folders{QString()};
  if (QCoreApplication::instance())
    folders << QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                               QStringLiteral(SIGNWRIGHT_DATA_FROM_BIN));
  return folders;
}

QString besideFilePath(const QString& name, const QStringList& folders) {
  const QString folder = besideFileFolder(name, folders);
  return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString besideFileFolder(const QString& name, const QStringList& folders) {
  for (const QString& folder : folders) {
    const QString path = folder.isEmpty() ? name : QDir(folder).filePath(name);
    if (QFileInfo(path).isFile()) return folder;
  }
  // An empty list gives the empty string too, so besideFilePath then returns the bare name.
  return folders.isEmpty() ? QString() : folders.front();
}

NoticeTextRead readNoticeText(const QString& path) {
  NoticeTextRead result;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.error = fileOpenErrorText(path, file.errorString());
    return result;
  }
  QByteArray bytes = file.read(kNoticeTextMaxBytes);
  if (file.error() != QFileDevice::NoError) {
    result.error = fileReadErrorText(path, file.errorString());
    return result;
  }
  // Bytes "abc", zero, "def" give "abc"; a leading zero gives an empty text that is still ok.
  const int zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  result.ok = true;
  result.bytes = bytes;
  return result;
}

}  // namespace core
