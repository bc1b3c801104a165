// The display settings dialog, Form2. Shown by the main window's
// SetLEDScrClick; hidden, not destroyed, when closed.
#pragma once

#include <QDialog>

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);
};
