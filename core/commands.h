// Sending commands as values. A command is built once from typed options:
// every option is checked then (text in the code page and within the
// frame's limit, effect and colour names, slot ranges, what the chosen frame
// carries), so a built command is one the line can take. The value holds the
// frames it writes, in order, and how it goes and how its success is judged:
// through libsignlink's send transaction as one of its exports sends its
// frame (that export's wait after it and its results), the core's own frame
// through the serial layer, or the list send. One delivery runs any
// command, writing the frames the value holds; a dry run is those frames,
// read without a line.
//
//   const core::BuildContext context{
//       core::loadSettings(core::defaultSettingsPath()).settings, clock.now()};
//   core::MessageOptions message;
//   message.text = "HELLO";
//   const core::Command command = core::buildSend(message, {3}, context);  // throws core::Refusal
//   for (const core::Frame& frame : command.frames)
//     puts(core::hexLine(frame).c_str());  // a dry run
//   core::PortChoice port("/dev/ttyUSB0");  // command_arguments.h
//   core::StoppableWait stop;               // devices.h
//   const core::Delivery done = core::deliver(command, port, stop);
//   if (!done.ok()) puts(done.reason.c_str());  // "no such device /dev/ttyUSB0 (...)"
//
// Many signs at once: fanout.h.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepage.h"
#include "interfaces.h"
#include "operations.h"
#include "rules.h"
#include "settings.h"

namespace core {

class PortChoice;

// Input that is refused before any line is touched: a bad option, number or
// text, a list file that cannot be sent. signctl exits 2 on it; the agent
// answers it as a refusal of the input. `sign` names the sign whose command
// it was when more than one was built (empty otherwise); what() then starts
// with "NAME: ".
class Refusal : public std::runtime_error {
 public:
  explicit Refusal(const std::string& reason) : std::runtime_error(reason), reason_(reason) {}
  Refusal(const std::string& sign, const std::string& reason)
      : std::runtime_error(sign + ": " + reason), sign_(sign), reason_(reason) {}
  const std::string& sign() const { return sign_; }
  const std::string& reason() const { return reason_; }  // without the sign's name

