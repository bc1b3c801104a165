/*
 * Turns one command line into one exit code. A static table holds a row per command; run binds all
 * the rows' options to a single Options object, lets CLI11 parse, then finds the chosen row again
 * by name. A row either runs by itself or supplies a builder, which goes to the broker path when
 * --site was given and to the local line path otherwise. The small functions per command bring the
 * core's differing signatures to the one shape the table needs. Parse errors and thrown errors end
 * as one line on stderr with a usage or line-failed code, and results pass through finished, which
 * checks the output stream.
 */
#include "signctl.h"

#include <CLI/CLI.hpp>
#include <signlink/frames.h>
#include <signsuite/version.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <sstream>

#include "arguments.h"
#include "fields.h"
#include "signctl_commands.h"

namespace signctl {

namespace {

// CLI11's texts may span lines; a script's log wants one line per error.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Trailing line ends are gone by now, so only the inner ones turn into spaces: "a\nb\n" gives "a
  // b". Without the trimming above, the text would end in a stray space before what the callers
  // append.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Scripts rely on the exit codes told here. They describe what run and the functions it calls
// return, so a change to a returned code has to be made in this text as well.
const char* const kProgramFooter =
    "Exit codes: 0 done, 1 the line failed (port not opened, write failed),\n"
    "2 usage or input error, 3 stopped by SIGINT/SIGTERM (send-list, --sign/--group/--site),\n"
    "4 with --site: none failed, some pending (the broker holds them; retry with --id).\n"
    "decode exits 0 whatever the frames hold; bad frames are lines of its output.\n"
    "\n"
    "Examples:\n"
    "  signctl send 'Price 1.23'                 show a message on every display of COM1\n"
    "  signctl send --port 2 --address 3 -e still 'OPEN'\n"
    "  signctl send-list --port /dev/ttyUSB0 morning.sml\n"
    "  signctl clock                             set every display's clock from this PC\n"
    "  signctl send --dry-run HELLO              print the frame, send nothing\n"
    "  signctl send --dry-run HELLO | signctl decode --hex\n"
    "                                            read that frame back as JSON\n"
    "\n"
    "Run 'signctl COMMAND --help' for a command's options.";

// Named signs from the signs file, in place of --port and --address.
void addSignOptions(CLI::App* command, LineOptions& line) {
  // A vector option of CLI11 would otherwise take all the words that follow it: in "send --sign
  // lobby HELLO" the text would be read as a second sign. One value per use, with no extra ones,
  // leaves HELLO for TEXT; more signs need the option repeated.
  command
      ->add_option("--sign", line.signs,
                   "A sign of the signs file (signctl signs lists them); repeat for more")
      ->type_size(1)
      ->allow_extra_args(false);
  // One value per use for the same reason as --sign. Signs and groups may be mixed; runOnSigns
  // hands both lists to core::chooseSigns together.
  command
      ->add_option("--group", line.groups,
                   "A group of the signs file (all: every sign); repeat for more")
      ->type_size(1)
      ->allow_extra_args(false);
  // The parser accepts it with any sending command. On the local path runOnLines refuses it when
  // neither a sign nor a group was named, because a send on one line prints no result per sign.
  command->add_flag(
      "--json", line.json,
      "With --sign or --group: one JSON object per sign, {\"sign\", \"ok\", \"error\"} (with "
      "--site: \"site\" first, \"outcome\" and \"id\" after)");
  // A non-empty list here is what makes run choose the broker path instead of a local port, so the
  // option decides the route as well as the destination.
  command
      ->add_option(
          "--site", line.sites,
          "A site on the broker (all: every site online); --sign and --group name its signs; repeat "
          "for more")
      ->type_size(1)
      ->allow_extra_args(false);
  // No flag records its use, unlike --expire and --id: run compares the value with the default of
  // a fresh LineOptions to tell whether it was changed.
  command
      ->add_option("--timeout", line.timeout,
                   "With --site: seconds each sign's answer may take (a list's own time added)")
      ->check(CLI::Range(1, 86400))
      ->capture_default_str();
  // The callback runs only when the option stands on the command line, not for the default, so
  // expireGiven tells "--expire with the default value" from "no --expire". The lambda holds a
  // reference to line, which must therefore outlive the parse.
  command
      ->add_option("--expire", line.expire,
                   "With --site: seconds after which the site's agent no longer carries the "
                   "command out (its clock, 30 s of grace)")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()))
      ->capture_default_str()
      ->each([&line](const std::string&) { line.expireGiven = true; });
  command->add_flag("--queue", line.queue,
                    "With --site: publish to a site that is offline too; the broker holds it "
                    "for the site until it expires");
  command
      ->add_option(
          "--id", line.id,
          "With --site: the command's id (default a fresh one); a pending command retried with its "
          "id is not carried out twice")
      ->each([&line](const std::string&) { line.idGiven = true; });
}

