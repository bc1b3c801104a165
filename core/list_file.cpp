/*
 * Converts a MessageList to and from its TAB and CR LF byte form, in memory or through a file.
 * Writing goes through listFileBytes(), which checks the counted rows before it emits a byte, and
 * saveListFile() then puts the finished array on disk. Reading passes the bytes to a Parser, which
 * keeps its own cell table and does not see the list until applyTo(). The calls must run in the
 * order feed(), finish(), applyTo(), because finish() judges an unended last line and works out
 * the record count that applyTo() sets.
 */
#include "list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <array>
#include <cstring>
#include <vector>

#include "texts.h"

namespace core {

namespace {

constexpr char kTab = '\t';
constexpr char kCr = '\r';
constexpr qint64 kChunkBytes = 64 * 1024;

// The order must follow ListColumn, because the column index of a refused cell picks its name
// here.
const char* columnName(int col) {
  static const char* const names[kListColumns] = {
      "number", "effect", "colour", "repeat", "content", "note", "modify marker", "delete marker"};
  return (col >= 0 && col < kListColumns) ? names[col] : "?";
}

// Why a cell could not be written so that it reads back the same, or null.
const char* unwritableReason(const QByteArray& cell) {
  if (cell.size() > kMaxCellBytes)
    return "a text of more than 1023 bytes cannot be stored in a list file; shorten it and save again";
  for (char c : cell) {
    if (c == kTab) return "a TAB cannot be stored in a list file; remove it and save again";
    if (c == kCr) return "a line break cannot be stored in a list file; remove it and save again";
    if (c == '\0') return "a zero byte cannot be stored in a list file; remove it and save again";
  }
  return nullptr;
}

// Parses list file bytes fed in pieces of any size into a copy of the
// cells. Every cell is held to kMaxCellBytes + 1 bytes (the extra one tells
// whether the cut splits a double-byte character), so memory does not
// depend on the file.
class Parser {
 public:
  // All parsing state lives in members, so a cell, or a CR and its LF, may be split between two
  // calls.
  void feed(const char* p, qint64 n) {
    qint64 i = 0;
    while (i < n) {
      if (skipNext_) {  // the LF of a line end, unseen whatever it is
        skipNext_ = false;
        ++i;
        continue;
      }
      const char c = p[i];
      if (c == kTab) {
        endCell();
        ++i;
      } else if (c == kCr) {
        endLine();
        ++i;
      } else if (c == '\0') {
        // A zero byte ends the cell's text but not the cell: "ab", zero, "cd", TAB stores "ab",
        // because appendRun() ignores bytes until startCell() clears the flag. Past the eighth
        // cell it counts as surplus text instead.
        lineHasBytes_ = true;
        if (column_ >= kListColumns) ninthOnLine_ = true;
        else if (!zeroSeen_) zeroSeen_ = true;
        ++i;
      } else {
        // Ordinary bytes are taken as one run up to the next TAB, CR, zero byte or end of the
        // piece, so appendRun() can apply the cell limit once per run.
        qint64 j = i + 1;
        while (j < n && p[j] != kTab && p[j] != kCr && p[j] != '\0') ++j;
        appendRun(p + i, j - i);
        i = j;
      }
    }
  }

  // After the last byte: count the lines and describe what was dropped.
  void finish() {
    // True only if something followed the last CR, so a file that ends in CR LF skips this block.
    if (lineHasBytes_) {
      if (column_ < kListColumns && (!cell_.isEmpty() || zeroSeen_))
        note(ListFileWarning::Kind::TextWithoutTab, line_);
      if (ninthOnLine_) note(ListFileWarning::Kind::NinthCell, line_);
      // Cells of this line that a TAB ended are already in the table. Row 0 is left out of the
      // second test because a file with no CR gets NoCompleteLine below.
      if (line_ > kMaxRecords) ++surplusLines_;
      else if (line_ > 0 && rowTouched_) note(ListFileWarning::Kind::UncountedLastLine, line_);
    }
    if (surplusLines_ > 0) {
      ListFileWarning& w = slot(ListFileWarning::Kind::SurplusLines);
      w.count = surplusLines_;
      w.firstLine = kMaxRecords + 2;
    }
    if (line_ == 0) note(ListFileWarning::Kind::NoCompleteLine, 0);
    // The first complete line holds the captions, hence the minus one: 4 CRs give 3 records, 300
    // give 200, and none gives 0 instead of -1.
    lastRecord_ = static_cast<int>(qBound(qint64(0), line_ - 1, qint64(kMaxRecords)));
  }

