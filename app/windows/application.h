// The application object. A failure that escapes a handler is shown in the
// standard error box and ends that handler only; the program goes on.
#pragma once

#include <QApplication>

namespace windows {

class SignwrightApplication : public QApplication {
 public:
  SignwrightApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace windows
