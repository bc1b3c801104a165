// The preview on real widgets (offscreen): the window Ctrl+P and the
// PreviewButton open, its matrix grabbed as the operator sees it, and the
// sign it shows compared with the virtual display's picture of the bytes the
// send really writes to a pseudo-terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "devices.h"
#include "frame_bytes.h"
#include "line_worker.h"
#include "glyph_font.h"
#include "led_matrix_widget.h"
#include "main_window.h"
#include "message_list_model.h"
#include "ops_test_doubles.h"
#include "preview.h"
#include "preview_window.h"
#include "pty_pair.h"
#include "settings_dialog.h"
#include "signlink_testing.h"
#include "window_testing.h"

using testing_ops::gbk;
using windows::MainWindow;
using windows::MainWindowSetup;
using windows::SettingsDialog;

namespace {

constexpr int kBoundMs = 10000;  // a bound against hanging, never a measurement

// Pixels of a lit dot: red or green well above the dark dots and the background.
int litPixels(const QImage& image) {
  int lit = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 128 || c.green() > 128) ++lit;
    }
  return lit;
}

// Lit pixels by colour: {red only, green only, both (yellow)}.
std::array<int, 3> litColours(const QImage& image) {
  std::array<int, 3> n{0, 0, 0};
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const bool r = c.red() > 128, g = c.green() > 128;
      if (r && g) ++n[2];
      else if (r) ++n[0];
      else if (g) ++n[1];
    }
  return n;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSleep = signlink::setSleepFunction([](std::uint32_t) {});
  }
  void TearDown() override {
    form.reset();
    signlink::setSleepFunction(previousSleep);
  }

  MainWindow& open(core::Settings settings = core::builtInSettings()) {
    form.reset();
    MainWindowSetup setup;
    settings.codePage = "GBK";
    setup.settings = settings;
    setup.prompter = &prompter;
    setup.line.sleeper = &sleeper;
    setup.line.clock = &clock;
    setup.line.drainPort1 = false;
    form = std::make_unique<MainWindow>(setup);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }

  template <typename T>
  T* w(const char* name) {
    return window_testing::child<T>(form.get(), name);
  }
  QComboBox* combo(const char* name) { return w<QComboBox>(name); }
  windows::PreviewWindow* previewWindow() {
    return form->findChild<windows::PreviewWindow*>("Preview");
  }
  display::LedMatrixWidget* matrix() {
    return previewWindow()->findChild<display::LedMatrixWidget*>("PreviewMatrix");
  }

  // Opened with its button, held at `offset` so that pictures compare.
  void openPreview(display::Millis offset = 0) {
    window_testing::click(form.get(), "PreviewButton");
    ASSERT_TRUE(previewWindow()->isVisible());
    previewWindow()->holdAt(offset);
  }
  QImage grab() { return matrix()->grab().toImage(); }
  std::string frameDump() {
    const QByteArray frame = previewWindow()->frame();
    return dump(std::vector<std::uint8_t>(frame.begin(), frame.end()));
  }
  void setContent(const QString& text) { w<QPlainTextEdit>("RecContext")->setPlainText(text); }

  testing_ops::EventLog log;
  testing_ops::FakeSleeper sleeper{log};
  testing_ops::FakeClock clock;
  testing_ops::ScriptedPrompter prompter{log};
  std::unique_ptr<MainWindow> form;
  signlink::SleepFunction previousSleep = nullptr;
};

TEST_F(PreviewTest, CtrlPOpensTheWindowNotModal) {
  open();
  ASSERT_NE(previewWindow(), nullptr);
  EXPECT_FALSE(previewWindow()->isVisible());
  QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(previewWindow()->isVisible());
  EXPECT_FALSE(previewWindow()->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The main window's controls still take input with the preview open.
  setContent("OK");
  EXPECT_EQ(w<QPlainTextEdit>("RecContext")->toPlainText(), QStringLiteral("OK"));
}

// The preview button fits the space it was given: inside the window, over no
// other visible control.
TEST_F(PreviewTest, ButtonCoversNoControl) {
  open();
  QPushButton* button = w<QPushButton>("PreviewButton");
  EXPECT_TRUE(form->rect().contains(button->geometry()));
  for (QWidget* other : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == button || other->isHidden() || other->isWindow()) continue;
    EXPECT_FALSE(other->geometry().intersects(button->geometry()))
        << other->objectName().toStdString();
  }
}

