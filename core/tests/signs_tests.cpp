/*
 * Checks how a signs file becomes a list of signs and how signs are then picked from it. Text goes
 * through core::parseSigns, which gives either the signs or one error message; the good text kSite
 * also feeds the selection tests, so a change to it shifts what their rows expect. Refused texts
 * and selections are tables of rows, run through parameterised tests that compare the whole
 * message or name list. The last tests call the matching step on its own, without a file, and then
 * go through the disk, from the default path to the error for a bad line.
 */
#include "signs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "scoped_env.h"

namespace {

// The issue's own example and a few more shapes a site file takes.
const char kSite[] =
    "# shop floor\n"
    "[lobby]\n"
    "port = 1\n"
    "address = 3\n"
    "groups = ground-floor, doors\n"
    "\n"
    "[car-park-east]\n"
    "port = rfc2217://carpark-gw:4001\n"
    "address = all\n"
    "groups = car-park\n"
    "width = 16\n"
    "note = above the barrier\n"
    "  # indented comment\n"
    "[Till_2]\n"
    "  port=/dev/ttyUSB0  \n"
    "[door]\n"
    "address = 0\n"
    "port = TCP://[fe80::1]:2000\n"
    "groups = doors, all\n";

TEST(SignsFile, ReadsEveryKeyOfEverySignInOrder) {
  const core::SignsFile file = core::parseSigns(kSite, "signs.conf");
  ASSERT_TRUE(file.ok()) << file.error;
  // An ASSERT, because the lines below index signs 0 to 3 and would read past the end of a shorter
  // list. The blank line and both comment lines, the indented one too, must add no sign.
  ASSERT_EQ(file.signs.size(), 4u);

  const core::Sign& lobby = file.signs[0];
  EXPECT_EQ(lobby.name, "lobby");
  EXPECT_EQ(lobby.port, "1");
  EXPECT_EQ(lobby.address, 3);
  EXPECT_EQ(lobby.groups, (std::vector<std::string>{"ground-floor", "doors"}));
  // 0 stands for a width that was not given. It cannot be mistaken for a written one, since the
  // row width_zero shows that "width = 0" is refused.
  EXPECT_EQ(lobby.width, 0);
  EXPECT_EQ(lobby.line, 2);

  const core::Sign& east = file.signs[1];
  EXPECT_EQ(east.port, "rfc2217://carpark-gw:4001");
  // "all" is stored as the number 87, the same value the sign without an address gets below.
  EXPECT_EQ(east.address, 87);
  EXPECT_EQ(east.width, 16);
  EXPECT_EQ(east.note, "above the barrier");

  // Its port line has blanks at both ends and none around the '=', so this sign also checks that
  // keys and values are trimmed.
  const core::Sign& till = file.signs[2];
  EXPECT_EQ(till.name, "Till_2");
  EXPECT_EQ(till.port, "/dev/ttyUSB0");
  EXPECT_EQ(till.address, 87) << "no address: every display on the line";
  EXPECT_TRUE(till.groups.empty());

  const core::Sign& door = file.signs[3];
  EXPECT_EQ(door.port, "TCP://[fe80::1]:2000")
      << "the scheme in any case, as the port map takes it";
  EXPECT_EQ(door.address, 0);
  EXPECT_EQ(door.groups, (std::vector<std::string>{"doors"}))
      << "all is implied, not a group of its own";
}

struct BadRow {
  const char* name;
  const char* text;
  const char* error;  // the whole message
};
// googletest finds this by the argument's namespace, so it must stay beside BadRow. Without it a
// failing row would be printed as raw bytes.
void PrintTo(const BadRow& row, std::ostream* os) { *os << row.name; }

const BadRow kBadRows[] = {
    {"sign_without_port_names_its_header", "[a]\nport = 1\n\n[b]\naddress = 2\n[c]\nport = 2\n",
     "f.conf:4: sign 'b' has no port"},
    {"last_sign_without_port", "[a]\nport = 1\n[b]\n", "f.conf:3: sign 'b' has no port"},
    {"key_before_any_sign", "# x\nport = 1\n[a]\nport = 1\n",
     "f.conf:2: 'port' comes before the first [sign]"},
    {"line_that_is_no_key", "[a]\nport 1\n",
     "f.conf:2: 'port 1' is neither a [sign] nor a key = value"},
    {"unclosed_header", "[a\nport = 1\n", "f.conf:1: '[a' lacks its closing ]"},
    {"sign_name_with_blank", "[front door]\nport = 1\n",
     "f.conf:1: 'front door' is not a sign name: letters, digits, - and _ only"},
    {"sign_name_with_dot", "[a.b]\nport = 1\n",
     "f.conf:1: 'a.b' is not a sign name: letters, digits, - and _ only"},
    {"empty_sign_name", "[ ]\nport = 1\n",
     "f.conf:1: '' is not a sign name: letters, digits, - and _ only"},
    {"sign_named_twice", "[a]\nport = 1\n[b]\nport = 2\n[a]\nport = 3\n",
     "f.conf:5: sign 'a' is named twice (first on line 1)"},
    {"key_given_twice", "[a]\nport = 1\nport = 2\n", "f.conf:3: port is given twice for sign 'a'"},
    {"unknown_key", "[a]\nport = 1\nbaud = 9600\n",
     "f.conf:3: unknown key 'baud' (port, address, groups, width, note)"},
    {"port_empty", "[a]\nport =\n",
     "f.conf:2: port: no port given: write a port number (1 or COM1), a device path (/dev/ttyUSB0), "
     "tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"port_zero", "[a]\nport = 0\n", "f.conf:2: port: 0 is outside 1 to 9999"},
    {"port_relative_path", "[a]\nport = ttyUSB0\n",
     "f.conf:2: port: 'ttyUSB0' is not a port: write a port number (1 or COM1), a device path (/dev/ttyUSB0), "
     "tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"port_other_scheme", "[a]\nport = http://gw:80\n",
     "f.conf:2: port: 'http://gw:80' is not a device server's address: write tcp://HOST:PORT or "
     "rfc2217://HOST:PORT"},
    {"port_url_without_host", "[a]\nport = tcp://\n",
     "f.conf:2: port: 'tcp://' has no host: write tcp://HOST:PORT, an IPv6 address in brackets (tcp://[::1]:4001)"},
    {"port_url_without_port_number", "[a]\nport = rfc2217://gw\n",
     "f.conf:2: port: 'rfc2217://gw' has no port: write rfc2217://HOST:PORT, an IPv6 address in brackets "
     "(rfc2217://[::1]:4001)"},
    {"port_url_port_too_large", "[a]\nport = tcp://gw:65536\n",
     "f.conf:2: port: the port in 'tcp://gw:65536' is not a number from 1 to 65535"},
    {"port_ipv6_without_brackets", "[a]\nport = tcp://::1:4001\n",
     "f.conf:2: port: an IPv6 address goes in brackets: write 'tcp://::1:4001' as tcp://[::1]:4001"},
    {"address_256", "[a]\nport = 1\naddress = 256\n",
     "f.conf:3: address '256' is not 0 to 255 or all"},
    {"address_negative", "[a]\nport = 1\naddress = -1\n",
     "f.conf:3: address '-1' is not 0 to 255 or all"},
    {"group_with_blank", "[a]\nport = 1\ngroups = car park\n",
     "f.conf:3: 'car park' is not a group name: letters, digits, - and _ only"},
    {"group_list_with_hole", "[a]\nport = 1\ngroups = x,,y\n",
     "f.conf:3: '' is not a group name: letters, digits, - and _ only"},
    {"group_list_trailing_comma", "[a]\nport = 1\ngroups = x,\n",
     "f.conf:3: '' is not a group name: letters, digits, - and _ only"},
    {"width_zero", "[a]\nport = 1\nwidth = 0\n",
     "f.conf:3: width '0' is not a number of half characters from 1 to 255"},
};

class BadSignsFile : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadSignsFile, IsRefusedNamingTheLine) {
  const core::SignsFile file = core::parseSigns(GetParam().text, "f.conf");
  EXPECT_FALSE(file.ok());
  EXPECT_EQ(file.error, GetParam().error);
  // In several rows a sound sign comes before the fault, such as [a] ahead of the portless [b]; it
  // must not be handed out either.
  EXPECT_TRUE(file.signs.empty()) << "a bad file yields no signs at all";
}
// The row's name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, BadSignsFile, ::testing::ValuesIn(kBadRows),
                         [](const auto& info) { return std::string(info.param.name); });

