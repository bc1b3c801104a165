// The notice window and the files the program ships beside itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "notice_window.h"
#include "beside_files.h"
#include "ops_test_doubles.h"
#include "password.h"
#include "window_testing.h"

using namespace testing_ops;
using windows::NoticeWindow;

namespace {

// Checks the notice window against files placed in a temporary folder, then checks the shipped
// files themselves. A window test writes oem.dll and updata.bmp first and calls make() afterwards,
// because the window reads both while it is built and reports a missing one through the prompter.
// Despite its name, oem.dll is plain text in the code page. The BesideFiles tests need no window:
// they open the files in this asset folder and hold them to the limits the window tests establish,
// such as 1024 bytes of text.
const QString kAssets = QStringLiteral(SIGNWRIGHT_TEST_ASSET_DIR);

// Looks the controls up afresh on each call, so the result always belongs to the form passed in,
// even when a loop makes a new one per row.
window_testing::Form3Controls controlsOf(const std::unique_ptr<NoticeWindow>& form) {
  return window_testing::Form3Controls(form.get());
}

class NoticeWindowTest : public ::testing::Test {
 protected:
  // Opening with WriteOnly truncates, so a second put() replaces the earlier content. The file is
  // closed when f goes out of scope, which means a window made afterwards reads it complete.
  void put(const char* name, const QByteArray& content) {
    QFile f(QDir(dir.path()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
  }
  // QFile::copy refuses to overwrite, so calling this twice in one test without removing the
  // picture fails the assertion.
  void putPicture() {
    ASSERT_TRUE(
        QFile::copy(QDir(kAssets).filePath("updata.bmp"), QDir(dir.path()).filePath("updata.bmp")));
  }
  // An empty list stands for the temporary folder alone. Whatever the window is to read must be
  // there before this call.
  std::unique_ptr<NoticeWindow> make(QStringList folders = {}) {
    if (folders.isEmpty()) folders = {dir.path()};
    return std::make_unique<NoticeWindow>(prompter, core::CodePage("GBK"), folders);
  }

  QTemporaryDir dir;
  EventLog log;
  ScriptedPrompter prompter{log};
};

TEST_F(NoticeWindowTest, IsAFixedDialogWithItsPictureAndOkButton) {
  putPicture();
  put("oem.dll", "text");
  auto form = make();
  EXPECT_EQ(form->objectName(), "Form3");
  EXPECT_EQ(form->windowTitle(), QStringLiteral("提示"));
  EXPECT_EQ(form->size(), QSize(489, 349));
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_TRUE(controlsOf(form).Memo1->isReadOnly());
  EXPECT_EQ(controlsOf(form).Button1->text(), QStringLiteral("确定"));
  EXPECT_EQ(controlsOf(form).Image1->pixmap().size(), QSize(457, 105));
  EXPECT_TRUE(prompter.errors().isEmpty());
  EXPECT_FALSE(form->isVisible()) << "made hidden";
}

TEST_F(NoticeWindowTest, ShowsTheTextUpToTheFirstZeroByteWithin1024Bytes) {
  putPicture();
  // The window takes at most 1024 bytes and stops at the first zero byte. Long holds 2000 bytes,
  // so 1000 a's and 24 b's are shown; the 17 bytes of ZeroByteAt10 show 10 characters. An empty
  // file is no error, a missing one is.
  struct Row {
    const char* name;
    std::optional<QByteArray> file;  // none: no file
    QString shown;
    bool error;
  } const rows[] = {
      {"Long", QByteArray(1000, 'a') + QByteArray(1000, 'b'), QString(1000, 'a') + QString(24, 'b'),
       false},
      {"ZeroByteAt10", QByteArray("0123456789\0abcdef", 17), "0123456789", false},
      {"ZeroByteAfter1024IsNotReached", QByteArray(1024, 'x') + QByteArray(1, '\0'),
       QString(1024, 'x'), false},
      {"Empty", QByteArray(), QString(), false},
      {"DecodedFromTheCodePage", gbk(u"提示 notice"), QStringLiteral("提示 notice"), false},
      {"Missing", std::nullopt, QString(), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes the previous row's text, so that the Missing row really finds no file.
    QFile::remove(QDir(dir.path()).filePath("oem.dll"));
    if (row.file) put("oem.dll", *row.file);
    prompter.boxes.clear();
    auto form = make();
    EXPECT_EQ(controlsOf(form).Memo1->toPlainText(), row.shown);
    // An ASSERT, because the next check indexes the first error.
    ASSERT_EQ(prompter.errors().size(), row.error ? 1 : 0);
    if (row.error) {
      EXPECT_TRUE(prompter.errors()[0].contains("oem.dll"));
    }
  }
}

TEST_F(NoticeWindowTest, AMissingPictureIsReportedAndTheTextStillRead) {
  // No picture is put in the folder, so the single error must name updata.bmp, and the text must
  // load all the same.
  put("oem.dll", "still here");
  auto form = make();
  ASSERT_EQ(prompter.errors().size(), 1);
  EXPECT_TRUE(prompter.errors()[0].contains("updata.bmp"));
  EXPECT_TRUE(controlsOf(form).Image1->pixmap().isNull());
  EXPECT_EQ(controlsOf(form).Memo1->toPlainText(), "still here");
  form->showNotice();
  EXPECT_TRUE(form->isVisible()) << "the window works without its picture";
}

TEST_F(NoticeWindowTest, ShownAgainItShowsWhatItReadAtStart) {
  putPicture();
  put("oem.dll", "first");
  auto form = make();
  form->showNotice();
  // Both files change on disk after the window was built. Showing it again, whether still open or
  // after OK, must neither reread the text nor report the deleted picture.
  put("oem.dll", "changed on disk");
  QFile::remove(QDir(dir.path()).filePath("updata.bmp"));
  form->showNotice();  // while shown
  EXPECT_EQ(controlsOf(form).Memo1->toPlainText(), "first");
  QTest::mouseClick(controlsOf(form).Button1, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  form->showNotice();  // after OK
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(controlsOf(form).Memo1->toPlainText(), "first");
  EXPECT_EQ(controlsOf(form).Image1->pixmap().size(), QSize(457, 105));
  EXPECT_TRUE(prompter.errors().isEmpty());
}

TEST_F(NoticeWindowTest, FilesAreFoundInTheDataFolderWhenNotInTheWorkingOne) {
  QTemporaryDir empty;
  // The first folder is empty, so both files must come from the second one without an error box
  // for the failed first look.
  auto form = make({empty.path(), kAssets});
  EXPECT_TRUE(prompter.errors().isEmpty()) << prompter.errors().join('\n').toStdString();
  EXPECT_TRUE(controlsOf(form).Memo1->toPlainText().startsWith("signwright"));
}

// --- the files that sit beside the program, as built -----------------------------

TEST(BesideFiles, PicturesHaveTheirWindowsSizes) {
  EXPECT_EQ(QImage(QDir(kAssets).filePath("head.bmp")).size(), QSize(793, 81));
  EXPECT_EQ(QImage(QDir(kAssets).filePath("updata.bmp")).size(), QSize(457, 105));
}

TEST(BesideFiles, NoticeTextFitsTheWindowInBothLanguages) {
  QFile f(QDir(kAssets).filePath("oem.dll"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_LE(bytes.size(), 1024) << "the window shows the first 1024 bytes only";
  // The window would cut its text at a zero byte.
  EXPECT_FALSE(bytes.contains('\0'));
  QStringDecoder decoder("GBK");
  const QString text = decoder(bytes);
  // Asked after decoding, since the decoder records an error only as it meets bad bytes.
  EXPECT_FALSE(decoder.hasError());
  EXPECT_TRUE(text.contains(QStringLiteral("显示屏")));
  EXPECT_TRUE(text.contains("LED message displays"));
  EXPECT_TRUE(text.contains("README"));
}

TEST(BesideFiles, PasswordFileHoldsTheDefaultPasswordHashedNeverInTheClear) {
  QFile f(QDir(kAssets).filePath("mima.dll"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray content = f.readAll();
  EXPECT_TRUE(content.startsWith("$argon2id$v=19$")) << content.toStdString();
  EXPECT_FALSE(content.contains(SIGNWRIGHT_TEST_DEFAULT_PASSWORD));
  const auto stored = core::StoredPassword::fromFileContent(content);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->matches(SIGNWRIGHT_TEST_DEFAULT_PASSWORD));
  // A line end belongs to the password being compared, so the same password with one added must
  // not match.
  EXPECT_FALSE(stored->matches(SIGNWRIGHT_TEST_DEFAULT_PASSWORD "\n"));
}

}  // namespace
