/*
 * Turns a caller's options into a Command that holds ready-built frames, and later writes that
 * Command to a port. The build functions check the values and throw Refusal for what a frame
 * cannot carry, so a bad request ends before any port is involved. deliver then takes one of three
 * routes: a library export, the program's own write, or a list send job. For a list the Command's
 * frames are only a recording; the delivery runs the job again from the stored plan. A per-thread
 * FrameCount ties frames leaving the port to the observer and has to live as long as the delivery.
 */
#include "commands.h"

#include <QFileInfo>
#include <serial/port.h>
#include <signlink/frames.h>
#include <transaction.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "command_arguments.h"
#include "devices.h"
#include "list_check.h"
#include "list_file.h"
#include "message_list.h"
#include "param_frame.h"
#include "rules.h"
#include "texts.h"

namespace core {

// The rows and the request of a list send, read and checked when it was built.
struct ListSendPlan {
  std::string file;  // as the caller named it, for the refusals
  int address = kBroadcastAddress;
  // The port in here is not settled while building; deliverListSend fills it in on its own copy
  // once the port has a number.
  ListSendRequest request;
  // A copy of the checked rows, so a list file edited between building and delivery does not
  // change what is sent.
  ListSnapshot rows;
  // Kept with the rows because their bytes are already in this code page; the delivery has to read
  // them with the same one the recording used.
  CodePage codePage;
};

namespace {

using signlink::kBaudCode;
using signlink::kMaxMessageText;
using signlink::kMaxSmsText;

// Keeps the lowest eight bits, so 255 stays 255 but 256 would become 0. It does not refuse
// anything: the range checks have to come first, or a wrong value goes out as another valid one.
std::uint8_t low(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Counts bytes, not characters: after encodeText one character may take more than one byte, and
// the frame builders are given the byte length.
std::int32_t lengthOf(const QByteArray& text) { return static_cast<std::int32_t>(text.size()); }

// Built from the settings of this context each time, so a command follows the code page in force
// when it is built.
CodePage codePageOf(const BuildContext& context) { return CodePage(context.settings.codePage); }

// The frame goes as `send`'s export sends the frame it builds itself.
Command libraryCommand(std::string name, Frame frame, const signlink::ExportSend& send) {
  // The wait and both result codes travel with the frame because deliver is generic: it hands them
  // to sendFrame and compares the answer with this export's own done code.
  Command command;
  command.name = std::move(name);
  command.route = Route::Library;
  command.frames.push_back(std::move(frame));
  command.library = LibraryCall{send.exportName, send.waitMilliseconds, send.results.written,
                                send.results.failed};
  return command;
}

// For frames that go out through the program's own open, configure and write steps. The library
// field stays at its defaults, since deliver reads it on the Library route only.
Command ownFrameCommand(std::string name, Frame frame) {
  Command command;
  command.name = std::move(name);
  command.route = Route::OwnFrame;
  command.frames.push_back(std::move(frame));
  return command;
}

// The ranges and words a command line's parser checks already; a caller
// with typed values (the agent) meets the same limits here.
void checkRange(int value, int lowest, int highest, const std::string& what) {
  // Both ends are allowed: with 0 to 9, the values 0 and 9 pass and 10 is refused as "--repeat: 10
  // is outside 0 to 9".
  if (value < lowest || value > highest)
    throw Refusal(what + ": " + std::to_string(value) + " is outside " + std::to_string(lowest) +
                  " to " + std::to_string(highest));
}

// The match is exact, so case counts. The list for the message is gathered while searching and is
// complete only when no word matched, which is the one case that uses it: "rg, message, str".
void checkOneOf(const std::string& value, std::initializer_list<const char*> words,
                const std::string& what) {
  std::string list;
  for (const char* word : words) {
    if (value == word) return;
    list += (list.empty() ? "" : ", ") + std::string(word);
  }
  throw Refusal(what + ": '" + value + "' is not one of " + list);
}

// The builders take the address through here, so a typed value outside one byte is refused before
// low() could fold it onto another display, as 257 would become 1.
int addressOf(const Destination& to) {
  checkRange(to.address, 0, 255, "--address");
  return to.address;
}

void checkMessageOptions(const MessageOptions& options) {
  checkOneOf(options.frame, {"rg", "message", "str"}, "--frame");
  checkRange(options.repeat, 0, 9, "--repeat");
  checkRange(options.font, 1, 2, "--font");
  // Slot 0 means that no slot was named, so it skips the range check; storeChoice reads it the
  // same way.
  if (options.slot != 0) checkRange(options.slot, 1, 99, "--slot");
}

// Upper case only: a lower-case letter means the second font, so 'a' fails here just as 'E' or 'R'
// does.
bool isPlainEffect(char effect) { return effect >= 'A' && effect <= 'D'; }

// The defaults are the choice for a message that is not stored: flag '0' and slot 0.
struct StoreChoice {
  int storeFlag = '0';
  int slot = 0;
};

StoreChoice storeChoice(const MessageOptions& options) {
  // A named slot wins over the store option and implies storing, so slot 5 gives 'M' and 5 whether
  // or not store is set. Store alone gives 'M' with slot 0.
  if (options.slot != 0) return {'M', options.slot};
  if (options.store) return {'M', 0};
  return {};
}

// send and reset: one message frame through the export the options choose.
Command messageCommand(const std::string& name, const MessageOptions& options, char effect,
                       int address, const BuildContext& context) {
  // Parsed before the frame is looked at, so a misspelt colour is refused for every frame, and the
  // plain frames can tell "no colour" by the value 0.
  const int colour = parseColour(options.colour);
  const StoreChoice store = storeChoice(options);

  if (options.frame != "rg") {
    // The plain frames have no colour bits and know four effects in the first
    // font; the library would put another letter in silently.
    if (!isPlainEffect(effect))
      throw Refusal(
          "--effect: the " + options.frame +
          " frame carries left, up, still and flash in the first font only; use --frame rg");
    // Refused rather than dropped, because the builders for these frames take no colour argument
    // and the caller would not learn that it was lost.
    if (colour != 0)
      throw Refusal("--colour: the " + options.frame + " frame has no colour; use --frame rg");
    // Storing without a slot is still allowed for str: its builder takes the store flag but has no
    // argument for a slot number.
    if (options.frame == "str" && options.slot != 0)
      throw Refusal("--slot: the str frame names no slot; use --frame rg or message");
  }

  // The limit counts encoded bytes. Without clip, a text that is too long is refused here, before
  // a frame is laid out.
  const QByteArray text =
      encodeText(options.text, codePageOf(context), kMaxMessageText, options.clip);
  const int repeat = options.repeat;

  if (options.frame == "rg") {
    return libraryCommand(name,
                          signlink::buildMessageFrameRG(
                              low(address), low(store.storeFlag), low(store.slot), low(effect),
                              low(colour), low(repeat), text.constData(), lengthOf(text)),
                          signlink::kSendMessageRG);
  }
  if (options.frame == "message") {
    return libraryCommand(
        name,
        signlink::buildMessageFrame(low(address), low(store.storeFlag), low(store.slot),
                                    low(effect), low(repeat), text.constData(), lengthOf(text)),
        signlink::kSendMessage);
  }
  // What is left is str: checkMessageOptions has already refused any frame word other than the
  // three, so a new frame name needs both a branch here and an entry there.
  return libraryCommand(name,
                        signlink::buildStrFrame(low(address), low(store.storeFlag), low(effect),
                                                low(repeat), text.constData(), lengthOf(text)),
                        signlink::kSendStr);
}

// The settings a parameter frame sets, every one of them, since a display
// takes the defaults of those not given as well.
std::string paramsStatement(const ParamsOptions& o, int address, int newAddress) {
  // The text grows in the order of the frames' widths, and each early return ends it where that
  // frame stops. A setting named after its return would be missing from the notice; one named
  // before it would claim something the frame does not carry.
  std::string text = "the " + o.frame + " frame sets " +
                     (address == kBroadcastAddress ? std::string("every display (address all)")
                                                   : "display " + std::to_string(address)) +
                     " to";
  if (o.frame != "short") text += " size " + std::to_string(o.size) + " characters,";
  text += " speed " + std::to_string(o.speed) + ", pause " + std::to_string(o.pause);
  if (o.frame == "short") return text;
  // 'Z' is 90, so both 0 and 90 read as "address kept", in step with the renumbers test in
  // buildParams.
  text += newAddress == 0 || newAddress == 'Z' ? ", address kept"
                                               : ", new address " + std::to_string(newAddress);
  text += ", OE " + o.oe + ", driver " + o.driver + ", check " + (o.check ? "on" : "off");
  if (o.frame == "pro") return text;
  text += ", partition " + std::to_string(o.partitionSize) + " half characters on the " +
          o.partitionSide;
  if (o.frame == "pro2") return text;
  return text + ", scan mode " + std::to_string(o.scan) + ", rotation " +
         std::to_string(o.rotation);
}

// The list send's library for building: every frame it would write, in order.
class RecordingLibrary : public DisplayLibrary {
 public:
  // Lays out the frame with the same builder that messageCommand uses for rg, and stores it
  // instead of sending it. The unnamed leading arguments are ignored, so no port is touched.
  int sendMessageRG(int, int, int address, int storeFlag, int slot, int effect, int color,
                    int repeat, const QByteArray& text) override {
    frames.push_back(signlink::buildMessageFrameRG(low(address), low(storeFlag), low(slot),
                                                   low(effect), low(color), low(repeat),
                                                   text.constData(), lengthOf(text)));
    return 3;
  }
  int dellMessage(int, int, int address, int slot) override {
    frames.push_back(signlink::buildDeleteFrame(low(address), low(slot)));
    return 0;
  }
  // The time and parameter calls record nothing; a frame sent through them would not show up in a
  // dry run.
  int setTime(int, int, int, int) override { return 0; }
  int setPara(int, int, int, int, int) override { return 0; }
  // In the order of the calls, with the delete and the rows in one sequence. listSendCommand moves
  // it out once the job has run.
  std::vector<Frame> frames;
};

// Returns at once, so building a list with a long delay between rows takes no longer than one with
// none. A stop request has no effect on it, so the recording is not cut short that way.
class NoWait : public InterruptibleWait {
 public:
  bool wait(int) override { return true; }
  void requestStop() override {}
  bool stopRequested() const override { return false; }
};

// Both ends are included and count from 1: 3 and 5 give "rows 3 to 5", 5 and 5 give "row 5".
std::string rowsText(int from, int to) {
  return from == to ? "row " + std::to_string(from)
                    : "rows " + std::to_string(from) + " to " + std::to_string(to);
}

// Why the line failed: the serial layer's reason for the step that failed,
// read right after it (a close keeps it), in the caller's terms.
std::string lineReason(const PortChoice& port, int number) {
  // The reason is looked up by the number used for the attempt, while explain puts back the path
  // the user wrote. With no reason recorded, the answer is still a full sentence, such as "port 1
  // did not take the frame".
  const std::string last = serial::lastError(number);
  if (!last.empty()) return port.explain(last);
  return port.describe() + " did not take the frame";
}

// Sets the rows sent to 0, so it suits single frames and an empty list; a list that got part of
// the way fills in its own Delivery to keep the count.
Delivery lineFailed(std::string reason) {
  return {DeliveryOutcome::LineFailed, std::move(reason), 0};
}

// The frames of the delivery running on this thread, counted as they leave
// the port, so the observer hears which one is the last.
class FrameCount : public DeliveryObserver {
 public:
  // previous_ takes the old pointer in the initialiser list, before the body replaces it. Command
  // and observer are held by reference and pointer, so both must outlive this object.
  FrameCount(const Command& command, DeliveryObserver* observer)
      : command_(command), observer_(observer), previous_(current_) {
    current_ = this;
  }
  // Puts back the outer delivery's counter. This works only if counters on a thread end in the
  // reverse order of their start, as local variables do; a copy would restore the pointer twice,
  // which is why copying is deleted.
  ~FrameCount() override { current_ = previous_; }
  FrameCount(const FrameCount&) = delete;
  FrameCount& operator=(const FrameCount&) = delete;

  void progress(const ListSendProgress& progress) override {
    // The frame after the last row's announcement is the list's last, even
    // when a failed delete left one frame uncounted.
    if (progress.phase == ListSendProgress::Phase::SendingRow && progress.row == progress.count)
      lastRowNext_ = true;
    if (observer_ != nullptr) observer_->progress(progress);
  }
  // The argument is ignored and the answer worked out here, since libraryFrameWritten cannot know
  // which frame is last.
  void frameWritten(bool) override {
    ++written_;
    // A single frame is last when the count reaches 1 of 1. For a list with rows the count is not
    // enough: with a delete and 3 rows, a failed delete leaves 3 of 4 counted and the end would
    // never be reported. An empty list has no last row to announce, so it falls back to the count.
    const bool last = command_.route == Route::ListSend && command_.rowCount > 0
                          ? lastRowNext_
                          : written_ >= command_.frames.size();
    if (observer_ != nullptr) observer_->frameWritten(last);
  }

  static FrameCount* current() { return current_; }

 private:
  const Command& command_;
  DeliveryObserver* observer_;
  FrameCount* previous_;
  std::size_t written_ = 0;
  bool lastRowNext_ = false;
  // One pointer for each thread, so deliveries on different threads do not count each other's
  // frames. It is null while no delivery runs on the thread.
  static thread_local FrameCount* current_;
};

thread_local FrameCount* FrameCount::current_ = nullptr;

Delivery deliverListSend(const ListSendPlan& plan, int rowCount, PortChoice& port,
                         InterruptibleWait& stop, DeliveryObserver* observer) {
  // Asked once and kept, because this call is what lends a number to a path or URL; the failure
  // reason is later looked up under the same number.
  const int number = port.number();
  // A copy, since the plan is shared with the Command and stays unchanged for another delivery,
  // perhaps on another port.
  ListSendRequest request = plan.request;
  request.port = number;
  SignlinkLibrary library;
  ListSendJob job(library, stop, plan.address, request, plan.rows, plan.codePage);
  bool deleteFailed = false;
  // Set before run, because a failed delete does not end the job: it is seen only as a progress
  // phase, while the outcome can still be Sent. The flag carries it over to the switch below.
  job.setProgressCallback([&](const ListSendProgress& progress) {
    if (progress.phase == ListSendProgress::Phase::DeleteFailed) deleteFailed = true;
    if (observer != nullptr) observer->progress(progress);
  });
  const ListSendJob::Result result = job.run();

  Delivery delivery;
  delivery.rowsSent = result.rowsSent;
  using Outcome = ListSendJob::Outcome;
  switch (result.outcome) {
    case Outcome::Sent:
      // An empty list sends nothing but the delete: its failure is the answer.
      if (deleteFailed && rowCount == 0) return lineFailed(lineReason(port, number));
      // The rows did arrive, so rowsSent keeps its count, but the outcome is still a line failure:
      // the caller asked for the old messages to be gone.
      if (deleteFailed) {
        delivery.outcome = DeliveryOutcome::LineFailed;
        delivery.reason = "the delete before the list failed, then " + std::to_string(rowCount) +
                          (rowCount == 1 ? " row was" : " rows were") +
                          " sent: the display still holds its old messages as well";
      }
      return delivery;
    case Outcome::PortNotOpened: {
      // rowsSent rows went out, so the next one is the first that did not. With 2 of 5 sent the
      // text is "rows 3 to 5 not sent"; with 4 of 5 it is "row 5 not sent".
      const int failed = result.rowsSent + 1;
      const std::string unsent =
          failed < rowCount ? rowsText(failed, rowCount) : rowsText(failed, failed);
      delivery.outcome = DeliveryOutcome::LineFailed;
      delivery.reason = unsent + " not sent: " + lineReason(port, number);
      return delivery;
    }
    // Counted as a refusal and not a line failure, as the cause lies in the row's content. The
    // note about earlier rows matters because the display already shows them.
    case Outcome::ConversionFailed:
      delivery.outcome = DeliveryOutcome::Refused;
      delivery.reason = plan.file + ": row " + std::to_string(result.rowsSent + 1) + ": " +
                        result.error.toStdString() +
                        (result.rowsSent > 0 ? " (the rows before it were sent)" : "");
      return delivery;
    case Outcome::Stopped: delivery.outcome = DeliveryOutcome::Stopped; return delivery;
    case Outcome::Failed:
      delivery.outcome = DeliveryOutcome::LineFailed;
      delivery.reason = result.error.toStdString() + " after " + std::to_string(result.rowsSent) +
                        " of " + std::to_string(rowCount) + " rows";
      return delivery;
  }
  return delivery;
}

}  // namespace

// --- building ---------------------------------------------------------------------

Command buildSend(const MessageOptions& options, const Destination& to,
                  const BuildContext& context) {
  // Runs first, so that messageCommand can rely on the frame word and on numbers that fit a byte.
  checkMessageOptions(options);
  char effect = parseEffect(options.effect);
  // Font 1 leaves the letter as parsed, so a lower-case letter still selects the second font. With
  // font 2 the letter is no longer a plain one, and messageCommand refuses it for the message and
  // str frames.
  if (options.font == 2) effect = withFontBit(effect, 1);
  return messageCommand("send", options, effect, addressOf(to), context);
}

// No font bit, which would make the reset another command.
Command buildReset(const MessageOptions& options, const Destination& to,
                   const BuildContext& context) {
  // Works on a copy with frame and font set before the check, so a caller's own values for these
  // two cannot cause a refusal. The effect option is not read either, because the letter is fixed
  // to 'R'; only the rg branch lets that letter through.
  MessageOptions rg = options;
  rg.frame = "rg";
  rg.font = 1;
  checkMessageOptions(rg);
  return messageCommand("reset", rg, 'R', addressOf(to), context);
}

Command buildDelete(const DeleteOptions& options, const Destination& to, const BuildContext&) {
  const int address = addressOf(to);
  // "all" is tested before parsing, since parseNumber takes digits only. It goes through an export
  // of its own, with its own wait and result codes.
  if (options.slot == "all")
    return libraryCommand("delete", signlink::buildDeleteFrame(low(address), signlink::kAllSlots),
                          signlink::kDellAll);
  // 0 and 100 are refused, so clearing every slot needs the word "all" and cannot come from a
  // stray number.
  const int slot = parseNumber(options.slot, 1, 99, "SLOT");
  return libraryCommand("delete", signlink::buildDeleteFrame(low(address), low(slot)),
                        signlink::kDellMessage);
}

Command buildClock(const ClockOptions& options, const Destination& to,
                   const BuildContext& context) {
  // Refused rather than ignored: someone who names one display would otherwise set the clock on
  // all of them.
  if (to.addressGiven)
    throw Refusal("--address: the clock frame always goes to every display; leave --address out");
  // The direct frame has no mode, so the mode option is neither checked nor used on this path.
  if (options.direct)
    return ownFrameCommand("clock", signlink::buildDirectClockFrame(clockReading(context.now)));
  // One character is taken as the letter itself, anything else as an effect name: "B" stays 'B'
  // and "up" goes through parseEffect. The test below then refuses letters such as 'E' or a
  // lower-case 'a'.
  const char mode = options.mode.size() == 1 ? options.mode[0] : parseEffect(options.mode);
  if (!isPlainEffect(mode))
    throw Refusal("--mode: '" + options.mode +
                  "' is not a clock mode: A, B, C or D (left, up, still, flash)");
  // The time of building is the time the frame shows: a caller that
  // holds a clock command for long builds it again when it goes.
  return libraryCommand("clock", signlink::buildClockFrame(clockReading(context.now), low(mode)),
                        signlink::kSetTime);
}

Command buildParams(const ParamsOptions& options, const Destination& to, const BuildContext&) {
  const int address = addressOf(to);
  checkOneOf(options.frame, {"short", "pro", "pro2", "full"}, "--frame");
  // All values are checked whichever frame was chosen, so a wrong value is reported even if the
  // frame would leave it out.
  checkRange(options.speed, 0, 15, "--speed");
  checkRange(options.pause, 0, 9, "--pause");
  checkRange(options.size, 0, 49, "--size");
  checkOneOf(options.oe, {"0", "1", "auto"}, "--oe");
  checkOneOf(options.driver, {"595", "5026"}, "--driver");
  checkRange(options.partitionSize, 0, 16, "--partition-size");
  checkOneOf(options.partitionSide, {"left", "right"}, "--partition-side");
  checkRange(options.scan, 0, 4, "--scan");
  checkRange(options.rotation, 0, 3, "--rotation");
  // Which options each frame carries; any other that was given is refused.
  static const std::vector<std::string> kShort = {"speed", "pause"};
  // These are option names without dashes, compared as text with options.given, so the spelling
  // must match what the callers put there. A new option also belongs in the list of every frame
  // that carries it, or it is refused.
  static const std::vector<std::string> kPro = {"speed", "pause",  "size", "new-address",
                                                "oe",    "driver", "check"};
  static const std::vector<std::string> kPro2 = {
      "speed",  "pause", "size",           "new-address",   "oe",
      "driver", "check", "partition-size", "partition-side"};
  static const std::vector<std::string> kFull = {
      "speed", "pause",          "size",           "new-address", "oe",      "driver",
      "check", "partition-size", "partition-side", "scan",        "rotation"};
  const std::vector<std::string>& carried = options.frame == "short"  ? kShort
                                            : options.frame == "pro"  ? kPro
                                            : options.frame == "pro2" ? kPro2
                                                                      : kFull;
  // Looks only at the options the caller gave, so defaults do not count. With the short frame, a
  // given "size" is refused, while the default size passes unnoticed.
  for (const std::string& name : options.given)
    if (std::find(carried.begin(), carried.end(), name) == carried.end())
      throw Refusal("--" + name + ": the " + options.frame +
                    " frame does not carry it; choose a wider --frame (pro, pro2, full)");

  // "keep" becomes 0, the same value as a typed 0, so both leave the address alone.
  const int newAddress =
      options.newAddress == "keep" ? 0 : parseNumber(options.newAddress, 0, 255, "--new-address");
  // 0 and 90 both go out as 'Z': the display keeps its address.
  const bool renumbers = newAddress != 0 && newAddress != 'Z';
  const bool resizes = options.frame != "short";  // every wider frame carries a size
  // checkOneOf has already limited the word to 0, 1 and auto, so parseNumber cannot fail here;
  // auto takes the index 2.
  const int oeIndex = options.oe == "auto" ? 2 : parseNumber(options.oe, 0, 1, "--oe");
  const int driver = options.driver == "5026" ? 1 : 0;
  const int side = options.partitionSide == "right" ? 1 : 0;
  // The frames count the width in half characters.
  const int halfCharacters = options.size * 2;
  // The export sends the OE byte as a digit character (48 + value, 8 bits),
  // so the flag bits ride on the value that gives the byte.
  const int oeLevel = (oeByte(oeIndex, driver, options.check) - 48) & 0xFF;

  // These changes are hard to undo on every display at once: after a broadcast renumbering all of
  // them answer to one address. The short frame carries neither size nor address, so with the
  // address kept it may go to all without force.
  if (address == kBroadcastAddress && (renumbers || resizes) && !options.force) {
    std::string harm =
        renumbers ? "give every display on the line the address " + std::to_string(newAddress)
                  : std::string();
    // Both harms can apply and are joined: new address 5 with size 8 reads "give every display on
    // the line the address 5 and set every display on the line to 8 characters wide".
    if (resizes)
      harm += (harm.empty() ? "" : " and ") + std::string("set every display on the line to ") +
              std::to_string(options.size) + " characters wide";
    throw Refusal("--address all: the " + options.frame + " frame would " + harm +
                  "; name one display with --address, or add --force");
  }

  Command command;
  const int speed = options.speed;
  const int pause = options.pause;
  if (options.frame == "full") {
    // The settings dialog's frame, laid out from the same values it reads.
    signlink::FullParameters p;
    p.address = static_cast<std::uint8_t>(address);
    // In half characters, as in the library frames: 49 characters give 98, which still fits a
    // byte.
    p.size = halfCharacters;
    p.speed = speed;
    p.pause = pause;
    p.newAddress = static_cast<std::uint8_t>(newAddress);
    // The byte itself, unlike oeLevel: this frame does not pass through an export that adds 48.
    // For the others a byte of 40 becomes (40 - 48) & 0xFF = 248, and 248 + 48 = 296 comes back to
    // 40 in eight bits.
    p.oeByte = static_cast<std::uint8_t>(oeByte(oeIndex, driver, options.check));
    p.partitionSize = options.partitionSize;
    p.partitionSide = side;
    p.scan = options.scan;
    p.font = options.rotation;
    command = ownFrameCommand("params", signlink::buildFullParameterFrame(p));
  } else if (options.frame == "short") {
    command =
        libraryCommand("params", signlink::buildParaFrame(low(address), low(speed), low(pause)),
                       signlink::kSetPara);
  } else if (options.frame == "pro") {
    command = libraryCommand(
        "params",
        signlink::buildParaProFrame(low(address), low(newAddress), low(halfCharacters), low(speed),
                                    low(pause), low(oeLevel)),
        signlink::kSetParaPro);
  } else {
    const int partitionSize = options.partitionSize;
    command = libraryCommand(
        "params",
        signlink::buildParaPro2Frame(low(address), low(newAddress), low(halfCharacters), low(speed),
                                     low(pause), low(oeLevel), low(partitionSize), low(side)),
        signlink::kSetParaPro2);
  }
  // Set for every frame, from the same newAddress that the frame was built with, so the notice and
  // the frame agree.
  command.notice = paramsStatement(options, address, newAddress);
  return command;
}

Command buildSmsSend(const SmsSendOptions& options, const Destination& to,
                     const BuildContext& context) {
  const int address = addressOf(to);
  checkRange(options.number, 0, 99, "--number");
  // The length is tested before the characters, and both before the loop below, which reads
  // exactly four positions.
  if (options.digits.size() != 4 || !std::all_of(options.digits.begin(), options.digits.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; }))
    throw Refusal("--digits: '" + options.digits + "' is not four digits 0-9");
  int d[4];
  // Turns characters into values: "0427" gives 0, 4, 2 and 7.
  for (int i = 0; i < 4; ++i) d[i] = options.digits[static_cast<std::size_t>(i)] - '0';
  const QByteArray text = encodeText(options.text, codePageOf(context), kMaxSmsText, options.clip);
  const int number = options.number;
  // The text is within what the frame holds: encodeText kept it so.
  std::optional<Frame> frame =
      signlink::buildSmsTextFrame(low(address), low(number), low(d[0]), d[1], low(d[2]), low(d[3]),
                                  text.constData(), lengthOf(text));
  // The builder can return no frame, and the optional must be tested before it is moved from
  // below.
  if (!frame) throw Refusal("TEXT does not fit the relay's frame");
  return libraryCommand("sms-send", std::move(*frame), signlink::kSmsSendStr);
}

Command buildSmsDelete(const SmsDeleteOptions& options, const Destination& to,
                       const BuildContext&) {
  // Address and both numbers are checked before the frame is laid out; 0 and 99 are both accepted
  // for FIRST and SECOND.
  const int address = addressOf(to);
  checkRange(options.first, 0, 99, "FIRST");
  checkRange(options.second, 0, 99, "SECOND");
  const int first = options.first;
  const int second = options.second;
  return libraryCommand("sms-delete", signlink::buildSmsDeleteFrame(low(address), first, second),
                        signlink::kSmsDellStr);
}

Command buildSmsClock(const Destination& to, const BuildContext& context) {
  // The builder below takes no address, so one that was given could have no effect; the refusal
  // tells the caller.
  if (to.addressGiven)
    throw Refusal("--address: the relay's clock frame carries no address; leave --address out");
  return libraryCommand("sms-clock", signlink::buildSmsClockFrame(clockReading(context.now)),
                        signlink::kSmsSetTime);
}

namespace {

// A checked list's send: the plan and, as a dry run shows them, its frames.
// `label` names the list in a refusal of a row (the file, or "rows").
Command listSendCommand(const ListSnapshot& rows, const std::string& label,
                        std::vector<std::string> warnings, const ListSendOptions& options,
                        const Destination& to, const BuildContext& context) {
  // "all" is carried as 0, which cannot clash with a named slot because parseNumber accepts 1 to
  // 99 only.
  const bool deleteAll = options.deleteSlot == "all";
  const int deleteSlot = deleteAll ? 0 : parseNumber(options.deleteSlot, 1, 99, "--delete-slot");
  const Settings& settings = context.settings;
  const CodePage codePage(settings.codePage);
  // Shared rather than local, since the delivery needs it long after this function has returned.
  // It is changed only here, before it is handed to the command.
  auto plan = std::make_shared<ListSendPlan>();
  plan->file = label;
  plan->address = addressOf(to);
  plan->codePage = codePage;
  plan->rows = rows;
  // The running caption set's item texts decide each row's effect and colour.
  plan->request = listSendRequest(settings.uiLanguage, codePage);
  plan->request.delay = options.delay;
  plan->request.secondFont = options.font == 2;
  plan->request.deleteSlot = deleteAll ? 0 : deleteSlot;

  Command command;
  command.name = "send-list";
  command.route = Route::ListSend;
  // Counts rows and not frames, as the frames may include the delete. FrameCount and the
  // delivery's messages rely on that difference.
  command.rowCount = static_cast<int>(plan->rows.size());
  command.warnings = std::move(warnings);

  // The frames, as the send will write them: the same job over a library
  // that only records, opened by nothing and waiting for nothing.
  ListSendRequest recorded = plan->request;
  // Any number would do, since the recorder ignores the port; the plan's own request is not
  // touched.
  recorded.port = 1;
  RecordingLibrary recorder;
  NoWait noWait;
  ListSendJob job(recorder, noWait, plan->address, recorded, plan->rows, codePage);
  const ListSendJob::Result result = job.run();
  // A row that cannot be encoded is found here, while the display still has its old messages.
  // rowsSent counts the rows before it, so 2 means that row 3 is at fault.
  if (result.outcome == ListSendJob::Outcome::ConversionFailed)
    throw Refusal(label + ": row " + std::to_string(result.rowsSent + 1) + ": " +
                  result.error.toStdString());
  // Not a Refusal, as the cause is not known to be something the caller wrote.
  if (result.outcome == ListSendJob::Outcome::Failed)
    throw std::runtime_error(result.error.toStdString());
  command.frames = std::move(recorder.frames);
  // plan is empty after this move, so everything that reads it has to stand above.
  command.list = std::move(plan);
  return command;
}

}  // namespace

Command buildListSend(const ListSendOptions& options, const Destination& to,
                      const BuildContext& context) {
  // The options are checked before the file is opened, so a bad option is reported even if the
  // file is missing too.
  checkRange(options.delay, 0, 600000, "--delay");
  checkRange(options.font, 1, 2, "--font");
  if (options.deleteSlot != "all") parseNumber(options.deleteSlot, 1, 99, "--delete-slot");

  const Settings& settings = context.settings;
  const CodePage codePage(settings.codePage);
  MessageList list(settings.uiLanguage, codePage);
  // The name arrives in the system's local 8-bit encoding; reading it as UTF-8 could miss files
  // with accented names.
  const QString fileName = QString::fromLocal8Bit(options.file.c_str());
  if (!QFileInfo(fileName).isFile()) throw Refusal(options.file + ": no such list file");
  const ListFileResult read = openListFile(list, fileName);
  if (!read.ok()) throw Refusal(read.message.toStdString());
  // The whole list is checked before the delete: a list refused half way
  // would leave the display emptied, or holding only its first rows.
  if (const std::optional<ListProblem> problem = listFileProblem(read))
    throw Refusal(options.file + ": " + problem->text().toStdString() + "; nothing sent");
  // Runs on a snapshot, and its own rows are passed on below, so the rows that were checked are
  // the rows that are sent.
  const CheckedList checked = checkListForSend(snapshotOf(list), settings.uiLanguage, codePage);
  if (!checked.ok())
    throw Refusal(options.file + ": " + checked.problem->text().toStdString() + "; nothing sent");
  std::vector<std::string> warnings;
  // Warnings do not stop the send. They go along with the command, each with the file name in
  // front.
  for (const ListFileWarning& warning : read.warnings)
    warnings.push_back(options.file + ": " + warning.text.toStdString());
  return listSendCommand(checked.rows, options.file, std::move(warnings), options, to, context);
}

// The same send as buildListSend, for rows given as values instead of a file. Each row is first
// turned into the cells a list file would hold, so that both ways share one check and one job.
Command buildListSendRows(const std::vector<ListRowOptions>& rows, const ListSendOptions& options,
                          const Destination& to, const BuildContext& context) {
  checkRange(options.delay, 0, 600000, "--delay");
  checkRange(options.font, 1, 2, "--font");
  if (options.deleteSlot != "all") parseNumber(options.deleteSlot, 1, 99, "--delete-slot");
  // Tested before any row is converted, so an oversized request costs little.
  if (rows.size() > static_cast<std::size_t>(kMaxRecords))
    throw Refusal("rows: " + std::to_string(rows.size()) + " rows, more than " +
                  std::to_string(kMaxRecords));
  const Settings& settings = context.settings;
  const CodePage codePage(settings.codePage);
  // A row's cells are the running caption set's item texts, as a list file
  // holds them: the item that gives the letter and the bits named.
  const QList<QByteArray> effects = effectItems(settings.uiLanguage, codePage);
  const QList<QByteArray> colours = colourItems(settings.uiLanguage, codePage);
  ListSnapshot snapshot;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Hides the outer options inside the loop: here the name means this row, and after the loop
    // the list's options again.
    const ListRowOptions& options = rows[i];
    try {
      ListRow row;
      const char letter = parseEffect(options.effect);
      int item = -1;
      // Searches backwards from letter to item and stops at the first match. A name that
      // parseEffect knows can still be refused, when no list item gives its letter.
      for (int k = 0; k < effects.size() && item < 0; ++k)
        if (listEffectLetterByIndex(k) == letter) item = k;
      if (item < 0)
        throw Refusal("--effect: '" + options.effect +
                      "' is not an effect of a list row: left, up, flash, still, cover");
      row.effect = effects[item];
      const int bits = parseColour(options.colour);
      item = -1;
      // Compares bits and not words, so "red" and the byte 0x40 find the same item, whatever
      // language the captions are in.
      for (int k = 0; k < colours.size() && item < 0; ++k)
        if (listColourBits(colours[k], colours) == bits) item = k;
      if (item < 0)
        throw Refusal("--colour: '" + options.colour +
                      "' is not a colour of a list row: default, red, green");
      row.colour = colours[item];
      checkRange(options.repeat, 0, 9, "--repeat");
      row.repeat = QByteArray::number(options.repeat);
      // Clipping is off, so a row that is too long is refused and not quietly shortened.
      row.content = encodeText(options.text, codePage, kMaxMessageText, false);
      snapshot.push_back(row);
    } catch (const Refusal& refusal) {
      // Adds the position, counted from 0 as in an array: the first row is "rows[0]". Refusals
      // from listSendCommand count from 1 instead. Only Refusal is caught; other exceptions pass
      // unchanged.
      throw Refusal("rows[" + std::to_string(i) + "]: " + refusal.what());
    }
  }
  const CheckedList checked = checkListForSend(snapshot, settings.uiLanguage, codePage);
  if (!checked.ok()) throw Refusal(checked.problem->text().toStdString());
  return listSendCommand(checked.rows, "rows", {}, options, to, context);
}