// One request against kSite. A single unknown name or group voids the whole request: the row
// unknown_group also asks for the existing "door" and still expects no signs.
struct SelectRow {
  const char* name;
  std::vector<std::string> signs;
  std::vector<std::string> groups;
  std::vector<std::string> expected;  // names in file order
  const char* error;
};
void PrintTo(const SelectRow& row, std::ostream* os) { *os << row.name; }

// In union_each_sign_once, "door" is asked for twice and comes again through "doors", which adds
// lobby, while "car-park" adds car-park-east. The result is four names in kSite's order, not in
// the order asked.
const SelectRow kSelectRows[] = {
    {"one_sign", {"door"}, {}, {"door"}, ""},
    {"a_group_in_file_order", {}, {"doors"}, {"lobby", "door"}, ""},
    {"all_is_every_sign", {}, {"all"}, {"lobby", "car-park-east", "Till_2", "door"}, ""},
    {"union_each_sign_once",
     {"door", "Till_2", "door"},
     {"doors", "car-park"},
     {"lobby", "car-park-east", "Till_2", "door"},
     ""},
    {"names_are_case_sensitive", {"Lobby"}, {}, {}, "no sign named 'Lobby'"},
    {"unknown_group", {"door"}, {"upstairs"}, {}, "no group named 'upstairs'"},
    {"a_sign_name_is_no_group", {}, {"lobby"}, {}, "no group named 'lobby'"},
};

