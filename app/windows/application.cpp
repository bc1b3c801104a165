/*
 * Wraps Qt's event delivery so that an exception from a handler becomes an error box and the event
 * loop goes on.
 */
#include "application.h"

#include <exception>

#include "qt_prompter.h"

namespace windows {

SignwrightApplication::SignwrightApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("signwright"));
}

bool SignwrightApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showErrorBox(activeWindow(), QString::fromLocal8Bit(e.what()));
  } catch (...) {
    showErrorBox(activeWindow(), QString());  // a failure of another kind: an empty message
  }
  // Reached only after an exception: the event counts as not handled.
  return false;
}

}  // namespace windows
