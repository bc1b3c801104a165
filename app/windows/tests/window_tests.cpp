// The main window on real widgets (offscreen): start-up, address selection,
// the editor and the grid driven by clicks, the list file through the dialog
// seam, and a grid whose painting settles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <vector>

#include "main_window.h"
#include "cell_delegate.h"
#include "fifo_watchdog.h"
#include "file_bytes.h"
#include "list_file.h"
#include "texts.h"
#include "ops_test_doubles.h"
#include "window_testing.h"

using core::UiLanguage;
using testing_ops::gbk;
using testing_ops::readFileBytes;
using testing_ops::writeFileBytes;
using testing_ops::Box;
using testing_ops::ScriptedPrompter;
using windows::MainWindow;

namespace {

// Gives each test a temporary working directory with its own copy of the picture, plus a window
// wired to test doubles instead of real hardware and dialogs. A test calls open() first. The
// helpers below reach controls through form, so they have nothing to work on before that call.
class WindowTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp, and the test framework then skips the test body but still
  // runs TearDown.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The old directory is read before the switch, because TearDown has nowhere else to get it
    // from.
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // QFile::copy does not create missing folders, so data has to exist before the picture is
    // copied into it.
    QDir(dir.path()).mkdir(QStringLiteral("data"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SIGNWRIGHT_ASSETS "/head.bmp"),
                            dir.filePath(QStringLiteral("data/head.bmp"))));
  }
  // The window goes first, while the bench and prompter it points to are still alive. The working
  // directory is then moved out of the temporary folder, which is removed later when the member
  // dir is destroyed.
  void TearDown() override {
    form.reset();
    QDir::setCurrent(oldCwd);
  }

  // Builds a window and returns a reference to it; form keeps the ownership. A second call in the
  // same test constructs the new window before the assignment destroys the old one, and references
  // from the first call are then dangling.
  MainWindow& open(UiLanguage language = UiLanguage::Chinese, bool withPicture = true) {
    windows::MainWindowSetup setup;
    setup.settings = core::builtInSettings();
    setup.settings.uiLanguage = language;
    // The expected bytes in the tests below are GBK, and so are the byte limits, where a Chinese
    // character takes two bytes.
    setup.settings.codePage = "GBK";
    // The window gets plain pointers into bench and prompter. Both are members of the fixture, so
    // they stay valid for as long as the window does.
    setup.line.library = &bench.library;
    setup.line.port = &bench.port;
    setup.line.sleeper = &bench.sleeper;
    setup.line.clock = &bench.clock;
    setup.line.drainPort1 = false;
    setup.prompter = &prompter;
    // Without this the picture still lies in the data folder, but the window is not told to look
    // there. That is how the missing picture is staged.
    if (withPicture) setup.dataFolders = {dir.filePath(QStringLiteral("data"))};
    form = std::make_unique<MainWindow>(setup);
    form->show();
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // a reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }

  // Looks up a child of the open window by its object name. T may be a base class: QWidget will do
  // where just visibility, geometry or the enabled state matters.
  template <typename T>
  T* w(const char* name) {
    return window_testing::child<T>(form.get(), name);
  }
  QTableView* grid() { return w<QTableView>("StringGrid1"); }

  // The port command runs on the line; its captions come back when it ends.
  bool lineIdle() {
    // Keeps the event loop running while it waits, so results queued for the window's thread can
    // arrive. Gives false if the line is still busy after ten seconds, which is why callers assert
    // the result.
    return QTest::qWaitFor([this] { return !form->line().busy(); }, 10000);
  }

  void click(const char* button) { window_testing::click(form.get(), button); }

  // A click on the grid's cell (col, list row), as a person makes it.
  void clickCell(int col, int row, Qt::MouseButton button = Qt::LeftButton) {
    // List rows count from 1 and model rows from 0, so list row 2 is model row 1. Columns count
    // from 0 in both.
    const QModelIndex index = grid()->model()->index(row - 1, col);
    // visualRect is in viewport coordinates, so a row scrolled out of sight would put the click
    // outside the visible area. The scroll therefore comes before the rectangle is read.
    grid()->scrollTo(index);
    // A scroll area receives its mouse events on the viewport; a click sent to the view itself
    // would not land on a cell.
    QTest::mouseClick(grid()->viewport(), button, {}, grid()->visualRect(index).center());
  }

  // Goes through the editor and the submit button as a user would, so the length and encoding
  // checks on the two fields run before the row is stored. Tests that need a row the editor would
  // refuse write it with setCell instead.
  void submit(const QString& content, const QString& note = QStringLiteral("n")) {
    w<QPlainTextEdit>("RecContext")->setPlainText(content);
    w<QLineEdit>("RecBack")->setText(note);
    click("Button2");
  }

  // Takes a list row counted from 1, like clickCell. A cell without text compares equal to
  // QString(), which the tests use to check that a row is empty.
  QString cellText(int col, int row) {
    return grid()->model()->index(row - 1, col).data().toString();
  }
  QString selRecNum() { return w<QComboBox>("SelRecNum")->currentText(); }

  QTemporaryDir dir;
  QString oldCwd;
  testing_ops::Bench bench;
  ScriptedPrompter prompter;
  // Declared last, so that even without TearDown it would be destroyed before the bench and
  // prompter it uses.
  std::unique_ptr<MainWindow> form;
};

// --- Start-up ---------------------------------------------------------------------

