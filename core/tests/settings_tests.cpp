#include "settings.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using core::loadSettings;
using core::UiLanguage;

namespace {

struct IniRow {
  const char* name;
  QByteArray ini;   // file contents, UTF-8
  UiLanguage language;
  const char* password;
  const char* codePage;
  int warnings;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const IniRow& row, std::ostream* os) { *os << row.name; }


const IniRow kRows[] = {
    {"empty_file_keeps_built_in", "", UiLanguage::Chinese, "580917", "GBK", 0},
    {"english", "[General]\nUiLanguage=2\n", UiLanguage::English, "580917", "GBK", 0},
    {"chinese_explicit", "UiLanguage=1\n", UiLanguage::Chinese, "580917", "GBK", 0},
    {"language_3_falls_back", "UiLanguage=3\n", UiLanguage::Chinese, "580917", "GBK", 1},
    {"language_text_falls_back", "UiLanguage=english\n", UiLanguage::Chinese, "580917", "GBK", 1},
    {"language_empty_falls_back", "UiLanguage=\n", UiLanguage::Chinese, "580917", "GBK", 1},
    {"password", "DefaultPassword=123456\n", UiLanguage::Chinese, "123456", "GBK", 0},
    {"password_with_comma", "DefaultPassword=12,34\n", UiLanguage::Chinese, "12,34", "GBK", 0},
    {"code_page", "CodePage=Big5\n", UiLanguage::Chinese, "580917", "Big5", 0},
    {"unknown_code_page_falls_back", "CodePage=NoSuchCodePage\n", UiLanguage::Chinese, "580917", "GBK", 1},
    {"code_page_name_with_zero_byte_refused", QByteArray("CodePage=hz\0\n", 13), UiLanguage::Chinese, "580917",
     "GBK", 1},
    {"code_page_name_cut_at_zero_byte_refused", QByteArray("CodePage=GB18030\0junk\n", 22), UiLanguage::Chinese,
     "580917", "GBK", 1},
    {"all_three", "UiLanguage=2\nDefaultPassword=abc\nCodePage=GB18030\n", UiLanguage::English, "abc",
     "GB18030", 0},
    {"two_faults_two_warnings", "UiLanguage=0\nCodePage=x\nDefaultPassword=9\n", UiLanguage::Chinese, "9", "GBK",
     2},
};

class SettingsFile : public ::testing::TestWithParam<IniRow> {};

TEST_P(SettingsFile, OverridesWhatIsValid) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("signwright.ini"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(GetParam().ini);
  f.close();

  const core::LoadedSettings s = loadSettings(path);
  EXPECT_EQ(s.settings.uiLanguage, GetParam().language);
  EXPECT_EQ(s.settings.defaultPassword, QString::fromUtf8(GetParam().password));
  EXPECT_EQ(s.settings.codePage, QByteArray(GetParam().codePage));
  EXPECT_EQ(s.warnings.size(), GetParam().warnings) << s.warnings.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFile, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, BuiltInValuesAsDelivered) {
  const core::Settings s = core::builtInSettings();
  EXPECT_EQ(s.uiLanguage, UiLanguage::Chinese);
  EXPECT_EQ(s.defaultPassword, QStringLiteral("580917"));
  EXPECT_EQ(s.codePage, QByteArray("GBK"));
}

TEST(Settings, MissingFileIsNoFault) {
  QTemporaryDir dir;
  const core::LoadedSettings s = loadSettings(dir.filePath(QStringLiteral("absent.ini")));
  EXPECT_TRUE(s.warnings.isEmpty());
  EXPECT_EQ(s.settings.defaultPassword, QStringLiteral("580917"));
}

TEST(Settings, PathFollowsXdgConfigHome) {
  QTemporaryDir dir;
  const serial_testing::ScopedEnv config("XDG_CONFIG_HOME", dir.path().toStdString());
  const QString path = core::defaultSettingsPath();
  EXPECT_EQ(path, dir.path() + QStringLiteral("/signwright/signwright.ini"));
}

}  // namespace