// --- delivery ---------------------------------------------------------------------

void libraryFrameWritten() {
  // Reports a frame to the delivery on the calling thread and does nothing if there is none. It
  // has to be called on the thread that runs deliver, or the observer does not hear of the frame.
  if (FrameCount* count = FrameCount::current()) count->frameWritten(false);
}

Delivery deliver(const Command& command, PortChoice& port, InterruptibleWait& stop,
                 DeliveryObserver* observer) {
  // Made before the switch, so it is already current when the first frame leaves, and it stays so
  // until the function returns.
  FrameCount frames(command, observer);
  switch (command.route) {
    case Route::Library: {
      const int number = port.number();
      const LibraryCall& call = command.library;
      const signlink::Results results{call.doneCode, call.failedCode};
      // Only the export's done code counts as success; any other answer is a line failure. The
      // reason is read straight afterwards, before another call on the port can replace it.
      if (signlink::sendFrame(number, kBaudCode, command.frames.front(), call.waitMilliseconds,
                              results) == call.doneCode)
        return {};
      return lineFailed(lineReason(port, number));
    }
    case Route::OwnFrame: {
      // As signwright writes its own frames: open, set the line, write, close.
      const int number = port.number();
      SerialPortLayer layer;
      const OwnFrameWrite steps = writeOwnFrame(layer, number, toByteArray(command.frames.front()));
      if (steps.ok()) {
        // Called directly, as this route does not go through the library. The count then reaches 1
        // of 1 and the observer is told that it was the last frame.
        frames.frameWritten(true);
        return {};
      }
      const std::string last = serial::lastError(number);
      if (!last.empty()) return lineFailed(port.explain(last));
      // Used only when the serial layer gave no reason. The steps are tested in the order they
      // run, so the first one that failed is named.
      return lineFailed(steps.opened != 0       ? "the port would not open"
                        : steps.configured != 0 ? "the line settings were refused"
                                                : "the write fell short");
    }
    case Route::ListSend:
      // Passes the counter on as the observer, because it must see the progress calls to recognise
      // the last row. The command's recorded frames are not written here; the job builds them
      // again from the plan.
      return deliverListSend(*command.list, command.rowCount, port, stop, &frames);
  }
  return {};
}

std::string hexLine(const Frame& frame) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string line;
  // Two digits and a space for each byte, one more than is needed, since no space follows the last
  // byte.
  line.reserve(frame.size() * 3);
  for (const std::uint8_t b : frame) {
    if (!line.empty()) line += ' ';
    // The high half comes first: 0xA5 gives 10 and 5, written "A5". An empty frame gives an empty
    // line.
    line += kDigits[b >> 4];
    line += kDigits[b & 0x0F];
  }
  return line;
}

}  // namespace core