struct Place {
  // One control's expected object name, exact Qt class and geometry within its parent.
  const char* name;
  const char* kind;
  int x, y, width, height;
};
// The right-hand controls share an edge with the grid: 8 + 833 is 841, and so are 640 + 201 for
// Button1 and 744 + 97 for DelMessage. Moving one of them means changing its row here as well.
// Controls that start hidden are listed too, since geometry can be read without showing them.
const Place kPlaces[] = {
    {"Image1", "QLabel", 16, 0, 793, 81},
    {"StringGrid1", "QTableView", 8, 80, 833, 321},
    {"LEDNum", "QLabel", 8, 411, 65, 13},
    {"SelAddress", "QComboBox", 72, 408, 65, 21},
    {"Label2", "QLabel", 152, 411, 81, 13},
    {"SaveOrNot", "QComboBox", 240, 408, 73, 21},
    {"LEDRecNum", "QLabel", 328, 412, 65, 21},
    {"SelRecNum", "QComboBox", 392, 408, 41, 21},
    {"Label3", "QLabel", 440, 411, 65, 13},
    {"FontStyle", "QComboBox", 480, 408, 57, 21},
    {"RecEffect", "QLabel", 152, 435, 81, 22},
    {"SelEffect", "QComboBox", 240, 432, 73, 21},
    {"RecTimes", "QLabel", 328, 435, 65, 22},
    {"SelTimes", "QComboBox", 392, 432, 41, 21},
    {"Label1", "QLabel", 440, 435, 41, 22},
    {"LEDcolor", "QComboBox", 480, 432, 57, 21},
    {"PartitionDisplay", "QCheckBox", 544, 432, 89, 17},
    {"SendNotSave", "QPushButton", 640, 408, 201, 57},
    {"RecContext", "QPlainTextEdit", 8, 456, 617, 41},
    {"DelMesNum", "QComboBox", 640, 472, 97, 21},
    {"DelMessage", "QPushButton", 744, 472, 97, 25},
    {"RecBack", "QLineEdit", 8, 504, 617, 21},
    {"Button2", "QPushButton", 640, 504, 97, 25},
    {"OpenFile", "QPushButton", 744, 504, 97, 25},
    {"Com", "QLabel", 16, 542, 49, 21},
    {"SelComNum", "QComboBox", 48, 537, 41, 21},
    {"ComState", "QLabel", 96, 541, 35, 13},
    {"OpenCom", "QPushButton", 136, 536, 73, 25},
    {"Button6", "QPushButton", 232, 536, 49, 25},
    {"Button4", "QPushButton", 296, 536, 97, 25},
    {"Button3", "QPushButton", 400, 536, 97, 25},
    {"Label4", "QLabel", 512, 539, 81, 22},
    {"ListDelay", "QComboBox", 568, 536, 57, 21},
    {"Button1", "QPushButton", 640, 536, 201, 25},
    {"AllState", "QPlainTextEdit", 16, 568, 401, 25},
    {"Button5", "QPushButton", 440, 568, 81, 25},
    {"SetLEDScr", "QPushButton", 528, 568, 97, 25},
    {"SaveFile", "QPushButton", 640, 568, 97, 25},
    {"ClrAllRec", "QPushButton", 728, 16, 113, 25},
    {"help", "QPushButton", 752, 568, 97, 25},
};

// What a freshly opened window shows in one language. The captions must stay in the order of
// captionNames in the test, because the two lists are compared by index.
struct StartRow {
  const char* name;
  UiLanguage language;
  QStringList captions;  // LEDNum, Label2, SendNotSave, Button2, help
  QStringList gridCaptions;
  QStringList effects, colours, saveModes;
  // An index into saveModes, not a text: 0 is the first entry and 1 the second.
  int saveOrNot;
  QString address, delMesNum, recBack, recContext;
  bool partitionVisible;
};
// The test framework finds this by argument lookup and prints the row's name in failure messages
// instead of a dump of its bytes. The other parameter types below have the same helper.
void PrintTo(const StartRow& row, std::ostream* os) { *os << row.name; }

// The last two colours come in a different order in the two languages: index 2 is 绿 in Chinese but
// Red in English. A colour index therefore means something only together with the language, and
// tests that switch language should compare texts.
const StartRow kStarts[] = {
    {"chinese",
     UiLanguage::Chinese,
     {"屏幕编号", "信息保存方式", "直接发送到屏幕", "提交到列表", "帮助"},
     {"编号", "效果", "颜色", "重复", "显示内容", "备注", "修改", "删除"},
     {"右往左移动", "下往上移动", "闪烁", "静止", "上往下覆盖", "双行"},
     {"默认", "红绿", "绿", "红"},
     {"不保存", "添加", "覆盖"},
     0,
     "广播",
     "全部删除",
     "备注",
     "在此输入显示信息",
     true},
    {"english",
     UiLanguage::English,
     {"Address", "Save", "SendTo LED-Display", "Submit To List", "Help"},
     {"Num", "Effect", "Color", "Repeat", "Content", "Note", "Modify", "Dell"},
     {"RightToLeft", "BottomToTop", "Flash", "Stay", "Rain", "DoubleLine"},
     {"Default", "Red_Green", "Red", "Green"},
     {"NotSave", "Add", "Replace"},
     1,
     "Broadcast",
     "DellAll",
     "Null",
     "Key in the Message",
     false},
};

// Combines the fixture with a table row; the language is not applied until the test passes it to
// open().
class StartUp : public WindowTest, public ::testing::WithParamInterface<StartRow> {};

