// A list send checked before it touches the line: every row the send would
// read, and what the file's reader had to leave out. A caller that refuses a
// list on the first problem sends nothing of it, so the display keeps what it
// held.
//
// Effect and colour cells are matched against the running caption set as the
// send matches them. A cell that holds the other set's word is accepted when
// the other set gives it one meaning, and the checked rows then carry the
// running set's word for that position, so the send gives the bits the other
// set's program would give. Any other text (a typo, an empty cell) is a
// problem: the send would take it as effect A or the default colour.
#pragma once

#include <QString>
#include <optional>

#include "codepage.h"
#include "list_file.h"
#include "operations.h"
#include "settings.h"

namespace core {

struct ListProblem {
  int row = 0;    // the list row (1 = first record); 0 for the file as a whole
  QString cell;   // "effect", "colour", "repeat"; empty for the file
  QString cause;  // one line, in English
  // "row 2, effect: ..." or the cause alone.
  QString text() const;
};

struct CheckedList {
  ListSnapshot rows;
  std::optional<ListProblem> problem;
  bool ok() const { return !problem.has_value(); }
};

// The reader's findings that would lose rows of the file: no complete line
// (a file with LF line ends, an empty file), a last line without CR LF, lines
// beyond the 200 records.
std::optional<ListProblem> listFileProblem(const ListFileResult& read);

// Rows 1..n as the send would read them: effect and colour known to either
// caption set, a repeat count the strict conversion takes.
CheckedList checkListForSend(const ListSnapshot& rows, UiLanguage language,
                             const CodePage& codePage = CodePage());

}  // namespace core