  void applyTo(MessageList& list) const {
    MessageList::BulkChange bulk(list);  // one reset for the whole load
    list.clearRecords();
    // Empty cells are skipped because clearRecords() has already emptied columns 1 to 7 of the
    // records. It leaves row 0 and column 0 alone, so a blank caption or number in the file keeps
    // the list's own.
    for (int r = 0; r < kListRows; ++r)
      for (int c = 0; c < kListColumns; ++c)
        if (!cells_[r][c].isEmpty()) list.setCell(c, r, cells_[r][c]);
    list.setLastRecord(lastRecord_);
    // The next submit then appends. After a full load of 200 records this is 201, which submit()
    // refuses.
    list.setSubmitPosition(QString::number(lastRecord_ + 1));
  }

  // The result follows the order of Kind, since the table is indexed by it, and kinds that never
  // occurred have a count of 0.
  QList<ListFileWarning> warnings() const {
    QList<ListFileWarning> out;
    for (const ListFileWarning& w : warnings_)
      if (w.count > 0) out.append(withText(w));
    return out;
  }

 private:
  void appendRun(const char* p, qint64 n) {
    lineHasBytes_ = true;
    if (column_ >= kListColumns) {
      ninthOnLine_ = true;
      return;
    }
    if (zeroSeen_) return;
    // With 1000 bytes held and a run of 100, room is 24: the cell stops at 1024 bytes and is
    // marked over-long. Later runs find room 0 and add nothing.
    const qint64 room = qint64(kMaxCellBytes + 1) - cell_.size();
    if (n > room) {
      overLong_ = true;
      n = room;
    }
    if (n > 0) cell_.append(p, n);
  }

  void endCell() {
    lineHasBytes_ = true;
    if (column_ < kListColumns) {
      if (cell_.size() > kMaxCellBytes || overLong_) {
        // If bytes 1023 and 1024 form one character, the cut leaves 1022 bytes. Without byte 1024,
        // the lead byte would pass for a single character and stay behind alone.
        cell_ = cutToByteLimit(cell_, kMaxCellBytes).bytes;
        if (line_ <= kMaxRecords) note(ListFileWarning::Kind::CellCut, line_);
      }
      if (zeroSeen_ && line_ <= kMaxRecords) note(ListFileWarning::Kind::ZeroByte, line_);
      // The row test keeps the index inside the 201 rows. Cells of later lines are still parsed,
      // but their loss is reported once per line by surplusLines_.
      if (!cell_.isEmpty() && line_ <= kMaxRecords) {
        cells_[line_][column_] = cell_;
        rowTouched_ = true;
      }
      ++column_;
    }
    // Beyond the eighth the column stays put: any number of TABs is fine.
    startCell();
  }

  // Only a TAB stores a cell, so text still held when the CR arrives is dropped with a warning.
  // The notes must come before line_ moves on, as they name the line just ended.
  void endLine() {
    if (column_ < kListColumns && (!cell_.isEmpty() || zeroSeen_))
      note(ListFileWarning::Kind::TextWithoutTab, line_);
    if (ninthOnLine_) note(ListFileWarning::Kind::NinthCell, line_);
    // Tested before the increment: line_ 200 is the last record row, 201 the first line without
    // one.
    if (line_ > kMaxRecords) ++surplusLines_;
    ++line_;
    column_ = 0;
    ninthOnLine_ = false;
    lineHasBytes_ = false;
    rowTouched_ = false;
    skipNext_ = true;
    startCell();
  }