 private:
  std::string sign_;
  std::string reason_;
};

using Frame = std::vector<std::uint8_t>;

// --- the options, as a command line or a message of the agent gives them ---------

// The display a command is for on its line.
struct Destination {
  int address = kBroadcastAddress;  // 0..255; 87 every display on the line
  // The address was chosen by the caller (signctl's --address): the clock
  // frames, which carry none, refuse it rather than ignore it.
  bool addressGiven = false;
};

// send and reset.
struct MessageOptions {
  std::string text;          // UTF-8
  std::string effect = "A";  // a name (left, up, still, flash, cover, double, partition) or A-F, P
  std::string colour = "default";  // red, green, yellow, default, or 0x40, 0x80, 0xC0, 0
  int repeat = 1;                  // 0..9
  int font = 1;                    // 1 or 2
  bool store = false;              // add to the messages stored in the display
  int slot = 0;                    // store into this slot (1..99), replacing what it holds
  std::string frame = "rg";        // rg: LEDSendMessageRG, message: LEDSendMessage, str: LEDSendStr
  bool clip = false;               // cut a text over the limit instead of refusing it
};

// delete.
struct DeleteOptions {
  std::string slot = "all";  // 1..99 or all
};

// clock.
struct ClockOptions {
  std::string mode = "A";  // A-D or left, up, still, flash
  bool direct = false;     // the clock chip's frame, written by the core itself
};

// params.
struct ParamsOptions {
  std::string frame = "short";  // short, pro, pro2, full
  int speed = 0;
  int pause = 5;
  int size = 4;  // display width in Chinese characters
  std::string newAddress = "keep";
  std::string oe = "auto";     // 0, 1, auto
  std::string driver = "595";  // 595, 5026
  bool check = false;
  int partitionSize = 0;  // half characters
  std::string partitionSide = "left";
  int scan = 0;
  int rotation = 0;
  // Renumbering or resizing every display at once (through the broadcast
  // address) is refused without it.
  bool force = false;
  // Options given by the caller, by long name ("size", ...): an option the
  // chosen frame does not carry is refused rather than ignored.
  std::vector<std::string> given;
};

// sms-send.
struct SmsSendOptions {
  std::string text;
  int number = 0;
  std::string digits = "0000";
  bool clip = false;
};

// sms-delete.
struct SmsDeleteOptions {
  int first = 0;
  int second = 0;
};

// send-list.
struct ListSendOptions {
  std::string file;
  int delay = 500;  // milliseconds before each row
  int font = 1;
  std::string deleteSlot = "all";
};

// list over MQTT: one row of a list given as values rather than a list
// file's cells; effect and colour as send names them.
struct ListRowOptions {
  std::string effect = "A";        // left, up, flash, still, cover (A-E): the list send's effects
  std::string colour = "default";  // default, red, green
  int repeat = 1;                  // 0..9
  std::string text;                // UTF-8
};

// What every build reads besides the options: signwright's code page and
// caption language (the list's effect and colour words), and the time a
// clock frame shows in its frames.
struct BuildContext {
  Settings settings;  // codePage and uiLanguage are read
  QDateTime now;
};

// --- the command value --------------------------------------------------------

// How a command reaches the line.
enum class Route {
  Library,   // one libsignlink export
  OwnFrame,  // the core's own frame: open, 9600 8N1, write, close
  ListSend,  // the list send: delete, pause, each row after its delay
};

// A frame that goes as one libsignlink export sends it: the command's frame
// through the library's send transaction, with that export's fixed wait
// after it and its results. The frame a dry run shows is the frame written.
struct LibraryCall {
  std::string exportName;  // "LEDSendMessageRG"
  std::uint32_t waitMilliseconds = 0;
  int doneCode = 0;    // the result that means written
  int failedCode = 1;  // what the export answers when the line failed
};

struct ListSendPlan;  // the rows and the request of a list send (commands.cpp)

struct Command {
  std::string name;  // "send", "params", ...
  Route route = Route::Library;
  std::vector<Frame> frames;  // what goes on the line, in order: a dry run shows these
  LibraryCall library;        // Route::Library
  std::shared_ptr<const ListSendPlan> list;  // Route::ListSend
  // Said before the command goes, once for each sign it goes to: what the
  // parameter frames set, every value of them (empty for other commands).
  std::string notice;
  // Said once however many signs take the command: a list file's rows that
  // were read with a change ("signctl: warning: " in signctl).
  std::vector<std::string> warnings;
  int rowCount = 0;  // Route::ListSend: the list's rows
};

// Each throws Refusal naming the option and the cause; nothing is opened.
Command buildSend(const MessageOptions& options, const Destination& to,
                  const BuildContext& context);
// The controller reset: a message frame with the letter 'R' (the rg frame;
// the options' effect, font and frame are not read).
Command buildReset(const MessageOptions& options, const Destination& to,
                   const BuildContext& context);
Command buildDelete(const DeleteOptions& options, const Destination& to,
                    const BuildContext& context);
// Always to every display: refused when the address was given.
Command buildClock(const ClockOptions& options, const Destination& to, const BuildContext& context);
Command buildParams(const ParamsOptions& options, const Destination& to,
                    const BuildContext& context);
Command buildSmsSend(const SmsSendOptions& options, const Destination& to,
                     const BuildContext& context);
Command buildSmsDelete(const SmsDeleteOptions& options, const Destination& to,
                       const BuildContext& context);
// The relay's clock frame carries no address: refused when one was given.
Command buildSmsClock(const Destination& to, const BuildContext& context);
// Reads and checks the whole list file.
Command buildListSend(const ListSendOptions& options, const Destination& to,
                      const BuildContext& context);

// The list send of `rows` (at most 200), as buildListSend sends a list file's
// rows: options.file is not read. A refusal names the row ("rows[2]: ...",
// counted from 0 as the caller's list is).
Command buildListSendRows(const std::vector<ListRowOptions>& rows, const ListSendOptions& options,
                          const Destination& to, const BuildContext& context);

// --- delivery -------------------------------------------------------------

enum class DeliveryOutcome {
  Done,        // every frame went
  LineFailed,  // the port would not open, refused its settings, or a write failed
  Refused,     // the input, found only on the way (a list row); the rows before it went
  Stopped,     // the stop came first; nothing after it went
  NotSent,     // the stop came before the command's turn (many signs: fanout.h)
};

struct Delivery {
  DeliveryOutcome outcome = DeliveryOutcome::Done;
  // LineFailed: the line's reason as the serial layer gave it right after
  // the step that failed, the port named as the caller wrote it. Refused:
  // what was refused.
  std::string reason;
  int rowsSent = 0;  // Route::ListSend: rows the display took
  bool ok() const { return outcome == DeliveryOutcome::Done; }
};

// Events of one delivery, on the delivering thread.
class DeliveryObserver {
 public:
  virtual ~DeliveryObserver() = default;
  // The list send's steps: the delete, each row, the end.
  virtual void progress(const ListSendProgress& progress) { (void)progress; }
  // A frame of the command has left the port whole, before the fixed wait
  // after it; `last`: the command's last frame (a list's last row), after
  // which the display has all of it whatever happens to this process.
  virtual void frameWritten(bool last) { (void)last; }
};

// Writes the command on `port` and judges the result. `stop` is the stop
// request of this delivery (any thread may call requestStop()) and the wait of
// the list send's pauses. Never throws for a line's failure; the port's lent
// number (a path's) stays lent until `port` goes.
Delivery deliver(const Command& command, PortChoice& port, InterruptibleWait& stop,
                 DeliveryObserver* observer = nullptr);

// What a program that links the static signlink installs as its thread's
// frame-written hook (signlink_testing.h): it tells the delivery running on
// this thread, if any, that the library's frame has left the port. The
// core's own frames need no hook.
void libraryFrameWritten();

// "53 61 31 ..." : upper-case byte pairs separated by blanks.
std::string hexLine(const Frame& frame);

}  // namespace core
