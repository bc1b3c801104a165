/*
 * Tests for writing a message list to bytes or a file and reading it back. A save writes the
 * caption row and the counted records, each cell ended by a tab and each line by CR LF, and
 * refuses cells the format cannot hold. A read replaces the list's contents and returns warnings
 * for what it dropped or found odd. Most tests fill a list through record() and submit(), then
 * compare bytes, single cells or whole snapshots. Failed saves must leave the old file, and failed
 * opens the old list, as they were.
 */
#include "list_file.h"

#include "fifo_watchdog.h"
#include "file_bytes.h"
#include "ops_test_doubles.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace core;
using Kind = ListFileWarning::Kind;

namespace {

using testing_ops::gbk;
using testing_ops::readFileBytes;
using testing_ops::writeFileBytes;

// Builds a submission with fixed effect, colour and repeat. Content and note go in as raw bytes,
// so a test can pass text that is not valid GBK.
RecordEditorValues record(const QByteArray& content, const QByteArray& note = "note") {
  RecordEditorValues v;
  v.effect = gbk("右往左移动");
  v.colour = gbk("默认");
  v.repeat = "1";
  v.content = content;
  v.note = note;
  return v;
}

// Flattens the list row by row, so the cell in column c and row r sits at r * kListColumns + c;
// the record count and submit position follow at the end. RoundTrip relies on this layout.
std::vector<QByteArray> snapshot(const MessageList& list) {
  std::vector<QByteArray> s;
  for (int r = 0; r < kListRows; ++r)
    for (int c = 0; c < kListColumns; ++c) s.push_back(list.cell(c, r));
  s.push_back(QByteArray::number(list.lastRecord()));
  s.push_back(list.submitPosition().toUtf8());
  return s;
}

// Only the first warning of the kind is looked at, and one without a text for the operator counts
// as missing.
bool hasWarning(const ListFileResult& r, Kind kind) {
  for (const ListFileWarning& w : r.warnings)
    if (w.kind == kind) return !w.text.isEmpty();
  return false;
}

TEST(ListFile, OneRecordChineseFileIsByteExact) {
  QTemporaryDir dir;
  MessageList list(UiLanguage::Chinese);
  list.submit(record(gbk("你好"), gbk("备注")));
  const QString path = dir.filePath(QStringLiteral("one.sml"));
  ASSERT_TRUE(saveListFile(list, path).ok());
  // The last cell has its tab too, so a line ends in tab, CR, LF. The words in the modify and
  // delete columns are saved like any other cell.
  const QByteArray expected =
      gbk("编号\t效果\t颜色\t重复\t显示内容\t备注\t修改\t删除\t\r\n"
          "1\t右往左移动\t默认\t1\t你好\t备注\t修改\t删除\t\r\n");
  EXPECT_EQ(readFileBytes(path), expected);
}

TEST(ListFile, EmptyListIsTheCaptionLineAlone) {
  QTemporaryDir dir;
  MessageList list(UiLanguage::English);
  const QString path = dir.filePath(QStringLiteral("empty.sml"));
  ASSERT_TRUE(saveListFile(list, path).ok());
  EXPECT_EQ(readFileBytes(path),
            QByteArray("Num\tEffect\tColor\tRepeat\tContent\tNote\tModify\tDell\t\r\n"));

  MessageList other = MessageList(UiLanguage::Chinese);
  // The target starts with Chinese captions and one record, so the checks below show that the open
  // replaced the captions and removed the record.
  other.submit(record("x"));
  const ListFileResult r = openListFile(other, path);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.warnings.isEmpty());
  EXPECT_EQ(other.lastRecord(), 0);
  EXPECT_EQ(other.submitPosition(), QStringLiteral("1"));
  EXPECT_TRUE(other.cell(kContentColumn, 1).isEmpty());
  EXPECT_EQ(other.cell(kDeleteColumn, 0), QByteArray("Dell"));
}

struct RoundTripRow {
  const char* name;
  UiLanguage language;
  int records;
  QByteArray content;  // of every record
  QByteArray note;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const RoundTripRow& row, std::ostream* os) { *os << row.name; }

