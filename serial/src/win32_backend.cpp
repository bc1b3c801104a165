// The port layer on the Windows comm API.
//
// The handle is opened for synchronous I/O. Windows serialises synchronous
// calls on one handle, so a read may wait for a write in progress to end;
// at display line speeds that is one frame, which is acceptable and keeps
// this backend free of OVERLAPPED bookkeeping. The receive watcher polls the
// input queue (ClearCommError) every few milliseconds and waits on a stop
// event in between, so it can be ended at once.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "backend.h"

namespace serial::detail {

struct Device {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

struct Waker {
  HANDLE event = nullptr;  // manual reset: stays signalled
};

namespace {

constexpr DWORD kWatchPollMilliseconds = 10;

std::string systemText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length ? std::string(text, length) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\r' || result.back() == '\n' || result.back() == ' ')) {
    result.pop_back();
  }
  return result;
}

// ReadFile returns at once with what is in the input queue: interval
// MAXDWORD with both read totals 0. A write ends after `writeMilliseconds`
// at the latest, with what the driver took by then.
bool setTimeouts(HANDLE handle, DWORD writeMilliseconds) {
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = writeMilliseconds;
  return SetCommTimeouts(handle, &timeouts) != FALSE;
}

Status openDevice(const std::string& path, Device** device, std::string* reason) {
  // Share mode 0: nobody else, in this process or another, may open the
  // port while we hold it. Windows drops the handle with its process, so a
  // killed sender leaves the port free.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *reason = systemText(error);
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND: return kErrNoDevice;
      // A COM port held by another handle answers "access denied".
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION: return kErrBusy;
      default: return kErrSystem;
    }
  }
  if (GetFileType(handle) != FILE_TYPE_CHAR) {
    CloseHandle(handle);
    *reason = kNotSerialDevice;
    return kErrNoDevice;
  }
  // Each write sets its own time limit; until then none is in force.
  if (!setTimeouts(handle, 0)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) {
      *reason = kNotSerialDevice;  // a character device that is no COM port (NUL, CON)
      return kErrNoDevice;
    }
    *reason = systemText(error);
    return kErrSystem;
  }
  *device = new Device{handle};
  return kOk;
}

Status configure(Device* device, const LineSettings& settings, std::string* reason) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(device->handle, &dcb)) {
    *reason = systemText(GetLastError());
    return kErrConfigure;
  }
  dcb.BaudRate = static_cast<DWORD>(settings.baud);
  dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
  // With 5 data bits a UART sends 1.5 stop bits where 2 are asked for.
  dcb.StopBits =
      settings.stopBits == 2 ? (settings.dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS) : ONESTOPBIT;
  switch (settings.parity) {
    case Parity::kNone: dcb.Parity = NOPARITY; break;
    case Parity::kOdd: dcb.Parity = ODDPARITY; break;
    case Parity::kEven: dcb.Parity = EVENPARITY; break;
    case Parity::kMark: dcb.Parity = MARKPARITY; break;
    case Parity::kSpace: dcb.Parity = SPACEPARITY; break;
  }
  dcb.fBinary = TRUE;  // Windows supports nothing else
  dcb.fParity = settings.parity != Parity::kNone;
  // No flow control of any kind: DTR and RTS simply on, CTS/DSR ignored,
  // no XON/XOFF (0x11/0x13 may occur in frame data).
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;  // keep NUL bytes
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;  // a line error must not stall later reads and writes
  if (!SetCommState(device->handle, &dcb)) {
    const DWORD error = GetLastError();
    *reason = systemText(error);
    return error == ERROR_INVALID_PARAMETER ? kErrUnsupported : kErrConfigure;
  }
  return kOk;
}

// The settings the line has now, for the write's time limit; kUnknownLine
// where the driver does not say.
LineSettings currentLine(HANDLE handle) {
  LineSettings line = kUnknownLine;
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) return line;
  line.baud = static_cast<long>(dcb.BaudRate);
  if (dcb.ByteSize >= 5 && dcb.ByteSize <= 8) line.dataBits = dcb.ByteSize;
  line.stopBits = dcb.StopBits == ONESTOPBIT ? 1 : 2;
  line.parity = dcb.Parity == NOPARITY ? Parity::kNone : Parity::kOdd;
  return line;
}

// Milliseconds left until `deadline`, rounded up; 0 once it has passed.
DWORD millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(left.count(), MAXDWORD - 1));
}

