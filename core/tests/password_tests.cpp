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

// Checks how the content of mima.dll decides which typed text counts as the password, and how that
// decision drives the settings lock. A test writes the file into the fixture's temporary folder,
// reads it back with readPasswordFile and compares typed bytes through matches(). The read gives
// either a password or an error text, so the optional must be checked before use. PasswordLock
// builds on the same folder and adds a Bench, whose prompter supplies the answers and whose log
// records the boxes shown.
class PasswordFile : public ::testing::Test {
 protected:
  // WriteOnly truncates, so a shorter row leaves nothing of a longer one before it, and without
  // the Text flag line ends reach the disk unchanged. A failed ASSERT leaves only this helper; the
  // calling test runs on, already marked as failed.
  void write(const QByteArray& content) {
    QFile f(QDir(dir.path()).filePath("mima.dll"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
  }
  // An unreadable file gives false instead of dereferencing an empty optional. The EXPECT still
  // fails the test then, so a check for "no match" cannot pass merely because the file was not
  // read.
  bool matches(const QByteArray& typed) {
    const PasswordFileRead read = readPasswordFile(dir.path());
    EXPECT_TRUE(read.password.has_value()) << read.error.toStdString();
    return read.password && read.password->matches(typed);
  }
  // Googletest builds a new fixture for each test, so each test starts with an empty folder, which
  // is deleted with the fixture. Rows looped over inside one test share it.
  QTemporaryDir dir;
};

// A file in the clear is compared byte for byte: "580917\n" holds seven bytes and matches only
// when the line end is typed too. The zero byte row needs its explicit length, 6 + 1 + 4 = 11, or
// the literal would be cut at the zero before it reached the file.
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
    // At exactly 1023 bytes the whole content is the password, so a text one byte shorter has to
    // serve as the mismatch. For 1024 and 2000 the full content is itself too long to match.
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
  // The working directory belongs to the whole process. It is restored before the ASSERT below,
  // which could leave the test early and let later tests run in a deleted folder.
  QDir::setCurrent(previous);
  ASSERT_TRUE(read.password.has_value());
  EXPECT_TRUE(read.password->matches("580917"));
}

// Lines made outside this code: the salted SHA-256 form by the shell recipe
// (salt 00112233445566778899aabbccddeeff), the argon2id form by libsodium's
// crypto_pwhash_str at its lowest cost (t=1, 8 KiB) so the table stays
// quick; both for 580917.
const QByteArray kSaltedSha256 =
    "sha256$00112233445566778899aabbccddeeff$ee5733f1c78cecdf91030157d60be43b5694292ae26ce2834ab79845530de526";
// Rows below derive broken lines by replacing "m=8,", "t=1" or "argon2id" in this text. If it
// changes, those parts must stay, since a replace that finds nothing returns the intact line and
// the row would no longer be refused.
const QByteArray kArgon2id =
    "$argon2id$v=19$m=8,t=1,p=1$+ppvITR13sbuUz4xgbx9jQ$kgbW9wkSa239jZLZbVa3kjCNtpMK6jDzJw9FdaiCJ4s";

// StaysShut means the file was read but the typed text does not match. Refused means the read
// itself gave no password, only an error.
enum class Read { Opens, StaysShut, Refused };

// A marked line must never fall back to clear text, or typing the line itself would open the lock;
// the "IsNoPassword" rows pin that. One "\n" or "\r\n" after the hash is accepted, but not two
// line ends or a lone "\r". The upper-case row restores the marker, so only its hex digits differ.
// Memory cost is in KiB: m=4194304 is 4 GiB, refused while reading, before a typed text is hashed.
TEST_F(PasswordFile, HashFormsAndTheirLineEnds) {
  const struct {
    const char* name;
    QByteArray file;
    QByteArray typed;
    Read read;
  } rows[] = {
      {"SaltedSha256", kSaltedSha256, "580917", Read::Opens},
      {"SaltedSha256WrongPassword", kSaltedSha256, "580918", Read::StaysShut},
      {"SaltedSha256LineIsNoPassword", kSaltedSha256, kSaltedSha256, Read::StaysShut},
      {"SaltedSha256EchoLineEnd", kSaltedSha256 + "\n", "580917", Read::Opens},
      {"SaltedSha256EchoLineEndIsNoPassword", kSaltedSha256 + "\n", kSaltedSha256 + "\n",
       Read::StaysShut},
      {"SaltedSha256WindowsLineEnd", kSaltedSha256 + "\r\n", "580917", Read::Opens},
      {"SaltedSha256UpperCaseHex", kSaltedSha256.toUpper().replace("SHA256$", "sha256$"), "580917",
       Read::Opens},
      {"Argon2id", kArgon2id, "580917", Read::Opens},
      {"Argon2idWrongPassword", kArgon2id, "580918", Read::StaysShut},
      {"Argon2idLineIsNoPassword", kArgon2id, kArgon2id, Read::StaysShut},
      {"Argon2idEchoLineEnd", kArgon2id + "\n", "580917", Read::Opens},
      {"Argon2idWindowsLineEnd", kArgon2id + "\r\n", "580917", Read::Opens},
      {"Argon2idTypedWithLineEnd", kArgon2id, "580917\n", Read::StaysShut},
      {"Argon2idAfterByteOrderMark", "\xEF\xBB\xBF" + kArgon2id + "\r\n", "580917", Read::Opens},
      {"SaltedSha256AfterByteOrderMarkIsNoPassword", "\xEF\xBB\xBF" + kSaltedSha256,
       "\xEF\xBB\xBF" + kSaltedSha256, Read::StaysShut},
      // Marked, but not a line either form can take: refused whatever is typed.
      {"SaltedSha256NotHex", "sha256$zz$short", "sha256$zz$short", Read::Refused},
      {"SaltedSha256MarkerAlone", "sha256$\n", "sha256$\n", Read::Refused},
      {"SaltedSha256HashCut", kSaltedSha256.chopped(1), "580917", Read::Refused},
      {"SaltedSha256TwoLineEnds", kSaltedSha256 + "\n\n", "580917", Read::Refused},
      {"SaltedSha256TextAfterTheLine", kSaltedSha256 + "\n580917", "580917", Read::Refused},
      {"SaltedSha256CrAlone", kSaltedSha256 + "\r", "580917", Read::Refused},
      {"Argon2idHashCut", kArgon2id.left(60), kArgon2id.left(60), Read::Refused},
      {"Argon2idTwoLineEnds", kArgon2id + "\n\n", "580917", Read::Refused},
      {"Argon2idTextAfterTheLine", kArgon2id + "\n580917", "580917", Read::Refused},
      {"Argon2idBadCost", QByteArray(kArgon2id).replace("t=1", "t=x"), "580917", Read::Refused},
      {"Argon2dIsNotTaken", QByteArray(kArgon2id).replace("argon2id", "argon2d"), "580917",
       Read::Refused},
      {"Argon2idCostingOver1GiB", QByteArray(kArgon2id).replace("m=8,", "m=4194304,"), "580917",
       Read::Refused},
      {"Argon2idWithThousandsOfPasses", QByteArray(kArgon2id).replace("t=1,", "t=4000,"), "580917",
       Read::Refused},
      {"Argon2MarkerAlone", "$argon2id$\n", "$argon2id$\n", Read::Refused},
      {"BrokenArgon2idAfterByteOrderMark", "\xEF\xBB\xBF" + kArgon2id.left(60), "580917",
       Read::Refused},
      // Not marked: the password in the clear, line end and all.
      {"MarkerLaterInTheLineIsClearText", "x" + kSaltedSha256, "x" + kSaltedSha256, Read::Opens},
      {"DollarPasswordIsClearText", "$secret", "$secret", Read::Opens},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write(row.file);
    const PasswordFileRead read = readPasswordFile(dir.path());
    if (row.read == Read::Refused) {
      EXPECT_FALSE(read.password.has_value());
      EXPECT_TRUE(read.error.contains("mima.dll")) << read.error.toStdString();
      // Some refused files hold the password after the line, so a message quoting the content
      // would reveal it.
      EXPECT_FALSE(read.error.contains("580917"));
      continue;
    }
    ASSERT_TRUE(read.password.has_value()) << read.error.toStdString();
    EXPECT_EQ(read.password->matches(row.typed), row.read == Read::Opens);
  }
}

// What the program writes: argon2id at libsodium's interactive cost, a new
// salt each time, read back by the reader and opened by the password alone.
TEST_F(PasswordFile, WrittenFilesAreArgon2idAndOpenWithTheirPassword) {
  // "sha256$$" begins like the other hash form but must be treated as an ordinary password when a
  // file is made from it. The empty password is allowed as well.
  for (const QByteArray& password :
       {QByteArray("580917"), gbk(u"密码"), QByteArray("sha256$$"), QByteArray()}) {
    SCOPED_TRACE(password.toHex().toStdString());
    const std::optional<QByteArray> file = passwordFile(password);
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->startsWith("$argon2id$v=19$m=65536,t=2,p=1$")) << file->toStdString();
    EXPECT_LE(file->size(), kPasswordMaxBytes);
    // contains() is true for an empty array, so the check would fail for the empty password.
    if (!password.isEmpty()) {
      EXPECT_FALSE(file->contains(password));
    }
    write(*file);
    EXPECT_TRUE(matches(password));
    EXPECT_FALSE(matches(password + "x"));
    EXPECT_FALSE(matches(*file)) << "read as a password in the clear";
  }
  // Two empty optionals compare equal, so this also fails if neither call produces a file.
  EXPECT_NE(passwordFile("580917"), passwordFile("580917")) << "the salt is drawn each time";
}