  void startCell() {
    cell_.clear();
    zeroSeen_ = false;
    overLong_ = false;
  }

  // The kind is written on first use, so an untouched entry is recognised by its zero count, not
  // by its kind.
  ListFileWarning& slot(ListFileWarning::Kind kind) {
    ListFileWarning& w = warnings_[static_cast<int>(kind)];
    w.kind = kind;
    return w;
  }

  // Takes the 0-based row and stores the 1-based line of the first hit; later hits only raise the
  // count.
  void note(ListFileWarning::Kind kind, qint64 row) {
    ListFileWarning& w = slot(kind);
    if (w.count == 0) w.firstLine = row + 1;
    ++w.count;
  }

  static ListFileWarning withText(ListFileWarning w) {
    const QString n = QString::number(w.count);
    const QString first = QString::number(w.firstLine);
    switch (w.kind) {
      case ListFileWarning::Kind::CellCut:
        w.text = QStringLiteral("%1 cell(s) longer than 1023 bytes cut to 1023 (first on line %2)")
                     .arg(n, first);
        break;
      case ListFileWarning::Kind::ZeroByte:
        w.text =
            QStringLiteral("%1 cell(s) ended at a zero byte, the rest dropped (first on line %2)")
                .arg(n, first);
        break;
      case ListFileWarning::Kind::NinthCell:
        w.text =
            QStringLiteral("%1 line(s) with text after the eighth cell, dropped (first line %2)")
                .arg(n, first);
        break;
      case ListFileWarning::Kind::TextWithoutTab:
        w.text = QStringLiteral("%1 line(s) with text after the last TAB, dropped (first line %2)")
                     .arg(n, first);
        break;
      case ListFileWarning::Kind::SurplusLines:
        w.text = QStringLiteral("%1 line(s) beyond the list's 200 records dropped (from line %2)")
                     .arg(n, first);
        break;
      case ListFileWarning::Kind::NoCompleteLine:
        w.text = QStringLiteral("No complete line (no CR) in the file: the list is empty");
        break;
      case ListFileWarning::Kind::UncountedLastLine:
        w.text = QStringLiteral("Line %1 has no CR LF: its cells fill row %2, which is not counted")
                     .arg(first)
                     .arg(w.firstLine - 1);
        break;
    }
    return w;
  }

  std::vector<std::array<QByteArray, kListColumns>> cells_ =
      std::vector<std::array<QByteArray, kListColumns>>(kListRows);
  // One entry for each Kind, indexed by its value: a new kind needs a larger array and a case in
  // withText().
  std::array<ListFileWarning, 7> warnings_{};
  QByteArray cell_;
  qint64 line_ = 0;  // the current row: CRs read so far
  qint64 surplusLines_ = 0;
  // Runs from 0 to 8, where 8 means that the eight cells are complete and further text is surplus.
  int column_ = 0;
  int lastRecord_ = 0;
  bool skipNext_ = false;
  bool zeroSeen_ = false;
  bool overLong_ = false;
  bool ninthOnLine_ = false;
  bool lineHasBytes_ = false;
  // Set when the current line stores a non-empty cell, so finish() warns of an uncounted row only
  // if it shows something.
  bool rowTouched_ = false;
};

ListFileResult refusal(int row, int col, const char* reason) {
  ListFileResult r;
  r.status = ListFileResult::Status::CellRefused;
  r.row = row;
  r.column = col;
  r.message = QStringLiteral("Cannot save the list: row %1, %2: %3")
                  .arg(row)
                  .arg(QLatin1String(columnName(col)), QLatin1String(reason));
  return r;
}

}  // namespace

// The first pass checks each cell and adds up the size, the second writes. A refusal therefore
// returns before anything is appended. Row 0 is included, so a list without records still gives
// one line of captions.
ListFileResult listFileBytes(const MessageList& list, QByteArray& bytes) {
  bytes.clear();
  const int last = list.lastRecord();
  qint64 size = 0;
  for (int r = 0; r <= last; ++r) {
    for (int c = 0; c < kListColumns; ++c) {
      const QByteArray cell = list.cell(c, r);
      if (const char* why = unwritableReason(cell)) return refusal(r, c, why);
      // One byte more for the TAB; with the two for CR LF, a row of empty cells takes 10 bytes.
      size += cell.size() + 1;
    }
    size += 2;
  }
  bytes.reserve(size);
  for (int r = 0; r <= last; ++r) {
    for (int c = 0; c < kListColumns; ++c) {
      bytes += list.cell(c, r);
      bytes += kTab;
    }
    bytes += "\r\n";
  }
  return {};
}

ListFileResult saveListFile(const MessageList& list, const QString& fileName) {
  QByteArray bytes;
  ListFileResult result = listFileBytes(list, bytes);
  if (!result.ok()) return result;

  // Nothing touches the old file until commit() renames the finished copy
  // over it. Unbuffered, because a buffered QFileDevice takes a short write
  // (a file size limit, a disk that runs full) for success and commits a
  // cut file; written directly, the shortfall shows, and writing on after
  // it gets the system's reason.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    result.status = ListFileResult::Status::CannotCreate;
    // The system's reason tells a missing folder from a read-only one or a
    // full disk.
    result.message = QStringLiteral("Cannot create file %1: %2").arg(fileName, file.errorString());
    return result;
  }
  qint64 done = 0;
  while (done < bytes.size()) {
    const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
    if (n <= 0) break;
    done += n;
  }
  // commit() runs only when every byte was written, so a short copy never replaces the old file.
  // The error text is taken before cancelWriting().
  if (done != bytes.size() || !file.commit()) {
    result.status = ListFileResult::Status::WriteFailed;
    result.message = QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString());
    file.cancelWriting();
  }
  return result;
}