// Copies the item texts in display order, so that one comparison covers both the content and the
// order of a combo box.
QStringList items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// Runs once per language and checks the whole start state without touching a control, so a changed
// default shows up here before it disturbs the tests that build on it.
TEST_P(StartUp, ControlsCaptionsAndGrid) {
  const StartRow& p = GetParam();
  MainWindow& f = open(p.language);
  EXPECT_EQ(f.objectName(), QStringLiteral("Form1"));
  // The title ends in a date, so its shape is matched and not its value. The class [ 1-3] accepts
  // a leading space, as a one-digit day is padded to two places.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^LumarqV48 [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$"))
                  .match(f.windowTitle())
                  .hasMatch())
      << f.windowTitle().toStdString();
  EXPECT_EQ(f.size(), QSize(855, 600));
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
  // Start-up with the picture in place has to be silent; a box here would mean that something
  // failed to load.
  EXPECT_TRUE(prompter.boxes.empty());

  for (const Place& place : kPlaces) {
    QWidget* widget = w<QWidget>(place.name);
    ASSERT_NE(widget, nullptr);
    // className() gives the most derived class that declares Q_OBJECT, so replacing a control with
    // such a subclass fails here even if it behaves the same.
    EXPECT_STREQ(widget->metaObject()->className(), place.kind) << place.name;
    EXPECT_EQ(widget->geometry(), QRect(place.x, place.y, place.width, place.height)) << place.name;
  }
  // isVisible() is also false for every child of a window that is not shown. The check says
  // something because open() has already shown this one.
  for (const char* hidden : {"ComState", "OpenCom", "Button6", "Button4", "Button3", "Label4",
                             "ListDelay", "Button5", "ClrAllRec"})
    EXPECT_FALSE(w<QWidget>(hidden)->isVisible()) << hidden;
  EXPECT_EQ(w<QWidget>("PartitionDisplay")->isVisible(), p.partitionVisible);
  EXPECT_FALSE(w<QWidget>("SelRecNum")->isEnabled());
  EXPECT_TRUE(w<QComboBox>("SelAddress")->isEditable());
  EXPECT_FALSE(w<QComboBox>("SelEffect")->isEditable());
  EXPECT_FALSE(w<QPushButton>("SendNotSave")->icon().isNull());

  const QStringList captionNames = {"LEDNum", "Label2", "SendNotSave", "Button2", "help"};
  for (int i = 0; i < captionNames.size(); ++i) {
    QWidget* c = w<QWidget>(captionNames[i].toLatin1().constData());
    // Labels and buttons have no common base with text(), so the type is tried first. A name added
    // to captionNames must belong to one of these two classes, or the second cast gives null.
    const QString text = qobject_cast<QLabel*>(c) ? qobject_cast<QLabel*>(c)->text()
                                                  : qobject_cast<QPushButton*>(c)->text();
    EXPECT_EQ(text, p.captions[i]);
  }
  EXPECT_EQ(items(w<QComboBox>("SelEffect")), p.effects);
  EXPECT_EQ(items(w<QComboBox>("LEDcolor")), p.colours);
  EXPECT_EQ(items(w<QComboBox>("SaveOrNot")), p.saveModes);
  EXPECT_EQ(w<QComboBox>("SaveOrNot")->currentIndex(), p.saveOrNot);
  EXPECT_EQ(w<QComboBox>("SelEffect")->currentIndex(), 0);
  EXPECT_EQ(w<QComboBox>("SelAddress")->currentText(), p.address);
  EXPECT_EQ(w<QComboBox>("SelAddress")->count(), 51);
  EXPECT_EQ(w<QComboBox>("DelMesNum")->currentText(), p.delMesNum);
  EXPECT_EQ(w<QComboBox>("SelComNum")->currentText(), QStringLiteral("1"));
  EXPECT_EQ(items(w<QComboBox>("ListDelay")), (QStringList{"500", "1000", "2000", "4000", "8000"}));
  EXPECT_EQ(w<QLineEdit>("RecBack")->text(), p.recBack);
  EXPECT_EQ(w<QPlainTextEdit>("RecContext")->toPlainText(), p.recContext);
  EXPECT_EQ(w<QPlainTextEdit>("AllState")->toPlainText(), QStringLiteral("Ready"));
  // 87 is the address behind the broadcast entry, which is selected at start in both languages.
  EXPECT_EQ(f.CurrentAddress(), 87);
  EXPECT_FALSE(f.PortIsOpen());
  EXPECT_EQ(selRecNum(), QStringLiteral("1"));
  EXPECT_FALSE(w<QLabel>("Image1")->pixmap().isNull());

  QTableView* g = grid();
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(g->model()->headerData(c, Qt::Horizontal).toString(), p.gridCaptions[c]) << c;
  // Row numbers are present in empty rows too. ASSERT stops at the first wrong one instead of
  // reporting up to 200 failures.
  for (int r = 1; r <= 200; ++r) ASSERT_EQ(cellText(0, r), QString::number(r));
  const QFontMetrics fm(g->font());
  // Sizes are derived from the live font, so the test does not depend on the fonts installed. The
  // division comes last and rounds down: a height of 15 gives 45 / 2 = 22.
  EXPECT_EQ(g->horizontalHeader()->height(), fm.height() * 3 / 2);
  int sum = 0;
  for (int c = 0; c < 8; ++c) sum += g->columnWidth(c);
  // The eight columns together take 817 pixels in both languages, although some widths depend on
  // the captions; the columns not fixed below have to make up the difference.
  EXPECT_EQ(sum, 833 - 16);
  EXPECT_EQ(g->columnWidth(5), 48);
  // With a caption 24 pixels wide, column 1 would be 72 wide and column 7 would be 36.
  EXPECT_EQ(g->columnWidth(1), fm.horizontalAdvance(p.gridCaptions[1]) * 3);
  EXPECT_EQ(g->columnWidth(7), fm.horizontalAdvance(p.gridCaptions[7]) * 3 / 2);
}

// The row's name becomes the last part of the test name, so it has to be unique in the table and
// made of letters, digits and underscores. The other tables below follow the same rule.
INSTANTIATE_TEST_SUITE_P(Window, StartUp, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing picture is reported once and is not fatal: the address, the status text, the last row
// number and the headers are all there afterwards.
TEST_F(WindowTest, MissingHeadPictureShowsTheErrorBoxAndStartsInFull) {
  MainWindow& f = open(UiLanguage::Chinese, /*withPicture=*/false);
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_EQ(prompter.boxes[0].kind, QStringLiteral("error"));
  EXPECT_TRUE(prompter.boxes[0].text.contains(QStringLiteral("head.bmp")));
  EXPECT_TRUE(w<QLabel>("Image1")->pixmap().isNull());
  EXPECT_EQ(f.CurrentAddress(), 87);
  EXPECT_EQ(w<QPlainTextEdit>("AllState")->toPlainText(), QStringLiteral("Ready"));
  EXPECT_EQ(cellText(0, 200), QStringLiteral("200"));
  EXPECT_EQ(grid()->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("显示内容"));
}

// The copy lies directly in the working directory and no data folder is given. The previous test
// shows that the window finds no picture in that set-up, so the one seen here comes from the copy.
TEST_F(WindowTest, HeadPictureInTheWorkingDirectoryComesFirst) {
  ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("data/head.bmp")),
                          dir.filePath(QStringLiteral("head.bmp"))));
  open(UiLanguage::Chinese, /*withPicture=*/false);
  EXPECT_TRUE(prompter.boxes.empty());
  EXPECT_FALSE(w<QLabel>("Image1")->pixmap().isNull());
}

// The model checker's complaints, caught while it lives: in its warning mode
// it reports each failed check as a warning under "qt.modeltest", which the
// test asserts is never given. The previous handler comes back however the
// test ends.
class ModelCheckerMessages {
 public:
  // Qt takes a plain function pointer as handler, so the handler is static and reaches the list
  // through a static pointer. That allows one live object at a time. A message that arrives before
  // sink_ is set is dropped, since handle() checks for null.
  ModelCheckerMessages() : previous_(qInstallMessageHandler(&ModelCheckerMessages::handle)) {
    sink_ = &messages;
  }
  // The old handler is back before the pointer is cleared, and handle() tolerates a null pointer
  // as well, so a late message cannot write to a list that is going away.
  ~ModelCheckerMessages() {
    qInstallMessageHandler(previous_);
    sink_ = nullptr;
  }
  QStringList messages;

 private:
  // Keeps what is above debug and info level and comes from the model checker. Other messages are
  // neither stored nor passed on to the previous handler, so they are silent while this object
  // lives.
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (sink_ && type != QtDebugMsg && type != QtInfoMsg && context.category &&
        QByteArray(context.category).startsWith("qt.modeltest"))
      sink_->append(text);
  }
  static inline QStringList* sink_ = nullptr;
  QtMessageHandler previous_;
};

