/*
 * Checks how core::CodePage turns text into bytes and back, against byte strings written out by
 * hand. A table of GBK rows drives one parameterised test of encoding, where characters that do
 * not fit must be left out of the bytes and reported. Single tests cover the default page, an
 * unknown one, decoding, and a page other than GBK.
 */
#include "codepage.h"

#include <gtest/gtest.h>

using core::CodePage;

namespace {

struct EncodeRow {
  const char* name;
  const char* text;         // UTF-8
  QByteArray bytes;         // in GBK
  const char* unencodable;  // UTF-8
};
// Rows print by name, so test runners list them readably.
void PrintTo(const EncodeRow& row, std::ostream* os) { *os << row.name; }

// clang-format off
const EncodeRow kGbk[] = {
    {"ascii", "Hello 1", QByteArray("Hello 1"), ""},
    {"caption", "编号", QByteArray("\xB1\xE0\xBA\xC5"), ""},
    {"mixed", "A删除", QByteArray("A\xC9\xBE\xB3\xFD"), ""},
    {"question_mark_kept", "a?b", QByteArray("a?b"), ""},
    {"emoji_left_out", "a\xF0\x9F\x98\x80" "b", QByteArray("ab"), "\xF0\x9F\x98\x80"},
    {"every_misfit_named", "\xF0\x9F\x98\x80" "编\xF0\x9F\x8E\x89", QByteArray("\xB1\xE0"),
     "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89"},
    {"empty", "", QByteArray(), ""},
};
// clang-format on

class GbkEncode : public ::testing::TestWithParam<EncodeRow> {};

TEST_P(GbkEncode, CarriesWhatFitsAndNamesTheRest) {
  const CodePage gbk("GBK");
  // Stops the row here if GBK is not available, as the comparisons below would then say nothing
  // about encoding.
  ASSERT_TRUE(gbk.isValid());
  const CodePage::Encoded e = gbk.encode(QString::fromUtf8(GetParam().text));
  EXPECT_EQ(e.bytes, GetParam().bytes);
  EXPECT_EQ(e.unencodable, QString::fromUtf8(GetParam().unencodable));
  // Success depends on what was left out, not on whether there are bytes: the empty row has none
  // and is still ok.
  EXPECT_EQ(e.ok(), QByteArray(GetParam().unencodable).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(CodePage, GbkEncode, ::testing::ValuesIn(kGbk),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, DefaultIsGbk) { EXPECT_EQ(CodePage().name(), QByteArray("GBK")); }

TEST(CodePage, UnknownCodePageCarriesNothing) {
  const CodePage none("NO-SUCH-CODEPAGE");
  EXPECT_FALSE(none.isValid());
  const CodePage::Encoded e = none.encode(QStringLiteral("abc"));
  EXPECT_TRUE(e.bytes.isEmpty());
  // The whole input comes back as unencodable, so a caller can tell that nothing was carried.
  EXPECT_EQ(e.unencodable, QStringLiteral("abc"));
}

TEST(CodePage, DecodeShowsChineseAndMarksALoneLeadByte) {
  const CodePage gbk("GBK");
  EXPECT_EQ(gbk.decode(QByteArray("\xB1\xE0\xBA\xC5")), QString::fromUtf8("编号"));
  // B1 opens a two-byte character whose second byte is missing. The test asks for a replacement
  // character somewhere, not for an exact count.
  const QString shown = gbk.decode(QByteArray("a\xB1"));
  EXPECT_TRUE(shown.startsWith(QLatin1Char('a')));
  EXPECT_TRUE(shown.contains(QChar(0xFFFD))) << shown.toStdString();
}

TEST(CodePage, OtherCodePageByName) {
  const CodePage latin("ISO-8859-1");
  ASSERT_TRUE(latin.isValid());
  const CodePage::Encoded e = latin.encode(QString::fromUtf8("é编"));
  EXPECT_EQ(e.bytes, QByteArray("\xE9"));
  EXPECT_EQ(e.unencodable, QString::fromUtf8("编"));
}

}  // namespace
