// The operating system's side of the port layer, as a small table of
// functions. port.cpp owns the table of open ports, the locks, the receive
// buffer and the callbacks; a backend only knows one device at a time.
//
// Exactly one platform backend is linked: posix_backend.cpp (termios) or
// win32_backend.cpp (the Windows comm API). On POSIX systems the network
// backend (network_backend.cpp) sits beside it for device servers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/port.h"

#ifndef _WIN32
#include <termios.h>
#endif

namespace serial::detail {

// An open device and a wake-up object; their contents belong to the backend.
struct Device;
struct Waker;

enum class Parity { kNone, kOdd, kEven, kMark, kSpace };

// Line settings decoded from a baud code and a mode code (port.cpp).
struct LineSettings {
  long baud = 9600;
  int dataBits = 8;  // 5 to 8
  int stopBits = 1;  // 1 or 2 (1.5 where the hardware makes 2 out of it with 5 data bits)
  Parity parity = Parity::kNone;
};

enum class WaitResult {
  kReadable,  // bytes may be read without waiting
  kWoken,     // the waker was signalled
  kFailed,    // the device reported an error or a hang-up; `reason` says which
};

// Every function that can fail returns a Status (or a count and a negative
// Status) and puts the operating system's reason, in words, into `reason`.
struct Backend {
  // Opens `path` for exclusive use. On success *device is set.
  Status (*openDevice)(const std::string& path, Device** device, std::string* reason);
  // Raw line, no flow control, the given speed and format.
  Status (*configure)(Device* device, const LineSettings& settings, std::string* reason);
  // Hands over all bytes and returns once they have left the driver, or
  // fails with kErrWrite once writeTimeLimit (for the line's settings at
  // the time) has passed, with the queued bytes discarded.
  Status (*writeAll)(Device* device, const std::uint8_t* data, std::size_t count,
                     std::string* reason);
  // Up to maxCount bytes that are already there; never waits. Count or kErrRead.
  int (*readAvailable)(Device* device, std::uint8_t* buffer, std::size_t maxCount,
                       std::string* reason);
  // Releases the device. Nobody may use `device` any more, nor be waiting on it.
  void (*closeDevice)(Device* device);

  // The receive watcher's wait: blocks until bytes arrive, the waker is
  // signalled or the device fails. Called without any lock held.
  Waker* (*createWaker)(std::string* reason);  // nullptr on failure
  void (*signalWaker)(Waker* waker);           // stays signalled
  WaitResult (*waitReadable)(Device* device, Waker* waker, std::string* reason);
  void (*destroyWaker)(Waker* waker);
};

const Backend& platformBackend();

// What port.cpp uses: device-server addresses in the port map (tcp://,
// rfc2217://) go to the network backend (network_backend.h), all else to
// platformBackend() (dispatch_backend.cpp).
const Backend& portBackend();

// Baud code and mode code -> settings (port.cpp, where the tables are).
// False, with the reason, for a code outside the tables.
bool decodeLine(int baudCode, int modeCode, LineSettings* settings, std::string* reason);

// The time `count` characters take on a line with `settings` (start bit,
// data bits, parity bit, stop bits each), rounded up to the microsecond. A
// speed the layer cannot name (0) counts as the slowest in the table.
std::chrono::microseconds frameTimeOnLine(std::size_t count, const LineSettings& settings);

// The longest a write of `count` bytes may take on a line with `settings`:
// frameTimeOnLine, rounded up to the millisecond, plus a fixed margin for
// the driver and the far end.
std::chrono::milliseconds writeTimeLimit(std::size_t count, const LineSettings& settings);

// The line writeTimeLimit is given where the device does not say how it is
// set: the slowest speed in the table and the longest character.
inline constexpr LineSettings kUnknownLine{0, 8, 2, Parity::kOdd};

// The text of a write that ran out of time, for `reason`.
std::string notDrainedText(std::chrono::milliseconds limit, std::size_t done, std::size_t count);

// What openDevice says when the path names something that is not a
// terminal (a regular file, a folder, /dev/null).
inline constexpr char kNotSerialDevice[] = "not a serial device";

#ifndef _WIN32
// Turns `tio` (as read from the device) into a raw line with `settings`
// (posix_backend.cpp). Separate from configure because some devices, such
// as pseudo-terminals, keep only part of what is set.
Status makeRawTermios(const LineSettings& settings, termios* tio, std::string* reason);
#endif

// The device or device server an open of `port` (1 and up) uses: its value
// in the port map, else /dev/ttyS<n-1>; on Windows \\.\COM<n>. A number
// in the map stands for that port's own device. False, with the reason
// (naming where the value was found), when the value is no port by
// parsePortTarget's rules; `device` then holds the value as found.
bool mappedDevice(int port, std::string* device, std::string* reason);

// Whether `port` is open or opening in this process (port.cpp). Takes
// the table's lock: never called with it held.
bool portInUse(int port);

// Where ports.conf is looked for right now (port_map.cpp); empty on Windows
// or when neither XDG_CONFIG_HOME nor HOME names a folder.
std::string portMapFilePath();

// The one reader of ports.conf (port_map.cpp), for the port map (COM<n>) and
// the network settings alike: the value of the first line "KEY=value" whose
// key, in any case, is `key` (given in capitals) and whose value is not
// empty; "" when there is none or no file. Blanks around lines, keys and
// values do not count; empty lines and lines starting with '#' are comments;
// a line without '=' is skipped; a '#' after the '=' is part of the value.
std::string portsConfValue(const std::string& key);

}  // namespace serial::detail