// The checker object is created before the tester and outlives it, so complaints from the tester's
// constructor and destructor are caught as well. The tester repeats its checks as the model
// signals changes, which is why a row is added and the list cleared while it exists.
TEST_F(WindowTest, ModelPassesQtsModelChecks) {
  MainWindow& f = open();
  ModelCheckerMessages checker;
  {
    QAbstractItemModelTester tester(grid()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    submit(QStringLiteral("x"));
    f.list().clearRecords();
  }
  EXPECT_TRUE(checker.messages.isEmpty()) << checker.messages.join(QLatin1Char('\n')).toStdString();
}

// --- Address selection ----------------------------------------------------------------

struct AddressRow {
  const char* name;
  const char* text;
  int address;        // CurrentAddress afterwards (started at 5)
  const char* box;    // "", "warning" or "error"
  const char* after;  // SelAddress's text afterwards
};
void PrintTo(const AddressRow& row, std::ostream* os) { *os << row.name; }

// There are three outcomes. A number from 0 to 255 is taken as it is. A number outside that range
// warns and falls back to 87 with the text Broadcast. A text that is no number gives an error and
// leaves both the old address and the typed text alone.
const AddressRow kAddresses[] = {
    {"broadcast_text_87", "87", 87, "", "87"},
    {"ninety_is_accepted", "90", 90, "", "90"},
    {"zero", "0", 0, "", "0"},
    {"top_255", "255", 255, "", "255"},
    {"minus_one_warns", "-1", 87, "warning", "Broadcast"},
    {"256_warns", "256", 87, "warning", "Broadcast"},
    {"letters_are_a_conversion_error", "abc", 5, "error", "abc"},
    {"empty_is_a_conversion_error", "", 5, "error", ""},
    {"english_broadcast_in_chinese_window", "Broadcast", 87, "", "Broadcast"},
};

class Address : public WindowTest, public ::testing::WithParamInterface<AddressRow> {};

TEST_P(Address, SelAddressChange) {
  const AddressRow& p = GetParam();
  MainWindow& f = open();
  QComboBox* box = w<QComboBox>("SelAddress");
  // Starting from 5 keeps the cases apart: an address left unchanged reads 5, while the fallback
  // reads 87. It also makes the empty text a real change.
  box->setEditText(QStringLiteral("5"));
  ASSERT_EQ(f.CurrentAddress(), 5);
  prompter.boxes.clear();
  box->setEditText(QString::fromUtf8(p.text));
  EXPECT_EQ(f.CurrentAddress(), p.address);
  // Tests the first character, which is zero for an empty string, so "" means that no box is
  // expected.
  if (*p.box) {
    // Exactly one box, although the fallback changes the text once more by writing Broadcast into
    // the same field.
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].kind, QString::fromLatin1(p.box));
    if (QString::fromLatin1(p.box) == QStringLiteral("warning")) {
      EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("地址范围是0-255，87和90除外"));
      EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("改变地址"));
    }
  } else {
    EXPECT_TRUE(prompter.boxes.empty());
  }
  EXPECT_EQ(box->currentText(), QString::fromUtf8(p.after));
}

INSTANTIATE_TEST_SUITE_P(Window, Address, ::testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

// The address follows each key: 3, then 30, then 300, which is out of range and falls back to 87.
// Selecting the old text first makes the first key replace it instead of adding to it.
TEST_F(WindowTest, TypingThreeZeroZeroWarnsAtTheThirdKey) {
  MainWindow& f = open();
  QLineEdit* edit = w<QComboBox>("SelAddress")->lineEdit();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_3);
  EXPECT_EQ(f.CurrentAddress(), 3);
  QTest::keyClick(edit, Qt::Key_0);
  EXPECT_EQ(f.CurrentAddress(), 30);
  EXPECT_TRUE(prompter.boxes.empty());
  QTest::keyClick(edit, Qt::Key_0);
  EXPECT_EQ(f.CurrentAddress(), 87);
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_EQ(prompter.boxes[0].kind, QStringLiteral("warning"));
  EXPECT_EQ(edit->text(), QStringLiteral("Broadcast"));
}

// --- Submit, modify, delete ------------------------------------------------------------

TEST_F(WindowTest, SubmitModifyAndDeleteByClicks) {
  MainWindow& f = open();
  submit(QStringLiteral("one"));
  submit(QStringLiteral("two"));
  submit(QStringLiteral("three"));
  EXPECT_EQ(f.list().lastRecord(), 3);
  // The position box shows where the next submit will go, one past the last record: three records
  // give 4.
  EXPECT_EQ(selRecNum(), QStringLiteral("4"));
  EXPECT_EQ(cellText(4, 2), QStringLiteral("two"));
  EXPECT_EQ(cellText(1, 2), QStringLiteral("右往左移动"));
  EXPECT_EQ(cellText(6, 2), QStringLiteral("修改"));
  EXPECT_EQ(cellText(7, 2), QStringLiteral("删除"));

  // Modify row 2: the editor takes the row, the position becomes 2.
  w<QComboBox>("LEDcolor")->setCurrentIndex(3);
  // Written straight into the list as GBK bytes. The colour box stands at index 3, 红, and the row
  // now says 绿, so the check after the click passes only if the colour was loaded from the row.
  f.list().setCell(core::kColourColumn, 2, gbk(u"绿"));
  clickCell(6, 2);
  EXPECT_EQ(w<QPlainTextEdit>("RecContext")->toPlainText(), QStringLiteral("two"));
  EXPECT_EQ(w<QComboBox>("LEDcolor")->currentText(), QStringLiteral("绿"));
  EXPECT_EQ(selRecNum(), QStringLiteral("2"));
  w<QPlainTextEdit>("RecContext")->setPlainText(QStringLiteral("TWO"));
  // A submit after Modify replaces the row in place: the count stays at 3, and the position goes
  // back from 2 to 4.
  click("Button2");
  EXPECT_EQ(cellText(4, 2), QStringLiteral("TWO"));
  EXPECT_EQ(f.list().lastRecord(), 3);
  EXPECT_EQ(selRecNum(), QStringLiteral("4"));

  // Delete row 1, answered No, then Yes (with the right button: any counts).
  prompter.answers = {false, true};
  // The prompter hands out its answers in order, so this click is refused and the list stays at 3
  // records; the next one is accepted.
  clickCell(7, 1);
  EXPECT_EQ(f.list().lastRecord(), 3);
  clickCell(7, 1, Qt::RightButton);
  ASSERT_EQ(prompter.boxes.size(), 2u);
  EXPECT_EQ(prompter.boxes[1].kind, QStringLiteral("question"));
  EXPECT_EQ(prompter.boxes[1].text, QStringLiteral("是否删除记录 Do you Want to Dell?"));
  EXPECT_EQ(prompter.boxes[1].caption, QStringLiteral("删除"));
  EXPECT_EQ(f.list().lastRecord(), 2);
  // Deleting row 1 moves the rest up, so the old row 2 is now row 1. Row 3 loses its content but
  // keeps its number.
  EXPECT_EQ(cellText(4, 1), QStringLiteral("TWO"));
  EXPECT_EQ(cellText(4, 3), QString());
  EXPECT_EQ(cellText(0, 3), QStringLiteral("3"));
  EXPECT_EQ(selRecNum(), QStringLiteral("3"));

  // Marker columns of an empty row and plain cells do nothing.
  prompter.boxes.clear();
  // Row 5 lies past the two remaining records and has no markers, so neither a question nor a load
  // into the editor may follow. Column 4 is content and never acts as a button.
  clickCell(7, 5);
  clickCell(6, 5);
  clickCell(4, 1);
  EXPECT_TRUE(prompter.boxes.empty());
  EXPECT_EQ(f.list().lastRecord(), 2);
}