// A script reading the output must not take a cut-off output for the whole
// one: output that could not be written fails the command.
int finished(int code, Environment& env) {
  // Cleared first, so that a value left by some earlier call is not printed as the reason for this
  // failure. If it is still 0 after the flush, the message goes out without a reason.
  errno = 0;
  env.out.flush();
  // A stream keeps its error state, so this also catches a write that failed long before the
  // flush.
  if (env.out) return code;
  // Copied before anything goes to stderr, since that write may change errno itself.
  const int error = errno;
  env.err << "signctl: cannot write the output"
          << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
  // Only a success is turned into a failure. A code that already tells what went wrong, such as
  // kStopped, is kept, so the first cause reaches the script.
  return code == kDone ? kLineFailed : code;
}

// Called by each sending command, so all of them accept the same destination options. portGiven
// and addressGiven are needed beside the values because the defaults look like any other value:
// runOnSigns has to refuse a --port that was typed but not one that is merely the default.
void addLineOptions(CLI::App* command, LineOptions& line) {
  command
      ->add_option("-p,--port", line.port,
                   "Port number through the port map (1 or COM1), or a device path or URL")
      ->capture_default_str()
      ->each([&line](const std::string&) { line.portGiven = true; });
  // No range check here, as the word all is allowed too. For a single line, runOnOneLine has
  // core::parseAddress read the value, and only for commands whose frame carries an address; a bad
  // number is therefore found after parsing, not by CLI11.
  command
      ->add_option("-a,--address", line.address,
                   "Display address 0-255, or all (" + std::to_string(core::kBroadcastAddress) +
                       ": every display)")
      ->capture_default_str()
      ->each([&line](const std::string&) { line.addressGiven = true; });
  command->add_flag("-n,--dry-run", line.dryRun,
                    "Print the frame as hex byte pairs on one line; open no port");
  // Brought in here rather than by each command, so a command that takes --port cannot miss the
  // options that replace it.
  addSignOptions(command, line);
}

// Shared by send and reset. With withEffect false, as for reset, the effect, font and frame
// options do not exist on the command and their fields keep the defaults of core::MessageOptions.
void addMessageOptions(CLI::App* command, core::MessageOptions& message, bool withEffect) {
  if (withEffect) {
    // Has no check on the parser, unlike --font and --frame below, so the value reaches the core's
    // builder as typed.
    command
        ->add_option("-e,--effect", message.effect,
                     "left, up, still, flash, cover, double, partition, or the letter A-F, P "
                     "(lower case: second font)")
        ->capture_default_str();
    command->add_option("--font", message.font, "1 first font, 2 second font")
        ->check(CLI::Range(1, 2))
        ->capture_default_str();
    command
        ->add_option("--frame", message.frame,
                     "rg: with colour and check byte (LEDSendMessageRG); message: plain "
                     "(LEDSendMessage); str: plain, no slot (LEDSendStr)")
        ->check(CLI::IsMember({"rg", "message", "str"}))
        ->capture_default_str();
  }
  command
      ->add_option(
          "-c,--colour,--color", message.colour,
          "red, green, yellow, default, or the colour byte 0x40, 0x80, 0xC0, 0 (names: "
          "the virtual display's reading of the bits; signs differ, so send each and look)")
      ->capture_default_str();
  command->add_option("-r,--repeat", message.repeat, "Times the display shows it, 0-9")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  command->add_flag("-s,--store", message.store, "Store it, added to the messages stored");
  // No default is captured, so the help shows none. Nothing here makes --slot and --store exclude
  // each other; when both are given, both reach the builder.
  command
      ->add_option("--slot", message.slot, "Store it in slot 1-99, replacing what the slot holds")
      ->check(CLI::Range(1, 99));
  // The limit comes from signlink's constant, so the help follows it. It counts bytes after
  // conversion: in GBK a Chinese character takes two, so a text of such characters reaches the
  // limit at half as many characters as plain ASCII.
  command->add_flag("--clip", message.clip,
                    "Cut a text over " + std::to_string(signlink::kMaxMessageText) +
                        " bytes (in the code page) instead of refusing it");
}

// Every option of every command, bound to the parser before it reads the
// command line; a command reads its own part.
struct Options {
  // One object serves all the sending commands. Their options bind to the same fields without
  // clashing, because run demands exactly one command per call and the other commands' options are
  // never filled.
  LineOptions line;
  // send and reset have the same type but separate objects, so a default set for one would not
  // change the other.
  core::MessageOptions send;
  core::MessageOptions reset;
  core::DeleteOptions remove;
  core::ClockOptions clock;
  core::ParamsOptions params;
  core::SmsSendOptions smsSend;
  core::SmsDeleteOptions smsDelete;
  core::ListSendOptions list;
  DecodeOptions decode;
  std::string deviceFolder = "/dev";
  BrokerOptions broker;  // --broker and --protocol: the sites' broker
  ScheduleOptions schedule;
};

