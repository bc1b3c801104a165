// Build-time tool: writes the default password file (mima.dll) as an
// argon2id line. The password comes as UTF-8 in a file, so it never shows in
// a process list, and is hashed in the display's code page, the bytes the
// settings dialog compares.
//
//   make_password_file <password file, UTF-8> <code page> <output>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

#include "codepage.h"
#include "password.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_password_file <password file> <code page> <output>\n");
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "make_password_file: cannot read %s\n", argv[1]);
    return 1;
  }
  const core::CodePage codePage(argv[2]);
  const core::CodePage::Encoded password = codePage.encode(QString::fromUtf8(in.readAll()));
  if (!password.ok()) {
    std::fprintf(stderr,
                 "make_password_file: the password has characters code page %s cannot carry\n",
                 argv[2]);
    return 1;
  }
  const std::optional<QByteArray> content = core::passwordFile(password.bytes);
  QSaveFile out(QString::fromLocal8Bit(argv[3]));
  if (!content || !out.open(QIODevice::WriteOnly) || out.write(*content) != content->size() ||
      !out.commit()) {
    std::fprintf(stderr, "make_password_file: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