// Writing past the end in overwrite mode fills the row without extending the list: with two
// records, row 5 gets its text, row 3 stays empty, the count stays 2 and the position returns to
// 3.
TEST_F(WindowTest, OverwriteModeWritesPositionFiveUncounted) {
  MainWindow& f = open();
  submit(QStringLiteral("a"));
  submit(QStringLiteral("b"));
  QComboBox* mode = w<QComboBox>("SaveOrNot");
  // Index 2 is 覆盖, the mode in which the position can be chosen; going back to index 1 locks the
  // position box again.
  mode->setCurrentIndex(2);
  EXPECT_TRUE(w<QWidget>("SelRecNum")->isEnabled());
  w<QComboBox>("SelRecNum")->setCurrentIndex(4);  // "5"
  submit(QStringLiteral("five"));
  EXPECT_EQ(cellText(4, 5), QStringLiteral("five"));
  EXPECT_EQ(cellText(4, 3), QString());
  EXPECT_EQ(f.list().lastRecord(), 2);
  EXPECT_EQ(selRecNum(), QStringLiteral("3"));
  mode->setCurrentIndex(1);
  EXPECT_FALSE(w<QWidget>("SelRecNum")->isEnabled());
}

TEST_F(WindowTest, PartitionDisablesEffectAndRepeatAndNamesTheCell) {
  MainWindow& f = open();
  QCheckBox* partition = w<QCheckBox>("PartitionDisplay");
  w<QComboBox>("SelTimes")->setCurrentIndex(3);
  // Clicks near the left edge, where the check mark is, because the middle of the widget can lie
  // beyond the caption and miss the clickable part.
  QTest::mouseClick(partition, Qt::LeftButton, {}, QPoint(5, partition->height() / 2));
  ASSERT_TRUE(partition->isChecked());
  EXPECT_FALSE(w<QWidget>("SelEffect")->isEnabled());
  EXPECT_FALSE(w<QWidget>("SelTimes")->isEnabled());
  submit(QStringLiteral("p"));
  EXPECT_EQ(cellText(1, 1), QStringLiteral("在分区显示"));
  // A disabled control still supplies its value: the repeat count chosen before partition mode was
  // switched on is stored in the row. The effect cell, in contrast, gets the partition text
  // instead of the selected effect.
  EXPECT_EQ(cellText(3, 1), QStringLiteral("4"));
  partition->setChecked(false);
  EXPECT_TRUE(w<QWidget>("SelEffect")->isEnabled());
  EXPECT_TRUE(w<QWidget>("SelTimes")->isEnabled());
  EXPECT_EQ(f.list().lastRecord(), 1);
}

// A window language combined with the marker texts written into the row; the two need not match.
struct MarkerRow {
  const char* name;
  UiLanguage window;
  const char* modify;
  const char* dell;
};
void PrintTo(const MarkerRow& row, std::ostream* os) { *os << row.name; }
const MarkerRow kMarkers[] = {
    {"english_markers_in_chinese_window", UiLanguage::Chinese, "Modify", "Dell"},
    {"chinese_markers_in_english_window", UiLanguage::English, "修改", "删除"},
    {"own_markers_in_english_window", UiLanguage::English, "Modify", "Dell"},
};
class Markers : public WindowTest, public ::testing::WithParamInterface<MarkerRow> {};

// A list can carry markers in the other language, as when it was saved under that language.
// Hovering and clicking have to recognise both pairs whatever the window's own language is.
TEST_P(Markers, WorkWhateverTheLanguage) {
  const MarkerRow& p = GetParam();
  MainWindow& f = open(p.window);
  submit(QStringLiteral("r1"));
  submit(QStringLiteral("r2"));
  const core::CodePage cp("GBK");
  // The list stores encoded bytes, so the marker texts are converted first. This replaces the
  // markers that submit wrote in the window's own language.
  f.list().setCell(core::kModifyColumn, 2, cp.encode(QString::fromUtf8(p.modify)).bytes);
  f.list().setCell(core::kDeleteColumn, 2, cp.encode(QString::fromUtf8(p.dell)).bytes);

  QWidget* viewport = grid()->viewport();
  // These are model indexes, counted from 0: (1, 6) is the Modify cell of list row 2, (1, 4) its
  // content cell, and (4, 7) the Delete cell of the empty list row 5.
  QTest::mouseMove(viewport, grid()->visualRect(grid()->model()->index(1, 6)).center());
  EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(viewport, grid()->visualRect(grid()->model()->index(1, 4)).center());
  EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseMove(viewport, grid()->visualRect(grid()->model()->index(4, 7)).center());
  EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);  // an empty row

  clickCell(6, 2);
  EXPECT_EQ(w<QPlainTextEdit>("RecContext")->toPlainText(), QStringLiteral("r2"));
  EXPECT_EQ(selRecNum(), QStringLiteral("2"));
  prompter.answers = {true};
  clickCell(7, 2);
  EXPECT_EQ(f.list().lastRecord(), 1);
}

