// The real things behind the interfaces of interfaces.h: libsignlink's
// exports, the serial port layer, the thread's sleep and the local clock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "interfaces.h"

namespace core {

class SignlinkLibrary : public DisplayLibrary {
 public:
  int sendMessageRG(int port, int baud, int address, int storeFlag, int slot, int effect, int color,
                    int repeat, const QByteArray& text) override;
  int dellMessage(int port, int baud, int address, int slot) override;
  int setTime(int port, int baud, int address, int mode) override;
  int setPara(int port, int baud, int address, int speed, int pause) override;
};

class SerialPortLayer : public PortLayer {
 public:
  int open(int port) override;
  int configure(int port, int baudCode, int modeCode) override;
  int write(int port, const QByteArray& bytes) override;
  int close(int port) override;
};

// A negative wait (a typed list delay of "-5") is no wait.
class ThreadSleeper : public Sleeper {
 public:
  void sleep(int milliseconds) override;
};

// The real interruptible wait: a condition variable that a stop wakes.
class StoppableWait : public InterruptibleWait {
 public:
  bool wait(int milliseconds) override;
  void requestStop() override;
  bool stopRequested() const override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;  // mutex_
};

// What arrives on a port is read and dropped for as long as this object
// lives: the displays never answer, and an unread buffer must not fill up.
// The serial layer calls the drain on its own thread.
class ReceiveDrain {
 public:
  explicit ReceiveDrain(int port);
  ~ReceiveDrain();
  ReceiveDrain(const ReceiveDrain&) = delete;
  ReceiveDrain& operator=(const ReceiveDrain&) = delete;

 private:
  int port_;
};

class SystemClock : public Clock {
 public:
  QDateTime now() override;
};

}  // namespace core
