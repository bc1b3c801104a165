// signctl(1) against the program: every command that `signctl --help` lists
// has its entry in the page's COMMANDS, and every long option that a
// command's --help prints is documented in that entry or among the options
// that the page's OPTIONS section gives every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string helpOf(const std::string& arguments) {
  const std::string command = std::string("'") + SIGNCTL_PROGRAM + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The commands of the program's help: the first word of each line under
// "Subcommands:", up to the first empty line.
std::vector<std::string> commandsOf(const std::string& help) {
  std::vector<std::string> commands;
  bool inList = false;
  for (const std::string& line : linesOf(help)) {
    if (line == "Subcommands:") {
      inList = true;
    } else if (inList && line.empty()) {
      break;
    } else if (inList) {
      std::istringstream words(line);
      std::string word;
      if (words >> word) commands.push_back(word);
    }
  }
  return commands;
}

// The long options a help prints on the lines that declare options
// ("  -c,--colour,--color TEXT=default   ...").
std::set<std::string> longOptionsOf(const std::string& help) {
  static const std::regex declaration(R"(^\s+(-[A-Za-z],)?--[A-Za-z])");
  static const std::regex longOption(R"((^|[\s,])(--[A-Za-z][A-Za-z0-9-]*))");
  std::set<std::string> options;
  for (const std::string& line : linesOf(help)) {
    if (!std::regex_search(line, declaration)) continue;
    // Only the names, not the description after them.
    const std::string names = line.substr(0, line.find_first_of(" ", line.find_first_not_of(" ")));
    for (auto it = std::sregex_iterator(names.begin(), names.end(), longOption);
         it != std::sregex_iterator(); ++it)
      options.insert((*it)[2]);
  }
  return options;
}

// The page's text as a reader sees it: roff's minus signs, font changes and
// zero-width marks taken out of the source.
std::string plainText(std::string roff) {
  roff = std::regex_replace(roff, std::regex(R"(\\f(\[[^\]]*\]|\(..|.))"), "");
  roff = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
  roff = std::regex_replace(roff, std::regex(R"(\\&)"), "");
  roff = std::regex_replace(roff, std::regex(R"(\\e)"), "\\");
  return roff;
}

struct Page {
  std::string options;                          // the OPTIONS section
  std::map<std::string, std::string> commands;  // COMMANDS: each .SS entry by its first word
};

Page readPage(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream source;
  source << in.rdbuf();
  Page page;
  std::string section;
  std::string* entry = nullptr;
  for (const std::string& line : linesOf(plainText(source.str()))) {
    if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      section.erase(std::remove(section.begin(), section.end(), '"'), section.end());
      entry = section == "OPTIONS" ? &page.options : nullptr;
      continue;
    }
    if (section == "COMMANDS" && line.rfind(".SS ", 0) == 0) {
      std::string title = line.substr(4);
      title.erase(std::remove(title.begin(), title.end(), '"'), title.end());
      std::istringstream words(title);
      std::string name;
      words >> name;
      entry = &page.commands[name];
      continue;
    }
    if (entry != nullptr) *entry += line + "\n";
  }
  return page;
}

bool mentions(const std::string& text, const std::string& option) {
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9-])" + option + "($|[^A-Za-z0-9-])"));
}

class Manual : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::ifstream(SIGNCTL_MANUAL).good()) << SIGNCTL_MANUAL;
    ASSERT_FALSE(commands.empty()) << "no commands in:\n" << programHelp;
  }

  const std::string programHelp = helpOf("--help");
  const std::vector<std::string> commands = commandsOf(programHelp);
  const Page page = readPage(SIGNCTL_MANUAL);
};

TEST(ManualHelpReading, TakesEveryNameOfAnOptionAndNoneFromItsDescription) {
  const std::string help =
      "Options:\n"
      "  -h,--help                   Print this help message and exit\n"
      "  -c,--colour,--color TEXT=default\n"
      "                              red or green; see also --sign\n"
      "  --frame TEXT:{rg,message,str}=rg\n"
      "  -n,--dry-run                Print the frame; --json too\n";
  EXPECT_EQ(longOptionsOf(help),
            (std::set<std::string>{"--help", "--colour", "--color", "--frame", "--dry-run"}));
}

TEST_F(Manual, HasAnEntryForEveryCommandAndNoOther) {
  for (const std::string& command : commands)
    EXPECT_EQ(page.commands.count(command), 1u)
        << "signctl(1) has no COMMANDS entry for " << command;
  for (const auto& [name, text] : page.commands)
    EXPECT_NE(std::find(commands.begin(), commands.end(), name), commands.end())
        << "signctl(1) documents a command the program does not have: " << name;
}

TEST_F(Manual, DocumentsTheProgramsOwnOptions) {
  const std::set<std::string> options = longOptionsOf(programHelp);
  ASSERT_TRUE(options.count("--help")) << programHelp;
  for (const std::string& option : options)
    EXPECT_TRUE(mentions(page.options, option))
        << "signctl(1) OPTIONS does not document " << option;
}

TEST_F(Manual, DocumentsEveryLongOptionOfEveryCommand) {
  for (const std::string& command : commands) {
    const std::string help = helpOf(command + " --help");
    const std::set<std::string> options = longOptionsOf(help);
    ASSERT_TRUE(options.count("--help")) << command << " --help printed:\n" << help;
    const auto entry = page.commands.find(command);
    const std::string own = entry == page.commands.end() ? std::string() : entry->second;
    for (const std::string& option : options)
      EXPECT_TRUE(mentions(own, option) || mentions(page.options, option))
          << "signctl(1) documents " << option << " of " << command
          << " neither in the command's entry nor in OPTIONS";
  }
}

}  // namespace
