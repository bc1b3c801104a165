// The password file and the lock's decisions, each case in its own folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ops_test_doubles.h"
#include "password.h"

using namespace core;
using namespace testing_ops;

namespace {

class PasswordFile : public ::testing::Test {
 protected:
  void write(const QByteArray& content) {
    QFile f(QDir(dir.path()).filePath("mima.dll"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
  }
  bool matches(const QByteArray& typed) {
    const PasswordFileRead read = readPasswordFile(dir.path());
    EXPECT_TRUE(read.password.has_value()) << read.error.toStdString();
    return read.password && read.password->matches(typed);
  }
  QTemporaryDir dir;
};

TEST_F(PasswordFile, ComparedExactlyWithoutTrimming) {
  struct Case {
    const char* name;
    QByteArray file;
    QByteArray typed;
    bool match;
  } const cases[] = {
      {"Same", "580917", "580917", true},
      {"LineEndAfterPasswordNeverMatchesTheBareText", "580917\n", "580917", false},
      {"WindowsLineEnd", "580917\r\n", "580917", false},
      {"LineEndIsPartOfThePassword", "580917\n", "580917\n", true},
      {"TypedPrefix", "580917", "58091", false},
      {"TypedLonger", "580917", "5809170", false},
      {"CaseCounts", "Secret", "secret", false},
      {"StopsAtTheFirstZeroByte", QByteArray("580917\0tail", 11), "580917", true},
      {"EmptyFileMatchesEmptyText", "", "", true},
      {"EmptyFileRejectsText", "", "580917", false},
      {"EmptyTextRejected", "580917", "", false},
      {"ChineseBytes", gbk(u"密码"), gbk(u"密码"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.file);
    EXPECT_EQ(matches(c.typed), c.match);
  }
}

TEST_F(PasswordFile, OnlyTheFirst1023BytesOfALongFileCount) {
  for (int size : {1023, 1024, 2000}) {
    SCOPED_TRACE(size);
    write(QByteArray(size, 'a'));
    EXPECT_TRUE(matches(QByteArray(1023, 'a')));
    EXPECT_FALSE(matches(QByteArray(size == 1023 ? 1022 : size, 'a')));
  }
}

TEST_F(PasswordFile, MissingFileIsAnErrorNamingIt) {
  const PasswordFileRead read = readPasswordFile(dir.path());
  EXPECT_FALSE(read.password.has_value());
  EXPECT_TRUE(read.error.contains("mima.dll")) << read.error.toStdString();
}

TEST_F(PasswordFile, BareNameMeansTheWorkingDirectory) {
  write("580917");
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const PasswordFileRead read = readPasswordFile();
  QDir::setCurrent(previous);
  ASSERT_TRUE(read.password.has_value());
  EXPECT_TRUE(read.password->matches("580917"));
}

TEST_F(PasswordFile, SaltedHashForm) {
  write(saltedPasswordFile("580917", QByteArray::fromHex("00112233445566778899aabbccddeeff")).value());
  EXPECT_TRUE(matches("580917"));
  EXPECT_FALSE(matches("580918"));
  EXPECT_FALSE(matches("580917\n"));
  // What the shell recipe in password.h makes for this salt and 580917.
  write("sha256$00112233445566778899aabbccddeeff$"
        "ee5733f1c78cecdf91030157d60be43b5694292ae26ce2834ab79845530de526");
  EXPECT_TRUE(matches("580917"));
  EXPECT_FALSE(matches("sha256$00112233445566778899aabbccddeeff$ee5733f1c78cecdf91030157d60be43b5694292ae26ce2834ab79845530de526"));
}

// Whatever the writer makes, the reader takes as salted and opens with the
// password alone; a salt it cannot make so is refused.
TEST_F(PasswordFile, SaltedFileRoundTripsForEverySaltTheWriterTakes) {
  const struct {
    const char* name;
    QByteArray salt;
    QByteArray password;
  } rows[] = {
      {"OneByteSalt", QByteArray(1, '\x00'), "580917"},
      {"SixteenRandomBytes", QByteArray::fromHex("f00dfacecafe0102030405060708090a"), "580917"},
      {"LongestSaltFillsTheReadLimit", QByteArray(475, '\xA5'), "580917"},
      {"PasswordWithMarkerCharacters", QByteArray(16, 's'), "sha256$$"},
      {"EmptyPassword", QByteArray(16, 's'), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<QByteArray> file = saltedPasswordFile(row.password, row.salt);
    ASSERT_TRUE(file.has_value());
    EXPECT_LE(file->size(), kPasswordMaxBytes);
    write(*file);
    EXPECT_TRUE(matches(row.password));
    EXPECT_FALSE(matches(*file)) << "read as a password in the clear";
    EXPECT_FALSE(matches(row.password + "x"));
  }
  EXPECT_EQ(saltedPasswordFile("580917", QByteArray()), std::nullopt) << "empty salt";
  EXPECT_EQ(saltedPasswordFile("580917", QByteArray(476, 's')), std::nullopt) << "file past the read limit";
}

TEST_F(PasswordFile, MalformedHashLineIsAPlainPassword) {
  write("sha256$zz$short");
  EXPECT_TRUE(matches("sha256$zz$short"));
  EXPECT_FALSE(matches("580917"));
}

// --- unlockSettings ----------------------------------------------------------------

class PasswordLock : public PasswordFile {
 protected:
  PasswordLockOutcome press(const QByteArray& typed, bool answer) {
    b.prompter.answer = answer;
    return unlockSettings(typed, b.prompter, dir.path());
  }
  Bench b;
  const QString ask = QStringLiteral("ask 非常危险，是否改编编号 Do you want to change? | 改变编号");
};

TEST_F(PasswordLock, Decisions) {
  write("580917");
  struct Case {
    const char* name;
    QByteArray typed;
    bool answer;
    std::optional<bool> ticked;
    std::optional<bool> enabled;
    QStringList boxes;
  } const cases[] = {
      {"NoUnticksAndLeavesTheLists", "580917", false, false, std::nullopt, {ask}},
      {"YesAndMatchTicksAndEnables", "580917", true, true, true, {ask}},
      {"YesAndMismatchWarnsUnticksDisables", "580918", true, false, false,
       {ask, QStringLiteral("warning 密码错误请重新输入 password error  | 密码错误")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PasswordLockOutcome out = press(c.typed, c.answer);
    EXPECT_EQ(out.fullFrameChosen, c.ticked);
    EXPECT_EQ(out.listsEnabled, c.enabled);
    EXPECT_EQ(b.log.take(), c.boxes);
  }
}

TEST_F(PasswordLock, UnreadableFileAsksNothingAndChangesNothing) {
  const PasswordLockOutcome out = press("580917", true);
  EXPECT_FALSE(out.fullFrameChosen.has_value());
  EXPECT_FALSE(out.listsEnabled.has_value());
  EXPECT_EQ(b.log.take(), QStringList({"error"}));
  ASSERT_EQ(b.prompter.errors.size(), 1);
  EXPECT_TRUE(b.prompter.errors[0].contains("mima.dll"));
  EXPECT_FALSE(b.prompter.errors[0].contains("580917"));
}

}  // namespace
