#include "signctl.h"

#include <CLI/CLI.hpp>
#include <signlink/frames.h>
#include <signsuite/version.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>

#include "arguments.h"
#include "commands.h"
#include "fanout.h"

namespace signctl {

namespace {

// CLI11's texts may span lines; a script's log wants one line per error.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

const char* const kProgramFooter =
    "Exit codes: 0 done, 1 the line failed (port not opened, write failed),\n"
    "2 usage or input error, 3 stopped by SIGINT/SIGTERM (send-list, --sign/--group).\n"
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
  command->add_option("--sign", line.signs,
                      "A sign of the signs file (signctl signs lists them); repeat for more")
      ->type_size(1)
      ->allow_extra_args(false);
  command->add_option("--group", line.groups, "A group of the signs file (all: every sign); repeat for more")
      ->type_size(1)
      ->allow_extra_args(false);
  command->add_flag("--json", line.json,
                    "With --sign or --group: one JSON object per sign, {\"sign\", \"ok\", \"error\"}");
}

// A script reading the output must not take a cut-off output for the whole
// one: output that could not be written fails the command.
int finished(int code, Environment& env) {
  errno = 0;
  env.out.flush();
  if (env.out) return code;
  const int error = errno;
  env.err << "signctl: cannot write the output"
          << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
  return code == kDone ? kLineFailed : code;
}

void addLineOptions(CLI::App* command, LineOptions& line) {
  command->add_option("-p,--port", line.port,
                      "Port number through the port map (1 or COM1), or a device path or URL")
      ->capture_default_str()
      ->each([&line](const std::string&) { line.portGiven = true; });
  command
      ->add_option("-a,--address", line.address,
                   "Display address 0-255, or all (" + std::to_string(signlink::kBroadcastAddress) +
                       ": every display)")
      ->capture_default_str()
      ->each([&line](const std::string&) { line.addressGiven = true; });
  command->add_flag("-n,--dry-run", line.dryRun,
                    "Print the frame as hex byte pairs on one line; open no port");
  addSignOptions(command, line);
}

void addMessageOptions(CLI::App* command, MessageOptions& message, bool withEffect) {
  if (withEffect) {
    command
        ->add_option("-e,--effect", message.effect,
                     "left, up, still, flash, cover, double, partition, or the letter A-F, P "
                     "(lower case: second font)")
        ->capture_default_str();
    command->add_option("--font", message.font, "1 first font, 2 second font")
        ->check(CLI::Range(1, 2))
        ->capture_default_str();
    command->add_option("--frame", message.frame,
                        "rg: with colour and check byte (LEDSendMessageRG); message: plain "
                        "(LEDSendMessage); str: plain, no slot (LEDSendStr)")
        ->check(CLI::IsMember({"rg", "message", "str"}))
        ->capture_default_str();
  }
  command->add_option("-c,--colour,--color", message.colour,
                      "red, green, yellow, default, or the colour byte 0x40, 0x80, 0xC0, 0 (names: "
                      "the virtual display's reading of the bits; signs differ, so send each and look)")
      ->capture_default_str();
  command->add_option("-r,--repeat", message.repeat, "Times the display shows it, 0-9")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  command->add_flag("-s,--store", message.store, "Store it, added to the messages stored");
  command->add_option("--slot", message.slot, "Store it in slot 1-99, replacing what the slot holds")
      ->check(CLI::Range(1, 99));
  command->add_flag("--clip", message.clip,
                    "Cut a text over " + std::to_string(signlink::kMaxMessageText) +
                        " bytes (in the code page) instead of refusing it");
}

}  // namespace

