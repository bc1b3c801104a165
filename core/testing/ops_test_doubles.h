// Recording stand-ins for the interfaces the operations talk to. Every one
// writes into one shared event list, so a test reads the whole sequence of
// an operation (calls, waits, status texts, boxes) in order.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <atomic>
#include <ostream>

#include "event_log.h"
#include "interfaces.h"
#include "operations.h"
#include "scripted_prompter.h"

namespace testing_ops {

// GBK bytes made here, independently of the code under test.
inline QByteArray gbk(const QString& text) {
  QStringEncoder encoder("GBK");
  return encoder.encode(text);
}
inline QByteArray gbk(const char16_t* text) { return gbk(QString::fromUtf16(text)); }

// Letters as letters, other bytes as \xNN, so a failing sequence reads well.
inline QString show(const QByteArray& bytes) {
  QString out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') out += QChar(b);
    else out += QString::asprintf("\\x%02X", b);
  }
  return out;
}

inline QString letter(int c) {
  return (c >= 0x20 && c < 0x7F) ? QString(QChar(c)) : QString::number(c);
}

struct SendCall {
  int port, baud, address, storeFlag, slot, effect, color, repeat;
  QByteArray text;
};

class FakeLibrary : public core::DisplayLibrary {
 public:
  explicit FakeLibrary(EventLog& log) : log_(log) {}

  std::deque<int> sendResults;  // one per send call, then 3
  int dellResult = 0;
  int setTimeResult = 0;
  int setParaResult = 0;
  std::function<void(int callNumber)> onSend;  // runs inside the n-th send (1-based); may throw
  std::vector<SendCall> sends;

  int sendMessageRG(int port, int baud, int address, int storeFlag, int slot, int effect, int color,
                    int repeat, const QByteArray& text) override {
    sends.push_back({port, baud, address, storeFlag, slot, effect, color, repeat, text});
    log_.add(QStringLiteral("LEDSendMessageRG %1 %2 %3 %4 %5 %6 0x%7 %8 %9")
                 .arg(port)
                 .arg(baud)
                 .arg(address)
                 .arg(letter(storeFlag))
                 .arg(slot)
                 .arg(letter(effect))
                 .arg(color, 2, 16, QChar('0'))
                 .arg(repeat)
                 .arg(show(text)));
    if (onSend) onSend(int(sends.size()));
    if (sendResults.empty()) return 3;
    const int r = sendResults.front();
    sendResults.pop_front();
    return r;
  }
  int dellMessage(int port, int baud, int address, int slot) override {
    log_.add(
        QStringLiteral("LEDDellMessage %1 %2 %3 %4").arg(port).arg(baud).arg(address).arg(slot));
    return dellResult;
  }
  int setTime(int port, int baud, int address, int mode) override {
    log_.add(QStringLiteral("LEDSetTime %1 %2 %3 %4")
                 .arg(port)
                 .arg(baud)
                 .arg(address)
                 .arg(letter(mode)));
    return setTimeResult;
  }
  int setPara(int port, int baud, int address, int speed, int pause) override {
    log_.add(QStringLiteral("LEDSetPara %1 %2 %3 %4 %5")
                 .arg(port)
                 .arg(baud)
                 .arg(address)
                 .arg(speed)
                 .arg(pause));
    return setParaResult;
  }

 private:
  EventLog& log_;
};

class FakePort : public core::PortLayer {
 public:
  explicit FakePort(EventLog& log) : log_(log) {}
  int openResult = 0;
  int configureResult = 0;
  std::optional<int> writeResult;  // empty: every byte written
  std::vector<QByteArray> writes;

  int open(int port) override {
    log_.add(QStringLiteral("open %1").arg(port));
    return openResult;
  }
  int configure(int port, int baud, int mode) override {
    log_.add(QStringLiteral("configure %1 %2 %3").arg(port).arg(baud).arg(mode));
    return configureResult;
  }
  int write(int port, const QByteArray& bytes) override {
    writes.push_back(bytes);
    log_.add(QStringLiteral("write %1 %2").arg(port).arg(show(bytes)));
    return writeResult.value_or(int(bytes.size()));
  }
  int close(int port) override {
    log_.add(QStringLiteral("close %1").arg(port));
    return 0;
  }

 private:
  EventLog& log_;
};

class FakeStatus : public core::StatusSink {
 public:
  FakeStatus(EventLog& log, QString name = QStringLiteral("status"))
      : log_(log), name_(std::move(name)) {}
  QString text;
  void setStatus(const QString& t) override {
    text = t;
    log_.add(name_ + ' ' + t);
  }

 private:
  EventLog& log_;
  QString name_;
};

class FakeSleeper : public core::Sleeper {
 public:
  explicit FakeSleeper(EventLog& log) : log_(log) {}
  void sleep(int ms) override { log_.add(QStringLiteral("sleep %1").arg(ms)); }

 private:
  EventLog& log_;
};

// An interruptible wait that only records: "sleep N" as the Sleeper does, or
// "stopped sleep N" once a stop has come. `onWait` runs inside each wait
// (a test stops the job there, as another thread would during the wait).
class FakeWait : public core::InterruptibleWait {
 public:
  explicit FakeWait(EventLog& log) : log_(log) {}
  std::function<void(int milliseconds)> onWait;
  bool wait(int ms) override {
    if (onWait) onWait(ms);
    log_.add((stop_ ? QStringLiteral("stopped sleep %1") : QStringLiteral("sleep %1")).arg(ms));
    return !stop_;
  }
  void requestStop() override { stop_ = true; }
  bool stopRequested() const override { return stop_; }

 private:
  EventLog& log_;
  std::atomic<bool> stop_{false};
};

class FakeClock : public core::Clock {
 public:
  QDateTime time = QDateTime(QDate(2013, 1, 4), QTime(13, 45, 7));
  int readings = 0;
  QDateTime now() override {
    ++readings;
    return time;
  }
};

// Everything an operation needs, recorded into one log.
struct Bench {
  EventLog log;
  FakeLibrary library{log};
  FakePort port{log};
  FakeStatus status{log};
  ScriptedPrompter prompter{log};
  FakeSleeper sleeper{log};
  FakeClock clock;
  core::Devices devices{library, port, status, prompter, sleeper, clock};
};

}  // namespace testing_ops

// Readable failures for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '"' << testing_ops::show(bytes).toStdString() << '"';
}