// The cells are bytes, not decoded text: a lead byte without its second half must come back
// unchanged. A lone LF is content, because only CR ends a line. The full list uses 1023 bytes, the
// longest cell that is saved; one byte more is refused.
const RoundTripRow kRoundTrips[] = {
    {"chinese_captions", UiLanguage::Chinese, 3, gbk("欢迎光临"), gbk("备注")},
    {"english_captions", UiLanguage::English, 3, "Welcome", "Null"},
    {"empty_list", UiLanguage::Chinese, 0, "", ""},
    {"full_list_longest_cells", UiLanguage::Chinese, 200, QByteArray(1023, 'c'),
     QByteArray(1023, 'n')},
    {"lf_alone_is_kept", UiLanguage::Chinese, 2, "line one\nline two", "\n"},
    {"lone_lead_byte_survives", UiLanguage::Chinese, 1, "abc\xB1", "\xFE"},
    {"empty_content_and_note", UiLanguage::English, 2, "", ""},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripRow> {};

TEST_P(RoundTrip, GivesBackEveryByte) {
  const RoundTripRow& p = GetParam();
  QTemporaryDir dir;
  MessageList list(p.language);
  for (int k = 0; k < p.records; ++k) list.submit(record(p.content, p.note));
  // An uncounted row is neither saved nor expected back.
  list.setCell(kContentColumn, 200, p.records < 200 ? QByteArray("uncounted") : p.content);
  // Taken after the uncounted cell is set, so that cell is part of it and has to be removed from
  // the expectation below.
  const auto before = snapshot(list);

  const QString path = dir.filePath(QStringLiteral("list.sml"));
  ASSERT_TRUE(saveListFile(list, path).ok());
  // Opens into the list that was just saved, so leftovers from before the open would show up as
  // well.
  const ListFileResult r = openListFile(list, path);
  ASSERT_TRUE(r.ok()) << r.message.toStdString();
  EXPECT_TRUE(r.warnings.isEmpty());

  auto expected = before;
  // Row 0 holds the captions, so row 200 is the last record row. With fewer than 200 records its
  // text was not saved and the open clears it; in a full list it is a record and stays.
  if (p.records < 200) expected[200 * kListColumns + kContentColumn].clear();
  EXPECT_EQ(snapshot(list), expected);
  EXPECT_EQ(list.lastRecord(), p.records);
  EXPECT_EQ(list.submitPosition(), QString::number(p.records + 1));
}

INSTANTIATE_TEST_SUITE_P(ListFile, RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

struct Cell {
  // Column first, then row, the same order as the arguments of cell() and setCell().
  int col, row;
  QByteArray bytes;
};

struct ReadRow {
  const char* name;
  QByteArray file;
  // Only the cells worth checking; the others are not compared with an expected value.
  std::vector<Cell> cells;
  int lastRecord;
  // The complete set: the test compares the number of warnings too, so an extra one fails.
  std::vector<Kind> warnings;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const ReadRow& row, std::ostream* os) { *os << row.name; }

// Two given cells and six empty ones, eight tabs in all, then CR LF.
QByteArray line(const QByteArray& a, const QByteArray& b = "") {
  return a + "\t" + b + "\t\t\t\t\t\t\t\r\n";
}

// Writes a caption line and n records, so recordLines(250) has 251 lines. Record k has "e" and its
// number in the second cell.
QByteArray recordLines(int n) {
  QByteArray out = line("Num");
  for (int k = 1; k <= n; ++k) out += line(QByteArray::number(k), "e" + QByteArray::number(k));
  return out;
}

// A CR ends a line and the next byte is skipped whatever it is: in "a\tb\t\rxc\td\t\ryz\t" the x
// and y are lost, so the rows begin with c and z. Only lines ended by a CR count as records, less
// the caption line, so here z fills row 2 while lastRecord stays 1. An empty cell in the file
// keeps the default: the caption in row 0, the row number in column 0.
const ReadRow kReads[] = {
    {"cr_only_lines_lose_first_byte",
     QByteArray("a\tb\t\rxc\td\t\ryz\t"),
     {{0, 0, "a"}, {1, 0, "b"}, {0, 1, "c"}, {1, 1, "d"}, {0, 2, "z"}},
     1,
     {Kind::UncountedLastLine}},
    {"last_line_without_crlf_fills_uncounted_row",
     line("h") + line("1", "one") + "2\ttwo\t",
     {{1, 1, "one"}, {0, 2, "2"}, {1, 2, "two"}},
     1,
     {Kind::UncountedLastLine}},
    {"empty_cell_between_tabs",
     QByteArray("a\t\tb\t\t\t\t\t\t\r\n"),
     {{0, 0, "a"}, {1, 0, gbk("效果")}, {2, 0, "b"}},
     0,
     {}},
    {"empty_cells_keep_captions_and_numbers",
     line("") + line("", "x"),
     {{0, 0, gbk("编号")}, {0, 1, "1"}, {1, 1, "x"}},
     1,
     {}},
    {"zero_byte_ends_the_cell",
     line(QByteArray("h")) + line(QByteArray("1"), QByteArray("ab\0cd", 5)),
     {{1, 1, "ab"}},
     1,
     {Kind::ZeroByte}},
    {"zero_byte_first_leaves_cell_empty",
     line("h") + line("1", QByteArray("\0x", 2)),
     {{1, 1, ""}},
     1,
     {Kind::ZeroByte}},
    {"ninth_cell_dropped",
     QByteArray("0\t1\t2\t3\t4\t5\t6\t7\tnine\tten\t\r\n"),
     {{7, 0, "7"}},
     0,
     {Kind::NinthCell}},
    {"text_after_last_tab_dropped",
     QByteArray("a\tb\r\n"),
     {{0, 0, "a"}, {1, 0, gbk("效果")}},
     0,
     {Kind::TextWithoutTab}},
    {"cell_of_2000_bytes_cut",
     line("h") + line("1", QByteArray(2000, 'x')),
     {{1, 1, QByteArray(1023, 'x')}},
     1,
     {Kind::CellCut}},
    {"cut_cell_drops_split_character",
     line("h") + line("1", QByteArray(1022, 'x') + "\xD6\xD0" + "yy"),
     {{1, 1, QByteArray(1022, 'x')}},
     1,
     {Kind::CellCut}},
    {"cell_of_1023_bytes_whole",
     line("h") + line("1", QByteArray(1023, 'x')),
     {{1, 1, QByteArray(1023, 'x')}},
     1,
     {}},
    {"lines_beyond_200_dropped",
     recordLines(250),
     {{1, 200, "e200"}, {1, 1, "e1"}},
     200,
     {Kind::SurplusLines}},
    {"exactly_200_records", recordLines(200), {{1, 200, "e200"}}, 200, {}},
    {"empty_file", QByteArray(), {{0, 0, gbk("编号")}, {0, 1, "1"}}, 0, {Kind::NoCompleteLine}},
    {"no_cr_at_all",
     QByteArray("abc\tdef"),
     {{0, 0, "abc"}, {1, 0, gbk("效果")}},
     0,
     {Kind::NoCompleteLine, Kind::TextWithoutTab}},
    {"byte_after_cr_skipped_even_if_tab", QByteArray("a\t\r\tb\t\r\n"), {{0, 1, "b"}}, 1, {}},
};

class Reader : public ::testing::TestWithParam<ReadRow> {};

TEST_P(Reader, FollowsTheFormatAndReportsWhatItDrops) {
  const ReadRow& p = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("in.sml"));
  ASSERT_TRUE(writeFileBytes(path, p.file));

  MessageList list(UiLanguage::Chinese);
  // Ten records are in place before the open, so text that survives it can be found by its
  // content.
  for (int k = 0; k < 10; ++k) list.submit(record("old"));
  const ListFileResult r = openListFile(list, path);
  ASSERT_TRUE(r.ok()) << r.message.toStdString();
  // In the split-character row 1022 bytes are followed by D6 D0. A cut at 1023 would keep D6
  // alone, so the cell must end at 1022.
  for (const Cell& c : p.cells)
    EXPECT_EQ(list.cell(c.col, c.row), c.bytes) << "cell " << c.col << "," << c.row;
  EXPECT_EQ(list.lastRecord(), p.lastRecord);
  EXPECT_EQ(list.submitPosition(), QString::number(p.lastRecord + 1));
  // Goes over all 200 rows, not only the counted ones, since an old record may also linger past
  // the new end.
  for (int r2 = 1; r2 <= 200; ++r2) EXPECT_NE(list.cell(kContentColumn, r2), QByteArray("old"));

  // With the counts equal, finding each expected kind also rules out warnings of other kinds, as
  // no row lists a kind twice.
  EXPECT_EQ(r.warnings.size(), int(p.warnings.size()));
  for (Kind k : p.warnings) EXPECT_TRUE(hasWarning(r, k)) << "missing warning kind " << int(k);

  MessageList fromBytes(UiLanguage::Chinese);
  for (int k = 0; k < 10; ++k) fromBytes.submit(record("old"));
  // Reading the same bytes without a file must give the same list, starting from the same old
  // records.
  readListFileBytes(fromBytes, p.file);
  EXPECT_EQ(snapshot(fromBytes), snapshot(list));
}

INSTANTIATE_TEST_SUITE_P(ListFile, Reader, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListFile, SurplusLinesAreCounted) {
  MessageList list;
  const ListFileResult r = readListFileBytes(list, recordLines(250));
  ASSERT_EQ(r.warnings.size(), 1);
  EXPECT_EQ(r.warnings[0].kind, Kind::SurplusLines);
  EXPECT_EQ(r.warnings[0].count, 50);
  EXPECT_EQ(r.warnings[0].firstLine, 202);
  EXPECT_EQ(list.submitPosition(), QStringLiteral("201"));
}

TEST(ListFile, ThreeRecordsOverTenEmptyTheRest) {
  MessageList source;
  for (int k = 0; k < 3; ++k) source.submit(record("new"));
  QByteArray bytes;
  ASSERT_TRUE(listFileBytes(source, bytes).ok());

  MessageList list;
  for (int k = 0; k < 10; ++k) list.submit(record("old"));
  // Lies far beyond the ten counted records, so clearing only up to lastRecord would leave it
  // behind.
  list.setCell(kContentColumn, 150, "uncounted");
  readListFileBytes(list, bytes);
  EXPECT_EQ(list.lastRecord(), 3);
  EXPECT_EQ(list.submitPosition(), QStringLiteral("4"));
  for (int r = 4; r <= 200; ++r) {
    // Emptied rows keep their number in column 0, which is why the loop below starts at column 1.
    EXPECT_EQ(list.cell(0, r), QByteArray::number(r));
    for (int c = 1; c < kListColumns; ++c) EXPECT_TRUE(list.cell(c, r).isEmpty()) << c << "," << r;
  }
}

TEST(ListFile, EnglishFileInChineseWindowKeepsWorkingMarkers) {
  MessageList english(UiLanguage::English);
  english.submit(record("hi"));
  QByteArray bytes;
  ASSERT_TRUE(listFileBytes(english, bytes).ok());
  MessageList chinese(UiLanguage::Chinese);
  readListFileBytes(chinese, bytes);
  EXPECT_EQ(chinese.cell(kNumberColumn, 0), QByteArray("Num"));
  // The markers now hold the file's English words, not those of a Chinese list.
  EXPECT_EQ(chinese.cell(kDeleteColumn, 1), QByteArray("Dell"));
  // Clicks must still work with the foreign words, so the action cannot depend on the window
  // language's own marker text.
  EXPECT_EQ(chinese.clickAction(kDeleteColumn, 1), ClickAction::ConfirmDelete);
  EXPECT_EQ(chinese.clickAction(kModifyColumn, 1), ClickAction::Modify);
}

TEST(ListFile, LineEndAcrossAChunkBoundary) {
  // The first line's CR is the last byte of the reader's first 64 KiB
  // chunk, so its LF is the first byte of the next one and must still be
  // skipped. The padding rides in a ninth cell, which is dropped.
  QByteArray first = "h\t\t\t\t\t\t\t\t";
  // "h" and eight tabs take 9 bytes, so 65526 bytes of padding bring the length to 65535 and put
  // the CR at that offset, the last of 65536.
  first += QByteArray(65535 - first.size(), 'p');
  first += "\r\n";
  // Guards the arithmetic: if the CR moved, the test would pass without crossing the boundary.
  ASSERT_EQ(first.indexOf('\r'), 65535);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.sml"));
  ASSERT_TRUE(writeFileBytes(path, first + line("1", "X")));
  MessageList list;
  const ListFileResult r = openListFile(list, path);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(list.cell(0, 0), QByteArray("h"));
  // An LF that was not skipped would show up here as part of the first cell.
  EXPECT_EQ(list.cell(0, 1), QByteArray("1"));
  EXPECT_EQ(list.cell(1, 1), QByteArray("X"));
  EXPECT_EQ(list.lastRecord(), 1);
  EXPECT_TRUE(hasWarning(r, Kind::NinthCell));
}

TEST(ListFile, GarbageStaysInBounds) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(4);
  // Three MiB stay below the 4194304-byte bound, so the file is read and not refused for its size.
  QByteArray garbage(3 * 1024 * 1024, Qt::Uninitialized);
  for (char& c : garbage) c = char(rng() & 0xFF);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("garbage.sml"));
  ASSERT_TRUE(writeFileBytes(path, garbage));
  MessageList list;
  const ListFileResult r = openListFile(list, path);
  ASSERT_TRUE(r.ok());
  // About one random byte in 256 is a CR, which makes some 12000 lines, far more than the 200
  // rows.
  EXPECT_EQ(list.lastRecord(), 200);
  EXPECT_TRUE(hasWarning(r, Kind::SurplusLines));
  for (int row = 0; row < kListRows; ++row)
    for (int c = 0; c < kListColumns; ++c) EXPECT_LE(list.cell(c, row).size(), kMaxCellBytes);
}

