#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace core {

CodePage::CodePage(const QByteArray& name) : name_(name) {}

bool CodePage::isValid() const { return QStringEncoder(name_.constData()).isValid(); }

namespace {

// Some converters (Qt's own Latin-1 among them) put '?' in for a misfit
// without raising their error flag, and a best-fit mapping would send a
// different character; decoding the bytes back catches both.
bool carries(const QByteArray& name, QStringView text, QByteArray& bytes) {
  QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
  bytes = encoder(text);
  if (encoder.hasError()) return false;
  QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
  const QString back = decoder(bytes);
  return !decoder.hasError() && back == text;
}

}  // namespace

CodePage::Encoded CodePage::encode(const QString& text) const {
  Encoded out;
  if (!isValid()) {
    // Without a code page nothing can be carried; saying so beats sending
    // bytes the display would show as something else.
    out.unencodable = text;
    return out;
  }
  if (carries(name_, text, out.bytes)) return out;

  // Go again one code point at a time to leave the misfits out and name
  // each of them.
  out.bytes.clear();
  const int n = text.size();
  for (int i = 0; i < n;) {
    int len = 1;
    if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) len = 2;
    const QStringView piece = QStringView(text).mid(i, len);
    QByteArray bytes;
    if (carries(name_, piece, bytes)) {
      out.bytes += bytes;
    } else {
      out.unencodable += piece;
    }
    i += len;
  }
  return out;
}

QString CodePage::decode(const QByteArray& bytes) const {
  QStringDecoder decoder(name_.constData(), QStringConverter::Flag::Stateless);
  if (!decoder.isValid()) return QString::fromLatin1(bytes);
  // A lead byte at the very end would be held back waiting for its trail
  // byte and vanish; a zero byte after it forces it out as U+FFFD.
  QString text = decoder(bytes + '\0');
  if (text.endsWith(QChar(0))) text.chop(1);
  return text;
}

}  // namespace core
