/*
 * Finds the first reason a list cannot be sent as it stands, either in the warnings from reading
 * its file or in its cells; neither check calls the other. The cell check works on a copy of the
 * rows, from the top, taking effect, colour and repeat in turn. A word from the other language's
 * captions is swapped for the running language's word at the same position, so a list that passes
 * holds running words, or the partition word, in its effect and colour cells.
 */
#include "list_check.h"

#include <QList>
#include <QStringList>

#include "conversions.h"
#include "rules.h"
#include "texts.h"

namespace core {

QString ListProblem::text() const {
  // Row 0 marks a problem of the whole file, with no cell to name; cell problems count rows from
  // 1.
  if (row <= 0) return cause;
  return QStringLiteral("row %1, %2: %3").arg(row).arg(cell, cause);
}

std::optional<ListProblem> listFileProblem(const ListFileResult& read) {
  // The first warning of a listed kind decides, in the reader's order; other kinds are passed
  // over.
  for (const ListFileWarning& warning : read.warnings) {
    switch (warning.kind) {
      case ListFileWarning::Kind::NoCompleteLine:
        return ListProblem{
            0,
            {},
            QStringLiteral("no complete line: every line of a list file ends in CR LF "
                           "(a file with LF line ends reads as an empty list)")};
      case ListFileWarning::Kind::UncountedLastLine:
        return ListProblem{
            0,
            {},
            QStringLiteral("line %1 has no CR LF at its end, so its row would not be sent")
                .arg(warning.firstLine)};
      case ListFileWarning::Kind::SurplusLines:
        return ListProblem{
            0,
            {},
            QStringLiteral("%1 line(s) beyond the list's 200 rows (from line %2) would "
                           "not be sent")
                .arg(warning.count)
                .arg(warning.firstLine)};
      default: break;
    }
  }
  return std::nullopt;
}

namespace {

UiLanguage otherLanguage(UiLanguage language) {
  return language == UiLanguage::English ? UiLanguage::Chinese : UiLanguage::English;
}

QString languageName(UiLanguage language) {
  return language == UiLanguage::English ? QStringLiteral("English") : QStringLiteral("Chinese");
}

QString wordList(const QList<QByteArray>& items, const CodePage& codePage) {
  QStringList words;
  for (const QByteArray& item : items) words << codePage.decode(item);
  return words.join(QStringLiteral(", "));
}

// The running set's word for the cell, or a cause. `outcome` gives what a
// position means, so that two positions meaning the same are no ambiguity.
template <typename Outcome>
std::optional<QString> normalise(QByteArray& cell, const QList<QByteArray>& running,
                                 const QList<QByteArray>& other, const QList<QByteArray>& bothSets,
                                 Outcome outcome, UiLanguage language, const QString& what,
                                 const CodePage& codePage) {
  // A returned text is the cause of a refusal; nullopt means the cell is accepted, perhaps
  // rewritten in place.
  if (cell.isEmpty())
    return QStringLiteral("the cell is empty; give one of %1")
        .arg(wordList(running + bothSets, codePage));
  if (running.contains(cell) || bothSets.contains(cell)) return std::nullopt;
  int first = -1;
  bool ambiguous = false;
  for (int i = 0; i < other.size(); ++i) {
    if (other[i] != cell) continue;
    // Later matches are compared with the first by outcome: if positions 2 and 5 hold the same
    // word and both mean the same, the word stays usable and 2 is taken.
    if (first < 0) first = i;
    else if (outcome(i) != outcome(first)) ambiguous = true;
  }
  const QString shown = codePage.decode(cell);
  // Positions correspond between the sets, so other[3] becomes running[3]; the size test keeps the
  // index inside the running set.
  if (first >= 0 && !ambiguous && first < running.size()) {
    cell = running[first];
    return std::nullopt;
  }
  if (first >= 0)
    return QStringLiteral(
               "'%1' means more than one %2 among the %3 captions; use a word of the %4 "
               "captions: %5")
        .arg(shown, what, languageName(otherLanguage(language)), languageName(language),
             wordList(running + bothSets, codePage));
  return QStringLiteral("'%1' is not %2 word of either caption set: %3 (%4) or %5 (%6)")
      .arg(shown,
           what == QLatin1String("effect") ? QStringLiteral("an effect")
                                           : QStringLiteral("a colour"),
           wordList(running + bothSets, codePage), languageName(language),
           wordList(other, codePage), languageName(otherLanguage(language)));
}

}  // namespace

CheckedList checkListForSend(const ListSnapshot& rows, UiLanguage language,
                             const CodePage& codePage) {
  CheckedList checked;
  // On a problem the rows come back partly normalised: those above it are done, and its own row
  // may already have a new effect word.
  checked.rows = rows;
  const QList<QByteArray> runningEffects = effectItems(language, codePage);
  const QList<QByteArray> otherEffects = effectItems(otherLanguage(language), codePage);
  // This word is accepted in either language and left as it is.
  const QList<QByteArray> partition = {codePage.encode(QString::fromUtf8(kPartitionEffect)).bytes};
  const QList<QByteArray> runningColours = colourItems(language, codePage);
  const QList<QByteArray> otherColours = colourItems(otherLanguage(language), codePage);

  for (int r = 0; r < checked.rows.size(); ++r) {
    ListRow& row = checked.rows[r];
    const int number = r + 1;
    if (auto cause =
            normalise(row.effect, runningEffects, otherEffects, partition, listEffectLetterByIndex,
                      language, QStringLiteral("effect"), codePage)) {
      checked.problem = ListProblem{number, QStringLiteral("effect"), *cause};
      return checked;
    }
    // The empty list means no colour word is accepted from outside the two caption sets.
    if (auto cause = normalise(row.colour, runningColours, otherColours, {}, colourBitsByIndex,
                               language, QStringLiteral("colour"), codePage)) {
      checked.problem = ListProblem{number, QStringLiteral("colour"), *cause};
      return checked;
    }
    try {
      // Only the check matters: the number is dropped and the cell keeps its text. "12x" or an
      // empty cell ends the check here.
      strictToInt(row.repeat);
    } catch (const ConversionError& error) {
      checked.problem =
          ListProblem{number, QStringLiteral("repeat"), conversionErrorText(error, codePage)};
      return checked;
    }
  }
  return checked;
}

}  // namespace core
