/*
 * Passes the display, port, sleep and clock interfaces through to the signlink library, the serial
 * layer, the standard library and Qt. The forwarding methods return the callee's code unchanged.
 * StoppableWait keeps one stop flag under one mutex, shared by its waiting, stopping and asking
 * methods; nothing here resets the flag, so a stopped object stays stopped. ReceiveDrain ties a
 * receive callback to its own lifetime.
 */
#include "devices.h"

#include <serial/port.h>
#include <signlink.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace core {

namespace {
// Byte arguments go over whole, as 32-bit slots; the library reads the low 8 bits.
signlink_byte slotOf(int value) {
  // Going through an unsigned 32-bit value keeps the bit pattern: -1 becomes 4294967295, whose low
  // 8 bits are 255, and the low 8 bits of 300 are 44.
  return static_cast<signlink_byte>(static_cast<std::uint32_t>(value));
}
}  // namespace

int SignlinkLibrary::sendMessageRG(int port, int baud, int address, int storeFlag, int slot,
                                   int effect, int color, int repeat, const QByteArray& text) {
  return LEDSendMessageRG(port, slotOf(baud), slotOf(address), slotOf(storeFlag), slotOf(slot),
                          slotOf(effect), slotOf(color), slotOf(repeat), text.constData(),
                          static_cast<int32_t>(text.size()));
}

int SignlinkLibrary::dellMessage(int port, int baud, int address, int slot) {
  return LEDDellMessage(port, slotOf(baud), slotOf(address), slotOf(slot));
}

int SignlinkLibrary::setTime(int port, int baud, int address, int mode) {
  return LEDSetTime(port, slotOf(baud), slotOf(address), slotOf(mode));
}

int SignlinkLibrary::setPara(int port, int baud, int address, int speed, int pause) {
  return LEDSetPara(port, slotOf(baud), slotOf(address), slotOf(speed), slotOf(pause));
}

int SerialPortLayer::open(int port) { return serial::open(port); }

int SerialPortLayer::configure(int port, int baudCode, int modeCode) {
  return serial::configure(port, baudCode, modeCode);
}

int SerialPortLayer::write(int port, const QByteArray& bytes) {
  return serial::write(port, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
}

int SerialPortLayer::close(int port) { return serial::close(port); }

namespace {
// Half a second after an arrival, up to 20 bytes; what is left waits for
// the next arrival's call.
void drainReceived(int port) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::uint8_t buffer[20];
  (void)serial::read(port, buffer, sizeof buffer);
}
}  // namespace

ReceiveDrain::ReceiveDrain(int port) : port_(port) {
  serial::installReceiveCallback(port_, drainReceived, 1);
}

// Puts null in the callback's place, so the constructor's registration does not outlast the
// object.
ReceiveDrain::~ReceiveDrain() { serial::installReceiveCallback(port_, nullptr, 1); }

void ThreadSleeper::sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool StoppableWait::wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before sleeping and after each wakeup, so an earlier stop returns at
  // once and a spurious wakeup does not end the wait. The mutex is released meanwhile, which lets
  // requestStop() in.
  if (milliseconds > 0)
    stopped_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stop_; });
  return !stop_;
}

void StoppableWait::requestStop() {
  {
    // The flag changes under the mutex, so a waiter cannot miss the stop between testing the
    // predicate and going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
}

bool StoppableWait::stopRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

QDateTime SystemClock::now() { return QDateTime::currentDateTime(); }

}  // namespace core
