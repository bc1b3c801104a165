// The commands, one function each: the parsed options in, the exit code out.
// Each checks its whole input before it touches a port, then either prints
// the frame (--dry-run) or calls the export of signlink that sends it.
// Refusals are thrown as UsageError or LineError (arguments.h).
#pragma once

#include <string>
#include <vector>

#include "signctl.h"

namespace signctl {

// Options that every sending command takes.
struct LineOptions {
  std::string port = "1";
  std::string address = "all";
  bool addressGiven = false;  // --address was on the command line
  bool dryRun = false;
  // Named signs from the signs file instead of --port and --address: the
  // union of these, each sign once (fanout.h).
  std::vector<std::string> signs;
  std::vector<std::string> groups;
  bool json = false;  // one JSON object per sign
  bool portGiven = false;  // --port was on the command line
};

// send and reset.
struct MessageOptions {
  std::string text;
  std::string effect = "A";
  std::string colour = "default";
  int repeat = 1;
  int font = 1;
  bool store = false;  // add to the messages stored in the display
  int slot = 0;        // store into this slot (1..99), replacing what it holds
  std::string frame = "rg";  // rg: LEDSendMessageRG, message: LEDSendMessage, str: LEDSendStr
  bool clip = false;
};

// params.
struct ParamsOptions {
  std::string frame = "short";  // short, pro, pro2, full
  int speed = 0;
  int pause = 5;
  int size = 4;                 // display width in Chinese characters
  std::string newAddress = "keep";
  std::string oe = "auto";      // 0, 1, auto
  std::string driver = "595";   // 595, 5026
  bool check = false;
  int partitionSize = 0;        // half characters
  std::string partitionSide = "left";
  int scan = 0;
  int rotation = 0;
  // Renumbering or resizing every display at once (through the broadcast
  // address) is refused without it.
  bool force = false;
  // Options given on the command line, by long name ("size", ...): an option
  // the chosen frame does not carry is refused rather than ignored.
  std::vector<std::string> given;
};

// sms-send.
struct SmsSendOptions {
  std::string text;
  int number = 0;
  std::string digits = "0000";
  bool clip = false;
};

// send-list.
struct ListSendOptions {
  std::string file;
  int delay = 500;  // milliseconds before each row
  int font = 1;
  std::string deleteSlot = "all";
};

// decode.
struct DecodeOptions {
  std::string file;  // empty or "-": standard input
  bool hex = false;  // the input is hex byte pairs, not the bytes themselves
};

int sendCommand(const MessageOptions& options, const LineOptions& line, Environment& env);
int resetCommand(const MessageOptions& options, const LineOptions& line, Environment& env);
int deleteCommand(const std::string& slot, const LineOptions& line, Environment& env);
int clockCommand(const std::string& mode, bool direct, const LineOptions& line, Environment& env);
int paramsCommand(const ParamsOptions& options, const LineOptions& line, Environment& env);
int smsSendCommand(const SmsSendOptions& options, const LineOptions& line, Environment& env);
int smsDeleteCommand(int first, int second, const LineOptions& line, Environment& env);
int smsClockCommand(const LineOptions& line, Environment& env);
int listSendCommand(const ListSendOptions& options, const LineOptions& line, Environment& env);
// Frames in the bytes of a file or standard input, as JSON lines: the lines
// signsim --headless prints. Bad frames are lines too; only input that cannot
// be read (or bad hex) is an error.
int decodeCommand(const DecodeOptions& options, Environment& env);
// The serial adapters under `deviceFolder` (/dev), whether the user may open
// each, and the port map in force.
int portsCommand(const std::string& deviceFolder, Environment& env);

}  // namespace signctl