// A command of the table: its name and one line of help, its options, its
// footer (details and examples), and either how its core command is built
// (a sending command, run through runOnLines) or what it runs (the others).
struct Verb {
  // run looks the row up again by this name after parsing, so names must be unique in the table.
  const char* name;
  const char* help;
  // Called for all rows before the command line is read, including those not chosen. It may
  // declare options and callbacks but must not act on the values, which are still the defaults at
  // that point.
  void (*addOptions)(CLI::App* command, Options& options);
  // A function and not a plain string, because some footers are put together with
  // core::kBroadcastAddress.
  std::string (*footer)();
  // Null for a command that runs by itself. A row needs this or run: run tests the run pointer
  // first and otherwise calls build without a further check, so a row with neither would call a
  // null pointer.
  core::Command (*build)(const Options& options, const core::Destination& to,
                         const core::BuildContext& context);
  // When set, it takes precedence over build, and the options for lines and sites play no part.
  int (*run)(Options& options, Environment& env);
  // When false, runOnOneLine leaves --address unread and uses the broadcast address, but still
  // tells the builder whether the option was given. This field and payload have defaults, so short
  // rows such as sms-send may leave them out; a new field placed before them would shift the
  // values in all rows.
  bool addressed = true;  // the frame carries --address (the clocks' do not)
  // The site agent's payload (--site); none: not taken through the broker.
  RemotePayload (*payload)(const Options& options, const core::Settings& settings) = nullptr;
};

// --- send -------------------------------------------------------------------------

void sendOptions(CLI::App* command, Options& o) {
  command
      ->add_option("TEXT", o.send.text,
                   "The message (UTF-8; sent in the code page, GBK by default)")
      ->required();
  addMessageOptions(command, o.send, true);
  addLineOptions(command, o.line);
}

// The hex line quoted for HELLO rests on the defaults of the send options. Changing one of them,
// or the frame itself, makes this example stale.
std::string sendFooter() {
  return "Without options: effect A, default colour, repeat 1, shown and not stored,\n"
         "to every display on COM1.\n\n"
         "Examples:\n"
         "  signctl send HELLO\n"
         "  signctl send --dry-run HELLO          prints 53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44\n"
         "  signctl send -e up -c 0x80 -r 3 --slot 2 '今日特价'\n"
         "  signctl send --frame message -e flash --address 5 'CLOSED'";
}

// Picks the command's own part out of Options, so that the table can hold builders of one
// signature. The other build functions do the same with their parts.
core::Command buildSend(const Options& o, const core::Destination& to,
                        const core::BuildContext& context) {
  return core::buildSend(o.send, to, context);
}

// The qualified name is needed: unqualified lookup would stop at this wrapper in the unnamed
// namespace and not reach the function of namespace signctl. The settings are ignored here, as in
// the other payload wrappers except the list's.
RemotePayload sendPayload(const Options& o, const core::Settings&) {
  return signctl::sendPayload(o.send);
}

// --- reset ------------------------------------------------------------------------

void resetOptions(CLI::App* command, Options& o) {
  // Not marked required, so "signctl reset" alone is a complete command.
  command->add_option("TEXT", o.reset.text, "Text sent along with the reset (UTF-8)");
  addMessageOptions(command, o.reset, false);
  addLineOptions(command, o.line);
}

std::string resetFooter() { return "Examples:\n  signctl reset\n  signctl reset --address 3"; }

core::Command buildReset(const Options& o, const core::Destination& to,
                         const core::BuildContext& context) {
  return core::buildReset(o.reset, to, context);
}

RemotePayload resetPayload(const Options& o, const core::Settings&) {
  return signctl::resetPayload(o.reset);
}

// --- delete -----------------------------------------------------------------------

void deleteOptions(CLI::App* command, Options& o) {
  // Kept without a range check because all is as good as a number; the value goes to
  // core::buildDelete as typed.
  command->add_option("SLOT", o.remove.slot, "Slot 1-99, or all (LEDDellAll)")
      ->capture_default_str();
  addLineOptions(command, o.line);
}

std::string deleteFooter() {
  return "Examples:\n  signctl delete\n  signctl delete 3 --address 12";
}

core::Command buildDelete(const Options& o, const core::Destination& to,
                          const core::BuildContext& context) {
  return core::buildDelete(o.remove, to, context);
}

RemotePayload deletePayload(const Options& o, const core::Settings&) {
  return signctl::deletePayload(o.remove);
}

// --- clock ------------------------------------------------------------------------

void clockOptions(CLI::App* command, Options& o) {
  command->add_option("--mode", o.clock.mode, "Display mode letter A-D passed with the time")
      ->capture_default_str();
  command->add_flag("--direct", o.clock.direct,
                    "Write the 17-byte clock frame for the DS1302 clock chip instead");
  // These shared options bring --address along although the clock frames carry none. The table row
  // is marked as not addressed, and the builder learns through addressGiven that the caller tried
  // to name one.
  addLineOptions(command, o.line);
}

std::string clockFooter() {
  return "The clock frames always go to every display (address " +
         std::to_string(core::kBroadcastAddress) +
         ").\n\n"
         "Examples:\n  signctl clock\n  signctl clock --direct --port 2";
}

core::Command buildClock(const Options& o, const core::Destination& to,
                         const core::BuildContext& context) {
  return core::buildClock(o.clock, to, context);
}

RemotePayload clockPayload(const Options& o, const core::Settings&) {
  return signctl::clockPayload(o.clock);
}