struct RefusalRow {
  const char* name;
  int col, row;
  QByteArray cell;
  const char* columnName;  // as the operator reads it in the error box
};
// Rows print by name, so test runners list them readably.
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

// Tab, CR and the zero byte would each be read back as an end or a cut, so a save refuses them;
// 1024 bytes is one more than a cell can hold. Captions and markers are checked like content. The
// rows run from 0 to 3, all of them written, since the test submits three records.
const RefusalRow kRefusals[] = {
    {"tab_in_content", kContentColumn, 2, "a\tb", "content"},
    {"crlf_in_content", kContentColumn, 3, "line\r\nbreak", "content"},
    {"cr_in_note", kNoteColumn, 1, "a\rb", "note"},
    {"zero_byte", kEffectColumn, 2, QByteArray("a\0b", 3), "effect"},
    {"cell_of_1024_bytes", kNoteColumn, 1, QByteArray(1024, 'n'), "note"},
    {"tab_in_caption", kContentColumn, 0, "Con\ttent", "content"},
    {"cr_in_delete_marker", kDeleteColumn, 1, "x\ry", "delete marker"},
};

class Refusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(Refusal, NamesTheRowAndWritesNothing) {
  const RefusalRow& p = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("list.sml"));
  // A file already in place makes it visible whether a refused save touches the target.
  ASSERT_TRUE(writeFileBytes(path, "old file"));
  MessageList list;
  for (int k = 0; k < 3; ++k) list.submit(record("ok"));
  // Puts the cell into the list directly, after the records were submitted, so the save has to
  // find it.
  list.setCell(p.col, p.row, p.cell);

  const ListFileResult r = saveListFile(list, path);
  EXPECT_EQ(r.status, ListFileResult::Status::CellRefused);
  EXPECT_EQ(r.row, p.row);
  EXPECT_EQ(r.column, p.col);
  // The message has to name the column in words, because the operator does not see column indexes.
  EXPECT_TRUE(r.message.contains(
      QStringLiteral("row %1, %2: ").arg(p.row).arg(QLatin1String(p.columnName))))
      << r.message.toStdString();
  EXPECT_EQ(readFileBytes(path), QByteArray("old file"));
}

