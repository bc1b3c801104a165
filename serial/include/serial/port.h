// The serial port layer: six operations on port numbers (1 = COM1), the
// way both signlink and signwright reach a display line.
//
// A port number is mapped to a device at each open (see devicePathFor).
// Every function may be called from any thread; the layer keeps one table
// of open ports per process, guarded by one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/export.h"

namespace serial {

// Results. 0 is success everywhere; failures are negative so that read and
// write can return counts on the same channel.
enum Status : int {
  kOk = 0,
  kErrInvalidPort = -1,  // port number below 1, or no device can be named for it
  kErrNoDevice = -2,     // the device does not exist
  kErrPermission = -3,   // the device exists but may not be opened
  kErrBusy = -4,         // another open (this process or another) holds the device
  kErrNotOpen = -5,      // the port number is not open in this process
  kErrConfigure = -6,    // the line settings were refused
  kErrWrite = -7,        // a write failed or handed over fewer bytes than asked
  kErrRead = -8,
  kErrUnsupported = -9,  // a baud or mode code outside the tables below
  kErrSystem = -10,      // any other OS failure; see lastError
};

// Every failure is a small negative number, so its low 8 bits are never 0
// (callers that look at the low byte only still see a failure).

// Baud codes (configure's second argument): the index into
//   0 50, 1 75, 2 110, 3 134, 4 150, 5 300, 6 600, 7 1200, 8 1800, 9 2400,
//   10 4800, 11 7200, 12 9600, 13 19200, 14 38400, 15 57600, 16 115200,
//   17 230400, 18 460800, 19 921600.
// Code 12 is the display line's 9600 baud. 7200 (code 11) exists on Windows
// only; POSIX systems answer kErrUnsupported, as for any code not listed.
// Mode codes (third argument), laid out like a 16550 UART's line control
// register: bits 0-1 data bits (0 = 5 ... 3 = 8), bit 2 two stop bits (4),
// bits 3-5 parity (0x00 none, 0x08 odd, 0x18 even, 0x28 mark, 0x38 space).
// Mode 3 is 8 data bits, 1 stop bit, no parity. Anything else is
// kErrUnsupported.

// open: takes the device exclusively. kOk or a negative Status.
SIGNSERIAL_API int open(int port);

// configure: raw mode, no flow control, the given baud and mode codes.
SIGNSERIAL_API int configure(int port, int baudCode, int modeCode);

// write: hands over all `count` bytes and returns once they have left the
// driver (drain). Returns `count`, or a negative Status (a short write is
// kErrWrite). A write never waits longer than the bytes take on the line at
// its current settings plus a fixed margin (2 s): a line that does not drain
// by then (a stalled adapter, a far end that stops reading) fails with
// kErrWrite, the bytes still queued are discarded, and the port is free for
// the next caller.
SIGNSERIAL_API int write(int port, const std::uint8_t* data, std::size_t count);

// close: stops the receive watcher (if any) before the device is released.
SIGNSERIAL_API int close(int port);

// read: up to `maxCount` bytes that have arrived, without waiting for more
// (it may wait for a read of the receive watcher in progress, never for the
// line). Returns the number placed in `buffer` (0 when none) or a negative
// Status. While a receive callback is installed on an open port, the bytes
// come from the layer's receive buffer, which keeps the newest 64 KiB.
SIGNSERIAL_API int read(int port, std::uint8_t* buffer, std::size_t maxCount);

// Receive callback: installed per port number, before or after that port
// opens (nullptr removes it). While the port is open and bytes arrive, the
// layer calls it with the port number from a thread of its own. `count` is the
// number of bytes that must be waiting before a call (values below 1 mean 1).
//
// Each open port with a callback has one thread of its own, which moves
// arriving bytes into the port's receive buffer (64 KiB; the oldest bytes
// go when it overflows) and then calls the callback, once per arrival, not
// once per byte waiting: a callback that reads nothing is called again only
// when more bytes come. No lock of the layer is held during the call, so
// the callback may call any function here, close() and
// installReceiveCallback() on its own port or on another port included.
// Once close() or removing the callback returns, the callback will not be
// called again for that open; when the call came from a thread that is not
// itself running a receive callback, the callback is not running either. (A
// callback that closes another port does not wait for that port's callback
// to return, since it might be waiting in turn.) Replacing one callback by
// another takes effect from the next arrival.
using ReceiveCallback = void (*)(int port);
SIGNSERIAL_API int installReceiveCallback(int port, ReceiveCallback callback, int count);

// The reason of the last failed operation on this port number, in words
// meant for an operator ("permission denied on /dev/ttyUSB0: add the user to
// the dialout group"). Empty when the last operation succeeded; a close that
// succeeds leaves it as it was, so the reason of a failed write is still
// there after the close that follows it.
SIGNSERIAL_API std::string lastError(int port);

// The device that an open of `port` would use right now, or an empty string
// for a number below 1. Lookup order: SIGNLINK_COM<n>, then COM<n>=<path> in
// $XDG_CONFIG_HOME/signlink/ports.conf (default ~/.config/signlink/ports.conf),
// then /dev/ttyS<n-1>; on Windows \\.\COM<n>.
// A number in the map stands for that port's own device (COM5=3: port 5
// is the line of port 3). A value that is no port (serial/port_target.h) is
// returned as found; an open of the port then fails as kErrInvalidPort.
SIGNSERIAL_API std::string devicePathFor(int port);

// Why the port map's value for `port` is no port, naming where the value
// was found ("SIGNLINK_COM3: an IPv6 address goes in brackets: ..."), as an
// open of it would say; empty when the value is good or there is none.
SIGNSERIAL_API std::string portMapRefusal(int port);

// Where the suite's configuration file `name` (ports.conf, signs.conf) is
// looked for right now: $XDG_CONFIG_HOME/signlink/<name>, a relative
// XDG_CONFIG_HOME being ignored, else ~/.config/signlink/<name>. Empty on
// Windows or when neither names a folder.
SIGNSERIAL_API std::string configFilePath(const std::string& name);

}  // namespace serial
