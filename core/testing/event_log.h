// One ordered list of what the stand-ins saw, shared by all of them, so a
// test reads the whole sequence of an operation (calls, waits, status texts,
// boxes) in order.
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

namespace testing_ops {

struct EventLog {
  std::mutex lock;  // work off the window's thread writes here too
  QStringList events;
  void add(const QString& event) {
    std::lock_guard<std::mutex> guard(lock);
    events << event;
  }
  QStringList take() {
    std::lock_guard<std::mutex> guard(lock);
    QStringList out = events;
    events.clear();
    return out;
  }
};

}  // namespace testing_ops
