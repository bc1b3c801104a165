/*
 * Table-driven tests that hold two text-to-int conversions to their rules: the strict one takes
 * the whole text or throws, the lenient one takes what number it finds in front and falls back to
 * zero. Each table row becomes a named test through its parameterised fixture. The row's text goes
 * in as QByteArray and again as QString, so both overloads must agree.
 */
#include "conversions.h"

#include <gtest/gtest.h>

#include <climits>

using core::ConversionError;
using core::leadingDigitsToInt;
using core::strictToInt;

namespace {

struct StrictRow {
  const char* name;
  const char* text;
  int expected;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const StrictRow& row, std::ostream* os) { *os << row.name; }

// INT_MAX and INT_MIN are the last values that fit; their neighbours 2147483648 and -2147483649
// stand in the rejected table.
const StrictRow kStrictAccepted[] = {
    {"zero", "0", 0},
    {"plain", "42", 42},
    {"leading_blanks", "  7", 7},
    {"plus_sign", "+5", 5},
    {"minus_sign", "-3", -3},
    {"leading_zeros", "007", 7},
    {"int_max", "2147483647", INT_MAX},
    {"int_min", "-2147483648", INT_MIN},
};

class StrictAccepted : public ::testing::TestWithParam<StrictRow> {};

TEST_P(StrictAccepted, GivesTheNumber) {
  EXPECT_EQ(strictToInt(QByteArray(GetParam().text)), GetParam().expected);
  EXPECT_EQ(strictToInt(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// The row name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Conversions, StrictAccepted, ::testing::ValuesIn(kStrictAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct RejectRow {
  const char* name;
  const char* text;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const RejectRow& row, std::ostream* os) { *os << row.name; }

// Blanks are taken only in front: "  7" passes above, while "7 " and "- 5" are refused here.
const RejectRow kStrictRejected[] = {
    {"empty", ""},
    {"blank_only", " "},
    {"letters", "abc"},
    {"digits_then_letters", "12a"},
    {"trailing_blank", "7 "},
    {"sign_only", "-"},
    {"two_signs", "--5"},
    {"blank_after_sign", "- 5"},
    {"decimal_point", "1.5"},
    {"above_int_max", "2147483648"},
    {"below_int_min", "-2147483649"},
    {"far_too_long", "99999999999999999999999"},
    {"chinese_text", "广播"},
    {"fullwidth_digit", "５"},
};

class StrictRejected : public ::testing::TestWithParam<RejectRow> {};

TEST_P(StrictRejected, ThrowsNamingTheText) {
  const QByteArray text(GetParam().text);
  try {
    strictToInt(text);
    // Reached only when nothing was thrown; FAIL leaves the test at once, so the QString check
    // below is skipped.
    FAIL() << "accepted '" << GetParam().text << "'";
  } catch (const ConversionError& e) {
    // The exception carries the refused bytes unchanged and quotes them in what(), so an empty
    // text shows as ''.
    EXPECT_EQ(e.text(), text);
    EXPECT_NE(std::string(e.what()).find("'" + text.toStdString() + "'"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(strictToInt(QString::fromUtf8(GetParam().text)), ConversionError);
}

INSTANTIATE_TEST_SUITE_P(Conversions, StrictRejected, ::testing::ValuesIn(kStrictRejected),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts the strict conversion refuses have a result here: "12a" gives 12, "--5" gives 0, and
// 2147483648 is clamped to INT_MAX instead of wrapping.
const StrictRow kLeading[] = {
    {"empty_is_zero", "", 0},
    {"letters_are_zero", "abc", 0},
    {"digits_then_letters", "12a", 12},
    {"blanks_sign_digits", "  -3x", -3},
    {"plus_sign", "+9", 9},
    {"sign_only", "+", 0},
    {"two_signs", "--5", 0},
    {"stops_at_blank", "1 2", 1},
    {"minus_zero", "-0", 0},
    {"position_201", "201", 201},
    {"saturates_high", "99999999999999999999", INT_MAX},
    {"saturates_low", "-99999999999999999999", INT_MIN},
    {"just_above_int_max", "2147483648", INT_MAX},
    {"int_min", "-2147483648", INT_MIN},
    {"chinese_after_digits", "3号", 3},
};

class LeadingDigits : public ::testing::TestWithParam<StrictRow> {};

TEST_P(LeadingDigits, NeverFails) {
  EXPECT_EQ(leadingDigitsToInt(QByteArray(GetParam().text)), GetParam().expected);
  EXPECT_EQ(leadingDigitsToInt(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Conversions, LeadingDigits, ::testing::ValuesIn(kLeading),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
