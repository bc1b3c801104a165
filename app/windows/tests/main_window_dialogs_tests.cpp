// Form1's settings and help commands on the real dialogs, built as the
// program builds them: children of Form1, hidden until a command shows them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "main_window.h"
#include "settings_dialog.h"
#include "notice_window.h"
#include "ops_test_doubles.h"
#include "window_testing.h"

using namespace testing_ops;
using windows::MainWindow;
using windows::NoticeWindow;
using windows::SettingsDialog;
using window_testing::Form2Controls;
using window_testing::Form3Controls;

namespace {

// Clicks the main window's settings and help buttons and checks what the two child dialogs then
// show or send. The fixture builds the main window on fakes, lets both dialogs read the same
// temporary folder, and hands them over with setForms before the window is shown. The fake library
// and the prompter write to one event log, and take() empties it, so a password question, message
// box or library call that should not happen turns up in the next comparison.
class MainWindowDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QDir assets(QStringLiteral(SIGNWRIGHT_TEST_ASSET_DIR));
    // The notice window reads its text and picture while it is being built, so the copies must be
    // in the folder before any window is made. A missing one would leave an error box in the
    // prompter.
    for (const char* name : {"head.bmp", "updata.bmp", "oem.dll"})
      ASSERT_TRUE(QFile::copy(assets.filePath(QLatin1String(name)),
                              QDir(dir.path()).filePath(QLatin1String(name))));
    settings.defaultPassword = QStringLiteral("580917");
    settings.codePage = "GBK";

    windows::MainWindowSetup setup;
    setup.settings = settings;
    setup.line.library = &library;
    setup.line.port = &bench.port;
    setup.line.sleeper = &bench.sleeper;
    setup.line.clock = &bench.clock;
    setup.line.drainPort1 = false;
    setup.prompter = &prompter;
    setup.dataFolders = {dir.path()};
    form1 = std::make_unique<MainWindow>(setup);
    // Both dialogs are children of form1, which deletes them, so the fixture keeps plain pointers.
    // form2 is given form1's own line, so its sends reach the fake library set up above.
    form2 = new SettingsDialog(settings, form1->line(), prompter, form1.get());
    form2->setFileFolders({dir.path()});
    form3 =
        new NoticeWindow(prompter, core::CodePage(settings.codePage), {dir.path()}, form1.get());
    form1->setForms(form2, form3);
    form2Ui = std::make_unique<Form2Controls>(form2);
    form3Ui = std::make_unique<Form3Controls>(form3);
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
  }

  // ASSERT_NE returns from this helper only: after a wrong button name the calling test still runs
  // on, with nothing clicked.
  void click(const char* button) {
    QPushButton* b = form1->findChild<QPushButton*>(QLatin1String(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // Members are destroyed in reverse order, so form1 goes before the prompter, library and bench
  // it holds pointers to.
  QTemporaryDir dir;
  core::Settings settings = core::builtInSettings();
  Bench bench;
  EventLog log;
  FakeLibrary library{log};
  ScriptedPrompter prompter{log};
  std::unique_ptr<MainWindow> form1;
  SettingsDialog* form2 = nullptr;  // children of form1
  NoticeWindow* form3 = nullptr;
  std::unique_ptr<Form2Controls> form2Ui;
  std::unique_ptr<Form3Controls> form3Ui;
};

TEST_F(MainWindowDialogs, DialogsStartHiddenAndShowingTheMainWindowKeepsThemSo) {
  EXPECT_FALSE(form2->isVisible());
  EXPECT_FALSE(form3->isVisible());
  EXPECT_TRUE(prompter.errors().isEmpty()) << prompter.errors().join('\n').toStdString();
}

TEST_F(MainWindowDialogs, SettingsCommandShowsTheDialogResetsThePasswordAndTicksOnEveryClick) {
  click("SetLEDScr");
  ASSERT_TRUE(form2->isVisible());
  EXPECT_FALSE(form2->isModal()) << "the main window stays usable";
  EXPECT_TRUE(form1->isEnabled());
  EXPECT_EQ(form2Ui->Edit1->text(), "580917");
  EXPECT_TRUE(form2Ui->CheckBox1->isChecked());

  // The operator changes both; the next click, with the dialog still shown,
  // puts them back without asking anything.
  form2Ui->Edit1->setText(QStringLiteral("typed"));
  form2Ui->CheckBox1->setChecked(false);
  click("SetLEDScr");
  EXPECT_TRUE(form2->isVisible());
  EXPECT_EQ(form2Ui->Edit1->text(), "580917");
  EXPECT_TRUE(form2Ui->CheckBox1->isChecked());
  EXPECT_TRUE(log.take().isEmpty()) << "ticking by program runs no password lock";

  // Hidden by its own button, shown again by the next click.
  QTest::mouseClick(form2Ui->Button1, Qt::LeftButton);
  EXPECT_FALSE(form2->isVisible());
  click("SetLEDScr");
  EXPECT_TRUE(form2->isVisible());
}

TEST_F(MainWindowDialogs, SettingsSendReadsTheMainWindowsPortAtEachSend) {
  click("SetLEDScr");
  // Unticked, a send calls the library's LEDSetPara, which puts the port number in the log;
  // ticked, it would write a frame instead.
  form2Ui->CheckBox1->setChecked(false);
  QComboBox* SelComNum = form1->findChild<QComboBox*>(QStringLiteral("SelComNum"));
  ASSERT_NE(SelComNum, nullptr);
  // The port changes in the main window while the dialog stays open. Port 3 must log "LEDSetPara 3
  // 12 87 0 5": port, baud argument 12, broadcast address 87 (0x57), speed 0, pause 5. A port
  // number remembered from an earlier moment would fail one of the passes.
  for (const char* port : {"3", "7"}) {
    SelComNum->setEditText(QLatin1String(port));
    QSignalSpy finished(form2, &SettingsDialog::sendFinished);
    QTest::mouseClick(form2Ui->Button2, Qt::LeftButton);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(2000));
    EXPECT_EQ(log.take(),
              QStringList{QStringLiteral("LEDSetPara %1 12 87 0 5").arg(QLatin1String(port))});
  }
}

TEST_F(MainWindowDialogs, HelpCommandShowsTheNoticeUnchangedEachTime) {
  click("help");
  ASSERT_TRUE(form3->isVisible());
  EXPECT_FALSE(form3->isModal());
  const QString text = form3Ui->Memo1->toPlainText();
  // Without this check, the comparisons below would also pass on two empty texts.
  EXPECT_FALSE(text.isEmpty());
  click("help");  // while shown
  EXPECT_EQ(form3Ui->Memo1->toPlainText(), text);
  QTest::mouseClick(form3Ui->Button1, Qt::LeftButton);
  EXPECT_FALSE(form3->isVisible());
  click("help");  // after 确定
  EXPECT_TRUE(form3->isVisible());
  EXPECT_EQ(form3Ui->Memo1->toPlainText(), text);
}

}  // namespace
