// signagent's process: the options, the two files, the agent, and SIGTERM or
// SIGINT as the clean stop. Both signals are blocked on every thread and
// taken here with sigwait, so no thread is cut in the middle of a frame.
#include <CLI/CLI.hpp>
#include <signsuite/version.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "agent.h"
#include "agent_config.h"
#include "schema.h"
#include "settings.h"
#include "signs.h"

namespace {

// kDone covers --print-schema as well as a stop by signal; kUsage also stands for a signs file or
// agent.conf that cannot be used.
enum ExitCode : int { kDone = 0, kFailed = 1, kUsage = 2 };

// The size passed is one less than the buffer, so the zeroed last byte ends the name even when
// gethostname cuts a long one without a terminator. A failure gives an empty string, which main()
// hands on to completeConfig().
std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  using signagent::AgentConfig;
  CLI::App app(
      "signagent: a site's signs on an MQTT broker. Each sign of the signs file takes\n"
      "commands on P/S/sign/NAME/COMMAND and answers on P/S/sign/NAME/result (see signagent(1)).",
      "signagent");
  app.set_version_flag("--version", std::string("signagent ") + SIGNSUITE_VERSION);
  std::string configPath;
  std::string signsPath = core::defaultSignsPath();
  app.add_option("--config", configPath, "agent.conf (default: beside the signs file)");
  app.add_option("--signs", signsPath, "The signs file")->capture_default_str();
  bool printSchema = false;
  app.add_flag("--print-schema", printSchema,
               "Print the JSON Schema of every command's payload, the result and the state, "
               "and exit");
  // Options are only collected while parsing and applied after agent.conf has been read; set
  // directly, they would be overwritten by the file.
  std::map<std::string, std::string> given;  // option -> value
  for (const signagent::KeyOption& key : signagent::keyOptions())
    app.add_option_function<std::string>(
        std::string("--") + key.option,
        [&given, key](const std::string& value) { given[key.option] = value; }, key.help);
  app.footer(
      "Every agent.conf key is also an option (url as --broker, [home_assistant] keys as\n"
      "--ha-discovery and --ha-prefix); an option wins over the file. The password is read from\n"
      "password_file only. Stops on SIGTERM or SIGINT, publishing offline first.\n\n"
      "Exit codes: 0 stopped by a signal, 1 could not start, 2 a bad option or file.");
  // CLI::Success (--help, --version) derives from CLI::ParseError, so it has to be caught first,
  // or asking for help would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "signagent: " << e.what() << " (see signagent --help)\n";
    return kUsage;
  }
  // Answered before any file is read, so the schema can be printed on a machine with neither a
  // signs file nor an agent.conf.
  if (printSchema) {
    std::cout << sites::protocolSchemaText() << std::flush;
    return kDone;
  }

  const core::SignsFile signs = core::readSignsFile(signsPath);
  if (!signs.ok()) {
    std::cerr << "signagent: " << signs.error << '\n';
    return kUsage;
  }
  if (signs.signs.empty()) {
    std::cerr << "signagent: " << signsPath << ": holds no signs\n";
    return kUsage;
  }

  AgentConfig config;
  // A path named with --config goes to readAgentConfig() whether or not the file exists. The
  // default path, beside the signs file, is read only when something is there, so running without
  // an agent.conf is allowed.
  const bool configGiven = !configPath.empty();
  if (!configGiven)
    configPath = (std::filesystem::path(signsPath).parent_path() / "agent.conf").string();
  if (configGiven || std::filesystem::exists(configPath)) {
    const std::string error = signagent::readAgentConfig(configPath, config);
    if (!error.empty()) {
      std::cerr << "signagent: " << error << '\n';
      return kUsage;
    }
  }
  // Runs after the file, through setKey(), so a value from the command line replaces the file's.
  // With port 1883 in the file and another on the command line, the second one stays.
  for (const signagent::KeyOption& key : signagent::keyOptions()) {
    const auto value = given.find(key.option);
    if (value == given.end()) continue;
    const std::string error = signagent::setKey(config, key.section, key.key, value->second);
    if (!error.empty()) {
      std::cerr << "signagent: --" << key.option << ": " << error << '\n';
      return kUsage;
    }
  }
  // Comes last of the configuration steps because it has to see the file's values and the options
  // together.
  if (const std::string error = signagent::completeConfig(config, hostName()); !error.empty()) {
    std::cerr << "signagent: " << error << '\n';
    return kUsage;
  }

  signagent::Log log(std::cerr);
  const core::LoadedSettings settings = core::loadSettings(core::defaultSettingsPath());
  for (const QString& warning : settings.warnings) log.line("warning: " + warning.toStdString());

  // The mask is set before agent.start() because a new thread inherits its creator's. A thread
  // started earlier would keep both signals unblocked, and one delivered there would end the
  // process without agent.stop().
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a device server that went away is an error return, not death.
  std::signal(SIGPIPE, SIG_IGN);

  log.line(std::to_string(signs.signs.size()) + (signs.signs.size() == 1 ? " sign" : " signs") +
           " from " + signsPath + "; site " + config.site + ", topics " + config.topicPrefix + "/" +
           config.site + "/");
  signagent::Agent agent(config, signs.signs, settings.settings, log);
  if (const std::string error = agent.start(); !error.empty()) {
    log.line(error);
    return kFailed;
  }
  int signal = 0;
  // The main thread sleeps here for the agent's whole life; a signal that came during start() is
  // still pending and is returned at once.
  sigwait(&stopSignals, &signal);
  log.line(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
  agent.stop();
  return kDone;
}
