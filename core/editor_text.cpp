/*
 * Converts between the editor's line breaks and the CR LF bytes of the code page, and checks an
 * edit by encoding it, cutting it and decoding the result.
 */
#include "editor_text.h"

namespace core {

QByteArray editorBytes(const QString& text, const CodePage& codePage) {
  QString crlf = text;
  // Existing CR LF pairs collapse first; otherwise the next step would turn them into CR CR LF.
  crlf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return codePage.encode(crlf).bytes;
}

QString editorText(const QByteArray& bytes, const CodePage& codePage) {
  QString text = codePage.decode(bytes);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return text;
}

EditorCheck checkEditorText(const QString& text, const CodePage& codePage, int limit) {
  EditorCheck check;
  QString crlf = text;
  crlf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  const CodePage::Encoded encoded = codePage.encode(crlf);
  check.unencodable = encoded.unencodable;
  // With a limit of 3, "ab\n" encodes to four bytes; a cut to "ab\r" is then trimmed to "ab".
  ContentCut cut = cutToByteLimit(encoded.bytes, limit);
  // Half a line break would come back as a stray CR: the break goes whole.
  if (cut.cut && cut.bytes.endsWith('\r')) cut.bytes.chop(1);
  check.overLimit = cut.cut;
  if (check.changed()) check.replacement = editorText(cut.bytes, codePage);
  return check;
}

}  // namespace core
