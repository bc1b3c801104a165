/*
 * Draws the wrapped text cells of the record grid and works out how high each row must be to show
 * them. wrapCellText breaks the lines for both jobs: paint draws the lines it returns, and
 * RowHeights::heightFor uses the height it reports. The two therefore have to use the same font
 * and the same width. Heights reach the view through updateRows alone, while paint only reads.
 */
#include "cell_delegate.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>
#include <QTextLayout>

#include "message_list.h"

namespace windows {

WrappedText wrapCellText(const QString& text, const QFont& font, int width) {
  WrappedText out;
  const QFontMetrics fm(font);
  // A column narrowed to 1 or 0 pixels gives 0 or -1 once its grid line is taken off, so the width
  // is raised to 1.
  width = qMax(width, 1);
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    // An empty paragraph still takes up a line: "a", a blank line and "b" give three lines.
    if (paragraph.isEmpty()) {
      out.lines.append(QString());
      continue;
    }
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);  // an overlong word is not broken
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // Spaces at a wrap point belong to the line before it. They are cut before measuring, so
      // they cannot cause an ellipsis.
      QString piece = paragraph.mid(line.textStart(), line.textLength());
      while (piece.endsWith(QLatin1Char(' '))) piece.chop(1);
      if (fm.horizontalAdvance(piece) > width) piece = fm.elidedText(piece, Qt::ElideRight, width);
      out.lines.append(piece);
    }
    layout.endLayout();
  }
  out.height = static_cast<int>(out.lines.size()) * fm.height();
  return out;
}

int cellTextWidth(const QTableView& view, int column) {
  // QTableView leaves its grid line out of the rect it hands a delegate, so this equals
  // rect.width() in paint.
  return view.columnWidth(column) - (view.showGrid() ? 1 : 0);
}

bool CellDelegate::drawsColumn(int column) {
  return column == core::kContentColumn || column == core::kModifyColumn ||
         column == core::kDeleteColumn;
}

QFont CellDelegate::cellFont(const QFont& gridFont, int column) {
  QFont font = gridFont;
  font.setUnderline(column == core::kModifyColumn || column == core::kDeleteColumn);
  return font;
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  if (!drawsColumn(index.column())) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QRect rect = option.rect;
  const QFont font = cellFont(option.font, index.column());
  QColor colour = Qt::black;
  if (index.column() == core::kModifyColumn) colour = Qt::blue;
  if (index.column() == core::kDeleteColumn) colour = Qt::red;

  painter->save();
  painter->fillRect(rect, Qt::white);  // the selection is not shown here
  const QString text = index.data(Qt::DisplayRole).toString();
  if (!text.isEmpty()) {
    painter->setClipRect(rect);
    painter->setFont(font);
    painter->setPen(colour);
    const QFontMetrics fm(font);
    const WrappedText wrapped = wrapCellText(text, font, rect.width());
    int y = rect.top();
    for (const QString& line : wrapped.lines) {
      if (y >= rect.bottom()) break;
      // drawText with a point expects the baseline, hence the ascent added to the top of the line.
      painter->drawText(QPoint(rect.left(), y + fm.ascent()), line);
      y += fm.height();
    }
  }
  painter->restore();
}

RowHeights::RowHeights(QTableView* view) : QObject(view), view_(view) {}

int RowHeights::heightFor(int modelRow) const {
  const QFont font = CellDelegate::cellFont(view_->font(), core::kContentColumn);
  const int lineHeight = QFontMetrics(font).height();
  const QString content = view_->model()->index(modelRow, core::kContentColumn).data().toString();
  // The content decides: a record's marker cells never change its height.
  if (content.isEmpty()) return lineHeight * 3 / 2;
  const WrappedText wrapped =
      wrapCellText(content, font, cellTextWidth(*view_, core::kContentColumn));
  // With a line height of 13, two lines give 26 + 6 = 32, and an empty content gives 39 / 2 = 19.
  return wrapped.height + lineHeight / 2;
}

void RowHeights::updateRows(int firstModelRow, int lastModelRow) {
  if (!view_ || !view_->model()) return;
  firstModelRow = qMax(firstModelRow, 0);
  lastModelRow = qMin(lastModelRow, view_->model()->rowCount() - 1);
  for (int row = firstModelRow; row <= lastModelRow; ++row) {
    const int height = heightFor(row);
    if (view_->rowHeight(row) == height) continue;  // no layout, no repaint
    view_->setRowHeight(row, height);
    ++changes_;
  }
}

void RowHeights::updateAll() {
  if (view_ && view_->model()) updateRows(0, view_->model()->rowCount() - 1);
}

}  // namespace windows
