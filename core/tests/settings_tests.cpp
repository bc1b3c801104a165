/*
 * Checks how the ini text becomes settings and how running values go back into it. The reading
 * tests write bytes into a fresh temporary folder, call loadSettings on that path and compare both
 * the values and the number of warnings, because a refused value must keep its default, cost one
 * warning and leave the other keys in force. The saving test goes round the whole loop: load,
 * change, save, let QSettings add a key, save again, load.
 */
#include "settings.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using core::loadSettings;
using core::UiLanguage;

namespace {

struct IniRow {
  const char* name;
  // Carries its own length, since two rows hold a zero byte at which a const char* would end.
  QByteArray ini;  // file contents, UTF-8
  UiLanguage language;
  const char* password;
  const char* codePage;
  int warnings;
};
// Rows print by name, so test runners list them readably.
void PrintTo(const IniRow& row, std::ostream* os) { *os << row.name; }

// The explicit lengths count past the zero byte: "CodePage=GB18030" is 16 bytes, and the zero,
// "junk" and the newline make 22. Cut at the zero, the name would be a valid one and bring no
// warning. The unquoted comma in 12,34 is what QSettings splits into a list, yet the password must
// come back whole. In the last row language 0 and code page x give 2 warnings while password 9
// still counts.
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
    {"unknown_code_page_falls_back", "CodePage=NoSuchCodePage\n", UiLanguage::Chinese, "580917",
     "GBK", 1},
    {"code_page_name_with_zero_byte_refused", QByteArray("CodePage=hz\0\n", 13),
     UiLanguage::Chinese, "580917", "GBK", 1},
    {"code_page_name_cut_at_zero_byte_refused", QByteArray("CodePage=GB18030\0junk\n", 22),
     UiLanguage::Chinese, "580917", "GBK", 1},
    {"all_three", "UiLanguage=2\nDefaultPassword=abc\nCodePage=GB18030\n", UiLanguage::English,
     "abc", "GB18030", 0},
    {"two_faults_two_warnings", "UiLanguage=0\nCodePage=x\nDefaultPassword=9\n",
     UiLanguage::Chinese, "9", "GBK", 2},
};

class SettingsFile : public ::testing::TestWithParam<IniRow> {};

TEST_P(SettingsFile, OverridesWhatIsValid) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("signwright.ini"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(GetParam().ini);
  // Closing flushes the buffered bytes; loadSettings opens the path by itself and could otherwise
  // find the text missing.
  f.close();

  const core::LoadedSettings s = loadSettings(path);
  EXPECT_EQ(s.settings.uiLanguage, GetParam().language);
  EXPECT_EQ(s.settings.defaultPassword, QString::fromUtf8(GetParam().password));
  EXPECT_EQ(s.settings.codePage, QByteArray(GetParam().codePage));
  EXPECT_EQ(s.warnings.size(), GetParam().warnings)
      << s.warnings.join(QLatin1Char('\n')).toStdString();
}

// GoogleTest wants unique names of letters, digits and underscores here, which binds the name
// column of the rows.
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

// The values the program writes back: read with the same care as the
// others, a bad one keeping the default with one warning.
TEST(Settings, RunningValuesRead) {
  struct Row {
    const char* ini;
    int width;
    std::optional<QPoint> position;
    int warnings;
  };
  // Widths run from 1 to 255, so 0 and 256 both fall back to 8. A position needs exactly two
  // numbers, quoted or not: 12 has one part and 1,2,3 has three, and both leave nullopt.
  const Row rows[] = {
      {"", 8, std::nullopt, 0},
      {"DisplayWidth=64\nPreviewPosition=120, -40\n", 64, QPoint(120, -40), 0},
      {"DisplayWidth=255\nPreviewPosition=\"7,9\"\n", 255, QPoint(7, 9), 0},
      {"DisplayWidth=0\n", 8, std::nullopt, 1},
      {"DisplayWidth=256\n", 8, std::nullopt, 1},
      {"DisplayWidth=wide\nPreviewPosition=12\n", 8, std::nullopt, 2},
      {"PreviewPosition=1,2,3\n", 8, std::nullopt, 1},
      {"PreviewPosition=a, b\n", 8, std::nullopt, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ini);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("signwright.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(row.ini);
    f.close();
    const core::LoadedSettings s = loadSettings(path);
    EXPECT_EQ(s.settings.displayWidth, row.width);
    EXPECT_EQ(s.settings.previewPosition, row.position);
    EXPECT_EQ(s.warnings.size(), row.warnings) << s.warnings.join(QLatin1Char('\n')).toStdString();
    // The path travels inside the settings because saveRunningSettings takes no path of its own.
    EXPECT_EQ(s.settings.path, path);
  }
}

// Written back next to the operator's own keys, which stay; read again as written.
TEST(Settings, RunningValuesSavedAndReadBack) {
  QTemporaryDir dir;
  // Neither new nor folder exists yet, so the first save has to create them; the load before it
  // just yields built-in values with this path.
  const QString path = dir.filePath(QStringLiteral("new/folder/signwright.ini"));
  core::Settings s = loadSettings(path).settings;
  s.displayWidth = 40;
  s.previewPosition = QPoint(-5, 300);
  ASSERT_TRUE(core::saveRunningSettings(s));
  {
    // The block ends the life of this QSettings, whose destructor writes the key to disk before
    // the second save runs.
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(QStringLiteral("DefaultPassword"), QStringLiteral("a,b"));
  }
  // Only the width changes now, so the second save must replace 40 by 12 and keep both the
  // position and the added password.
  s.displayWidth = 12;
  ASSERT_TRUE(core::saveRunningSettings(s));
  const core::LoadedSettings again = loadSettings(path);
  EXPECT_TRUE(again.warnings.isEmpty()) << again.warnings.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(again.settings.displayWidth, 12);
  EXPECT_EQ(again.settings.previewPosition, QPoint(-5, 300));
  EXPECT_EQ(again.settings.defaultPassword, QStringLiteral("a,b"));

  // Built-in settings have no file: nothing is written anywhere.
  EXPECT_FALSE(core::saveRunningSettings(core::builtInSettings()));
}

TEST(Settings, PathFollowsXdgConfigHome) {
  QTemporaryDir dir;
  const serial_testing::ScopedEnv config("XDG_CONFIG_HOME", dir.path().toStdString());
  const QString path = core::defaultSettingsPath();
  EXPECT_EQ(path, dir.path() + QStringLiteral("/signwright/signwright.ini"));
}

}  // namespace
