// The notice window, Form3. Shown by the main window's helpClick; hidden,
// not destroyed, when closed.
#pragma once

#include <QDialog>

class TForm3 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);
};