INSTANTIATE_TEST_SUITE_P(ListFile, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListFile, UncountedRowIsNotCheckedOrWritten) {
  MessageList list;
  list.submit(record("ok"));
  // One record is counted, so row 5 is outside the part that gets saved and its tab must not cause
  // a refusal.
  list.setCell(kContentColumn, 5, "has\ttab");
  QByteArray bytes;
  EXPECT_TRUE(listFileBytes(list, bytes).ok());
  // Two line ends: the captions and the one record.
  EXPECT_EQ(bytes.count("\r\n"), 2);
}

TEST(ListFile, CannotCreateSaysWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(writeFileBytes(dir.filePath(QStringLiteral("plain")), "x"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
  const struct {
    const char* name;
    QString path;
    const char* reason;  // the system's words after the file name
  } rows[] = {
      {"NoSuchFolder", dir.filePath(QStringLiteral("missing/list.sml")),
       "No such file or directory"},
      {"FolderIsAFile", dir.filePath(QStringLiteral("plain/list.sml")), "Not a directory"},
      {"NameIsAFolder", dir.filePath(QStringLiteral("folder")), "Filename refers to a directory"},
  };
  MessageList list;
  // The message is compared whole, so it must hold both the path as given and the reason.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ListFileResult r = saveListFile(list, row.path);
    EXPECT_EQ(r.status, ListFileResult::Status::CannotCreate);
    EXPECT_EQ(
        r.message,
        QStringLiteral("Cannot create file %1: %2").arg(row.path, QString::fromLatin1(row.reason)));
  }
  // The failed save must not have replaced the folder with a file.
  EXPECT_TRUE(QFileInfo(rows[2].path).isDir());
}

TEST(ListFile, SaveThatFailsPartWayLeavesTheOldFile) {
  // A file size limit makes the write fail the way a full disk does, and
  // unlike permissions it holds for root too.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("list.sml"));
  const QByteArray old = "old list file";
  ASSERT_TRUE(writeFileBytes(path, old));
  MessageList list;
  // Fifty records with 100 bytes of content come to more than 5000 bytes, well past the 512-byte
  // limit set below.
  for (int k = 0; k < 50; ++k) list.submit(record(QByteArray(100, 'c')));

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ ends the process by default. With the signal ignored, the write over the limit fails
  // with EFBIG instead, which the save can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
  // without special rights.
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ListFileResult r = saveListFile(list, path);
  // The limit holds for the whole process, so it is lifted before any check that might write
  // output to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(r.status, ListFileResult::Status::WriteFailed);
  EXPECT_TRUE(r.message.startsWith(QStringLiteral("Cannot write file ") + path))
      << r.message.toStdString();
  EXPECT_TRUE(r.message.contains(QStringLiteral("File too large")))
      << r.message.toStdString();  // the reason, EFBIG
  EXPECT_EQ(readFileBytes(path), old);
  // The old file must be the only one in the folder: a failed save may not leave a partial or
  // temporary file beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.sml")});
}

TEST(ListFile, CannotOpenLeavesTheListAsItWas) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
  MessageList list;
  for (int k = 0; k < 4; ++k) list.submit(record("keep"));
  // Covers every cell, the count and the submit position, so a list cleared before the file was
  // opened would be noticed.
  const auto before = snapshot(list);

  const QString missing = dir.filePath(QStringLiteral("absent.sml"));
  const ListFileResult r = openListFile(list, missing);
  EXPECT_EQ(r.status, ListFileResult::Status::CannotOpen);
  EXPECT_EQ(r.message, QStringLiteral("Cannot open file ") + missing);
  EXPECT_EQ(snapshot(list), before);

  const ListFileResult d = openListFile(list, dir.filePath(QStringLiteral("folder")));
  // Only the failure is checked here; the status and message for a folder are checked in the
  // refusal table further down.
  EXPECT_FALSE(d.ok());
  EXPECT_EQ(snapshot(list), before);
}

