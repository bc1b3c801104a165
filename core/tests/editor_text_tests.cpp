/*
 * Tests for text typed into an editor that must fit 120 bytes once encoded in GBK. A table drives
 * the check, which reports text over the limit and characters the code page cannot hold, and
 * offers a replacement text. A separate test covers the conversion to bytes and back, where a line
 * break travels as CR LF.
 */
#include "editor_text.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

struct CheckRow {
  const char* name;
  QString text;
  bool overLimit;
  QString unencodable;
  QString replacement;  // when changed
};
void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }

const QString k120 = QString(120, QLatin1Char('a'));
// Two bytes in GBK, so 60 of them fill the 120 bytes exactly and a 61st is cut.
const QString kHan = QString::fromUtf8("汉");

// Lengths count encoded bytes, not characters: one 'a' and 60 Han characters make 121 bytes, the
// cut at 120 would halve the last one, and so 119 bytes remain.
const CheckRow kChecks[] = {
    {"exactly_120_bytes_kept", k120, false, {}, {}},
    {"121_bytes_cut_to_120", k120 + QLatin1Char('b'), true, {}, k120},
    // 118 + CR LF = 120 bytes; one more byte is over.
    {"line_break_counts_two", QString(118, QLatin1Char('a')) + QLatin1Char('\n'), false, {}, {}},
    {"line_break_over_by_one",
     QString(118, QLatin1Char('a')) + QStringLiteral("\nb"),
     true,
     {},
     QString(118, QLatin1Char('a')) + QLatin1Char('\n')},
    // A break that would be cut in half goes whole: no stray CR remains.
    {"half_line_break_goes_whole",
     QString(119, QLatin1Char('a')) + QStringLiteral("\nb"),
     true,
     {},
     QString(119, QLatin1Char('a'))},
    {"sixty_han_kept", kHan.repeated(60), false, {}, {}},
    {"sixty_one_han_cut", kHan.repeated(61), true, {}, kHan.repeated(60)},
    {"han_split_by_the_cut_dropped_whole",
     QLatin1Char('a') + kHan.repeated(60),
     true,
     {},
     QLatin1Char('a') + kHan.repeated(59)},
    {"emoji_taken_out_and_named", QString::fromUtf8("ab😀c"), false, QString::fromUtf8("😀"),
     QStringLiteral("abc")},
};

class EditorCheckTest : public ::testing::TestWithParam<CheckRow> {};

TEST_P(EditorCheckTest, LimitAndUnencodable) {
  const CheckRow& p = GetParam();
  const EditorCheck c = checkEditorText(p.text, CodePage("GBK"));
  EXPECT_EQ(c.overLimit, p.overLimit);
  EXPECT_EQ(c.unencodable, p.unencodable);
  // Either reason alone makes a change: the emoji row is within the limit and still gets a
  // replacement.
  EXPECT_EQ(c.changed(), p.overLimit || !p.unencodable.isEmpty());
  if (c.changed()) {
    EXPECT_EQ(c.replacement, p.replacement);
    // The replacement passes the check unchanged: the handler's second run is silent.
    EXPECT_FALSE(checkEditorText(c.replacement, CodePage("GBK")).changed());
  }
}

INSTANTIATE_TEST_SUITE_P(EditorText, EditorCheckTest, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorText, LineBreaksTravelAsCrLf) {
  const CodePage gbk("GBK");
  // "汉" in GBK is BA BA.
  EXPECT_EQ(editorBytes(QString::fromUtf8("a\n汉"), gbk), QByteArray("a\r\n\xBA\xBA"));
  // The way back folds CR LF into a single line feed, so a round trip does not add characters.
  EXPECT_EQ(editorText(QByteArray("a\r\n\xBA\xBA"), gbk), QString::fromUtf8("a\n汉"));
}

}  // namespace