// --- params -----------------------------------------------------------------------

void paramsOptions(CLI::App* command, Options& o) {
  // The callback at the end of this function captures this reference, so the Options object must
  // still be alive when parsing ends. run declares it in its own scope for that reason.
  core::ParamsOptions& params = o.params;
  command
      ->add_option("--frame", params.frame,
                   "short: speed and pause (LEDSetPara); pro: also size, new address, OE "
                   "(LEDSetParaPro); pro2: also the partition (LEDSetParaPro2); full: the "
                   "21-byte settings frame with scan mode and rotation")
      ->check(CLI::IsMember({"short", "pro", "pro2", "full"}))
      ->capture_default_str();
  // The ranges here and below are checked while parsing. A value outside them, such as --speed 16,
  // ends the program with kUsage before any command is built or port opened.
  command->add_option("--speed", params.speed, "Shift speed 0-15, larger is slower")
      ->check(CLI::Range(0, 15))
      ->capture_default_str();
  command->add_option("--pause", params.pause, "Pause 0-9, larger is slower")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  command->add_option("--size", params.size, "Display width in Chinese characters, 0-49")
      ->check(CLI::Range(0, 49))
      ->capture_default_str();
  // No numeric check, since the word keep is allowed; the value goes to core::buildParams as
  // typed.
  command
      ->add_option("--new-address", params.newAddress,
                   "Address the display takes on, 1-255, or keep")
      ->capture_default_str();
  command->add_option("--oe", params.oe, "OE level 0, 1 or auto")
      ->check(CLI::IsMember({"0", "1", "auto"}))
      ->capture_default_str();
  command->add_option("--driver", params.driver, "Driver chip 595 or 5026")
      ->check(CLI::IsMember({"595", "5026"}))
      ->capture_default_str();
  command->add_flag("--check", params.check, "Enable the display's check");
  command
      ->add_option("--partition-size", params.partitionSize,
                   "Partition width in half characters, 0-16")
      ->check(CLI::Range(0, 16))
      ->capture_default_str();
  command->add_option("--partition-side", params.partitionSide, "left or right")
      ->check(CLI::IsMember({"left", "right"}))
      ->capture_default_str();
  command
      ->add_option("--scan", params.scan,
                   "Scan mode 0-4: 16-scan; 4-scan 16 rows; 4-scan no 138; 4-scan 8 rows; "
                   "8-scan 8 rows")
      ->check(CLI::Range(0, 4))
      ->capture_default_str();
  command->add_flag("--force", params.force,
                    "Renumber or resize every display at once (address all) all the same");
  command
      ->add_option("--rotation", params.rotation,
                   "Font rotation 0-3: horizontal; vertical; horizontal, button off; "
                   "vertical, button off")
      ->check(CLI::Range(0, 3))
      ->capture_default_str();
  addLineOptions(command, o.line);
  // An option the chosen frame does not carry is refused, so the command
  // learns which were given.
  // The options are those the sites protocol's params fields mark given.
  command->callback([command, &params] {
    // Runs once the command's options are parsed, when count() tells typed options from defaults.
    // A field whose option does not start with a dash is passed over. substr(2) drops the two
    // dashes, so "--new-address" is recorded as "new-address"; a short form like "-s" would not
    // survive this. get_option throws for a name the command does not declare, so a field marked
    // given in the sites protocol needs an option of the same name above.
    for (const sites::Field& field : sites::findCommand("params")->fields)
      if (field.given && field.option[0] == '-' && command->get_option(field.option)->count() > 0)
        params.given.emplace_back(std::string(field.option).substr(2));
  });
}

std::string paramsFooter() {
  return "Examples:\n"
         "  signctl params --speed 1 --pause 5 --address 3\n"
         "  signctl params --frame pro --size 8 --new-address 4 --address 3\n"
         "  signctl params --frame full --size 8 --scan 1 --driver 5026 --check --address 3\n"
         "  signctl params --frame pro --size 12 --force     every display on the line";
}

core::Command buildParams(const Options& o, const core::Destination& to,
                          const core::BuildContext& context) {
  return core::buildParams(o.params, to, context);
}

RemotePayload paramsPayload(const Options& o, const core::Settings&) {
  return signctl::paramsPayload(o.params);
}

// --- SMS relay ----------------------------------------------------------------------

void smsSendOptions(CLI::App* command, Options& o) {
  // The limit is written out in this help and again in --clip's, not taken from a constant as for
  // send. Both texts have to follow the limit the core applies.
  command->add_option("TEXT", o.smsSend.text, "The text (UTF-8), up to 8174 bytes in the code page")
      ->required();
  command->add_option("--number", o.smsSend.number, "Two-digit number 0-99")
      ->check(CLI::Range(0, 99))
      ->capture_default_str();
  command->add_option("--digits", o.smsSend.digits, "The four digit fields, e.g. 1203")
      ->capture_default_str();
  command->add_flag("--clip", o.smsSend.clip, "Cut a text over 8174 bytes instead of refusing it");
  addLineOptions(command, o.line);
}