TEST(ListFile, ReadOnlyFileOpens) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("ro.sml"));
  MessageList source;
  source.submit(record("ro"));
  ASSERT_TRUE(saveListFile(source, path).ok());
  // Takes away write permission, so for an ordinary user an open that asked for more than reading
  // would fail.
  ASSERT_TRUE(QFile::setPermissions(
      path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
  MessageList list;
  const ListFileResult r = openListFile(list, path);
  EXPECT_TRUE(r.ok()) << r.message.toStdString();
  EXPECT_EQ(list.cell(kContentColumn, 1), QByteArray("ro"));
  EXPECT_EQ(list.lastRecord(), 1);
}

// --- Files that are no list file -----------------------------------------------------

TEST(ListFile, FilesThatCannotBeAListAreRefusedAtOnceAndLeaveTheList) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("pipe.sml"));
  // Opening a FIFO for reading normally blocks until a writer appears, and here there is none, so
  // the file's type has to be found out without such an open.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString huge = dir.filePath(QStringLiteral("huge.sml"));
  {
    // The block closes the file before the test opens it by path.
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kMaxListFileBytes + 1));  // sparse: no disk spent
  }
  const QString limit = QStringLiteral("4194304");
  // Size alone does not sort these out: a FIFO and /dev/zero report no length, yet one can block
  // and the other never ends. The type therefore needs a check of its own. One byte over the bound
  // is already too large.
  const struct {
    const char* name;
    QString path;
    UiLanguage language;
    ListFileResult::Status status;
    QString message;
  } rows[] = {
      {"FifoWithoutWriter", fifo, UiLanguage::Chinese, ListFileResult::Status::NotPlainFile,
       QStringLiteral("无法打开文件 %1：它不是普通文件，列表文件必须是普通文件").arg(fifo)},
      {"FifoInEnglish", fifo, UiLanguage::English, ListFileResult::Status::NotPlainFile,
       QStringLiteral("Cannot open file %1: it is not a plain file, and a list file is one")
           .arg(fifo)},
      {"EndlessDevice", QStringLiteral("/dev/zero"), UiLanguage::English,
       ListFileResult::Status::NotPlainFile,
       QStringLiteral(
           "Cannot open file /dev/zero: it is not a plain file, and a list file is one")},
      {"Folder", dir.path(), UiLanguage::English, ListFileResult::Status::NotPlainFile,
       QStringLiteral("Cannot open file %1: it is not a plain file, and a list file is one")
           .arg(dir.path())},
      {"OneByteOverTheBound", huge, UiLanguage::English, ListFileResult::Status::TooLarge,
       QStringLiteral(
           "Cannot open file %1: its 4194305 bytes are more than a list file can hold (at most %2 bytes)")
           .arg(huge, limit)},
      {"OverTheBoundInChinese", huge, UiLanguage::Chinese, ListFileResult::Status::TooLarge,
       QStringLiteral("无法打开文件 %1：文件有 4194305 字节，超过列表文件的上限（最多 %2 字节）")
           .arg(huge, limit)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The message follows the list's language, so the same file appears in both languages with the
    // same status.
    MessageList list(row.language);
    for (int k = 0; k < 3; ++k) list.submit(record("keep"));
    const auto before = snapshot(list);
    testing_files::FifoWatchdog watchdog(fifo, 10000);
    const ListFileResult r = openListFile(list, row.path);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.message, row.message);
    EXPECT_EQ(snapshot(list), before);
  }
}