INSTANTIATE_TEST_SUITE_P(Window, Markers, ::testing::ValuesIn(kMarkers),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The content limit ------------------------------------------------------------------

struct LimitRow {
  const char* name;
  QString typed;
  int warnings;
  QString kept;
};
void PrintTo(const LimitRow& row, std::ostream* os) { *os << row.name; }
// The limit is 120 bytes in the code page, not 120 characters. A line break counts as two, so 59 +
// 2 + 60 = 121 loses one b. A Chinese character takes two, so 61 of them make 122 bytes and 60 are
// kept.
const LimitRow kLimits[] = {
    {"exactly_120_bytes", QString(120, QLatin1Char('a')), 0, QString(120, QLatin1Char('a'))},
    {"121_bytes_cut_once", QString(121, QLatin1Char('a')), 1, QString(120, QLatin1Char('a'))},
    {"line_break_counts_two",
     QString(59, QLatin1Char('a')) + QLatin1Char('\n') + QString(60, QLatin1Char('b')), 1,
     QString(59, QLatin1Char('a')) + QLatin1Char('\n') + QString(59, QLatin1Char('b'))},
    {"sixty_one_chinese", QString::fromUtf8("汉").repeated(61), 1,
     QString::fromUtf8("汉").repeated(60)},
};
class ContentLimit : public WindowTest, public ::testing::WithParamInterface<LimitRow> {};

TEST_P(ContentLimit, WarnsOnceAndCuts) {
  const LimitRow& p = GetParam();
  open();
  QPlainTextEdit* editor = w<QPlainTextEdit>("RecContext");
  editor->setPlainText(p.typed);
  // Cutting the text changes the editor again, and that second change must not bring a second
  // warning.
  EXPECT_EQ(static_cast<int>(prompter.boxes.size()), p.warnings);
  if (p.warnings) {
    EXPECT_EQ(prompter.boxes[0].text, QStringLiteral("超出长度，不要超过120个字符(60个汉字)"));
    EXPECT_EQ(prompter.boxes[0].caption, QStringLiteral("记录"));
  }
  EXPECT_EQ(editor->toPlainText(), p.kept);
  // The editor stays usable: one more key goes in (and over the limit, is cut again).
  editor->setFocus();
  // Each row's kept text is exactly 120 bytes, so one more letter goes over the limit. With the
  // cursor at the start, the new z survives only if the cut is made at the end of the text.
  editor->moveCursor(QTextCursor::Start);
  QTest::keyClick(editor, Qt::Key_Z);
  EXPECT_TRUE(editor->toPlainText().startsWith(QLatin1Char('z')));
}

INSTANTIATE_TEST_SUITE_P(Window, ContentLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// The emoji has no GBK code. It is two UTF-16 units in a QString, and both have to go, or half a
// character would be left between b and c. The note field follows the same rule, and the boxes add
// up because they are not cleared in between.
TEST_F(WindowTest, UnencodableCharacterIsNamedAndTakenOut) {
  MainWindow& f = open();
  QPlainTextEdit* editor = w<QPlainTextEdit>("RecContext");
  editor->setPlainText(QString::fromUtf8("ab😀c"));
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_TRUE(prompter.boxes[0].text.contains(QString::fromUtf8("😀")));
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("abc"));
  w<QLineEdit>("RecBack")->setText(QString::fromUtf8("n😀"));
  EXPECT_EQ(prompter.boxes.size(), 2u);
  EXPECT_EQ(w<QLineEdit>("RecBack")->text(), QStringLiteral("n"));
  click("Button2");
  EXPECT_EQ(f.list().cell(core::kContentColumn, 1), QByteArray("abc"));
}

// setCell gets round the editor's limit, as a list from elsewhere might. Loading the row cuts the
// editor's copy to 120 bytes with one warning; the 130 bytes in the list stay until the user
// submits.
TEST_F(WindowTest, ModifyOfAnOverlongRowWarnsAndKeepsTheRow) {
  MainWindow& f = open();
  submit(QStringLiteral("short"));
  const QByteArray longCell(130, 'x');
  f.list().setCell(core::kContentColumn, 1, longCell);
  clickCell(6, 1);
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_EQ(w<QPlainTextEdit>("RecContext")->toPlainText(), QString(120, QLatin1Char('x')));
  EXPECT_EQ(f.list().cell(core::kContentColumn, 1), longCell);
}

// The editor holds a single \n, while the list and readValues() get \r\n. This is why a line break
// costs two bytes of the content limit.
TEST_F(WindowTest, LineBreakReachesTheListAsCrLf) {
  MainWindow& f = open();
  submit(QStringLiteral("a\nb"));
  EXPECT_EQ(f.list().cell(core::kContentColumn, 1), QByteArray("a\r\nb"));
  EXPECT_EQ(f.readValues().RecContext, QByteArray("a\r\nb"));
}

// --- The list file through the dialogs -------------------------------------------------

TEST_F(WindowTest, SaveThenOpenThroughTheDialogs) {
  MainWindow& f = open();
  w<QPlainTextEdit>("RecContext")->setPlainText(QStringLiteral("你好"));
  w<QLineEdit>("RecBack")->setText(QStringLiteral("n"));
  click("Button2");
  const QString path = dir.filePath(QStringLiteral("list.sml"));
  // The name queued here is the answer to the next file dialog, so it has to be set before the
  // click.
  prompter.fileNames = {path};
  click("SaveFile");
  ASSERT_EQ(prompter.dialogs.size(), 1u);
  const core::FileDialogRequest& save = prompter.dialogs[0];
  EXPECT_EQ(save.filterName, QStringLiteral("LED文件"));
  EXPECT_EQ(save.filterPattern, QStringLiteral("*.sml"));
  EXPECT_EQ(save.defaultSuffix, QStringLiteral("sml"));
  EXPECT_EQ(save.initialName, QStringLiteral("defult"));
  EXPECT_EQ(QDir(save.directory), QDir(dir.path()));
  EXPECT_TRUE(save.confirmOverwrite);
  // The exact file format: a header line and then one line per record, every cell followed by a
  // tab, the eighth included, and every line ended by CR LF. The text is in the code page, so the
  // comparison is made on bytes.
  const QByteArray expected =
      "\xb1\xe0\xba\xc5\t\xd0\xa7\xb9\xfb\t\xd1\xd5\xc9\xab\t\xd6\xd8\xb8\xb4\t"
      "\xcf\xd4\xca\xbe\xc4\xda\xc8\xdd\t\xb1\xb8\xd7\xa2\t\xd0\xde\xb8\xc4\t\xc9\xbe\xb3\xfd\t\r\n"
      "1\t\xd3\xd2\xcd\xf9\xd7\xf3\xd2\xc6\xb6\xaf\t\xc4\xac\xc8\xcf\t1\t\xc4\xe3\xba\xc3\tn\t"
      "\xd0\xde\xb8\xc4\t\xc9\xbe\xb3\xfd\t\r\n";
  EXPECT_EQ(readFileBytes(path), expected);

  // A different list, then the file again: the saved one comes back.
  submit(QStringLiteral("other"));
  submit(QStringLiteral("more"));
  prompter.fileNames = {path};
  click("OpenFile");
  EXPECT_TRUE(prompter.boxes.empty());
  EXPECT_FALSE(prompter.dialogs[1].confirmOverwrite);
  // Opening replaces the list and does not add to it: three records before, one after, and row 2
  // is empty again.
  EXPECT_EQ(f.list().lastRecord(), 1);
  EXPECT_EQ(cellText(4, 1), QStringLiteral("你好"));
  EXPECT_EQ(cellText(4, 2), QString());
  EXPECT_EQ(selRecNum(), QStringLiteral("2"));

  // Cancelled dialogs change nothing.
  prompter.fileNames = {QString(), QString()};
  click("OpenFile");
  click("SaveFile");
  EXPECT_EQ(readFileBytes(path), expected);
  EXPECT_EQ(f.list().lastRecord(), 1);
}

// Lines in the file are ended by CR LF, so a break inside a cell could not be told from the end of
// a record. The save is refused as a whole, the message counts rows from 1, and the file already
// at that path keeps its bytes.
TEST_F(WindowTest, RefusedCellNamesRowAndColumnAndKeepsTheOldFile) {
  MainWindow& f = open();
  submit(QStringLiteral("a"));
  submit(QStringLiteral("b"));
  submit(QStringLiteral("line\nbreak"));
  const QString path = dir.filePath(QStringLiteral("old.sml"));
  ASSERT_TRUE(writeFileBytes(path, "old bytes"));
  prompter.fileNames = {path};
  click("SaveFile");
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_EQ(prompter.boxes[0].kind, QStringLiteral("error"));
  EXPECT_TRUE(prompter.boxes[0].text.contains(QStringLiteral(
      "row 3, content: a line break cannot be stored in a list file; remove it and save again")))
      << prompter.boxes[0].text.toStdString();
  EXPECT_EQ(readFileBytes(path), QByteArray("old bytes"));
  EXPECT_EQ(f.list().lastRecord(), 3);
}

TEST_F(WindowTest, ReaderWarningsComeInOneBoxAfterTheList) {
  MainWindow& f = open();
  const QString path = dir.filePath(QStringLiteral("warn.sml"));
  // The header fills eight cells; the two records have a ninth, extra and more, for which the grid
  // has no column. The surplus is reported by the number of lines and the records still load.
  ASSERT_TRUE(writeFileBytes(path, QByteArray("Num\t\t\t\t\t\t\t\t\r\n"
                                              "1\tx\t\t\t\t\t\t\textra\t\r\n"
                                              "2\ty\t\t\t\t\t\t\tmore\t\r\n")));
  prompter.fileNames = {path};
  click("OpenFile");
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_EQ(prompter.boxes[0].kind, QStringLiteral("warning"));
  EXPECT_TRUE(prompter.boxes[0].text.contains(QStringLiteral("2 line(s)")))
      << prompter.boxes[0].text.toStdString();
  EXPECT_EQ(f.list().lastRecord(), 2);
  EXPECT_EQ(cellText(1, 2), QStringLiteral("y"));
  // Header captions come from the file as well, so a Chinese window can show Num after opening a
  // list.
  EXPECT_EQ(grid()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Num"));
}

// The old list may be given up only after the new one has been read, so a failed open leaves the
// records as they were.
TEST_F(WindowTest, UnreadableFileLeavesTheList) {
  MainWindow& f = open();
  submit(QStringLiteral("kept"));
  prompter.fileNames = {dir.filePath(QStringLiteral("missing.sml"))};
  click("OpenFile");
  ASSERT_EQ(prompter.boxes.size(), 1u);
  EXPECT_EQ(prompter.boxes[0].kind, QStringLiteral("error"));
  EXPECT_TRUE(prompter.boxes[0].text.startsWith(QStringLiteral("Cannot open file ")));
  EXPECT_EQ(cellText(4, 1), QStringLiteral("kept"));
  EXPECT_EQ(f.list().lastRecord(), 1);
}

// A FIFO chosen in the open dialog is refused at once: the window does not
// wait for a writer, and the box speaks the window's language.
TEST_F(WindowTest, AFifoIsRefusedWithoutWaitingOnIt) {
  const QString fifo = dir.filePath(QStringLiteral("pipe.sml"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // open() replaces the window on each pass, so the second language starts with an empty list and
  // needs its own record.
  for (UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
    SCOPED_TRACE(int(language));
    MainWindow& f = open(language);
    submit(QStringLiteral("kept"));
    prompter.boxes.clear();
    prompter.fileNames = {fifo};
    // Opening a FIFO for reading normally blocks until a writer appears, in which case the click
    // below would not return. The watchdog therefore has to exist before the click.
    testing_files::FifoWatchdog watchdog(fifo, 10000);
    click("OpenFile");
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].kind, QStringLiteral("error"));
    EXPECT_EQ(prompter.boxes[0].text, core::listFileNotPlainText(fifo, language));
    EXPECT_EQ(cellText(4, 1), QStringLiteral("kept"));
    EXPECT_EQ(f.list().lastRecord(), 1);
  }
}

// --- Row heights and painting --------------------------------------------------------

TEST_F(WindowTest, RowHeightsFollowTheContent) {
  open();
  QTableView* g = grid();
  const int line = QFontMetrics(g->font()).height();
  submit(QStringLiteral("short"));
  // 1000 characters cut to 118, which is under the 120-byte limit, so the row wraps over several
  // lines without a warning.
  submit(QStringLiteral("word ").repeated(200).left(118));
  EXPECT_EQ(g->rowHeight(0), line + line / 2);
  EXPECT_GT(g->rowHeight(1), 2 * line);
  // The expected height is worked out with the same wrapping function, cell font and text width as
  // the grid's, so it holds for whatever font the machine has. The half line added below is the
  // row's padding.
  const windows::WrappedText wrapped = windows::wrapCellText(
      cellText(4, 2), windows::CellDelegate::cellFont(g->font(), 4), windows::cellTextWidth(*g, 4));
  EXPECT_EQ(g->rowHeight(1), wrapped.height + line / 2);
  EXPECT_EQ(g->rowHeight(2), line * 3 / 2);  // empty row

  // A single word too wide for the cell ends in an ellipsis.
  const windows::WrappedText word =
      windows::wrapCellText(QString(300, QLatin1Char('W')), g->font(), 100);
  ASSERT_EQ(word.lines.size(), 1);
  EXPECT_TRUE(word.lines[0].endsWith(QChar(0x2026)));
}

// Counts paint and layout requests on the objects it is installed on. It returns false, so the
// events still reach their target and the grid behaves as usual.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  int layouts = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    if (e->type() == QEvent::LayoutRequest) ++layouts;
    return false;
  }
};