int run(int argc, const char* const* argv, Environment& env) {
  CLI::App app{"signctl: serial-line LED message displays from a shell, through libsignlink",
               "signctl"};
  app.require_subcommand(1);
  app.footer(kProgramFooter);
  app.set_version_flag("--version", "signctl " SIGNSUITE_VERSION);

  LineOptions line;
  std::function<int()> action;
  // A sending command runs on the line of --port and --address, or on each
  // sign that --sign and --group choose, with that sign's line and streams.
  const auto onLines = [&](LineCommand command) {
    action = [&line, &env, command = std::move(command)] { return runOnLines(command, line, env); };
  };

  // --- send -------------------------------------------------------------------------
  MessageOptions send;
  CLI::App* sendCommandApp = app.add_subcommand("send", "Send a message to show or store");
  sendCommandApp->add_option("TEXT", send.text, "The message (UTF-8; sent in the code page, GBK by default)")
      ->required();
  addMessageOptions(sendCommandApp, send, true);
  addLineOptions(sendCommandApp, line);
  sendCommandApp->footer(
      "Without options: effect A, default colour, repeat 1, shown and not stored,\n"
      "to every display on COM1.\n\n"
      "Examples:\n"
      "  signctl send HELLO\n"
      "  signctl send --dry-run HELLO          prints 53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44\n"
      "  signctl send -e up -c 0x80 -r 3 --slot 2 '今日特价'\n"
      "  signctl send --frame message -e flash --address 5 'CLOSED'");
  sendCommandApp->callback([&] {
    onLines([&](const LineOptions& to, Environment& out) { return sendCommand(send, to, out); });
  });

  // --- reset ------------------------------------------------------------------------
  MessageOptions reset;
  CLI::App* resetApp = app.add_subcommand(
      "reset", "Reset the display's controller (a message frame with the letter R)");
  resetApp->add_option("TEXT", reset.text, "Text sent along with the reset (UTF-8)");
  addMessageOptions(resetApp, reset, false);
  addLineOptions(resetApp, line);
  resetApp->footer("Examples:\n  signctl reset\n  signctl reset --address 3");
  resetApp->callback([&] {
    onLines([&](const LineOptions& to, Environment& out) { return resetCommand(reset, to, out); });
  });

  // --- delete -----------------------------------------------------------------------
  std::string deleteSlot = "all";
  CLI::App* deleteApp = app.add_subcommand("delete", "Delete stored messages");
  deleteApp->add_option("SLOT", deleteSlot, "Slot 1-99, or all (LEDDellAll)")->capture_default_str();
  addLineOptions(deleteApp, line);
  deleteApp->footer("Examples:\n  signctl delete\n  signctl delete 3 --address 12");
  deleteApp->callback([&] {
    onLines([&](const LineOptions& to, Environment& out) { return deleteCommand(deleteSlot, to, out); });
  });

  // --- clock ------------------------------------------------------------------------
  std::string clockMode = "A";
  bool clockDirect = false;
  CLI::App* clockApp = app.add_subcommand(
      "clock", "Set every display's clock from this computer's local time (LEDSetTime)");
  clockApp->add_option("--mode", clockMode, "Display mode letter A-D passed with the time")
      ->capture_default_str();
  clockApp->add_flag("--direct", clockDirect,
                     "Write the 17-byte clock frame for the DS1302 clock chip instead");
  addLineOptions(clockApp, line);
  clockApp->footer("The clock frames always go to every display (address " +
                   std::to_string(signlink::kBroadcastAddress) +
                   ").\n\n"
                   "Examples:\n  signctl clock\n  signctl clock --direct --port 2");
  clockApp->callback([&] {
    onLines([&](const LineOptions& to, Environment& out) { return clockCommand(clockMode, clockDirect, to, out); });
  });

  // --- params -----------------------------------------------------------------------
  ParamsOptions params;
  CLI::App* paramsApp = app.add_subcommand("params", "Set a display's operating parameters");
  paramsApp
      ->add_option("--frame", params.frame,
                   "short: speed and pause (LEDSetPara); pro: also size, new address, OE "
                   "(LEDSetParaPro); pro2: also the partition (LEDSetParaPro2); full: the "
                   "21-byte settings frame with scan mode and rotation")
      ->check(CLI::IsMember({"short", "pro", "pro2", "full"}))
      ->capture_default_str();
  paramsApp->add_option("--speed", params.speed, "Shift speed 0-15, larger is slower")
      ->check(CLI::Range(0, 15))
      ->capture_default_str();
  paramsApp->add_option("--pause", params.pause, "Pause 0-9, larger is slower")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  paramsApp->add_option("--size", params.size, "Display width in Chinese characters, 0-49")
      ->check(CLI::Range(0, 49))
      ->capture_default_str();
  paramsApp->add_option("--new-address", params.newAddress,
                        "Address the display takes on, 1-255, or keep")
      ->capture_default_str();
  paramsApp->add_option("--oe", params.oe, "OE level 0, 1 or auto")
      ->check(CLI::IsMember({"0", "1", "auto"}))
      ->capture_default_str();
  paramsApp->add_option("--driver", params.driver, "Driver chip 595 or 5026")
      ->check(CLI::IsMember({"595", "5026"}))
      ->capture_default_str();
  paramsApp->add_flag("--check", params.check, "Enable the display's check");
  paramsApp->add_option("--partition-size", params.partitionSize,
                        "Partition width in half characters, 0-16")
      ->check(CLI::Range(0, 16))
      ->capture_default_str();
  paramsApp->add_option("--partition-side", params.partitionSide, "left or right")
      ->check(CLI::IsMember({"left", "right"}))
      ->capture_default_str();
  paramsApp->add_option("--scan", params.scan,
                        "Scan mode 0-4: 16-scan; 4-scan 16 rows; 4-scan no 138; 4-scan 8 rows; "
                        "8-scan 8 rows")
      ->check(CLI::Range(0, 4))
      ->capture_default_str();
  paramsApp->add_flag("--force", params.force,
                      "Renumber or resize every display at once (address all) all the same");
  paramsApp->add_option("--rotation", params.rotation,
                        "Font rotation 0-3: horizontal; vertical; horizontal, button off; "
                        "vertical, button off")
      ->check(CLI::Range(0, 3))
      ->capture_default_str();
  addLineOptions(paramsApp, line);
  paramsApp->footer(
      "Examples:\n"
      "  signctl params --speed 1 --pause 5 --address 3\n"
      "  signctl params --frame pro --size 8 --new-address 4 --address 3\n"
      "  signctl params --frame full --size 8 --scan 1 --driver 5026 --check --address 3\n"
      "  signctl params --frame pro --size 12 --force     every display on the line");
  paramsApp->callback([&] {
    for (const char* name : {"speed", "pause", "size", "new-address", "oe", "driver", "check",
                             "partition-size", "partition-side", "scan", "rotation"})
      if (paramsApp->get_option(std::string("--") + name)->count() > 0) params.given.emplace_back(name);
    onLines([&](const LineOptions& to, Environment& out) { return paramsCommand(params, to, out); });
  });

  // --- SMS relay ----------------------------------------------------------------------
  SmsSendOptions sms;
  CLI::App* smsSendApp = app.add_subcommand("sms-send", "Send a text through the SMS relay");
  smsSendApp->add_option("TEXT", sms.text, "The text (UTF-8), up to 8174 bytes in the code page")
      ->required();
  smsSendApp->add_option("--number", sms.number, "Two-digit number 0-99")
      ->check(CLI::Range(0, 99))
      ->capture_default_str();
  smsSendApp->add_option("--digits", sms.digits, "The four digit fields, e.g. 1203")
      ->capture_default_str();
  smsSendApp->add_flag("--clip", sms.clip, "Cut a text over 8174 bytes instead of refusing it");
  addLineOptions(smsSendApp, line);
  smsSendApp->footer("Examples:\n  signctl sms-send --number 12 --digits 1000 'Hello'");
  smsSendApp->callback([&] {
    onLines([&](const LineOptions& to, Environment& out) { return smsSendCommand(sms, to, out); });
  });

  int smsFirst = 0;
  int smsSecond = 0;
  CLI::App* smsDeleteApp = app.add_subcommand("sms-delete", "Delete through the SMS relay");
  smsDeleteApp->add_option("FIRST", smsFirst, "First number 0-99")->required()->check(CLI::Range(0, 99));
  smsDeleteApp->add_option("SECOND", smsSecond, "Second number 0-99")->required()->check(CLI::Range(0, 99));
  addLineOptions(smsDeleteApp, line);
  smsDeleteApp->footer("Examples:\n  signctl sms-delete 3 12 --address 1");
  smsDeleteApp->callback([&] {
    onLines([&](const LineOptions& to, Environment& out) { return smsDeleteCommand(smsFirst, smsSecond, to, out); });
  });

  CLI::App* smsClockApp =
      app.add_subcommand("sms-clock", "Set the SMS relay's clock from the local time (always 9600 baud)");
  addLineOptions(smsClockApp, line);
  smsClockApp->footer("Examples:\n  signctl sms-clock --port 2");
  smsClockApp->callback([&] {
    onLines([&](const LineOptions& to, Environment& out) { return smsClockCommand(to, out); });
  });

  // --- send-list ----------------------------------------------------------------------
  ListSendOptions list;
  CLI::App* listApp = app.add_subcommand(
      "send-list",
      "Send a list file (.sml) as signwright does: delete, 2 s pause, each row stored with its delay");
  listApp->add_option("FILE", list.file, "The list file")->required();
  listApp->add_option("--delay", list.delay, "Milliseconds before each row, 0-600000")
      ->check(CLI::Range(0, 600000))
      ->capture_default_str();
  listApp->add_option("--font", list.font, "1 first font, 2 second font for every row")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();
  listApp->add_option("--delete-slot", list.deleteSlot, "What the delete before the list removes: all or 1-99")
      ->capture_default_str();
  addLineOptions(listApp, line);
  listApp->footer(
      "Progress goes to stderr: a bar on a terminal, one line per row otherwise.\n"
      "SIGINT (Ctrl-C) or SIGTERM stops at once: during the pause or a row's delay, or\n"
      "after the frame being written; no frame is cut and none follows. Exit code 3.\n"
      "--dry-run prints every frame, one line each, without the waits.\n\n"
      "Examples:\n"
      "  signctl send-list prices.sml\n"
      "  signctl send-list --port /dev/ttyUSB0 --address 3 --delay 1000 prices.sml");
  listApp->callback([&] {
    onLines([&](const LineOptions& to, Environment& out) { return listSendCommand(list, to, out); });
  });

  // --- decode -------------------------------------------------------------------------
  DecodeOptions decode;
  CLI::App* decodeApp = app.add_subcommand(
      "decode", "Print the frames in a byte stream as JSON lines, as signsim --headless does");
  decodeApp->add_option("FILE", decode.file, "The bytes to decode; - or none: standard input");
  decodeApp->add_flag("-x,--hex", decode.hex,
                      "The input is hex byte pairs (53 61 31 or 536131), separated by any whitespace");
  decodeApp->footer(
      "One JSON object a line for each frame (raw, kind, layout, address, slot, store,\n"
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
      "  signctl decode --hex frames.txt | grep '\"error\"'");
  decodeApp->callback([&] { action = [&] { return decodeCommand(decode, env); }; });

  // --- signs --------------------------------------------------------------------------
  CLI::App* signsApp = app.add_subcommand("signs", "List the signs of the signs file: name, port, address, groups");
  signsApp->footer(
      "The signs file is $XDG_CONFIG_HOME/signlink/signs.conf (~/.config/signlink/signs.conf),\n"
      "one section per sign:\n"
      "\n"
      "  [lobby]\n"
      "  port = 1                 a port number, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT\n"
      "  address = 3              0-255 or all (87)\n"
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
      "  signctl send-list --group car-park --sign lobby morning.sml");
  signsApp->callback([&] { action = [&] { return signsCommand(env); }; });

  // --- ports --------------------------------------------------------------------------
  std::string deviceFolder = "/dev";
  CLI::App* portsApp = app.add_subcommand(
      "ports", "List the serial adapters, whether you may open each, and the port map");
  portsApp->add_option("--devices", deviceFolder, "Folder of the device files")
      ->capture_default_str()
      ->group("");
  portsApp->footer(
      "Adapters: /dev/serial/by-id (names that stay the same across plug-ins), /dev/ttyUSB*,\n"
      "/dev/ttyACM*, and the /dev/ttyS* that answer as serial ports. Map one with a line\n"
      "COM1=/dev/serial/by-id/... in ports.conf, or SIGNLINK_COM1=... in the environment.\n\n"
      "Examples:\n  signctl ports");
  portsApp->callback([&] { action = [&] { return portsCommand(deviceFolder, env); }; });

  // CLI11 would call a mistyped command a missing one; say which word it was.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    bool known = false;
    std::string names;
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
      known = known || command->get_name() == word;
      names += (names.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      env.err << "signctl: '" << word << "' is not a command: " << names << " (see signctl --help)\n";
      return kUsage;
    }
  }

  std::string commandName;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help
    std::ostringstream help;
    const int code = app.exit(e, help, env.err);
    std::string text = help.str();
    if (!text.empty() && text.back() != '\n') text += '\n';
    env.out << text;
    return finished(code, env);
  } catch (const CLI::ParseError& e) {
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string helpCommand =
        chosen.empty() ? "signctl --help" : "signctl " + chosen.front()->get_name() + " --help";
    env.err << "signctl: " << oneLine(e.what()) << " (see " << helpCommand << ")\n";
    return kUsage;
  }
  commandName = app.get_subcommands().front()->get_name();

  try {
    return finished(action(), env);
  } catch (const UsageError& e) {
    env.err << "signctl: " << commandName << ": " << oneLine(e.what()) << '\n';
    return kUsage;
  } catch (const LineError& e) {
    env.err << "signctl: " << commandName << ": " << oneLine(e.what()) << '\n';
    return kLineFailed;
  } catch (const std::exception& e) {
    env.err << "signctl: " << commandName << ": " << oneLine(e.what()) << '\n';
    return kLineFailed;
  }
}

}  // namespace signctl