// The bound is on the file, not on what it holds: a file of exactly the
// bound is read, its surplus cut with the usual warnings.
TEST(ListFile, AFileOfExactlyTheBoundIsRead) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("full.sml"));
  // This local hides the helper line(). It is one complete line: a first cell of the greatest
  // length, seven empty cells and CR LF.
  const QByteArray line = QByteArray(kMaxCellBytes, 'x') + QByteArray(8, '\t') + "\r\n";
  // The division rounds down, so whole lines stop a little short of the bound and the next
  // statement fills the gap with text that has no tab or CR.
  QByteArray bytes = line.repeated(int(kMaxListFileBytes / line.size()));
  bytes += QByteArray(int(kMaxListFileBytes - bytes.size()), 'y');
  // The size must match exactly: a byte less would not test the edge, a byte more would be
  // refused.
  ASSERT_EQ(bytes.size(), kMaxListFileBytes);
  ASSERT_TRUE(writeFileBytes(path, bytes));
  MessageList list;
  const ListFileResult r = openListFile(list, path);
  EXPECT_TRUE(r.ok()) << r.message.toStdString();
  // The file holds far more than 200 records; the surplus costs only warnings and the open still
  // succeeds.
  EXPECT_EQ(list.lastRecord(), 200);
  EXPECT_EQ(list.cell(0, 200), QByteArray(kMaxCellBytes, 'x'));
}

}  // namespace
