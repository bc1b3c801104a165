/*
 * Holds the list's cells, record count and submit position, and applies the editor's and grid's
 * operations to them. Texts are encoded to the code page before they reach a cell, and later
 * comparisons are made on those bytes. Each change ends in notifyRows() or notifyCounters(), which
 * call the listener at once or, while a BulkChange lives, only set a flag for its end. submit(),
 * deleteRow() and loadForModify() also move the submit position, which decides where the next
 * submit writes.
 */
#include "message_list.h"

#include <utility>

#include "conversions.h"

namespace core {

namespace {

// Characters that cannot be encoded are added to the caller's string, so one string gathers the
// losses of several calls.
QByteArray encodeInto(const char* utf8, const CodePage& codePage, QString& unencodable) {
  CodePage::Encoded e = codePage.encode(QString::fromUtf8(utf8));
  unencodable += e.unencodable;
  return e.bytes;
}

bool isLeadByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

}  // namespace

ListTexts listTexts(UiLanguage language, const CodePage& codePage) {
  const bool english = language == UiLanguage::English;
  ListTexts t;
  const auto& captions = english ? kCaptionsEnglish : kCaptionsChinese;
  for (int c = 0; c < kListColumns; ++c)
    t.captions[c] = encodeInto(captions[c], codePage, t.unencodable);
  t.modifyMarker =
      encodeInto(english ? kModifyMarkerEnglish : kModifyMarkerChinese, codePage, t.unencodable);
  t.deleteMarker =
      encodeInto(english ? kDeleteMarkerEnglish : kDeleteMarkerChinese, codePage, t.unencodable);
  t.partitionEffect = encodeInto(kPartitionEffect, codePage, t.unencodable);
  return t;
}

ContentCut cutToByteLimit(const QByteArray& text, int limit) {
  ContentCut out;
  if (limit < 0) limit = 0;
  if (text.size() <= limit) {
    out.bytes = text;
    return out;
  }
  out.cut = true;
  // A trail byte can look like a lead byte, so only a walk from the start
  // tells where the characters begin.
  int i = 0;
  while (i < limit) {
    // With limit 4 and three ASCII bytes before a double-byte character, i is 3 and 3 + 2 exceeds
    // 4, so 3 bytes remain. A lead byte at the very end of the text has no partner and counts as
    // one byte.
    const int width = (isLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
    if (i + width > limit) break;
    i += width;
  }
  out.bytes = text.left(i);
  return out;
}

EncodedRecord encodeRecord(const RecordEditorTexts& texts, const CodePage& codePage) {
  EncodedRecord out;
  auto enc = [&](const QString& s) {
    CodePage::Encoded e = codePage.encode(s);
    out.unencodable += e.unencodable;
    return e.bytes;
  };
  out.values.effect = enc(texts.effect);
  out.values.colour = enc(texts.colour);
  out.values.repeat = enc(texts.repeat);
  QString content = texts.content;
  // Existing CR LF pairs are reduced to LF first; otherwise the next step would turn them into CR
  // CR LF.
  content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  content.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  out.values.content = enc(content);
  out.values.note = enc(texts.note);
  out.values.partition = texts.partition;
  return out;
}

QString submitStatusText(const SubmitResult& result, UiLanguage language) {
  if (result.outcome != SubmitResult::Outcome::Refused) return QString();
  if (language == UiLanguage::English)
    return QStringLiteral("Not submitted: position %1 is beyond the list's %2 rows")
        .arg(result.requested)
        .arg(kMaxRecords);
  return QStringLiteral("未提交：保存位置%1超出列表的%2行").arg(result.requested).arg(kMaxRecords);
}

int itemIndexForCell(const QList<QByteArray>& items, const QByteArray& cell) {
  return static_cast<int>(items.indexOf(cell));
}

int itemIndexForCell(const QStringList& items, const QByteArray& cell, const CodePage& codePage) {
  for (int i = 0; i < items.size(); ++i) {
    const CodePage::Encoded e = codePage.encode(items.at(i));
    // An item that does not encode fully is passed over even if its remaining bytes happen to
    // equal the cell.
    if (e.ok() && e.bytes == cell) return i;
  }
  return -1;
}

bool slotChoiceEnabled(int storingIndex) { return storingIndex == 2; }
bool repeatChoiceEnabled(bool partitioned) { return !partitioned; }
bool effectChoiceEnabled(bool partitioned) { return !partitioned; }

MessageList::MessageList(UiLanguage language, const CodePage& codePage)
    : submitPosition_(QStringLiteral("1")),
      language_(language),
      texts_(listTexts(language, codePage)),
      otherTexts_(listTexts(
          language == UiLanguage::English ? UiLanguage::Chinese : UiLanguage::English, codePage)) {
  // Column 0 gets its numbers here. clearRecords(), deleteRow() and submit() leave that column
  // alone, so the numbers stay with the rows.
  cells_[0] = texts_.captions;
  for (int r = 1; r < kListRows; ++r) cells_[r][kNumberColumn] = QByteArray::number(r);
}

QByteArray MessageList::cell(int col, int row) const {
  if (col < 0 || col >= kListColumns || row < 0 || row >= kListRows) return QByteArray();
  return cells_[row][col];
}

bool MessageList::setCell(int col, int row, const QByteArray& bytes) {
  if (col < 0 || col >= kListColumns || row < 0 || row >= kListRows) return false;
  cells_[row][col] = bytes;
  notifyRows(row, row);
  return true;
}

int MessageList::lastRecord() const { return lastRecord_; }

void MessageList::setLastRecord(int value) {
  lastRecord_ = qBound(0, value, kMaxRecords);
  notifyCounters();
}

void MessageList::clearRecords() {
  BulkChange bulk(*this);
  for (int r = 1; r < kListRows; ++r)
    for (int c = 1; c < kListColumns; ++c) cells_[r][c].clear();
  notifyRows(1, kListRows - 1);
}

void MessageList::setSubmitPosition(const QString& text) {
  // Setting the same text again sends nothing, so a listener that writes the shown text back does
  // not set off another round.
  if (text == submitPosition_) return;
  submitPosition_ = text;
  notifyCounters();
}

SubmitResult MessageList::submit(const RecordEditorValues& values) {
  SubmitResult result;
  int p = leadingDigitsToInt(submitPosition_);
  if (p < 1) p = 1;
  result.requested = p;
  if (p > kMaxRecords) return result;  // Refused

  // With 5 records, position 6 appends and counts, position 3 overwrites, and position 9 fills row
  // 9 but leaves the count at 5.
  if (p == lastRecord_ + 1) ++lastRecord_;
  auto& row = cells_[p];
  row[kDeleteColumn] = texts_.deleteMarker;
  row[kModifyColumn] = texts_.modifyMarker;
  row[kNoteColumn] = values.note;
  row[kContentColumn] = values.content;
  row[kRepeatColumn] = values.repeat;
  row[kColourColumn] = values.colour;
  // A partitioned record stores the partition text in place of the chosen effect.
  row[kEffectColumn] = values.partition ? texts_.partitionEffect : values.effect;
  // Must follow the count's change above. After an overwrite, too, the position returns to the end
  // of the list, so the next submit appends.
  submitPosition_ = QString::number(lastRecord_ + 1);

  result.row = p;
  // Compared with the count after its increment, so a record just appended is Counted.
  result.outcome =
      p <= lastRecord_ ? SubmitResult::Outcome::Counted : SubmitResult::Outcome::Uncounted;
  notifyRows(p, p);
  notifyCounters();
  return result;
}

DeleteResult MessageList::deleteRow(int row) {
  DeleteResult result;
  result.row = row;
  if (row < 1 || row > kMaxRecords) return result;  // OutOfRange

  // Each row takes over the cells of the one below, from the top down, so no row is overwritten
  // before it has been moved. Row 200 has no successor and is cleared afterwards; deleting row 200
  // itself skips the loop.
  for (int k = row; k < kMaxRecords; ++k)
    for (int c = 1; c < kListColumns; ++c) cells_[k][c] = std::move(cells_[k + 1][c]);
  for (int c = 1; c < kListColumns; ++c) cells_[kMaxRecords][c].clear();

  if (row <= lastRecord_) {
    --lastRecord_;
    result.outcome = DeleteResult::Outcome::Counted;
  } else {
    result.outcome = DeleteResult::Outcome::Uncounted;
  }
  submitPosition_ = QString::number(lastRecord_ + 1);
  // Every row from the deleted one down may have new contents, so the range runs to 200.
  notifyRows(row, kMaxRecords);
  notifyCounters();
  return result;
}

RecordLoad MessageList::loadForModify(int row) {
  RecordLoad load;
  load.note = cell(kNoteColumn, row);
  load.content = cutToByteLimit(cell(kContentColumn, row));
  load.repeat = cell(kRepeatColumn, row);
  load.colour = cell(kColourColumn, row);
  load.effect = cell(kEffectColumn, row);
  load.submitPosition = QString::number(row);
  // Makes the next submit overwrite this row instead of appending. A row outside the list loads
  // empty texts, as cell() checks the range.
  setSubmitPosition(load.submitPosition);
  return load;
}

bool MessageList::isDeleteMarker(const QByteArray& cell) const {
  // An empty marker (a code page without the characters) must not make
  // every empty cell look like a record.
  return !cell.isEmpty() && (cell == texts_.deleteMarker || cell == otherTexts_.deleteMarker);
}

bool MessageList::isModifyMarker(const QByteArray& cell) const {
  return !cell.isEmpty() && (cell == texts_.modifyMarker || cell == otherTexts_.modifyMarker);
}

PointerShape MessageList::pointerShape(int col, int row) const {
  // The delete marker stands for the whole record, the modify cell included.
  if ((col == kModifyColumn || col == kDeleteColumn) && row >= 1 &&
      isDeleteMarker(cell(kDeleteColumn, row)))
    return PointerShape::Hand;
  return PointerShape::Arrow;
}

ClickAction MessageList::clickAction(int col, int row) const {
  if (row < 1 || row >= kListRows) return ClickAction::None;
  // Each column is tested against its own marker, so a row without markers takes no click.
  if (col == kDeleteColumn && isDeleteMarker(cell(col, row))) return ClickAction::ConfirmDelete;
  if (col == kModifyColumn && isModifyMarker(cell(col, row))) return ClickAction::Modify;
  return ClickAction::None;
}

MessageList::BulkChange::BulkChange(MessageList& list) : list_(list) { ++list_.bulkDepth_; }

MessageList::BulkChange::~BulkChange() {
  // Bulk changes nest: applyTo() holds one while clearRecords() opens another. The inner end
  // lowers the depth from 2 to 1 and returns here.
  if (--list_.bulkDepth_ > 0) return;
  // The flags are reset before the listener runs, so a change made inside its callback starts
  // clean. They are reset without a listener as well, so one set later gets no stale notice.
  const bool rows = std::exchange(list_.bulkRows_, false);
  const bool counters = std::exchange(list_.bulkCounters_, false);
  if (!list_.listener_) return;
  if (rows) list_.listener_->listReset();
  if (counters) list_.listener_->countersChanged();
}

void MessageList::notifyRows(int first, int last) {
  // The row range is not kept during a bulk change, because its end sends a full reset.
  if (bulkDepth_ > 0) bulkRows_ = true;
  else if (listener_) listener_->rowsChanged(first, last);
}

void MessageList::notifyCounters() {
  if (bulkDepth_ > 0) bulkCounters_ = true;
  else if (listener_) listener_->countersChanged();
}

}  // namespace core
