// The message list: 201 rows by 8 byte cells, row 0 the captions, rows 1 to
// 200 the records, the last record (the number of counted records) and the
// submit position (the slot text the editor shows). Cells hold bytes in the display's code
// page exactly as they came; nothing here decodes them.
//
// The grid, the editor and the status line sit on top of this class: the
// grid shows cell() and asks pointerShape()/clickAction() for (col, row); the
// editor hands a RecordEditorValues to submit() and fills itself from
// loadForModify(); the results say what happened so the status line can too.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

#include <signlink/frames.h>

#include "codepage.h"
#include "settings.h"
#include "texts.h"

namespace core {

inline constexpr int kListColumns = 8;
inline constexpr int kListRows = 201;  // row 0 captions, rows 1..200 records
inline constexpr int kMaxRecords = 200;
inline constexpr int kContentLimit = signlink::kMaxMessageText;  // bytes a display message may hold

enum ListColumn {
  kNumberColumn = 0,
  kEffectColumn = 1,
  kColourColumn = 2,
  kRepeatColumn = 3,
  kContentColumn = 4,
  kNoteColumn = 5,
  kModifyColumn = 6,
  kDeleteColumn = 7,
};

// The captions, markers and box texts live in texts.h, UTF-8 there, converted
// through a CodePage before they meet a cell.
static_assert(std::tuple_size_v<decltype(kCaptionsChinese)> == kListColumns);
static_assert(std::tuple_size_v<decltype(kCaptionsEnglish)> == kListColumns);

// Row 0 captions and the two markers of one language, in the code page.
struct ListTexts {
  std::array<QByteArray, kListColumns> captions;
  QByteArray modifyMarker;
  QByteArray deleteMarker;
  QByteArray partitionEffect;
  QString unencodable;  // characters the code page could not carry (then left out)
};
ListTexts listTexts(UiLanguage language, const CodePage& codePage);

// A content cut to at most `limit` bytes. A double-byte character that the
// cut would split is dropped whole (a lead byte is 0x81..0xFE, as in GBK and
// the other double-byte code pages), so the result may be limit - 1 bytes
// long; half a character is never left to be sent.
struct ContentCut {
  QByteArray bytes;
  bool cut = false;  // the text was longer than the limit: show the warning
};
ContentCut cutToByteLimit(const QByteArray& text, int limit = kContentLimit);

// The editor's values as a submit takes them, already in the code page.
struct RecordEditorValues {
  QByteArray effect;       // the chosen effect item
  QByteArray colour;       // the chosen colour item
  QByteArray repeat;       // the chosen repeat item
  QByteArray content;      // the message
  QByteArray note;         // the operator's note
  bool partition = false;  // shown in the partition
};

// The same values as the editor holds them, and their conversion.
// The editor's texts as the window holds them; the content's line breaks
// are "\n" there and become CR LF in the record, as the displays and the
// list file carry them.
struct RecordEditorTexts {
  QString effect, colour, repeat, content, note;
  bool partition = false;
};
struct EncodedRecord {
  RecordEditorValues values;
  QString unencodable;  // non-empty: tell the operator before submitting
};
EncodedRecord encodeRecord(const RecordEditorTexts& texts, const CodePage& codePage);

struct SubmitResult {
  enum class Outcome {
    Counted,    // row within 1..the last record (overwritten or newly counted)
    Uncounted,  // row beyond the last record + 1: shown, neither saved nor sent
    Refused,    // position above 200: nothing written
  };
  Outcome outcome = Outcome::Refused;
  int row = 0;        // the row written; 0 when refused
  int requested = 0;  // the position as read from the submit position text
};

// What the status line shows after a submit: empty on success, as the
// window has always been silent then; a refusal says why.
QString submitStatusText(const SubmitResult& result, UiLanguage language);

struct DeleteResult {
  enum class Outcome {
    Counted,     // a counted record went, the last record dropped by 1
    Uncounted,   // a row above the last record went, the last record unchanged
    OutOfRange,  // not a record row: nothing changed
  };
  Outcome outcome = Outcome::OutOfRange;
  int row = 0;
};

// A row loaded back into the editor for modification.
struct RecordLoad {
  QByteArray note;         // the note's new text
  ContentCut content;      // the message's new text; cut: show the warning
  QByteArray repeat;       // the repeat item to choose, if there is one
  QByteArray colour;       // the colour item to choose, if there is one
  QByteArray effect;       // the effect item to choose, if there is one
  QString submitPosition;  // the slot text's new value: the row's number
};

// For a drop-down list: the index of the item whose text equals the cell,
// or -1 to keep the current choice (no such item).
int itemIndexForCell(const QList<QByteArray>& items, const QByteArray& cell);
int itemIndexForCell(const QStringList& items, const QByteArray& cell, const CodePage& codePage);

enum class PointerShape { Arrow, Hand };
enum class ClickAction { None, ConfirmDelete, Modify };

// Editor enabling rules.
bool slotChoiceEnabled(int storingIndex);    // only to overwrite
bool repeatChoiceEnabled(bool partitioned);  // off while partitioned
bool effectChoiceEnabled(bool partitioned);  // off while partitioned

class MessageList {
 public:
  // Captions of `language` in row 0, "1".."200" in column 0, no records,
  // submit position "1". Markers of both languages are recognised.
  explicit MessageList(UiLanguage language = UiLanguage::Chinese,
                       const CodePage& codePage = CodePage());