std::string smsSendFooter() {
  return "Examples:\n  signctl sms-send --number 12 --digits 1000 'Hello'";
}

// The three relay commands have no payload function. Their rows leave Verb::payload null, and run
// then hands runOnSites an empty builder when --site is given.
core::Command buildSmsSend(const Options& o, const core::Destination& to,
                           const core::BuildContext& context) {
  return core::buildSmsSend(o.smsSend, to, context);
}

void smsDeleteOptions(CLI::App* command, Options& o) {
  // Positional arguments are filled in the order they are declared: "sms-delete 3 12" gives first
  // 3 and second 12. Each is checked for its range alone; their order relative to each other is
  // not compared here.
  command->add_option("FIRST", o.smsDelete.first, "First number 0-99")
      ->required()
      ->check(CLI::Range(0, 99));
  command->add_option("SECOND", o.smsDelete.second, "Second number 0-99")
      ->required()
      ->check(CLI::Range(0, 99));
  addLineOptions(command, o.line);
}

std::string smsDeleteFooter() { return "Examples:\n  signctl sms-delete 3 12 --address 1"; }

core::Command buildSmsDelete(const Options& o, const core::Destination& to,
                             const core::BuildContext& context) {
  return core::buildSmsDelete(o.smsDelete, to, context);
}

void smsClockOptions(CLI::App* command, Options& o) { addLineOptions(command, o.line); }

std::string smsClockFooter() { return "Examples:\n  signctl sms-clock --port 2"; }

// The options are unnamed because the command has none of its own: the time to set comes with the
// context, which the sending path fills from the environment's clock.
core::Command buildSmsClock(const Options&, const core::Destination& to,
                            const core::BuildContext& context) {
  return core::buildSmsClock(to, context);
}

// --- send-list ----------------------------------------------------------------------

void listOptions(CLI::App* command, Options& o) {
  // The parser does not test whether the file exists, so a wrong path shows up only when the
  // command or its payload is built.
  command->add_option("FILE", o.list.file, "The list file")->required();
  // The upper bound of 600000 ms is ten minutes before each row.
  command->add_option("--delay", o.list.delay, "Milliseconds before each row, 0-600000")
      ->check(CLI::Range(0, 600000))
      ->capture_default_str();
  command->add_option("--font", o.list.font, "1 first font, 2 second font for every row")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();
  command
      ->add_option("--delete-slot", o.list.deleteSlot,
                   "What the delete before the list removes: all or 1-99")
      ->capture_default_str();
  addLineOptions(command, o.line);
}

std::string listFooter() {
  return "Progress goes to stderr: a bar on a terminal, one line per row otherwise.\n"
         "SIGINT (Ctrl-C) or SIGTERM stops at once: during the pause or a row's delay, or\n"
         "after the frame being written; no frame is cut and none follows. Exit code 3.\n"
         "--dry-run prints every frame, one line each, without the waits.\n\n"
         "Examples:\n"
         "  signctl send-list prices.sml\n"
         "  signctl send-list --port /dev/ttyUSB0 --address 3 --delay 1000 prices.sml";
}

core::Command buildList(const Options& o, const core::Destination& to,
                        const core::BuildContext& context) {
  return core::buildListSend(o.list, to, context);
}

// The one payload that uses the settings: listFileRows needs them to take the rows from the list
// file. The rows are produced on this side and passed on together with the options.
RemotePayload listPayload(const Options& o, const core::Settings& settings) {
  return signctl::listPayload(o.list, listFileRows(o.list, settings));
}

// --- decode -------------------------------------------------------------------------

void decodeOptions(CLI::App* command, Options& o) {
  // Optional, because decode is meant to stand at the end of a pipe: "signctl send --dry-run HELLO
  // | signctl decode --hex" names no file.
  command->add_option("FILE", o.decode.file, "The bytes to decode; - or none: standard input");
  command->add_flag(
      "-x,--hex", o.decode.hex,
      "The input is hex byte pairs (53 61 31 or 536131), separated by any whitespace");
}

std::string decodeFooter() {
  return "One JSON object a line for each frame (raw, kind, layout, address, slot, store,\n"
         "length, command, check_ok, and each kind's fields; text in the code page of\n"
         "signwright's settings), or for each run of bytes that is no frame (error,\n"
         "skipped). The end of the input ends a frame still waiting, so a cut-off tail\n"
         "is reported as an error line. The whole input is read before anything is printed.\n"
         "\n"
         "Exit status: 0 when the input was read, whatever the frames hold (bad frames are\n"
         "data: error lines); 2 when it could not be read or --hex met text that is not\n"
         "hex byte pairs (nothing is printed then).\n"
         "\n"
         "Examples:\n"
         "  signctl send --dry-run HELLO | signctl decode --hex\n"
         "  signctl decode capture.bin\n"
         "  signctl decode --hex frames.txt | grep '\"error\"'";
}

int runDecode(Options& o, Environment& env) { return decodeCommand(o.decode, env); }

// --- signs --------------------------------------------------------------------------

void noOptions(CLI::App*, Options&) {}