class SignSelection : public ::testing::TestWithParam<SelectRow> {};

TEST_P(SignSelection, ChoosesTheUnionInFileOrder) {
  const core::SignsFile file = core::parseSigns(kSite, "signs.conf");
  ASSERT_TRUE(file.ok());
  // The selection gives pointers to signs, not copies; `file` stays alive in this scope while they
  // are read.
  const core::SignSelection selection =
      core::selectSigns(file, GetParam().signs, GetParam().groups);
  EXPECT_EQ(selection.error, GetParam().error);
  std::vector<std::string> names;
  for (const core::Sign* sign : selection.signs) names.push_back(sign->name);
  EXPECT_EQ(names, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Rows, SignSelection, ::testing::ValuesIn(kSelectRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Whoever holds the signs: every name and group that chose nothing is
// named, in the order given, beside what was chosen.
TEST(SignMatch, ListsEveryUnknownNameAndGroupBesideTheSignsChosen) {
  // matchSigns takes pointers to the names and group lists, so these are named locals that outlive
  // the call.
  const std::string a = "a", b = "b";
  const std::vector<std::string> aGroups = {"doors"}, bGroups = {};
  const core::SignMatch match = core::matchSigns({{&a, &aGroups}, {&b, &bGroups}}, {"x", "b", "y"},
                                                 {"upstairs", "doors", "all"});
  // Positions in the list passed in, not names: "b" gives 1, "doors" gives 0 through a's groups,
  // and "all" gives both again without repeating them.
  EXPECT_EQ(match.chosen, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(match.unknownSigns, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(match.unknownGroups, std::vector<std::string>{"upstairs"});
  // With no signs to choose from even "all" chooses nothing, so it is reported as unknown; above
  // it chose two and was not.
  EXPECT_EQ(core::matchSigns({}, {}, {"all"}).unknownGroups, std::vector<std::string>{"all"});
}

TEST(SignsFile, IsFoundUnderTheConfigFolderAndReadFromDisk) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString();
  // The lambda limits the changed environment to the one call that needs it; the path is returned
  // as a plain string and used after `config` is gone.
  const std::string path = [&] {
    const serial_testing::ScopedEnv config("XDG_CONFIG_HOME", folder);
    return core::defaultSignsPath();
  }();
  EXPECT_EQ(path, folder + "/signlink/signs.conf");

  // Nothing has been created under the folder yet, so this reads a path that does not exist. The
  // message then carries no line number.
  const core::SignsFile missing = core::readSignsFile(path);
  EXPECT_EQ(missing.error, path + ": no signs file (one [name] section per sign, with port = ...)");

  // An ofstream creates no folders, so without this the write below would fail and the file would
  // still be missing.
  ASSERT_TRUE(QDir(dir.path()).mkpath("signlink"));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(path) << "[a]\r\nport = 2\r\naddress = 9\r\n[b]\r\naddress = 1\r\n";
  const core::SignsFile read = core::readSignsFile(path);
  // [b] is the fourth line. Counting CR and LF separately would give 7, and a CR left on the line
  // would spoil the header or the name.
  EXPECT_EQ(read.error, path + ":4: sign 'b' has no port") << "CR LF lines count as lines";
}

}  // namespace
