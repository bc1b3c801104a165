/*
 * Exercises a message table whose row 0 holds captions and whose rows 1 to 200 hold records, along
 * with the helpers that cut, match and encode record text. The lists under test are filled through
 * submit itself, so later cases rest on submit advancing its own position. Three pieces of state
 * are followed together: the cells, the count of records given by lastRecord, and the position
 * text that names the row the next submit writes. The larger groups are tables of cases run by one
 * parameterised test each. The last groups attach a listener to check which change notices go out
 * and in what order, and check the line breaks of an encoded record.
 */
#include "message_list.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "list_file.h"

using namespace core;

namespace {

// GBK bytes made independently of the CodePage under test.
QByteArray gbk(const char* utf8) { return QStringEncoder("GBK").encode(QString::fromUtf8(utf8)); }

// Effect, colour, repeat and note are fixed, so records differ only in content; that is why the
// tests tell rows apart by the content column. The partition flag is left unset here and
// SubmitCells turns it on where it matters.
RecordEditorValues record(const QByteArray& content) {
  RecordEditorValues v;
  v.effect = gbk("右往左移动");
  v.colour = gbk("默认");
  v.repeat = "1";
  v.content = content;
  v.note = gbk("备注");
  return v;
}

// A list whose rows 1..n are counted records with content "r<k>".
MessageList listOf(int n, UiLanguage language = UiLanguage::Chinese) {
  MessageList list(language);
  // No position is set: a new list stands at "1" and each counted submit moves it on by one. After
  // n submits the count is n and the position reads n + 1, which for a full list is "201", a row
  // that submit refuses.
  for (int k = 1; k <= n; ++k) list.submit(record("r" + QByteArray::number(k)));
  return list;
}

using Snapshot = std::vector<QByteArray>;
Snapshot snapshot(const MessageList& list) {
  Snapshot s;
  // Cells are stored row by row, so cell (c, r) lies at index r * kListColumns + c. The submit
  // test computes the same index, so the two must change together.
  for (int r = 0; r < kListRows; ++r)
    for (int c = 0; c < kListColumns; ++c) s.push_back(list.cell(c, r));
  return s;
}

TEST(MessageList, StartsWithCaptionsNumbersAndNoRecords) {
  const MessageList zh(UiLanguage::Chinese);
  const MessageList en(UiLanguage::English);
  for (int c = 0; c < kListColumns; ++c) {
    EXPECT_EQ(zh.cell(c, 0), gbk(kCaptionsChinese[c]));
    EXPECT_EQ(en.cell(c, 0), QByteArray(kCaptionsEnglish[c]));
  }
  EXPECT_EQ(zh.cell(kModifyColumn, 0), gbk("修改"));
  EXPECT_EQ(zh.cell(kDeleteColumn, 0), gbk("删除"));
  for (int r = 1; r <= 200; ++r) {
    EXPECT_EQ(zh.cell(0, r), QByteArray::number(r));
    // The number column is filled from the start, so emptiness is checked from column 1 on.
    for (int c = 1; c < kListColumns; ++c) EXPECT_TRUE(zh.cell(c, r).isEmpty());
  }
  EXPECT_EQ(zh.lastRecord(), 0);
  EXPECT_EQ(zh.submitPosition(), QStringLiteral("1"));
}

// One submit into a list of counted records. After a write the position becomes lastRecord + 1
// whichever row was written; after a refusal the typed text stays as it was.
struct SubmitRow {
  const char* name;
  int records;           // counted records before the submit
  const char* position;  // SelRecNum text
  SubmitResult::Outcome outcome;
  int row;         // row written, 0 if none
  int lastRecord;  // after
  const char* positionAfter;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const SubmitRow& row, std::ostream* os) { *os << row.name; }

// The position is read by its leading digits, so " 7x" is row 7, and text without digits or a
// number below 1 means row 1. A row up to lastRecord + 1 is counted: with 2 records, row 3 raises
// the count to 3, while row 5 is written but leaves it at 2. Anything above 200 is refused,
// including a number too large for a 32-bit int, which must not wrap round to a valid row.
const SubmitRow kSubmits[] = {
    {"empty_list_position_1", 0, "1", SubmitResult::Outcome::Counted, 1, 1, "2"},
    {"letters_mean_row_1", 0, "abc", SubmitResult::Outcome::Counted, 1, 1, "2"},
    {"zero_means_row_1", 0, "0", SubmitResult::Outcome::Counted, 1, 1, "2"},
    {"negative_means_row_1", 0, "-3", SubmitResult::Outcome::Counted, 1, 1, "2"},
    {"empty_text_means_row_1", 0, "", SubmitResult::Outcome::Counted, 1, 1, "2"},
    {"row_1_overwritten_in_longer_list", 3, "abc", SubmitResult::Outcome::Counted, 1, 3, "4"},
    {"next_row_counts", 2, "3", SubmitResult::Outcome::Counted, 3, 3, "4"},
    {"beyond_next_row_uncounted", 2, "5", SubmitResult::Outcome::Uncounted, 5, 2, "3"},
    {"leading_digits_read", 10, " 7x", SubmitResult::Outcome::Counted, 7, 10, "11"},
    {"row_200_fills_the_list", 199, "200", SubmitResult::Outcome::Counted, 200, 200, "201"},
    {"uncounted_row_200", 3, "200", SubmitResult::Outcome::Uncounted, 200, 3, "4"},
    {"full_list_refuses_201", 200, "201", SubmitResult::Outcome::Refused, 0, 200, "201"},
    {"far_position_refused", 5, "999", SubmitResult::Outcome::Refused, 0, 5, "999"},
    {"huge_position_refused", 5, "99999999999999", SubmitResult::Outcome::Refused, 0, 5,
     "99999999999999"},
};

class Submit : public ::testing::TestWithParam<SubmitRow> {};

TEST_P(Submit, WritesOneRowAndMovesThePosition) {
  const SubmitRow& p = GetParam();
  MessageList list = listOf(p.records);
  list.setSubmitPosition(QString::fromUtf8(p.position));
  // Taken after the position is set and before the submit, so any difference found below comes
  // from the submit alone.
  Snapshot before = snapshot(list);

  const SubmitResult result = list.submit(record("new"));
  EXPECT_EQ(result.outcome, p.outcome);
  EXPECT_EQ(result.row, p.row);
  EXPECT_EQ(list.lastRecord(), p.lastRecord);
  EXPECT_EQ(list.submitPosition(), QString::fromUtf8(p.positionAfter));

  Snapshot after = snapshot(list);
  for (int r = 0; r < kListRows; ++r)
    for (int c = 0; c < kListColumns; ++c) {
      const int i = r * kListColumns + c;
      // The written row is expected to change, except for its number cell, which is still compared
      // because a submit must leave it alone.
      if (r == p.row && c != kNumberColumn) continue;
      EXPECT_EQ(after[i], before[i]) << "cell " << c << "," << r << " changed";
    }
  if (p.row > 0) {
    EXPECT_EQ(list.cell(kContentColumn, p.row), QByteArray("new"));
  }
  // Only a refusal has something to tell the user; counted and uncounted writes both give an empty
  // status text.
  EXPECT_EQ(submitStatusText(result, UiLanguage::English).isEmpty(),
            p.outcome != SubmitResult::Outcome::Refused);
}

INSTANTIATE_TEST_SUITE_P(MessageList, Submit, ::testing::ValuesIn(kSubmits),
                         [](const auto& info) { return std::string(info.param.name); });

// The modify and delete markers depend on the list's language, the effect text on the partition
// flag. The English delete marker is spelled "Dell", and the click tests rely on that same
// spelling.
struct RecordCells {
  const char* name;
  UiLanguage language;
  bool partition;
  const char* effect;
  const char* modify;
  const char* dell;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const RecordCells& row, std::ostream* os) { *os << row.name; }

const RecordCells kRecordCells[] = {
    {"chinese_markers", UiLanguage::Chinese, false, "右往左移动", "修改", "删除"},
    {"english_markers", UiLanguage::English, false, "右往左移动", "Modify", "Dell"},
    {"partition_effect", UiLanguage::Chinese, true, "在分区显示", "修改", "删除"},
};

class SubmitCells : public ::testing::TestWithParam<RecordCells> {};

TEST_P(SubmitCells, CopiesTheEditorUnchanged) {
  MessageList list(GetParam().language);
  // The CR LF inside the content must reach the cell as it is, and the cleared note below must
  // give an empty cell, not one left out or filled with a default.
  RecordEditorValues v = record(gbk("内容\r\nline"));
  v.repeat = "7";
  v.note.clear();
  // With the flag set, the effect cell takes the partition text in place of the effect chosen in
  // the editor, while the repeat "7" is stored either way.
  v.partition = GetParam().partition;
  list.submit(v);
  EXPECT_EQ(list.cell(kNumberColumn, 1), QByteArray("1"));
  EXPECT_EQ(list.cell(kEffectColumn, 1), gbk(GetParam().effect));
  EXPECT_EQ(list.cell(kColourColumn, 1), gbk("默认"));
  EXPECT_EQ(list.cell(kRepeatColumn, 1), QByteArray("7"));  // partitioned or not
  EXPECT_EQ(list.cell(kContentColumn, 1), gbk("内容\r\nline"));
  EXPECT_EQ(list.cell(kNoteColumn, 1), QByteArray());
  EXPECT_EQ(list.cell(kModifyColumn, 1), gbk(GetParam().modify));
  EXPECT_EQ(list.cell(kDeleteColumn, 1), gbk(GetParam().dell));
}

INSTANTIATE_TEST_SUITE_P(MessageList, SubmitCells, ::testing::ValuesIn(kRecordCells),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageList, UncountedRowCountsOnlyWhenReachedBySubmitToItself) {
  MessageList list = listOf(2);
  list.setSubmitPosition(QStringLiteral("5"));
  list.submit(record("five"));
  // Row 5 lies beyond the next free row 3, so it is filled without being counted, and the position
  // returns to 3.
  EXPECT_EQ(list.lastRecord(), 2);
  EXPECT_TRUE(list.cell(kContentColumn, 3).isEmpty());
  EXPECT_TRUE(list.cell(kContentColumn, 4).isEmpty());
  list.submit(record("three"));  // position is back at 3
  list.submit(record("four"));
  // The count has now reached the row just before the filled row 5, yet it stays at 4: a filled
  // row is not taken in because its neighbour became counted. Only the submit to row 5 below
  // raises the count, and it overwrites the old content.
  EXPECT_EQ(list.lastRecord(), 4);
  EXPECT_EQ(list.submitPosition(), QStringLiteral("5"));
  list.setSubmitPosition(QStringLiteral("5"));
  list.submit(record("five again"));
  EXPECT_EQ(list.lastRecord(), 5);
  EXPECT_EQ(list.cell(kContentColumn, 5), QByteArray("five again"));
}

// A list of counted records, with one more filled row beyond the count if uncountedAt is set, from
// which one row is deleted.
struct DeleteRow {
  const char* name;
  int records;
  int uncountedAt;  // a filled uncounted row, 0 for none
  int row;
  DeleteResult::Outcome outcome;
  int lastRecord;
  std::vector<const char*> contentAfter;  // rows 1.. after, "" for empty
};
// Rows print by name, so test runners list them readably.
void PrintTo(const DeleteRow& row, std::ostream* os) { *os << row.name; }

// Deleting a row within the count lowers the count by one; a row beyond it moves the rows below up
// but keeps the count. With 2 records and "u" in row 5, deleting row 4 brings "u" to row 4 and
// lastRecord stays 2. Row 0 holds the captions and is refused like 201 and -1.
const DeleteRow kDeletes[] = {
    {"first_of_three", 3, 0, 1, DeleteResult::Outcome::Counted, 2, {"r2", "r3", "", ""}},
    {"last_of_three", 3, 0, 3, DeleteResult::Outcome::Counted, 2, {"r1", "r2", "", ""}},
    {"uncounted_row_moves_up_count_kept",
     2,
     5,
     4,
     DeleteResult::Outcome::Uncounted,
     2,
     {"r1", "r2", "", "u", ""}},
    {"uncounted_row_itself",
     2,
     5,
     5,
     DeleteResult::Outcome::Uncounted,
     2,
     {"r1", "r2", "", "", ""}},
    {"row_0_refused", 3, 0, 0, DeleteResult::Outcome::OutOfRange, 3, {"r1", "r2", "r3"}},
    {"row_201_refused", 3, 0, 201, DeleteResult::Outcome::OutOfRange, 3, {"r1", "r2", "r3"}},
    {"negative_refused", 3, 0, -1, DeleteResult::Outcome::OutOfRange, 3, {"r1", "r2", "r3"}},
};

class Delete : public ::testing::TestWithParam<DeleteRow> {};

TEST_P(Delete, MovesRowsUpAndKeepsNumbers) {
  const DeleteRow& p = GetParam();
  MessageList list = listOf(p.records);
  if (p.uncountedAt > 0) {
    list.setSubmitPosition(QString::number(p.uncountedAt));
    list.submit(record("u"));
  }
  const DeleteResult result = list.deleteRow(p.row);
  EXPECT_EQ(result.outcome, p.outcome);
  EXPECT_EQ(list.lastRecord(), p.lastRecord);
  // This holds for refused deletes too, because the submits that built the list already left the
  // position at lastRecord + 1.
  EXPECT_EQ(list.submitPosition(), QString::number(p.lastRecord + 1));
  for (size_t i = 0; i < p.contentAfter.size(); ++i)
    EXPECT_EQ(list.cell(kContentColumn, int(i) + 1), QByteArray(p.contentAfter[i]))
        << "row " << i + 1;
  // Numbers belong to the place and not to the record, so they must not travel up with the moved
  // rows.
  for (int r = 1; r <= 200; ++r) EXPECT_EQ(list.cell(kNumberColumn, r), QByteArray::number(r));
}

INSTANTIATE_TEST_SUITE_P(MessageList, Delete, ::testing::ValuesIn(kDeletes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageList, DeleteNearTheEndOfAFullList) {
  struct Case {
    int row;
    const char* row199;
    const char* row200;
  };
  // Deleting row 200 leaves "r199" in row 199, while deleting 199 or 1 pulls "r200" up into it.
  for (const Case& k : {Case{200, "r199", ""}, Case{199, "r200", ""}, Case{1, "r200", ""}}) {
    MessageList list = listOf(200);
    EXPECT_EQ(list.deleteRow(k.row).outcome, DeleteResult::Outcome::Counted);
    EXPECT_EQ(list.lastRecord(), 199);
    EXPECT_EQ(list.cell(kContentColumn, 199), QByteArray(k.row199)) << "delete " << k.row;
    // Nothing lies below row 200 to move into it, so it must be emptied, or the last record would
    // appear twice. Its number stays.
    for (int c = 1; c < kListColumns; ++c)
      EXPECT_TRUE(list.cell(c, 200).isEmpty()) << "delete " << k.row;
    EXPECT_EQ(list.cell(kNumberColumn, 200), QByteArray("200"));
    // The position falls from "201" to "200", so a list that was full takes a submit again.
    EXPECT_EQ(list.submitPosition(), QStringLiteral("200"));
  }
}

TEST(MessageList, ModifyThenSubmitRewritesTheSameRow) {
  MessageList list = listOf(3);
  ASSERT_EQ(list.clickAction(kModifyColumn, 2), ClickAction::Modify);
  // Loading a row also points the submit position at it, and this is what makes the next submit
  // overwrite row 2 and not append a record.
  const RecordLoad load = list.loadForModify(2);
  EXPECT_EQ(load.submitPosition, QStringLiteral("2"));
  EXPECT_EQ(list.submitPosition(), QStringLiteral("2"));
  EXPECT_EQ(load.content.bytes, QByteArray("r2"));
  EXPECT_FALSE(load.content.cut);
  EXPECT_EQ(load.note, gbk("备注"));
  EXPECT_EQ(load.repeat, QByteArray("1"));
  EXPECT_EQ(load.colour, gbk("默认"));
  EXPECT_EQ(load.effect, gbk("右往左移动"));

  list.submit(record("changed"));
  EXPECT_EQ(list.cell(kContentColumn, 2), QByteArray("changed"));
  EXPECT_EQ(list.cell(kContentColumn, 3), QByteArray("r3"));
  EXPECT_EQ(list.lastRecord(), 3);
  // The position goes to the row after the last record, 4, and not to the row after the one just
  // rewritten.
  EXPECT_EQ(list.submitPosition(), QStringLiteral("4"));
}

TEST(MessageList, ModifyOfAnOverlongRowCutsTheEditorTextOnly) {
  MessageList list = listOf(1);
  const QByteArray longText(150, 'x');
  // setCell does not apply the content limit, so a cell can hold more than the editor accepts. The
  // load cuts its own copy to 120 bytes, and the cell keeps all 150 until a submit writes over it.
  list.setCell(kContentColumn, 1, longText);
  const RecordLoad load = list.loadForModify(1);
  EXPECT_TRUE(load.content.cut);
  EXPECT_EQ(load.content.bytes, QByteArray(120, 'x'));
  EXPECT_EQ(list.cell(kContentColumn, 1), longText);
}

TEST(MessageList, ItemToChooseForALoadedCell) {
  const QStringList effects = {QString::fromUtf8("右往左移动"), QString::fromUtf8("下往上移动"),
                               QString::fromUtf8("闪烁"),       QString::fromUtf8("静止"),
                               QString::fromUtf8("上往下覆盖"), QString::fromUtf8("双行")};
  const CodePage cp("GBK");
  // Items are Unicode strings and cells are GBK bytes, so this form needs the code page to compare
  // them. The result is a zero-based index, or -1 when no item matches.
  EXPECT_EQ(itemIndexForCell(effects, gbk("静止"), cp), 3);
  EXPECT_EQ(itemIndexForCell(effects, gbk("在分区显示"), cp), -1);  // SelEffect keeps its choice
  EXPECT_EQ(itemIndexForCell(effects, QByteArray("Stay"), cp), -1);
  EXPECT_EQ(itemIndexForCell(effects, QByteArray(), cp), -1);
  const QList<QByteArray> times = {"1", "2", "3"};
  EXPECT_EQ(itemIndexForCell(times, QByteArray("3")), 2);
  // The whole cell must match: "12" is not taken for the item "1" or "2".
  EXPECT_EQ(itemIndexForCell(times, QByteArray("12")), -1);
}

// Pointer and click over a list whose row 1 has Chinese markers, row 2
// English ones, row 3 a Chinese delete with an English modify marker, row 4
// an odd text in the marker columns, row 5 empty.
MessageList markerList() {
  MessageList list = listOf(2);
  list.setCell(kModifyColumn, 2, "Modify");
  list.setCell(kDeleteColumn, 2, "Dell");
  // Changing cells with setCell moves neither the count nor the position, so this submit lands on
  // row 3 and the next on row 4, both with Chinese markers until they are changed.
  list.submit(record("r3"));
  list.setCell(kModifyColumn, 3, "Modify");
  list.submit(record("r4"));
  list.setCell(kModifyColumn, 4, "edit");
  list.setCell(kDeleteColumn, 4, "del");
  return list;
}

// Columns are given as plain numbers here: 6 is the modify column and 7 the delete column, with 8
// the first one outside the table.
struct PointerRow {
  const char* name;
  int col, row;
  PointerShape shape;
  ClickAction click;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const PointerRow& row, std::ostream* os) { *os << row.name; }

// Markers of either language work whatever the language of the list. In this Chinese list the
// captions of columns 6 and 7 are the same words as the markers, so row 0 has to be ruled out by
// its place and not by its text.
const PointerRow kPointers[] = {
    {"delete_chinese", 7, 1, PointerShape::Hand, ClickAction::ConfirmDelete},
    {"modify_chinese", 6, 1, PointerShape::Hand, ClickAction::Modify},
    {"delete_english", 7, 2, PointerShape::Hand, ClickAction::ConfirmDelete},
    {"modify_english", 6, 2, PointerShape::Hand, ClickAction::Modify},
    {"mixed_languages_modify", 6, 3, PointerShape::Hand, ClickAction::Modify},
    {"other_text_in_marker_columns", 7, 4, PointerShape::Arrow, ClickAction::None},
    {"other_text_modify_column", 6, 4, PointerShape::Arrow, ClickAction::None},
    {"empty_row_delete_column", 7, 5, PointerShape::Arrow, ClickAction::None},
    {"empty_row_modify_column", 6, 5, PointerShape::Arrow, ClickAction::None},
    {"caption_delete", 7, 0, PointerShape::Arrow, ClickAction::None},
    {"caption_modify", 6, 0, PointerShape::Arrow, ClickAction::None},
    {"content_column", 4, 1, PointerShape::Arrow, ClickAction::None},
    {"number_column", 0, 1, PointerShape::Arrow, ClickAction::None},
    {"outside_cells", 8, 1, PointerShape::Arrow, ClickAction::None},
    {"outside_rows", 7, 201, PointerShape::Arrow, ClickAction::None},
};

class PointerAndClick : public ::testing::TestWithParam<PointerRow> {};

TEST_P(PointerAndClick, FollowTheMarkers) {
  const MessageList list = markerList();
  EXPECT_EQ(list.pointerShape(GetParam().col, GetParam().row), GetParam().shape);
  EXPECT_EQ(list.clickAction(GetParam().col, GetParam().row), GetParam().click);
}

INSTANTIATE_TEST_SUITE_P(MessageList, PointerAndClick, ::testing::ValuesIn(kPointers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageList, PointerGoesByTheDeleteMarkerAlone) {
  MessageList list = listOf(1);
  list.setCell(kModifyColumn, 1, QByteArray());
  // The hand appears over the modify column because the delete cell of the same row still has its
  // marker. A click looks at the clicked cell itself, which is empty, so it does nothing.
  EXPECT_EQ(list.pointerShape(kModifyColumn, 1), PointerShape::Hand);
  EXPECT_EQ(list.clickAction(kModifyColumn, 1), ClickAction::None);
}

TEST(MessageList, CodePageWithoutChineseDoesNotTakeEmptyCellsForMarkers) {
  MessageList list(UiLanguage::Chinese, CodePage("ISO-8859-1"));
  // Latin-1 has no Chinese characters, so the Chinese markers cannot be encoded and are reported
  // here. If such a marker were matched as empty bytes, every blank row would offer a delete. The
  // English marker still works, as the end of the test shows.
  EXPECT_FALSE(list.texts().unencodable.isEmpty());
  EXPECT_EQ(list.pointerShape(kDeleteColumn, 1), PointerShape::Arrow);
  EXPECT_EQ(list.clickAction(kDeleteColumn, 1), ClickAction::None);
  list.setCell(kDeleteColumn, 1, "Dell");
  EXPECT_EQ(list.clickAction(kDeleteColumn, 1), ClickAction::ConfirmDelete);
}

struct CutRow {
  const char* name;
  QByteArray text;
  QByteArray expected;
  bool cut;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const CutRow& row, std::ostream* os) { *os << row.name; }

const QByteArray kBian("\xB1\xE0");   // GBK "编": its trail byte looks like a lead byte
const QByteArray kZhong("\xD6\xD0");  // GBK "中"

// Characters must be walked from the start, since the last byte alone does not tell. "a" and sixty
// two-byte characters make 121 bytes; a cut at 120 would leave a lone lead byte, so 119 remain.
// Sixty times kBian and "b" are also 121 bytes, but the cut falls between characters and all 120
// stay, although the last byte looks like a lead. Text within the limit is not examined, so a lone
// lead byte there is kept.
const CutRow kCuts[] = {
    {"bytes_119_kept", QByteArray(119, 'a'), QByteArray(119, 'a'), false},
    {"bytes_120_kept", QByteArray(120, 'a'), QByteArray(120, 'a'), false},
    {"bytes_121_cut_to_120", QByteArray(121, 'a'), QByteArray(120, 'a'), true},
    {"chinese_60_kept", kZhong.repeated(60), kZhong.repeated(60), false},
    {"chinese_cut_at_120_drops_lead", QByteArray("a") + kZhong.repeated(60),
     QByteArray("a") + kZhong.repeated(59), true},
    {"chinese_ending_at_120_kept_whole", kBian.repeated(60) + "b", kBian.repeated(60), true},
    {"trail_like_lead_not_taken_for_lead", QByteArray("a") + kBian.repeated(59) + "bc",
     QByteArray("a") + kBian.repeated(59) + "b", true},
    {"crlf_counts_two", QByteArray(118, 'a') + "\r\nz", QByteArray(118, 'a') + "\r\n", true},
    {"lone_lead_under_limit_untouched", QByteArray("ab\xB1"), QByteArray("ab\xB1"), false},
};

class ContentLimit : public ::testing::TestWithParam<CutRow> {};

TEST_P(ContentLimit, NeverLeavesHalfACharacter) {
  const ContentCut c = cutToByteLimit(GetParam().text);
  EXPECT_EQ(c.bytes, GetParam().expected);
  EXPECT_EQ(c.cut, GetParam().cut);
  EXPECT_LE(c.bytes.size(), kContentLimit);
}

INSTANTIATE_TEST_SUITE_P(MessageList, ContentLimit, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageList, EnablingRules) {
  EXPECT_FALSE(slotChoiceEnabled(0));  // "不保存"
  EXPECT_FALSE(slotChoiceEnabled(1));  // "添加"
  EXPECT_TRUE(slotChoiceEnabled(2));   // "覆盖"
  // Qt's combo boxes report -1 when nothing is chosen, and that must not enable the slot choice.
  EXPECT_FALSE(slotChoiceEnabled(-1));
  EXPECT_TRUE(repeatChoiceEnabled(false));
  EXPECT_FALSE(repeatChoiceEnabled(true));
  EXPECT_TRUE(effectChoiceEnabled(false));
  EXPECT_FALSE(effectChoiceEnabled(true));
}

TEST(MessageList, AccessorsStayInsideTheTable) {
  MessageList list;
  EXPECT_FALSE(list.setCell(8, 1, "x"));
  EXPECT_FALSE(list.setCell(0, 201, "x"));
  EXPECT_FALSE(list.setCell(-1, 0, "x"));
  EXPECT_TRUE(list.cell(8, 1).isEmpty());
  // Counts outside the table are brought to the nearest bound, 250 to 200 and -4 to 0, whereas
  // setCell refuses a cell outside and cell returns an empty one.
  list.setLastRecord(250);
  EXPECT_EQ(list.lastRecord(), 200);
  list.setLastRecord(-4);
  EXPECT_EQ(list.lastRecord(), 0);

  MessageList filled = listOf(3);
  // Clearing empties the record columns only; the row numbers and the captions have to survive it.
  filled.clearRecords();
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(filled.cell(0, r), QByteArray::number(r));
    for (int c = 1; c < kListColumns; ++c) EXPECT_TRUE(filled.cell(c, r).isEmpty());
  }
  EXPECT_EQ(filled.cell(kDeleteColumn, 0), gbk("删除"));
}

// What a table model would hear, in order: "reset", "rows a-b", "counters".
struct HeardLog : MessageList::Listener {
  // Notices are kept as text in order of arrival, so one comparison checks their kind, row range,
  // number and order.
  std::vector<std::string> heard;
  void listReset() override { heard.push_back("reset"); }
  void rowsChanged(int first, int last) override {
    heard.push_back("rows " + std::to_string(first) + "-" + std::to_string(last));
  }
  void countersChanged() override { heard.push_back("counters"); }
};

struct NotifyRow {
  const char* name;
  // Held as a function because the test runs the same change twice, first with the listener and
  // then without it.
  std::function<void(MessageList&)> change;
  std::vector<std::string> heard;
};
void PrintTo(const NotifyRow& row, std::ostream* os) { *os << row.name; }

class Notification : public ::testing::TestWithParam<NotifyRow> {};

TEST_P(Notification, FitsATableModel) {
  MessageList list = listOf(3);
  HeardLog log;
  // Attached only after listOf has filled the list, so the notices of those three submits are not
  // in the log.
  list.setListener(&log);
  GetParam().change(list);
  EXPECT_EQ(log.heard, GetParam().heard);
  // The list is given a plain pointer to log, which is destroyed before the list because it is
  // declared later, so the pointer is taken back first. The change is then run again and the log
  // must not grow.
  list.setListener(nullptr);
  GetParam().change(list);
  EXPECT_EQ(log.heard, GetParam().heard);  // a removed listener hears nothing more
}

// Each change starts from three records with the position at "4", so a submit reports row 4 alone.
// A delete reports every row down to 200 and not just to the last record, since filled rows beyond
// the count move up too. Setting the position it already has is silent.
const NotifyRow kNotifications[] = {
    {"submit_is_one_row_then_counters",
     [](MessageList& l) { l.submit(record("x")); },
     {"rows 4-4", "counters"}},
    {"delete_is_the_moved_rows_then_counters",
     [](MessageList& l) { l.deleteRow(2); },
     {"rows 2-200", "counters"}},
    {"one_cell", [](MessageList& l) { l.setCell(kNoteColumn, 2, "n"); }, {"rows 2-2"}},
    {"empty_records_is_one_reset", [](MessageList& l) { l.clearRecords(); }, {"reset"}},
    {"counters_alone", [](MessageList& l) { l.setLastRecord(1); }, {"counters"}},
    {"same_position_is_no_change",
     [](MessageList& l) { l.setSubmitPosition(QStringLiteral("4")); },
     {}},
    {"modify_click_moves_the_position_only",
     [](MessageList& l) { l.loadForModify(2); },
     {"counters"}},
    {"file_load_is_one_reset_and_one_counters",
     [](MessageList& l) {
       // Two lines of eight tab-ended cells each. Many cells change, but a model should hear one
       // reset and one counters notice, not a notice for each cell or row.
       readListFileBytes(l, QByteArray("a\tb\t\t\t\t\t\t\t\r\n1\tx\t\t\t\t\t\t\t\r\n"));
     },
     {"reset", "counters"}},
    {"nested_bulk_changes_send_once",
     [](MessageList& l) {
       // While a bulk change is open, notices are held back. The end of the inner one sends
       // nothing because the outer is still open; when the outer ends, the row and counter notices
       // of the submit and the delete have become one reset and one counters.
       MessageList::BulkChange outer(l);
       {
         MessageList::BulkChange inner(l);
         l.submit(record("y"));
       }
       l.deleteRow(1);
     },
     {"reset", "counters"}},
};
INSTANTIATE_TEST_SUITE_P(MessageList, Notification, ::testing::ValuesIn(kNotifications),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The editor's line breaks become CR LF in the record; a CR LF already there
// stays one.
TEST(EncodeRecord, LineBreaksBecomeCrLf) {
  // The last case mixes both kinds of break: "a\r\nb\n" must give "a\r\nb\r\n". Putting a CR
  // before every LF without looking at what precedes it would turn the first break into CR CR LF.
  const struct {
    const char* name;
    QString content;
    QByteArray expected;
  } cases[] = {
      {"plain", QStringLiteral("ab"), QByteArray("ab")},
      {"one_break", QStringLiteral("a\nb"), QByteArray("a\r\nb")},
      {"already_crlf", QStringLiteral("a\r\nb\n"), QByteArray("a\r\nb\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::RecordEditorTexts texts;
    texts.content = c.content;
    EXPECT_EQ(core::encodeRecord(texts, core::CodePage("GBK")).values.content, c.expected);
  }
}

}  // namespace