// The result lines and exit codes quoted here are those of runOnSigns, so the two must be changed
// together.
std::string signsFooter() {
  return "The signs file is $XDG_CONFIG_HOME/signlink/signs.conf (~/.config/signlink/signs.conf),\n"
         "one section per sign:\n"
         "\n"
         "  [lobby]\n"
         "  port = 1                 a port number, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT\n"
         "  address = 3              0-255 or all (" +
         std::to_string(core::kBroadcastAddress) +
         ")\n"
         "  groups = ground-floor, doors\n"
         "\n"
         "Every sending command takes --sign NAME and --group NAME (all: every sign), each\n"
         "as often as needed, instead of --port and --address. Signs on different lines go\n"
         "at the same time; standard output has one line per sign: NAME: ok, or\n"
         "NAME: failed: REASON. Exit 0 when every sign took it, 1 when any failed.\n"
         "\n"
         "Examples:\n"
         "  signctl signs\n"
         "  signctl send --group all 'Closing in 15 minutes'\n"
         "  signctl send-list --group car-park --sign lobby morning.sml";
}

// A signs file that cannot be used, or that holds no signs, makes signsCommand throw a UsageError,
// which run turns into kUsage.
int runSigns(Options&, Environment& env) { return signsCommand(env); }

// --- ports --------------------------------------------------------------------------

void portsOptions(CLI::App* command, Options& o) {
  // The empty group name hides the option from the help while the parser still accepts it.
  command->add_option("--devices", o.deviceFolder, "Folder of the device files")
      ->capture_default_str()
      ->group("");
}

std::string portsFooter() {
  return "Adapters: /dev/serial/by-id (names that stay the same across plug-ins), /dev/ttyUSB*,\n"
         "/dev/ttyACM*, and the /dev/ttyS* that answer as serial ports. Map one with a line\n"
         "COM1=/dev/serial/by-id/... in ports.conf, or SIGNLINK_COM1=... in the environment.\n\n"
         "Examples:\n  signctl ports";
}

int runPorts(Options& o, Environment& env) { return portsCommand(o.deviceFolder, env); }

// --- sites --------------------------------------------------------------------------

std::string sitesFooter() {
  return "The broker is --broker URL (before the command), or url in the [broker] section of\n"
         "agent.conf beside the signs file, with its username, password_file, ca_file,\n"
         "cert_file and key_file. One line per sign: its site, online or offline, the sign's\n"
         "port (up or down) and the last command its agent carried out, with when.\n"
         "\n"
         "Every sending command but the SMS relay's takes --site SITE (all: every site online)\n"
         "with --sign and --group, and prints one word per sign: SITE/SIGN: ok; SITE/SIGN:\n"
         "failed: REASON when nothing will happen; SITE/SIGN: pending: REASON (retry with\n"
         "--id ID) when the broker took it but the site did not answer within --timeout.\n"
         "\n"
         "Examples:\n"
         "  signctl --broker mqtts://hq.example:8883 sites\n"
         "  signctl --broker mqtts://hq.example:8883 send --site shop-12 --group window 'Sale today'\n"
         "  signctl send --site all --group all --dry-run 'Closing in 15 minutes'";
}

// Reads the broker options, which belong to the program and not to this command. The row has no
// builder, so run's refusal of --broker without --site does not apply to it.
int runSites(Options& o, Environment& env) { return sitesCommand(o.broker, env); }

// --- schedule -----------------------------------------------------------------------

void scheduleOptions(CLI::App* command, Options& o) {
  // Not checked against the three words here; scheduleCommand receives the action as typed.
  command->add_option("ACTION", o.schedule.action, "show, set or clear")->required();
  command->add_option("FILE", o.schedule.file, "set: the schedule (JSON, signagent-schedule(5))");
  // Bound to the schedule's own field and not to LineOptions. run therefore does not see it as a
  // site to send to and does not leave for runOnSites.
  command->add_option("--site", o.schedule.site, "The site on the broker");
  command->add_option("--sign", o.schedule.sign, "With --site: the sign's own schedule");
  command->add_option("--group", o.schedule.group,
                      "With --site: a group's schedule (all: every sign of the site)");
  // Different from the FILE argument: that one is the schedule to read for a set, this one the
  // local file that the command works on when no site is named.
  command->add_option("--file", o.schedule.localFile,
                      "Without --site: the local schedule file (default: schedule_file of "
                      "agent.conf beside the signs file)");
  // Also a field of its own, so run's check that --timeout comes with --site looks at another
  // value and does not refuse this one.
  command
      ->add_option("--timeout", o.schedule.timeout,
                   "With --site: seconds the site's agent has to answer a set or clear")
      ->check(CLI::Range(1, 86400))
      ->capture_default_str();
}

