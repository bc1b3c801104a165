// StringGrid1's drawing of columns 4, 6 and 7 of record rows, and the row
// heights that follow from it. The heights are set when the data or a
// column's width changes, never from inside painting, so a paint never asks
// for another layout and the grid settles.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

class QTableView;

namespace windows {

// A cell's text broken into lines as the grid draws it: at line breaks and
// between words; a single word wider than the cell ends in an ellipsis.
struct WrappedText {
  QStringList lines;
  int height = 0;  // lines times the font's height
};
WrappedText wrapCellText(const QString& text, const QFont& font, int width);

// The width a cell's text is laid out in: the column less its grid line.
int cellTextWidth(const QTableView& view, int column);

class CellDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

  static bool drawsColumn(int column);  // 4, 6, 7
  static QFont cellFont(const QFont& gridFont, int column);
};

// Keeps every record row as high as its content needs plus half a line
// (an empty content: 1.5 lines). Only a row whose height differs is set.
class RowHeights : public QObject {
  Q_OBJECT

 public:
  explicit RowHeights(QTableView* view);

  // The height the rules give a model row.
  int heightFor(int modelRow) const;

  // How many times a row's height has actually changed: a test's proof
  // that painting alone changes nothing.
  int changes() const { return changes_; }

 public slots:
  void updateRows(int firstModelRow, int lastModelRow);
  void updateAll();

 private:
  QPointer<QTableView> view_;
  int changes_ = 0;
};

}  // namespace windows
