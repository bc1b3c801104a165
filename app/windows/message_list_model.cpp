/*
 * Serves the grid's cells straight from the list on demand and turns the list's change notices
 * into Qt model signals. The model registers as the list's listener when built and withdraws when
 * destroyed, so the list has to outlive it.
 */
#include "message_list_model.h"

#include <QApplication>
#include <QPalette>

#include "editor_text.h"

namespace windows {

using core::kListColumns;
using core::kMaxRecords;

MessageListModel::MessageListModel(core::MessageList& list, core::CodePage codePage,
                                   QObject* parent)
    : QAbstractTableModel(parent), list_(list), codePage_(std::move(codePage)) {
  list_.setListener(this);
}

MessageListModel::~MessageListModel() { list_.setListener(nullptr); }

int MessageListModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : kMaxRecords;
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kListColumns;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      // Line breaks as the editor holds them; the delegate wraps at them.
      return core::editorText(list_.cell(index.column(), listRow(index.row())), codePage_);
    case Qt::BackgroundRole:
      if (index.column() == core::kNumberColumn) return QApplication::palette().button();
      return QVariant();
    default: return QVariant();
  }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Horizontal) return codePage_.decode(list_.cell(section, 0));
  // Row headers show the list row, so model row 0 is labelled 1.
  return listRow(section);
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // never edited in place
}

void MessageListModel::listReset() {
  // The list has already changed; a reset tells every view to read it again.
  beginResetModel();
  endResetModel();
  emit headerDataChanged(Qt::Horizontal, 0, kListColumns - 1);
}

void MessageListModel::rowsChanged(int first, int last) {
  // List row 0 holds the captions, which views know as the header and not as a row. For rows 0 to
  // 3 the header is announced, then model rows 0 to 2; for 0 to 0 the clamp leaves first at 1,
  // past last, and only the header is announced.
  if (first <= 0) emit headerDataChanged(Qt::Horizontal, 0, kListColumns - 1);
  first = qMax(first, 1);
  last = qMin(last, kMaxRecords);
  if (first > last) return;
  // Only the text is announced, as the background depends on the column alone.
  emit dataChanged(index(modelRow(first), 0), index(modelRow(last), kListColumns - 1),
                   {Qt::DisplayRole});
}

void MessageListModel::countersChanged() { emit listCountersChanged(); }

}  // namespace windows
