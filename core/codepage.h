// The display's code page (GBK by default) at the edge between the windows'
// Unicode text and the bytes that the list, list files and frames carry.
#pragma once

#include <QByteArray>
#include <QString>

namespace core {

class CodePage {
 public:
  explicit CodePage(const QByteArray& name = QByteArrayLiteral("GBK"));

  bool isValid() const;
  const QByteArray& name() const { return name_; }

  struct Encoded {
    QByteArray bytes;     // the text in the code page, unencodable characters left out
    QString unencodable;  // every character the code page cannot carry, in order
    bool ok() const { return unencodable.isEmpty(); }
  };

  // Never substitutes '?': a character the code page lacks is reported.
  // With an unknown code page every character is reported and no byte comes
  // out, so nothing unintended reaches a display.
  Encoded encode(const QString& text) const;

  // For showing bytes in a window. Bytes that do not decode are shown as
  // U+FFFD; the bytes themselves stay wherever they are stored. An unknown
  // code page shows the bytes as Latin-1.
  QString decode(const QByteArray& bytes) const;

 private:
  QByteArray name_;
};

}  // namespace core
