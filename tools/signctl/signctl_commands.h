// The command line's own parts around the core's commands: the options every
// sending command shares, the sending path (one line, or the signs of the
// signs file), and the commands that send nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "broker_config.h"
#include "commands.h"
#include "remote_payload.h"
#include "signctl.h"

namespace signctl {

// Options that every sending command takes.
struct LineOptions {
  std::string port = "1";
  std::string address = "all";
  bool addressGiven = false;  // --address was on the command line
  bool dryRun = false;
  // Named signs from the signs file instead of --port and --address: the
  // union of these, each sign once.
  std::vector<std::string> signs;
  std::vector<std::string> groups;
  bool json = false;       // one JSON object per sign
  bool portGiven = false;  // --port was on the command line
  // Sites on the broker ("all": every site online) instead of the signs
  // file: --sign and --group name their signs.
  std::vector<std::string> sites;
  int timeout = 30;  // seconds a site's agent has to answer
  // Seconds after publishing past which the agent carries the command out
  // no more (its "expires"; the publication's message expiry interval).
  int expire = 3600;
  bool expireGiven = false;
  bool queue = false;  // publish to a site that is offline too
  std::string id;      // --id: the command's id, else a fresh one
  bool idGiven = false;
};

// decode.
struct DecodeOptions {
  std::string file;  // empty or "-": standard input
  bool hex = false;  // the input is hex byte pairs, not the bytes themselves
};

// A sending command's options bound: the command for one display.
using CommandBuilder =
    std::function<core::Command(const core::Destination& to, const core::BuildContext& context)>;

// The command `name` (send, params, ...). Without --sign and --group, the
// command on the line of --port and --address: a dry run prints its frames,
// a send writes them. With them, the command for each chosen sign
// (core::fanOut), one line per sign on standard output: exit 0 when every
// sign succeeded, 1 when any failed (the others still got theirs), 3 when
// a stop signal ended the run. Usage errors
// (an unknown sign or group, --port or --address beside them, input that no
// sign could take) throw UsageError before any line is touched.
// `addressed`: the command's frame carries the display address (all but the
// clocks).
int runOnLines(const std::string& name, const CommandBuilder& build, bool addressed,
               const LineOptions& line, Environment& env);

// A sending command's options as the site agent's payload; throws
// core::Refusal for an option the agent does not take.
using PayloadBuilder = std::function<RemotePayload(const core::Settings& settings)>;

// The sites' broker as the command line gives it: --broker URL[,URL...]
// and --protocol (each empty: agent.conf's [broker] beside the signs file).
struct BrokerOptions {
  std::string url;
  std::string protocol;
  bool given() const { return !url.empty() || !protocol.empty(); }
};

// The command `name` for the signs of --site through the broker of `broker`:
// checked here as for a local sign, published to each sign, and each sign's
// answer waited for; one line per sign, SITE/SIGN: ok, SITE/SIGN: failed:
// REASON (nothing will happen) or SITE/SIGN: pending: REASON (the broker
// holds it; no answer within --timeout). Exit 0 when every sign is ok, 1
// when any failed, 4 when none failed and some are pending, 3 when a stop
// signal ended the wait. A dry run prints each publication's topic and
// payload.
int runOnSites(const std::string& name, const CommandBuilder& build, const PayloadBuilder& payload,
               const LineOptions& line, const BrokerOptions& broker, Environment& env);
// signctl sites: each site the broker knows, online or offline, and its signs.
int sitesCommand(const BrokerOptions& broker, Environment& env);
// The broker's settings: agent.conf's [broker] beside the signs file, with
// --broker and --protocol over it; a usage error naming `option` when there
// is no broker.
sites::BrokerConfig brokerConfig(const BrokerOptions& options, const char* option);

// signctl schedule.
struct ScheduleOptions {
  std::string action;     // show, set, clear
  std::string file;       // set: the schedule to set
  std::string localFile;  // --file: the site's own file instead of schedule_file
  std::string site;
  std::string sign;
  std::string group;
  int timeout = 10;  // seconds the site's agent has to answer a set or clear
};
// With --site: the retained schedule of --sign or --group, shown, set
// (checked here first, then each addressed sign's answer waited for) or
// cleared. Without: the local schedule file. Exit 0 done, 1 failed, 2 usage,
// 4 the broker holds it and the site has not answered.
int scheduleCommand(const ScheduleOptions& options, const BrokerOptions& broker, Environment& env);

// Frames in the bytes of a file or standard input, as JSON lines: the lines
// signsim --headless prints. Bad frames are lines too; only input that cannot
// be read (or bad hex) is an error.
int decodeCommand(const DecodeOptions& options, Environment& env);
// The serial adapters under `deviceFolder` (/dev), whether the user may open
// each, and the port map in force.
int portsCommand(const std::string& deviceFolder, Environment& env);
// signctl signs: name, port, address and groups of every sign, one a line.
int signsCommand(Environment& env);

}  // namespace signctl
