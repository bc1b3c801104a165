// StringGrid1's model: an adapter over the window's MessageList, holding no
// copy of the cells. List row 0 (the captions) is the horizontal header;
// list rows 1..200 are model rows 0..199, with column 0 (the numbers) drawn
// as a fixed column. Cells are decoded from the code page for display only;
// the list keeps its bytes.
#pragma once

#include <QAbstractTableModel>

#include "codepage.h"
#include "message_list.h"

namespace windows {

class MessageListModel : public QAbstractTableModel, private core::MessageList::Listener {
  Q_OBJECT

 public:
  MessageListModel(core::MessageList& list, core::CodePage codePage, QObject* parent = nullptr);
  ~MessageListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  static int listRow(int modelRow) { return modelRow + 1; }
  static int modelRow(int listRow) { return listRow - 1; }

 signals:
  // LastRecord or the submit position changed.
  void listCountersChanged();

 private:
  void listReset() override;
  void rowsChanged(int first, int last) override;
  void countersChanged() override;

  core::MessageList& list_;
  core::CodePage codePage_;
};

}  // namespace windows
