// The editor's text against the bytes the list and the frames carry. The
// editor holds line breaks as "\n"; the bytes hold CR LF, so a line break
// counts two bytes toward the content limit.
#pragma once

#include <QByteArray>
#include <QString>

#include "codepage.h"
#include "message_list.h"

namespace core {

QByteArray editorBytes(const QString& text, const CodePage& codePage);
QString editorText(const QByteArray& bytes, const CodePage& codePage);

// After each edit: what the editor must hold instead of `text`, if
// anything. Characters the code page cannot carry are taken out and named
// (never replaced by '?'); then a text over `limit` bytes is cut.
struct EditorCheck {
  QString unencodable;     // non-empty: warn, naming them
  bool overLimit = false;  // warn with the content limit's box
  QString replacement;     // the text to put back; only when changed()
  bool changed() const { return overLimit || !unencodable.isEmpty(); }
};
EditorCheck checkEditorText(const QString& text, const CodePage& codePage,
                            int limit = kContentLimit);

}  // namespace core