std::string scheduleFooter() {
  return "With --site, the schedule is retained on the broker for the site's agent, which\n"
         "keeps a copy and runs it while cut off. One line per sign the set or clear\n"
         "addresses: SITE/SIGN: ok, failed: REASON (the site runs the one it had), or\n"
         "pending when the site has not answered (the broker holds it). Without --site,\n"
         "the local schedule file that signagent follows from its next start. A schedule\n"
         "is checked here first, as the agent checks it. See signagent-schedule(5).\n\n"
         "Examples:\n"
         "  signctl schedule set --site shop-12 --group window week.json\n"
         "  signctl schedule show --site shop-12 --sign door\n"
         "  signctl schedule set week.json            the local file, no broker\n"
         "  signctl schedule clear --site shop-12 --group window";
}

int runSchedule(Options& o, Environment& env) { return scheduleCommand(o.schedule, o.broker, env); }

// In the order --help lists them.
const Verb kVerbs[] = {
    {"send", "Send a message to show or store", sendOptions, sendFooter, buildSend, nullptr, true,
     sendPayload},
    {"reset", "Reset the display's controller (a message frame with the letter R)", resetOptions,
     resetFooter, buildReset, nullptr, true, resetPayload},
    {"delete", "Delete stored messages", deleteOptions, deleteFooter, buildDelete, nullptr, true,
     deletePayload},
    {"clock", "Set every display's clock from this computer's local time (LEDSetTime)",
     clockOptions, clockFooter, buildClock, nullptr, false, clockPayload},
    {"params", "Set a display's operating parameters", paramsOptions, paramsFooter, buildParams,
     nullptr, true, paramsPayload},
    {"sms-send", "Send a text through the SMS relay", smsSendOptions, smsSendFooter, buildSmsSend,
     nullptr},
    {"sms-delete", "Delete through the SMS relay", smsDeleteOptions, smsDeleteFooter,
     buildSmsDelete, nullptr},
    {"sms-clock", "Set the SMS relay's clock from the local time (always 9600 baud)",
     smsClockOptions, smsClockFooter, buildSmsClock, nullptr, false},
    {"send-list",
     "Send a list file (.sml) as signwright does: delete, 2 s pause, each row stored with its delay",
     listOptions, listFooter, buildList, nullptr, true, listPayload},
    {"decode", "Print the frames in a byte stream as JSON lines, as signsim --headless does",
     decodeOptions, decodeFooter, nullptr, runDecode},
    {"signs", "List the signs of the signs file: name, port, address, groups", noOptions,
     signsFooter, nullptr, runSigns},
    {"ports", "List the serial adapters, whether you may open each, and the port map", portsOptions,
     portsFooter, nullptr, runPorts},
    {"sites", "List the sites on the broker: online or offline, each sign's port and last command",
     noOptions, sitesFooter, nullptr, runSites},
    {"schedule", "Show, set or clear a schedule: a site's sign or group, or the local file",
     scheduleOptions, scheduleFooter, nullptr, runSchedule},
};

}  // namespace

