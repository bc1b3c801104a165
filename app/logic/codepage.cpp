#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace logic {

CodePage::CodePage(const QByteArray& name) : name_(name) {}

bool CodePage::isValid() const { return QStringEncoder(name_.constData()).isValid(); }

CodePage::Encoded CodePage::encode(const QString& text) const {
  Encoded out;
  QStringEncoder encoder(name_.constData());
  if (!encoder.isValid()) {
    // Without a code page nothing can be carried; saying so beats sending
    // bytes the display would show as something else.
    out.unencodable = text;
    return out;
  }
  QByteArray whole = encoder(text);
  if (!encoder.hasError()) {
    out.bytes = std::move(whole);
    return out;
  }
  // Some character did not fit. The converter has already put its
  // substitute in place, so go again one code point at a time to leave the
  // misfits out and name each of them.
  const int n = text.size();
  for (int i = 0; i < n;) {
    int len = 1;
    if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) len = 2;
    const QStringView piece = QStringView(text).mid(i, len);
    encoder.resetState();
    QByteArray bytes = encoder(piece);
    if (encoder.hasError()) {
      out.unencodable += piece;
    } else {
      out.bytes += bytes;
    }
    i += len;
  }
  return out;
}

QString CodePage::decode(const QByteArray& bytes) const {
  QStringDecoder decoder(name_.constData());
  if (!decoder.isValid()) return QString::fromLatin1(bytes);
  return decoder(bytes);
}

}  // namespace logic
