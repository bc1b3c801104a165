/*
 * Turns each command's options into a display or relay frame and either prints it as hex or sends
 * it to the serial port. A command first parses and checks its input, throwing UsageError on bad
 * values, so a dry run refuses what a real run would refuse at that stage. After the dry-run
 * branch it calls a signlink export, or writeOwnFrame for the direct clock and the full parameter
 * frame, which are written here step by step. A failed port ends in LineError; otherwise the
 * command returns kDone. The port number is asked for only on the path that really sends.
 */
#include "commands.h"

#include <serial/port.h>
#include <signlink.h>
#include <signlink/frames.h>

#include <algorithm>
#include <ostream>

#include "command_support.h"
#include "devices.h"
#include "dry_run.h"
#include "operations.h"
#include "param_frame.h"
#include "rules.h"

namespace signctl {

// --- shared -------------------------------------------------------------------------

core::Settings programSettings(Environment& env) {
  // Warnings do not stop the command: they go to the error stream, which keeps the frame output
  // clear of them, and the loaded settings are used all the same.
  const core::LoadedSettings loaded = core::loadSettings(core::defaultSettingsPath());
  for (const QString& warning : loaded.warnings)
    env.err << "signctl: warning: " << warning.toStdString() << '\n';
  return loaded.settings;
}

void printFrame(Environment& env, const std::vector<std::uint8_t>& frame) {
  env.out << hexLine(frame) << '\n';
}

// This always throws, so a caller's `return kDone` after it is reached only when the port test
// passed.
void portNotOpened(PortChoice& port) { throw LineError(port.whyNotOpened()); }

namespace {

using signlink::kBaudCode;
using signlink::kBroadcastAddress;
using signlink::kMaxMessageText;
using signlink::kMaxSmsText;

// Byte arguments travel in 32-bit slots; the library reads the low 8 bits.
signlink_byte slot(int value) { return static_cast<signlink_byte>(static_cast<std::uint32_t>(value)); }

// The length is that of the encoded bytes, not of the characters typed, and it goes along with the
// data pointer to the exports.
std::int32_t lengthOf(const QByteArray& text) { return static_cast<std::int32_t>(text.size()); }

// The flag and slot as the message frames take them. The defaults, the character '0' and slot 0,
// stand for a message sent with neither --store nor --slot.
struct StoreChoice {
  int storeFlag = '0';
  int slot = 0;
};

StoreChoice storeChoice(const MessageOptions& options) {
  // A slot number implies storing, so it is tested first: slot 5 gives {'M', 5} whether or not
  // store is set, store alone gives {'M', 0}, and neither gives {'0', 0}.
  if (options.slot != 0) return {'M', options.slot};
  if (options.store) return {'M', 0};
  return {};
}

// The serial layer with the reason of the first step that failed: the close
// that ends every write clears the port's last error.
class ReasonKeepingPort : public core::SerialPortLayer {
 public:
  int open(int port) override {
    const int result = SerialPortLayer::open(port);
    keep(port, result == serial::kOk);
    return result;
  }
  int configure(int port, int baudCode, int modeCode) override {
    const int result = SerialPortLayer::configure(port, baudCode, modeCode);
    keep(port, result == serial::kOk);
    return result;
  }
  int write(int port, const QByteArray& bytes) override {
    const int result = SerialPortLayer::write(port, bytes);
    // A write counts as good only when every byte went out. A shorter count is treated like an
    // error, and the port's reason is picked up at once.
    keep(port, result == bytes.size());
    return result;
  }
  const std::string& reason() const { return reason_; }