// --- unlockSettings ----------------------------------------------------------------

class PasswordLock : public PasswordFile {
 protected:
  // Replaces the queued answers, so each press has exactly one reply ready for the question.
  PasswordLockOutcome press(const QByteArray& typed, bool answer) {
    b.prompter.answers = {answer};
    return unlockSettings(typed, b.prompter, dir.path());
  }
  Bench b;
  const QString ask =
      QStringLiteral("question 非常危险，是否改编编号 Do you want to change? | 改变编号");
};

TEST_F(PasswordLock, Decisions) {
  write("580917");
  struct Case {
    const char* name;
    QByteArray typed;
    bool answer;
    // In this field and the next, nullopt means that the control is left as it was, which is
    // different from false.
    std::optional<bool> ticked;
    std::optional<bool> enabled;
    QStringList boxes;
  } const cases[] = {
      {"NoUnticksAndLeavesTheLists", "580917", false, false, std::nullopt, {ask}},
      {"YesAndMatchTicksAndEnables", "580917", true, true, true, {ask}},
      {"YesAndMismatchWarnsUnticksDisables",
       "580918",
       true,
       false,
       false,
       {ask, QStringLiteral("warning 密码错误请重新输入 password error  | 密码错误")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PasswordLockOutcome out = press(c.typed, c.answer);
    EXPECT_EQ(out.fullFrameChosen, c.ticked);
    EXPECT_EQ(out.listsEnabled, c.enabled);
    // take() also empties the log, so the next case sees only its own boxes.
    EXPECT_EQ(b.log.take(), c.boxes);
  }
}

// The file is read before the question is asked, so the waiting "yes" goes unused. "Missing" must
// be the first row, because the file written for the second stays in the folder. That one keeps 40
// characters, 7 of marker, 32 of salt and the second '$', with no hash digit.
TEST_F(PasswordLock, UnreadableOrBrokenFileAsksNothingAndChangesNothing) {
  const struct {
    const char* name;
    std::optional<QByteArray> file;
  } rows[] = {{"Missing", std::nullopt}, {"MarkedButBroken", kSaltedSha256.left(40) + "\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.file) write(*row.file);
    const PasswordLockOutcome out = press("580917", true);
    EXPECT_FALSE(out.fullFrameChosen.has_value());
    EXPECT_FALSE(out.listsEnabled.has_value());
    ASSERT_EQ(b.prompter.errors().size(), 1);
    EXPECT_EQ(b.log.take(), QStringList({"error " + b.prompter.errors()[0]}))
        << "the error box alone";
    EXPECT_TRUE(b.prompter.errors()[0].contains("mima.dll"));
    EXPECT_FALSE(b.prompter.errors()[0].contains("580917"));
    // Emptying the log does not empty the prompter's own list, and the next row again expects
    // exactly one error.
    b.prompter.boxes.clear();
  }
}

}  // namespace
