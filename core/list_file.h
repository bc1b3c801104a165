// The list file (".sml"): one line per list row from row 0 to the last record,
// each cell followed by a TAB, each line ended by CR LF, bytes as the list
// holds them. No header, quoting or escape.
//
// Writer: refuses a list with a cell it could not give back unchanged (a
// TAB, CR or zero byte, or more than kMaxCellBytes bytes), naming the row
// and column; saves through QSaveFile so a failed save leaves the old file
// as it was. A LF alone is an ordinary byte to the reader and is written.
//
// Reader: streams the file in chunks, so memory stays bounded whatever the
// file holds, parses it into a copy and only then replaces the list's
// records; a file that cannot be opened or read leaves the list untouched.
// What it drops (over-long cells cut to kMaxCellBytes, lines beyond row
// 200, cells after the eighth, text after a zero byte or after a line's
// last TAB) is reported as warnings, one per kind with a count.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "message_list.h"

namespace core {

// The cell buffer of the format: 1023 bytes of text and the ending zero.
inline constexpr int kMaxCellBytes = 1023;

// The largest file the reader takes. The writer's largest file is 201 lines
// of eight kMaxCellBytes cells, eight TABs and CR LF (1 646 994 bytes); the
// bound leaves room for files from other writers with longer cells or extra
// lines, which the reader cuts, while a file that cannot be a list (a disk
// image chosen by mistake) is refused before it is read.
inline constexpr qint64 kMaxListFileBytes = 4 * 1024 * 1024;
static_assert(kMaxListFileBytes >=
              2 * qint64(kListRows) * (kListColumns * (kMaxCellBytes + 1) + 2));

struct ListFileWarning {
  enum class Kind {
    CellCut,            // cells longer than kMaxCellBytes, cut
    ZeroByte,           // cells whose text ended at a zero byte
    NinthCell,          // lines with text after their eighth cell
    TextWithoutTab,     // lines with text after their last TAB (no TAB to end it)
    SurplusLines,       // lines beyond row 200, dropped
    NoCompleteLine,     // no CR in the whole file: no record
    UncountedLastLine,  // last line without CR: its cells fill an uncounted row
  };
  Kind kind;
  qint64 count = 0;      // how many cells or lines
  qint64 firstLine = 0;  // 1-based line of the first one (0 if none applies)
  QString text;          // one line for the operator, in English
};

struct ListFileResult {
  enum class Status {
    Ok,
    CannotCreate,  // "Cannot create file %s: <the system's reason>"
    CannotOpen,    // "Cannot open file %s"
    CellRefused,   // writer: a cell that would not read back the same; nothing written
    WriteFailed,   // writer: the old file is left as it was
    ReadFailed,    // reader: the list is left as it was
    NotPlainFile,  // reader: a FIFO, a device or a folder; refused without waiting on it
    TooLarge,      // reader: more than kMaxListFileBytes
  };
  Status status = Status::Ok;
  QString message;  // for the error box; empty when Ok
  int row = -1;     // CellRefused: the offending cell
  int column = -1;
  QList<ListFileWarning> warnings;  // reader only
  bool ok() const { return status == Status::Ok; }
};

// Saving the list to a file the operator chose.
ListFileResult saveListFile(const MessageList& list, const QString& fileName);

// Opening a list file the operator chose. The file is opened for reading
// only, and only a plain file of at most kMaxListFileBytes is read: opening
// never waits for a FIFO's writer, and a device is never read without end.
// The refusals' texts are in the list's caption language.
ListFileResult openListFile(MessageList& list, const QString& fileName);

// The same two without a file, for callers that hold the bytes.
// listFileBytes() leaves `bytes` empty when the list is refused.
ListFileResult listFileBytes(const MessageList& list, QByteArray& bytes);
ListFileResult readListFileBytes(MessageList& list, const QByteArray& bytes);

}  // namespace core