// Everything queued has run, and what that queued in turn: a zero-time timer
// came back twice in a row (a posted event and a timer due now both run
// before it).
bool eventsSettled() {
  for (int round = 0; round < 2; ++round) {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    if (!QTest::qWaitFor([&fired] { return fired; }, 10000)) return false;
  }
  return true;
}

// Guards against a loop in which painting changes a row height, the new height asks for a layout,
// and the layout paints again. The heights have to be settled before the first paint is counted.
TEST_F(WindowTest, PaintingAFullListSettles) {
  MainWindow& f = open();
  {
    core::MessageList::BulkChange bulk(f.list());
    for (int r = 1; r <= 200; ++r) {
      // One to fifteen repetitions of eight bytes: row 14 gets 15 × 8 = 120, the longest content
      // allowed, and row 15 starts again with 8. The mix makes neighbouring rows differ in height.
      f.list().setCell(core::kContentColumn, r, QByteArray("message ").repeated(r % 15 + 1));
      f.list().setCell(core::kModifyColumn, r, gbk(u"修改"));
      f.list().setCell(core::kDeleteColumn, r, gbk(u"删除"));
    }
    f.list().setLastRecord(200);
  }
  ASSERT_TRUE(eventsSettled());
  const int changes = f.rowHeights().changes();
  // Makes sure that filling the list did change heights; otherwise the later comparisons with this
  // number would prove nothing.
  EXPECT_GT(changes, 0);

  PaintCounter counter;
  // Paint events go to the viewport and layout requests can go to the view itself, so the filter
  // sits on both.
  grid()->viewport()->installEventFilter(&counter);
  grid()->installEventFilter(&counter);
  // repaint() paints before it returns, so the counter can be read on the next line. Whatever is
  // counted after that was asked for by the painting itself.
  grid()->viewport()->repaint();  // paints once, asks for nothing more
  const int paintsAfterRepaint = counter.paints;
  EXPECT_GE(paintsAfterRepaint, 1);
  ASSERT_TRUE(eventsSettled());
  EXPECT_EQ(counter.paints, paintsAfterRepaint);
  EXPECT_EQ(counter.layouts, 0);
  EXPECT_EQ(f.rowHeights().changes(), changes);

  // Scrolling paints rows it had not shown: no height changes from that either.
  grid()->scrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(f.rowHeights().changes(), changes);
}

