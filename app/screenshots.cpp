// Saves the three windows in both caption sets as PNG files: the main window
// with a few listed messages (signwright-zh.png, -en.png), the settings
// dialog (settings-dialog-zh.png, -en.png) and the notice window
// (notice-window-zh.png, -en.png; it has one set of captions), and the
// preview window with a Chinese message (preview-zh.png). Run by
// `make screenshots` on the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>

#include "main_window.h"
#include "settings_dialog.h"
#include "notice_window.h"
#include "preview_window.h"
#include "beside_files.h"
#include "line_session.h"

namespace {

// Nothing here asks anything; a box would only block the run.
class SilentPrompter : public core::Prompter {
 public:
  void warning(const QString& text, const QString&) override { report(text); }
  bool askYesNo(const QString&, const QString&) override { return false; }
  void error(const QString& text) override { report(text); }

 private:
  static void report(const QString& text) {
    std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData());
  }
};

// Where the files beside the program are found: the build's data folder,
// then the copies kept with the sources.
QStringList dataFolders() {
  return core::besideFileFolders().mid(1) << QStringLiteral(SIGNWRIGHT_ASSETS);
}

bool save(QWidget& window, const QString& path) {
  window.show();
  QApplication::processEvents();
  const bool ok = window.grab().save(path, "PNG");
  std::fprintf(stderr, "%s %s\n", ok ? "saved" : "could not save", path.toLocal8Bit().constData());
  window.hide();
  return ok;
}

struct Message {
  const char* content;
  const char* note;
  int effect, colour, repeat;
};

bool shoot(core::UiLanguage language, const QList<Message>& messages, const QString& path) {
  SilentPrompter prompter;
  windows::MainWindowSetup setup;
  setup.settings.uiLanguage = language;
  setup.prompter = &prompter;
  setup.dataFolders = dataFolders();
  setup.line.drainPort1 = false;
  windows::MainWindow form(setup);
  for (const Message& m : messages) {
    form.findChild<QComboBox*>(QStringLiteral("SelEffect"))->setCurrentIndex(m.effect);
    form.findChild<QComboBox*>(QStringLiteral("LEDcolor"))->setCurrentIndex(m.colour);
    form.findChild<QComboBox*>(QStringLiteral("SelTimes"))->setCurrentIndex(m.repeat);
    form.findChild<QPlainTextEdit*>(QStringLiteral("RecContext"))
        ->setPlainText(QString::fromUtf8(m.content));
    form.findChild<QLineEdit*>(QStringLiteral("RecBack"))->setText(QString::fromUtf8(m.note));
    form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
  }
  return save(form, path);
}

bool shootDialogs(core::UiLanguage language, const QString& folder, const QString& suffix) {
  SilentPrompter prompter;
  core::Settings settings = core::builtInSettings();
  settings.uiLanguage = language;
  // The dialog's sends would go to this line's thread; none is made here.
  windows::LineDevices devices;
  devices.drainPort1 = false;
  windows::LineSession line(devices, prompter, core::CodePage(settings.codePage));
  windows::SettingsDialog settingsDialog(settings, line, prompter);
  bool ok = save(settingsDialog, folder + QStringLiteral("/settings-dialog-%1.png").arg(suffix));
  windows::NoticeWindow notice(prompter, core::CodePage(settings.codePage), dataFolders());
  ok = save(notice, folder + QStringLiteral("/notice-window-%1.png").arg(suffix)) && ok;
  return ok;
}

// The preview of a Chinese message on a sign 16 half characters wide, in
// green, standing still.
bool shootPreview(const QString& path) {
  SilentPrompter prompter;
  windows::MainWindowSetup setup;
  setup.settings.uiLanguage = core::UiLanguage::Chinese;
  setup.settings.displayWidth = 16;
  setup.prompter = &prompter;
  setup.dataFolders = dataFolders();
  setup.line.drainPort1 = false;
  windows::MainWindow form(setup);
  form.findChild<QComboBox*>(QStringLiteral("SelEffect"))->setCurrentIndex(3);
  form.findChild<QComboBox*>(QStringLiteral("LEDcolor"))->setCurrentIndex(2);
  form.findChild<QPlainTextEdit*>(QStringLiteral("RecContext"))
      ->setPlainText(QStringLiteral("欢迎光临本店"));
  form.preview().PreviewButtonClick();
  windows::PreviewWindow& preview = form.preview().window();
  preview.holdAt(500);
  return save(preview, path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  QDir().mkpath(folder);
  const QList<Message> chinese = {
      {"欢迎光临本店，今日特价商品八折优惠", "入口屏", 0, 0, 0},
      {"营业时间：早上九点至晚上十点", "", 2, 2, 1},
      {"请保管好您的随身物品，注意安全。祝您购物愉快！欢迎再次光临，我们将竭诚为您服务，感谢您的支持与合作！",
       "长文本，自动换行", 1, 1, 2},
      {"Welcome 欢迎 2024", "中英混合", 3, 3, 0},
  };
  const QList<Message> english = {
      {"Welcome to our store: everything 20% off today", "entrance", 0, 0, 0},
      {"Opening hours 9:00 - 22:00", "", 2, 2, 1},
      {"Please keep your belongings with you at all times. Thank you for shopping with us, see you again soon!",
       "long text wraps", 1, 1, 2},
      {"欢迎 Welcome", "mixed", 3, 3, 0},
  };
  bool ok =
      shoot(core::UiLanguage::Chinese, chinese, folder + QStringLiteral("/signwright-zh.png"));
  ok = shoot(core::UiLanguage::English, english, folder + QStringLiteral("/signwright-en.png")) &&
       ok;
  ok = shootDialogs(core::UiLanguage::Chinese, folder, QStringLiteral("zh")) && ok;
  ok = shootDialogs(core::UiLanguage::English, folder, QStringLiteral("en")) && ok;
  ok = shootPreview(folder + QStringLiteral("/preview-zh.png")) && ok;
  return ok ? 0 : 1;
}