TEST_F(PreviewTest, FollowsTheEditor) {
  open();
  combo("SelEffect")->setCurrentIndex(3);  // standing still: the whole text at once
  setContent("");
  openPreview(500);
  EXPECT_EQ(matrix()->bitmap().width, 64);
  EXPECT_EQ(litPixels(grab()), 0) << "an empty editor lights nothing";

  QTest::keyClicks(w<QPlainTextEdit>("RecContext"), "H");
  const QImage h = grab();
  EXPECT_GT(litPixels(h), 0);
  QTest::keyClicks(w<QPlainTextEdit>("RecContext"), "I");
  const QImage hi = grab();
  EXPECT_GT(litPixels(hi), litPixels(h)) << "typing changes the picture";

  setContent(QStringLiteral("欢迎"));
  EXPECT_GT(litPixels(grab()), 0) << "Chinese text lights dots";
}

TEST_F(PreviewTest, EffectColourAndFontChangeThePicture) {
  open();
  setContent(QStringLiteral("欢迎光临"));
  combo("SelEffect")->setCurrentIndex(3);
  openPreview(300);
  const QImage still = grab();
  const std::array<int, 3> stillColours = litColours(still);
  EXPECT_GT(stillColours[0], 0);
  EXPECT_EQ(stillColours[1] + stillColours[2], 0) << "the default colour is red";

  combo("LEDcolor")->setCurrentIndex(2);  // "绿"
  const std::array<int, 3> green = litColours(grab());
  EXPECT_EQ(green[0] + green[2], 0);
  EXPECT_EQ(green[1], stillColours[0]) << "the same dots, green";
  combo("LEDcolor")->setCurrentIndex(0);

  combo("SelEffect")->setCurrentIndex(0);  // right to left: 300 ms in, the text is still coming in
  EXPECT_NE(grab(), still);
  combo("SelEffect")->setCurrentIndex(3);
  EXPECT_EQ(grab(), still);

  combo("FontStyle")->setCurrentIndex(1);  // the second font is bolder
  EXPECT_GT(litPixels(grab()), litPixels(still));
}

// The editor's checks apply before the preview sees the text: what the code
// page cannot carry is taken out, and a text over a display's limit is cut.
TEST_F(PreviewTest, ShowsTheTextAsTheSendTakesIt) {
  open();
  combo("SelEffect")->setCurrentIndex(3);
  openPreview(200);
  setContent(QStringLiteral("AB"));
  const QImage ab = grab();
  setContent(QStringLiteral("A\u0E01B"));  // a Thai letter GBK does not have
  EXPECT_EQ(grab(), ab);

  setContent(QString(130, QLatin1Char('x')));
  const QByteArray frame = previewWindow()->frame();
  EXPECT_EQ(frame.size(), 9 + 2 + 120 + 1);
  EXPECT_EQ(frame.mid(5, 3), QByteArray("122"));
}

// The preview's picture is the virtual display's picture of the bytes the
// send writes, at the same moment, down to the pixels of the matrix.
TEST_F(PreviewTest, EqualsTheSignForTheBytesTheSendWrites) {
  struct Case {
    const char* name;
    int effect;
    int colour;
    int font;
    QString text;
    display::Millis offset;
  };
  const Case cases[] = {
      {"chinese_scrolling_in", 0, 0, 0, QStringLiteral("欢迎光临本店"), 700},
      {"mixed_green_rising", 1, 2, 0, QStringLiteral("Sale 八折"), 400},
      {"second_font_red_flashing", 2, 3, 1, QStringLiteral("营业中"), 1200},
      {"still_yellow", 3, 1, 0, QStringLiteral("OPEN 24h"), 100},
  };
  PtyPair line(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    combo("SelEffect")->setCurrentIndex(c.effect);
    combo("LEDcolor")->setCurrentIndex(c.colour);
    combo("FontStyle")->setCurrentIndex(c.font);
    setContent(c.text);
    openPreview(c.offset);

    window_testing::click(form.get(), "SendNotSave");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->line().busy(); }, kBoundMs));
    const std::vector<std::uint8_t> written = line.readAll();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(dump(written), frameDump());

    const display::Bitmap sign =
        display::previewPicture(display::defaultFont(), written, 8, c.offset);
    EXPECT_EQ(matrix()->bitmap().toAscii(), sign.toAscii());
    EXPECT_GT(litPixels(grab()), 0);
    display::LedMatrixWidget signMatrix;
    signMatrix.resize(matrix()->size());
    signMatrix.setBitmap(sign);
    EXPECT_EQ(grab(), signMatrix.grab().toImage());
  }
}