 private:
  void keep(int port, bool ok) {
    // Only the first failure is kept, since later ones may merely follow from it. The reason has
    // to be read here, straight after the failed step, because the closing step would clear it.
    if (!ok && reason_.empty()) reason_ = serial::lastError(port);
  }
  std::string reason_;
};

// The frames the tool writes itself (the direct clock, the full parameter
// frame) go as signwright writes them: open, set the line, write, close.
void writeOwnFrame(PortChoice& port, const signlink::Frame& frame) {
  ReasonKeepingPort layer;
  // The core function drives open, configure and write through the virtual methods of `layer`,
  // which is how the reason is gathered while the steps run.
  const core::OwnFrameWrite steps = core::writeOwnFrame(layer, port.number(), core::toByteArray(frame));
  if (steps.ok()) return;
  // The port's own reason is preferred. When it left none, the text is chosen from the first step
  // that failed, in the order open, configure, write.
  if (!layer.reason().empty()) throw LineError(port.explain(layer.reason()));
  throw LineError(steps.opened != 0 ? "the port would not open"
                  : steps.configured != 0 ? "the line settings were refused"
                                          : "the write fell short");
}

// The range covers the four bare letters only. A letter altered by a font bit that falls outside A
// to D is refused, and so is the 'R' of a reset.
bool isPlainEffect(char effect) { return effect >= 'A' && effect <= 'D'; }

// send and reset: one message frame through the export the options choose.
int sendMessageFrame(const MessageOptions& options, char effect, const LineOptions& line,
                     Environment& env) {
  const int address = parseAddress(line.address);
  PortChoice port(line.port);
  const int colour = parseColour(options.colour);
  const StoreChoice store = storeChoice(options);

  if (options.frame != "rg") {
    // The plain frames have no colour bits and know four effects in the first
    // font; the library would put another letter in silently.
    if (!isPlainEffect(effect))
      throw UsageError("--effect: the " + options.frame +
                       " frame carries left, up, still and flash in the first font only; use "
                       "--frame rg");
    if (colour != 0) throw UsageError("--colour: the " + options.frame + " frame has no colour; use --frame rg");
    // Only the slot number is refused here. The store flag is still part of the str frame, so
    // --store alone is accepted.
    if (options.frame == "str" && options.slot != 0)
      throw UsageError("--slot: the str frame names no slot; use --frame rg or message");
  }

  const core::Settings settings = programSettings(env);
  // The text is converted with the code page from the settings file before the branches split, so
  // the printed frame and the sent one hold the same text bytes.
  const QByteArray text =
      encodeText(options.text, core::CodePage(settings.codePage), kMaxMessageText, options.clip);

  if (options.frame == "rg") {
    if (line.dryRun) {
      printFrame(env, dry::sendMessageRG(address, store.storeFlag, store.slot, effect, colour,
                                         options.repeat, text));
      return kDone;
    }
    // The argument order follows the export and differs between the three calls; the dry-run call
    // above it lists the same fields without port and baud code.
    const int result = LEDSendMessageRG(port.number(), kBaudCode, slot(address), slot(store.storeFlag),
                                        slot(store.slot), slot(effect), slot(colour),
                                        slot(options.repeat), text.constData(), lengthOf(text));
    // For this export and LEDSendMessage the code takes 1 as the failed port. LEDSendStr below is
    // tested for any non-zero value, and two of the relay exports further down mean success by 1,
    // so the tests cannot be swapped or merged.
    if (result == 1) portNotOpened(port);
    return kDone;
  }
  if (options.frame == "message") {
    if (line.dryRun) {
      printFrame(env, dry::sendMessage(address, store.storeFlag, store.slot, effect, options.repeat, text));
      return kDone;
    }
    const int result = LEDSendMessage(port.number(), kBaudCode, slot(address), slot(store.storeFlag),
                                      slot(store.slot), slot(effect), slot(options.repeat),
                                      text.constData(), lengthOf(text));
    if (result == 1) portNotOpened(port);
    return kDone;
  }
  if (line.dryRun) {
    printFrame(env, dry::sendStr(address, store.storeFlag, effect, options.repeat, text));
    return kDone;
  }
  const int result = LEDSendStr(port.number(), kBaudCode, slot(address), slot(store.storeFlag),
                                slot(effect), slot(options.repeat), text.constData(), lengthOf(text));
  if (result != 0) portNotOpened(port);
  return kDone;
}

// The settings a parameter frame sets, every one of them, since a display
// takes the defaults of those not given as well.
std::string paramsStatement(const ParamsOptions& o, int address, int newAddress) {
  // The text grows with the frame: each wider layout adds its settings, and each early return
  // marks where a narrower one ends. A short frame to display 5 with speed 3 and pause 2 reads
  // "the short frame sets display 5 to speed 3, pause 2".
  std::string text = "the " + o.frame + " frame sets " +
                     (address == kBroadcastAddress ? std::string("every display (address all)")
                                                   : "display " + std::to_string(address)) +
                     " to";
  if (o.frame != "short") text += " size " + std::to_string(o.size) + " characters,";
  text += " speed " + std::to_string(o.speed) + ", pause " + std::to_string(o.pause);
  if (o.frame == "short") return text;
  // This uses the same rule as paramsCommand: both 0 and 'Z' (90) are reported as keeping the
  // address, so the statement does not announce address 90 as a new one.
  text += newAddress == 0 || newAddress == 'Z' ? ", address kept" : ", new address " + std::to_string(newAddress);
  text += ", OE " + o.oe + ", driver " + o.driver + ", check " + (o.check ? "on" : "off");
  if (o.frame == "pro") return text;
  text += ", partition " + std::to_string(o.partitionSize) + " half characters on the " + o.partitionSide;
  if (o.frame == "pro2") return text;
  return text + ", scan mode " + std::to_string(o.scan) + ", rotation " + std::to_string(o.rotation);
}

}  // namespace

// --- the commands ---------------------------------------------------------------------

int sendCommand(const MessageOptions& options, const LineOptions& line, Environment& env) {
  char effect = parseEffect(options.effect);
  // The font is not a field of its own but part of the effect letter. It has to be added before
  // sendMessageFrame, whose check for the plain frames looks at the finished letter.
  if (options.font == 2) effect = core::withFontBit(effect, 1);
  return sendMessageFrame(options, effect, line, env);
}

// The controller reset is a message frame with the letter 'R' and the other
// fields as given; no font bit, which would make it another command.
int resetCommand(const MessageOptions& options, const LineOptions& line, Environment& env) {
  MessageOptions rg = options;
  // The frame is forced to rg whatever was given, because 'R' is outside A to D and the plain
  // frames would refuse it. The options are const, hence the copy.
  rg.frame = "rg";
  return sendMessageFrame(rg, 'R', line, env);
}

int deleteCommand(const std::string& slotText, const LineOptions& line, Environment& env) {
  const int address = parseAddress(line.address);
  PortChoice port(line.port);
  const bool all = slotText == "all";
  // The word "all" has to match exactly; anything else must be a number from 1 to 99. Slot 0 is
  // therefore refused and cannot be mistaken for deleting everything, which has a frame of its
  // own.
  const int messageSlot = all ? 0 : parseNumber(slotText, 1, 99, "SLOT");
  if (line.dryRun) {
    printFrame(env, all ? dry::dellAll(address) : dry::dellMessage(address, messageSlot));
    return kDone;
  }
  const int result = all ? LEDDellAll(port.number(), kBaudCode, slot(address))
                         : LEDDellMessage(port.number(), kBaudCode, slot(address), slot(messageSlot));
  if (result != 0) portNotOpened(port);
  return kDone;
}

int clockCommand(const std::string& modeText, bool direct, const LineOptions& line, Environment& env) {
  // An address is refused instead of ignored, so that nobody believes a single display was set.
  if (line.addressGiven)
    throw UsageError("--address: the clock frame always goes to every display; leave --address out");
  PortChoice port(line.port);
  if (direct) {
    // The frame is built once from the program's clock, so the dry run prints the same layout that
    // writeOwnFrame would send. The mode text plays no part on this path.
    const signlink::Frame frame = dry::directClock(env.clock.now());
    if (line.dryRun) {
      printFrame(env, frame);
      return kDone;
    }
    writeOwnFrame(port, frame);
    return kDone;
  }
  // A single character is taken as the mode letter itself, and longer text goes through the effect
  // names. "B" passes the next check, while "b" fails it because only capitals A to D are in
  // range.
  const char mode = modeText.size() == 1 ? modeText[0] : parseEffect(modeText);
  if (!isPlainEffect(mode))
    throw UsageError("--mode: '" + modeText + "' is not a clock mode: A, B, C or D (left, up, still, flash)");
  if (line.dryRun) {
    printFrame(env, dry::setTime(env.clock.now(), mode));
    return kDone;
  }
  // No time is passed to this export, whereas the dry run above takes its time from env.clock; a
  // replaced clock therefore shows in the printed frame but is not handed to this call.
  const int result = LEDSetTime(port.number(), kBaudCode, slot(kBroadcastAddress), slot(mode));
  if (result != 0) portNotOpened(port);
  return kDone;
}

int paramsCommand(const ParamsOptions& options, const LineOptions& line, Environment& env) {
  const int address = parseAddress(line.address);
  PortChoice port(line.port);

  // Which options each frame carries; any other that was given is refused.
  static const std::vector<std::string> kShort = {"speed", "pause"};
  // Each list repeats the narrower one and adds to it. A new option must be entered in every frame
  // that carries it, or the check below refuses it there.
  static const std::vector<std::string> kPro = {"speed", "pause", "size", "new-address",
                                                "oe", "driver", "check"};
  static const std::vector<std::string> kPro2 = {"speed", "pause", "size", "new-address", "oe", "driver",
                                                 "check", "partition-size", "partition-side"};
  static const std::vector<std::string> kFull = {"speed", "pause", "size", "new-address", "oe", "driver",
                                                 "check", "partition-size", "partition-side", "scan",
                                                 "rotation"};
  const std::vector<std::string>& carried = options.frame == "short" ? kShort
                                            : options.frame == "pro" ? kPro
                                            : options.frame == "pro2" ? kPro2
                                                                      : kFull;
  // Only options named on the command line are checked, so defaults for fields the frame lacks
  // cause no error. For example, --scan with the pro frame is refused, and with the full frame it
  // is accepted.
  for (const std::string& name : options.given)
    if (std::find(carried.begin(), carried.end(), name) == carried.end())
      throw UsageError("--" + name + ": the " + options.frame +
                       " frame does not carry it; choose a wider --frame (pro, pro2, full)");

  const int newAddress = options.newAddress == "keep" ? 0 : parseNumber(options.newAddress, 0, 255, "--new-address");
  // 0 and 90 both go out as 'Z': the display keeps its address.
  const bool renumbers = newAddress != 0 && newAddress != 'Z';
  const bool resizes = options.frame != "short";  // every wider frame carries a size
  // "auto" becomes index 2, next to the fixed levels 0 and 1. The index, the driver and the check
  // flag are then combined by core::oeByte into one byte.
  const int oeIndex = options.oe == "auto" ? 2 : parseNumber(options.oe, 0, 1, "--oe");
  const int driver = options.driver == "5026" ? 1 : 0;
  const int side = options.partitionSide == "right" ? 1 : 0;
  // The frames count the width in half characters.
  const int halfCharacters = options.size * 2;
  // The export sends the OE byte as a digit character (48 + value, 8 bits),
  // so the flag bits ride on the value that gives the byte.
  const int oeLevel = (core::oeByte(oeIndex, driver, options.check) - 48) & 0xFF;

  // A broadcast that changes address or width needs --force, as it would make all displays on the
  // line alike. With the pro frame, new address 7 and size 8, the message names both effects,
  // joined by "and". A dry run is held to the same rule.
  if (address == kBroadcastAddress && (renumbers || resizes) && !options.force) {
    std::string harm = renumbers ? "give every display on the line the address " + std::to_string(newAddress)
                                 : std::string();
    if (resizes)
      harm += (harm.empty() ? "" : " and ") + std::string("set every display on the line to ") +
              std::to_string(options.size) + " characters wide";
    throw UsageError("--address all: the " + options.frame + " frame would " + harm +
                     "; name one display with --address, or add --force");
  }
  // The statement goes to the error stream before the frame is printed or sent, in dry runs too,
  // so the output stream carries the hex line alone.
  env.err << "signctl: params: " << paramsStatement(options, address, newAddress) << '\n';

  if (options.frame == "full") {
    // The settings dialog's frame, laid out from the same values it reads.
    signlink::FullParameters p;
    p.address = static_cast<std::uint8_t>(address);
    // The width is already doubled here: 8 characters go in as 16.
    p.size = halfCharacters;
    p.speed = options.speed;
    p.pause = options.pause;
    p.newAddress = static_cast<std::uint8_t>(newAddress);
    // This layout takes the finished byte, without the offset the exports need. If oeByte gave 40,
    // 40 is stored here, while oeLevel would be 248: the export adds 48, making 296, whose low 8
    // bits are 40 again.
    p.oeByte = static_cast<std::uint8_t>(core::oeByte(oeIndex, driver, options.check));
    // Unlike the size, the partition is given in half characters from the start, so it is not
    // doubled.
    p.partitionSize = options.partitionSize;
    p.partitionSide = side;
    p.scan = options.scan;
    p.font = options.rotation;
    const signlink::Frame frame = dry::fullParameters(p);
    if (line.dryRun) {
      printFrame(env, frame);
      return kDone;
    }
    writeOwnFrame(port, frame);
    return kDone;
  }

  // The three remaining frames share this result and the single port test at the end, where 0
  // means success for each of them.
  int result = 0;
  if (options.frame == "short") {
    if (line.dryRun) {
      printFrame(env, dry::setPara(address, options.speed, options.pause));
      return kDone;
    }
    result = LEDSetPara(port.number(), kBaudCode, slot(address), slot(options.speed), slot(options.pause));
  } else if (options.frame == "pro") {
    if (line.dryRun) {
      printFrame(env, dry::setParaPro(address, newAddress, halfCharacters, options.speed,
                                      options.pause, oeLevel));
      return kDone;
    }
    result = LEDSetParaPro(port.number(), kBaudCode, slot(address), slot(newAddress),
                           slot(halfCharacters), slot(options.speed), slot(options.pause), slot(oeLevel));
  } else {
    if (line.dryRun) {
      printFrame(env, dry::setParaPro2(address, newAddress, halfCharacters, options.speed, options.pause,
                                       oeLevel, options.partitionSize, side));
      return kDone;
    }
    result = LEDSetParaPro2(port.number(), kBaudCode, slot(address), slot(newAddress),
                            slot(halfCharacters), slot(options.speed), slot(options.pause),
                            slot(oeLevel), slot(options.partitionSize), slot(side));
  }
  if (result != 0) portNotOpened(port);
  return kDone;
}

int smsSendCommand(const SmsSendOptions& options, const LineOptions& line, Environment& env) {
  const int address = parseAddress(line.address);
  PortChoice port(line.port);
  // The length is tested first and each character after it, so the subtraction below can only give
  // 0 to 9. "0427" becomes 0, 4, 2, 7, while "427" and "04a7" are refused.
  if (options.digits.size() != 4 ||
      !std::all_of(options.digits.begin(), options.digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw UsageError("--digits: '" + options.digits + "' is not four digits 0-9");
  int d[4];
  for (int i = 0; i < 4; ++i) d[i] = options.digits[static_cast<std::size_t>(i)] - '0';
  const core::Settings settings = programSettings(env);
  // The relay text has a limit of its own, kMaxSmsText, but uses the same code page setting as the
  // display messages.
  const QByteArray text =
      encodeText(options.text, core::CodePage(settings.codePage), kMaxSmsText, options.clip);
  if (line.dryRun) {
    printFrame(env, dry::smsSendStr(address, options.number, d[0], d[1], d[2], d[3], text));
    return kDone;
  }
  const int result = LEDsmsSendStr(port.number(), kBaudCode, slot(address), slot(options.number),
                                   slot(d[0]), d[1], slot(d[2]), slot(d[3]), text.constData(),
                                   lengthOf(text));
  // For the relay exports 1 is success and anything else is treated as a port that did not open,
  // the reverse of the sense used for the display exports.
  if (result != 1) portNotOpened(port);
  return kDone;
}

int smsDeleteCommand(int first, int second, const LineOptions& line, Environment& env) {
  const int address = parseAddress(line.address);
  PortChoice port(line.port);
  if (line.dryRun) {
    printFrame(env, dry::smsDellStr(address, first, second));
    return kDone;
  }
  // The two numbers are passed on just as the dry run prints them, and their order matters to both
  // calls.
  const int result = LEDsmsDellStr(port.number(), kBaudCode, slot(address), first, second);
  if (result != 1) portNotOpened(port);
  return kDone;
}

int smsClockCommand(const LineOptions& line, Environment& env) {
  if (line.addressGiven)
    throw UsageError("--address: the relay's clock frame carries no address; leave --address out");
  PortChoice port(line.port);
  if (line.dryRun) {
    printFrame(env, dry::smsSetTime(env.clock.now()));
    return kDone;
  }
  // This export takes the port number alone, with neither baud code nor address, which is why
  // --address is refused above.
  if (LEDsmsSetTime(port.number()) != 1) portNotOpened(port);
  return kDone;
}

}  // namespace signctl