  // Cells. Outside 8 x 201 cell() gives the empty text and setCell() does
  // nothing and answers false.
  QByteArray cell(int col, int row) const;
  bool setCell(int col, int row, const QByteArray& bytes);

  int lastRecord() const;
  void setLastRecord(int value);  // clamped to 0..200
  void clearRecords();            // columns 1..7 of rows 1..200

  // The slot text of the editor. The window sets it when the operator types or
  // chooses; the operations set it as the list moves.
  const QString& submitPosition() const { return submitPosition_; }
  void setSubmitPosition(const QString& text);

  // Puts the editor's record at the submit position. Position below 1 means 1; above 200 is refused
  // (the list has no row there and record 200 is not overwritten behind the operator's back),
  // leaving everything unchanged.
  SubmitResult submit(const RecordEditorValues& values);

  // Delete row r, rows below move up, column 0 keeps its numbers, row 200
  // is emptied; then the submit position becomes the last record + 1. Deleting a
  // row above the last record leaves the last record alone, so the counted rows stay
  // exactly the counted records.
  DeleteResult deleteRow(int row);

  // The modify click: the row's texts for the editor, and the submit
  // position becomes the row. The list itself does not change.
  RecordLoad loadForModify(int row);

  // The grid's pointer and click as rules over (col, row).
  PointerShape pointerShape(int col, int row) const;
  ClickAction clickAction(int col, int row) const;

  bool isDeleteMarker(const QByteArray& cell) const;
  bool isModifyMarker(const QByteArray& cell) const;

  UiLanguage language() const { return language_; }
  const ListTexts& texts() const { return texts_; }

  // Change notification, shaped for a table model: one reset after a bulk
  // change (emptying the records, a file load), one row range after a
  // submit, a delete or a single cell, and the counters (the last record, the
  // submit position) on their own. The listener is not owned; nullptr stops
  // the notification.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void listReset() = 0;                       // any cell may have changed
    virtual void rowsChanged(int first, int last) = 0;  // cells of rows first..last
    virtual void countersChanged() = 0;                 // the last record or the submit position
  };
  void setListener(Listener* listener) { listener_ = listener; }

  // While one of these lives, changes are collected and sent when the
  // outermost one ends: one reset if any cell changed, then one counters
  // notification if a counter did. The list file's reader uses it.
  class BulkChange {
   public:
    explicit BulkChange(MessageList& list);
    ~BulkChange();
    BulkChange(const BulkChange&) = delete;
    BulkChange& operator=(const BulkChange&) = delete;

   private:
    MessageList& list_;
  };

 private:
  void notifyRows(int first, int last);
  void notifyCounters();

  std::array<std::array<QByteArray, kListColumns>, kListRows> cells_;
  int lastRecord_ = 0;
  QString submitPosition_;
  UiLanguage language_;
  ListTexts texts_;
  ListTexts otherTexts_;  // the other language's markers, recognised as well
  Listener* listener_ = nullptr;
  int bulkDepth_ = 0;
  bool bulkRows_ = false;
  bool bulkCounters_ = false;
};

}  // namespace core