TEST_F(PreviewTest, SelectingARowPreviewsThatRow) {
  open();
  core::MessageList& list = form->list();
  list.setCell(core::kEffectColumn, 1, gbk(u"静止"));
  list.setCell(core::kColourColumn, 1, gbk(u"默认"));
  list.setCell(core::kRepeatColumn, 1, "1");
  list.setCell(core::kContentColumn, 1, "R1");
  list.setCell(core::kEffectColumn, 2, gbk(u"闪烁"));
  list.setCell(core::kColourColumn, 2, gbk(u"绿"));
  list.setCell(core::kRepeatColumn, 2, "2");
  list.setCell(core::kContentColumn, 2, gbk(u"中"));
  list.setLastRecord(2);
  setContent("ED");
  openPreview(100);

  auto* grid = w<QTableView>("StringGrid1");
  auto select = [&](int listRow) {
    grid->setCurrentIndex(grid->model()->index(listRow - windows::MessageListModel::listRow(0),
                                               core::kContentColumn));
  };
  // Stored after the others, as the list send sends them.
  select(2);
  EXPECT_EQ(frameDump(), "53 61 31 25 4D 30 30 34 57 44 B2 D6 D0 F8");
  EXPECT_GT(litColours(grab())[1], 0);
  select(1);
  EXPECT_EQ(frameDump(), "53 61 31 25 4D 30 30 34 57 43 31 52 31 19");
  select(5);  // past the last record: the list send never gets there
  EXPECT_TRUE(previewWindow()->frame().isEmpty());
  EXPECT_EQ(litPixels(grab()), 0);
  // Back to the editor as soon as the operator types.
  QTest::keyClick(w<QPlainTextEdit>("RecContext"), Qt::Key_End);
  QTest::keyClicks(w<QPlainTextEdit>("RecContext"), "X");
  EXPECT_EQ(previewWindow()->frame().mid(11, 3), QByteArray("EDX"));
}

// The width is the displays' as last sent in full; it and the window's
// place are kept in the settings file for the next start.
TEST_F(PreviewTest, WidthAndPlaceKeptInTheSettings) {
  QTemporaryDir dir;
  core::Settings settings =
      core::loadSettings(dir.filePath(QStringLiteral("signwright.ini"))).settings;
  open(settings);
  auto* form2 = new SettingsDialog(settings, form->line(), prompter, form.get());
  form->setForms(form2, nullptr);
  setContent("HI");
  openPreview(0);
  EXPECT_EQ(matrix()->bitmap().width, 64);

  PtyPair line(1);
  form2->showForSettings();
  const window_testing::Form2Controls controls(form2);
  controls.LEDsize->setEditText("12");  // characters: 24 half characters
  QSignalSpy done(form2, &SettingsDialog::sendFinished);
  QTest::mouseClick(controls.Button2, Qt::LeftButton);
  ASSERT_TRUE(done.wait(kBoundMs));
  EXPECT_EQ(controls.Label9->text(), QStringLiteral("  SEND OK"));
  EXPECT_EQ(matrix()->bitmap().width, 24 * 8);

  previewWindow()->move(123, 77);
  const QPoint place = previewWindow()->pos();
  previewWindow()->hide();
  QSettings ini(settings.path, QSettings::IniFormat);
  EXPECT_EQ(ini.value("DisplayWidth").toInt(), 24);

  // The next start: the same width, the same place.
  open(core::loadSettings(settings.path).settings);
  QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(previewWindow()->pos(), place);
  EXPECT_EQ(previewWindow()->displayWidth(), 24);
}

}  // namespace