ListFileResult openListFile(MessageList& list, const QString& fileName) {
  ListFileResult result;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is
  // judged on the opened file itself, so it cannot change after the check.
  const int fd =
      ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result.status = ListFileResult::Status::CannotOpen;
    result.message = QStringLiteral("Cannot open file %1").arg(fileName);
    return result;
  }
  struct stat info {};
  // Until QFile takes the descriptor over, each refusal has to close it by hand; after that
  // AutoCloseHandle closes it on every return.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    result.status = ListFileResult::Status::NotPlainFile;
    result.message = listFileNotPlainText(fileName, list.language());
    return result;
  }
  if (info.st_size > kMaxListFileBytes) {
    ::close(fd);
    result.status = ListFileResult::Status::TooLarge;
    result.message =
        listFileTooLargeText(fileName, info.st_size, kMaxListFileBytes, list.language());
    return result;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    result.status = ListFileResult::Status::CannotOpen;
    result.message = QStringLiteral("Cannot open file %1").arg(fileName);
    return result;
  }
  Parser parser;
  QByteArray chunk(kChunkBytes, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    const qint64 n = file.read(chunk.data(), chunk.size());
    // This return and the size refusal below leave before applyTo(), so a half-read file changes
    // nothing in the list.
    if (n < 0) {
      result.status = ListFileResult::Status::ReadFailed;
      result.message = QStringLiteral("Cannot read file %1: %2").arg(fileName, file.errorString());
      return result;
    }
    if (n == 0) break;
    total += n;
    if (total > kMaxListFileBytes) {  // grown while being read
      result.status = ListFileResult::Status::TooLarge;
      result.message = listFileTooLargeText(fileName, total, kMaxListFileBytes, list.language());
      return result;
    }
    parser.feed(chunk.constData(), n);
  }
  parser.finish();
  parser.applyTo(list);
  result.warnings = parser.warnings();
  return result;
}

// The status is Ok whatever the bytes hold, and losses show only in the warnings. Empty input
// still clears the records and brings NoCompleteLine.
ListFileResult readListFileBytes(MessageList& list, const QByteArray& bytes) {
  Parser parser;
  parser.feed(bytes.constData(), bytes.size());
  parser.finish();
  parser.applyTo(list);
  ListFileResult result;
  result.warnings = parser.warnings();
  return result;
}

}  // namespace core