// Reports through env's streams and the returned code; it does not end the process itself. Once a
// command is chosen, whatever it throws as a std::exception is caught here and becomes a line on
// stderr and a code.
int run(int argc, const char* const* argv, Environment& env) {
  CLI::App app{"signctl: serial-line LED message displays from a shell, through libsignlink",
               "signctl"};
  // Exactly one command, which is what lets the code after parsing take the front of
  // get_subcommands() without testing for an empty list.
  app.require_subcommand(1);
  app.footer(kProgramFooter);
  app.set_version_flag("--version", "signctl " SIGNSUITE_VERSION);

  // Must live until run returns: the parser's bindings, the given-callbacks and the builders below
  // all hold references into it.
  Options options;
  // Declared on the program and not on a command, so it has to stand before the command word:
  // "signctl --broker URL sites". CLI11 does not hand an option after the command back to the
  // program unless told to.
  app.add_option("--broker", options.broker.url,
                 "The sites' broker, mqtt://HOST[:1883] or mqtts://HOST[:8883]; several (a "
                 "cluster's nodes), separated by commas, are tried in turn (default: url in "
                 "[broker] of agent.conf beside the signs file); for --site and sites");
  app.add_option("--protocol", options.broker.protocol,
                 "MQTT version: auto (5, else 3.1.1), 5 or 3.1.1 (default: protocol in [broker] "
                 "of agent.conf, else auto); for --site and sites");
  // The order of the rows becomes the order in the help. All commands are declared, as the parser
  // must know them before it can pick one.
  for (const Verb& verb : kVerbs) {
    CLI::App* command = app.add_subcommand(verb.name, verb.help);
    verb.addOptions(command, options);
    command->footer(verb.footer());
  }

  // CLI11 would call a mistyped command a missing one; say which word it was.
  int wordAt = 1;
  // Steps over each option with its value: for "signctl --broker URL send" wordAt goes from 1 to
  // 3. The bound keeps argv[wordAt] in range and leaves a last "--broker" without a value for the
  // parser to report. The form "--broker=URL" is not skipped; it starts with a dash, so the check
  // below is passed over and the parser's own message is used.
  while (wordAt + 1 < argc &&
         (std::string(argv[wordAt]) == "--broker" || std::string(argv[wordAt]) == "--protocol"))
    wordAt += 2;
  // wordAt can equal argc here, as after "signctl --broker URL", so the length is tested first. A
  // word starting with a dash is an option and is left to the parser.
  if (argc > wordAt && argv[wordAt][0] != '-') {
    const std::string word = argv[wordAt];
    bool known = false;
    std::string names;
    // The filter that accepts everything returns the declared commands. Without a filter CLI11
    // returns those already parsed, which is an empty list at this point.
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
      known = known || command->get_name() == word;
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      env.err << "signctl: '" << word << "' is not a command: " << names
              << " (see signctl --help)\n";
      return kUsage;
    }
  }

  std::string commandName;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help
    // CLI11's Success is itself a ParseError, so this handler has to stand before the next one, or
    // asking for help would count as a usage error. --version arrives here too. The text is
    // collected in a string first so that it can be given a final line end if it lacks one.
    std::ostringstream help;
    const int code = app.exit(e, help, env.err);
    std::string text = help.str();
    if (!text.empty() && text.back() != '\n') text += '\n';
    env.out << text;
    // Help goes through finished like other output, so "signctl --help >/dev/full" does not report
    // success.
    return finished(code, env);
  } catch (const CLI::ParseError& e) {
    // Holds the command the parser had entered before it failed. For "signctl send -r 12 HI" the
    // hint names "signctl send --help"; an error before any command leaves the list empty and
    // points to the general help.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string helpCommand =
        chosen.empty() ? "signctl --help" : "signctl " + chosen.front()->get_name() + " --help";
    env.err << "signctl: " << oneLine(e.what()) << " (see " << helpCommand << ")\n";
    return kUsage;
  }
  // Stored outside the try block below because the handlers put it at the start of their messages.
  commandName = app.get_subcommands().front()->get_name();
  // Points into the static table, so it stays valid for the rest of the run.
  const Verb* chosen = nullptr;
  for (const Verb& verb : kVerbs)
    if (commandName == verb.name) chosen = &verb;
  if (chosen == nullptr) return kUsage;  // CLI11 takes only the commands of the table

  try {
    const Verb& verb = *chosen;
    // A broker named for a command that would then write to a local port is refused, not ignored:
    // the message would go to a different display than the caller meant. With "signctl --protocol
    // 5 send HI" no URL was typed, so the error names --protocol. Commands without a builder are
    // let through.
    if (options.broker.given() && verb.build != nullptr && options.line.sites.empty())
      throw UsageError(std::string(options.broker.url.empty() ? "--protocol" : "--broker") +
                       ": only with --site (or signctl sites)");
    // Comes before the builder is made, since build is null for these commands.
    if (verb.run != nullptr) return finished(verb.run(options, env), env);
    // The destination is an argument, not part of the capture, so that one builder serves many
    // signs: runOnSigns calls it with the address of the sign at hand. It reads Options as const,
    // so one sign's build cannot alter what the next one sees.
    const CommandBuilder build = [&verb, &options](const core::Destination& to,
                                                   const core::BuildContext& context) {
      return verb.build(options, to, context);
    };
    if (!options.line.sites.empty()) {
      // Stays empty when the row has no payload function, which tells runOnSites that the command
      // has no form for the site's agent.
      PayloadBuilder payload;
      if (verb.payload != nullptr)
        payload = [&verb, &options](const core::Settings& settings) {
          return verb.payload(options, settings);
        };
      return finished(runOnSites(verb.name, build, payload, options.line, options.broker, env),
                      env);
    }
    // From here on no site was named. Options that mean something only to the broker path are
    // refused, so that a caller who forgot --site learns of it before a frame goes to the local
    // port.
    if (options.line.timeout != LineOptions{}.timeout)
      throw UsageError("--timeout: only with --site");
    // Tests the flag and not the value, so an --expire that repeats the default is refused as
    // well.
    if (options.line.expireGiven) throw UsageError("--expire: only with --site");
    if (options.line.queue) throw UsageError("--queue: only with --site");
    if (options.line.idGiven) throw UsageError("--id: only with --site");
    // An empty sign and group list leads to the single line, anything else to the fan-out.
    // addressed matters only to the single line; the fan-out takes each address from the signs
    // file.
    return finished(runOnLines(verb.name, build, verb.addressed, options.line, env), env);
  } catch (const UsageError& e) {
    // Handlers are tried in order, so the general one has to stay last. Beside bad options, this
    // one also gets a delivery that the core refused, which runOnOneLine throws as a UsageError.
    env.err << "signctl: " << commandName << ": " << oneLine(e.what()) << '\n';
    return kUsage;
  } catch (const LineError& e) {
    // Thrown by runOnOneLine when the line failed. The fan-out does not throw for a failed sign;
    // it prints the reason in that sign's line and returns the same code.
    env.err << "signctl: " << commandName << ": " << oneLine(e.what()) << '\n';
    return kLineFailed;
  } catch (const std::exception& e) {
    // Anything else, such as a failure inside a library, shares the line's exit code, so a script
    // sees a failure and not a crash.
    env.err << "signctl: " << commandName << ": " << oneLine(e.what()) << '\n';
    return kLineFailed;
  }
}

}  // namespace signctl