// Past the time limit: what is still queued is a cut frame, worth nothing
// to the display, and it would hold up the close, so it goes.
Status notDrained(Device* device, std::chrono::milliseconds limit, std::size_t done,
                  std::size_t count, std::string* reason) {
  PurgeComm(device->handle, PURGE_TXABORT | PURGE_TXCLEAR);
  *reason = notDrainedText(limit, done, count);
  return kErrWrite;
}

bool isTimeout(DWORD error) {
  return error == ERROR_SEM_TIMEOUT || error == ERROR_TIMEOUT || error == ERROR_COUNTER_TIMEOUT;
}

Status writeAll(Device* device, const std::uint8_t* data, std::size_t count, std::string* reason) {
  const LineSettings line = currentLine(device->handle);
  const std::chrono::milliseconds limit = writeTimeLimit(count, line);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t done = 0;
  while (done < count) {
    const DWORD left = millisecondsUntil(deadline);
    if (left == 0) return notDrained(device, limit, done, count, reason);
    if (!setTimeouts(device->handle, left)) {
      *reason = systemText(GetLastError());
      return kErrWrite;
    }
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(count - done);
    if (!WriteFile(device->handle, data + done, chunk, &written, nullptr)) {
      const DWORD error = GetLastError();
      if (isTimeout(error)) return notDrained(device, limit, done + written, count, reason);
      *reason = systemText(error);
      return kErrWrite;
    }
    done += written;
    // A write that ran into its time-out still reports success, with fewer
    // bytes taken.
    if (written < chunk && millisecondsUntil(deadline) == 0) {
      return notDrained(device, limit, done, count, reason);
    }
    if (written == 0) {
      *reason =
          "the port took no bytes after " + std::to_string(done) + " of " + std::to_string(count);
      return kErrWrite;
    }
  }
  // The bytes are on the line before we return (the caller's pause after
  // a frame starts when the display has it all). FlushFileBuffers alone
  // would wait for ever on a stalled line, so the output queue is watched
  // until it is empty; the flush then only waits for the UART's own bytes.
  for (;;) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(device->handle, &errors, &status) || status.cbOutQue == 0) break;
    const DWORD left = millisecondsUntil(deadline);
    if (left == 0) return notDrained(device, limit, count, count, reason);
    Sleep(std::min<DWORD>(left, 5));
  }
  if (!FlushFileBuffers(device->handle)) {
    *reason = "flush: " + systemText(GetLastError());
    return kErrWrite;
  }
  return kOk;
}

int readAvailable(Device* device, std::uint8_t* buffer, std::size_t maxCount, std::string* reason) {
  if (maxCount == 0) return 0;
  DWORD got = 0;
  const DWORD wanted = maxCount > MAXDWORD ? MAXDWORD : static_cast<DWORD>(maxCount);
  if (!ReadFile(device->handle, buffer, wanted, &got, nullptr)) {
    *reason = systemText(GetLastError());
    return kErrRead;
  }
  return static_cast<int>(got);
}

void closeDevice(Device* device) {
  if (!device) return;
  CloseHandle(device->handle);
  delete device;
}

Waker* createWaker(std::string* reason) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!event) {
    *reason = systemText(GetLastError());
    return nullptr;
  }
  return new Waker{event};
}

void signalWaker(Waker* waker) { SetEvent(waker->event); }

WaitResult waitReadable(Device* device, Waker* waker, std::string* reason) {
  for (;;) {
    if (WaitForSingleObject(waker->event, 0) == WAIT_OBJECT_0) return WaitResult::kWoken;
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(device->handle, &errors, &status)) {
      *reason = systemText(GetLastError());
      return WaitResult::kFailed;
    }
    if (status.cbInQue > 0) return WaitResult::kReadable;
    if (WaitForSingleObject(waker->event, kWatchPollMilliseconds) == WAIT_OBJECT_0) {
      return WaitResult::kWoken;
    }
  }
}

void destroyWaker(Waker* waker) {
  if (!waker) return;
  CloseHandle(waker->event);
  delete waker;
}

const Backend kWin32Backend = {
    openDevice,  configure,   writeAll,     readAvailable, closeDevice,
    createWaker, signalWaker, waitReadable, destroyWaker,
};

}  // namespace

const Backend& platformBackend() { return kWin32Backend; }

}  // namespace serial::detail