// --- Line operations and the other windows ----------------------------------------------

TEST_F(WindowTest, LineBusyDisablesTheLineOperations) {
  MainWindow& f = open();
  f.setLineBusy(true);
  for (const char* name : {"SendNotSave", "DelMessage", "Button1", "Button3", "Button5", "Button6",
                           "ClrAllRec", "OpenCom"})
    EXPECT_FALSE(w<QWidget>(name)->isEnabled()) << name;
  EXPECT_TRUE(w<QWidget>("Button2")->isEnabled());
  f.setLineBusy(false);
  EXPECT_TRUE(w<QWidget>("SendNotSave")->isEnabled());
}

TEST_F(WindowTest, ReadValuesReadsTheControls) {
  MainWindow& f = open(UiLanguage::English);
  w<QComboBox>("DelMesNum")->setEditText(QStringLiteral("3"));
  w<QComboBox>("LEDcolor")->setCurrentIndex(2);
  w<QComboBox>("SelComNum")->setEditText(QStringLiteral("4"));
  const windows::MainWindowValues v = f.readValues();
  EXPECT_EQ(v.DelMesNum, 3);  // the typed text is the item "3"
  EXPECT_EQ(v.DelMesNumText, QByteArray("3"));
  EXPECT_EQ(v.LEDcolor, 2);
  EXPECT_EQ(v.LEDcolorItems, (QList<QByteArray>{"Default", "Red_Green", "Red", "Green"}));
  EXPECT_EQ(v.SelComNum, QByteArray("4"));
  EXPECT_EQ(v.SaveOrNot, 1);
  EXPECT_EQ(v.ListDelay, QByteArray("500"));
  // No item has the text 12, so the index becomes -1. The typed text is reported separately in
  // DelMesNumText, so a caller can still use a number that is not in the box.
  w<QComboBox>("DelMesNum")->setEditText(QStringLiteral("12"));
  EXPECT_EQ(f.readValues().DelMesNum, -1);
}

TEST_F(WindowTest, StatusLineReplacesItsTextAndSignalsEachTime) {
  MainWindow& f = open();
  QPlainTextEdit* state = w<QPlainTextEdit>("AllState");
  int changes = 0;
  // The second message equals the first and still has to signal, so that whoever follows the
  // status line sees two results and not one.
  QObject::connect(state, &QPlainTextEdit::textChanged, [&] { ++changes; });
  f.showStatus(QStringLiteral("SEND OK!"));
  f.showStatus(QStringLiteral("SEND OK!"));
  EXPECT_EQ(state->toPlainText(), QStringLiteral("SEND OK!"));
  EXPECT_EQ(changes, 2);
}

TEST_F(WindowTest, OpenComHoldsThePortAndLocksItsNumber) {
  MainWindow& f = open();
  // Called directly because the button is hidden. The same call opens the port and closes it
  // again, depending on its state.
  f.OpenComClick();
  // The command runs on the line and its captions arrive later, so the checks have to wait until
  // the line is idle.
  ASSERT_TRUE(lineIdle());
  EXPECT_TRUE(f.PortIsOpen());
  EXPECT_EQ(w<QLabel>("ComState")->text(), QStringLiteral("OK"));
  // The caption names what the next click will do, so it reads 关闭串口 while the port is open.
  EXPECT_EQ(w<QPushButton>("OpenCom")->text(), QStringLiteral("关闭串口"));
  EXPECT_FALSE(w<QWidget>("SelComNum")->isEnabled());
  EXPECT_EQ(w<QPlainTextEdit>("AllState")->toPlainText(),
            QStringLiteral("COM IS OPEN! 9600 8Bit 1Stop "));
  f.OpenComClick();
  ASSERT_TRUE(lineIdle());
  EXPECT_FALSE(f.PortIsOpen());
  EXPECT_EQ(w<QLabel>("ComState")->text(), QStringLiteral("CLOSE"));
  EXPECT_EQ(w<QPushButton>("OpenCom")->text(), QStringLiteral("打开串口"));
  EXPECT_TRUE(w<QWidget>("SelComNum")->isEnabled());
  EXPECT_FALSE(w<QWidget>("OpenCom")->isVisible());  // hidden, working all the same
}

}  // namespace

// Its own main, because widgets need a QApplication that exists before the first test and outlives
// the last.
int main(int argc, char** argv) {
  // ctest sets the platform; a bare run (and the test discovery) gets it here.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform is read during construction, so the environment variable has to be set before
  // this line.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
