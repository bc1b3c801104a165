// The list send of rows given as values: the frames are those of
// signctl send-list for a list file with the same rows, and a row the list
// send cannot take is refused by its place before anything is built.
#include <gtest/gtest.h>

#include <QDateTime>

#include "commands.h"

namespace {

std::vector<std::string> hexFrames(const core::Command& command) {
  std::vector<std::string> lines;
  for (const core::Frame& frame : command.frames) lines.push_back(core::hexLine(frame));
  return lines;
}

const core::BuildContext kContext{core::Settings{}, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};

TEST(ListRows, GoAsAListFileWithTheSameRowsGoes) {
  std::vector<core::ListRowOptions> rows(2);
  rows[0].text = "AAA";
  rows[0].colour = "green";
  rows[1].effect = "up";
  rows[1].colour = "red";
  rows[1].repeat = 2;
  rows[1].text = "BB";
  const core::Command command =
      core::buildListSendRows(rows, core::ListSendOptions{}, {3}, kContext);
  EXPECT_EQ(command.route, core::Route::ListSend);
  EXPECT_EQ(command.rowCount, 2);
  // signctl send-list --dry-run --address 3 of a list file holding the rows
  // (右往左移动, 绿, 1, AAA) and (下往上移动, 红, 2, BB).
  EXPECT_EQ(hexFrames(command),
            (std::vector<std::string>{"53 61 31 25 30 30 30 32 03 58 31",
                                      "53 61 31 25 4D 30 30 35 03 41 B1 41 41 41 EC",
                                      "53 61 31 25 4D 30 30 34 03 42 72 42 42 6C"}));
}

TEST(ListRows, ARowTheListSendCannotTakeIsRefusedByItsPlace) {
  struct Row {
    const char* name;
    core::ListRowOptions row;
    const char* error;
  };
  const Row rows[] = {
      {"a colour no list row has",
       {"A", "yellow", 1, "x"},
       "rows[1]: --colour: 'yellow' is not a colour of a list row: default, red, green"},
      {"an effect no list row has",
       {"partition", "default", 1, "x"},
       "rows[1]: --effect: 'partition' is not an effect of a list row: left, up, flash, still, cover"},
      {"an unknown effect",
       {"spin", "default", 1, "x"},
       "rows[1]: --effect: 'spin' is not an effect: left, up, still, flash, cover, double, partition or a letter "
       "A-F, P"},
      {"a repeat out of range",
       {"A", "default", 10, "x"},
       "rows[1]: --repeat: 10 is outside 0 to 9"},
      {"a text over 120 bytes",
       {"A", "default", 1, std::string(121, 'x')},
       "rows[1]: TEXT is 121 bytes in GBK, more than 120; shorten it or add --clip to cut it"},
  };
  for (const Row& row : rows) {
    core::ListRowOptions good;
    good.text = "fine";
    try {
      core::buildListSendRows({good, row.row}, core::ListSendOptions{}, {3}, kContext);
      ADD_FAILURE() << row.name << ": built";
    } catch (const core::Refusal& refusal) {
      EXPECT_STREQ(refusal.what(), row.error) << row.name;
    }
  }
  const core::ListRowOptions one{"A", "default", 1, "x"};
  EXPECT_EQ(core::buildListSendRows(std::vector<core::ListRowOptions>(200, one), {}, {3}, kContext)
                .rowCount,
            200);
  try {
    core::buildListSendRows(std::vector<core::ListRowOptions>(201, one), {}, {3}, kContext);
    ADD_FAILURE() << "201 rows built";
  } catch (const core::Refusal& refusal) {
    EXPECT_STREQ(refusal.what(), "rows: 201 rows, more than 200");
  }
}

}  // namespace
