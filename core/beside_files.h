// The files that sit beside the program: the header picture "head.bmp", the
// notice picture "updata.bmp", the notice text "oem.dll" and the password
// file "mima.dll".
//
// Each is looked for by its bare name in the working directory first, as
// installed systems have always kept them, then in the program's data folder
// (<prefix>/share/signwright beside <prefix>/bin/signwright), so an installed
// program finds its own copies wherever it is started from.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace core {

inline constexpr char kHeadPictureName[] = "head.bmp";
inline constexpr char kNoticePictureName[] = "updata.bmp";
inline constexpr char kNoticeTextName[] = "oem.dll";

// The folders searched, in order: "" (the working directory) and the data
// folder. Needs the application object for the program's own location.
QStringList besideFileFolders();

// The first folder of `folders` holding `name`; the first folder when none
// does, so that the failure names the file where it was first expected.
QString besideFileFolder(const QString& name, const QStringList& folders);

// The path to open: the bare name for the working directory.
QString besideFilePath(const QString& name, const QStringList& folders);

// The notice text as the window takes it: at most the first 1024 bytes of
// the file, up to the first zero byte among them.
constexpr int kNoticeTextMaxBytes = 1024;
struct NoticeTextRead {
  bool ok = false;
  QByteArray bytes;
  QString error;  // names the file when it could not be opened or read
};
NoticeTextRead readNoticeText(const QString& path);

}  // namespace core
