// The rules from control values to frame bytes, as tables.
#include <gtest/gtest.h>

#include "conversions.h"
#include "ops_test_doubles.h"
#include "rules.h"

using namespace core;
using testing_ops::gbk;

namespace {

// Checks the functions that turn list positions, cell texts and dates into the letters, bits and
// numbers of a frame. Direct sending chooses by position, so its results do not depend on the
// language, while list sending compares the cell's GBK text with the items of the running language
// and falls back to a default when none fits. Numbers typed as text travel as a Number, which
// throws ConversionError only when it is read. The later tests cover the address, the clock bytes
// and the date texts.
struct DirectEffectCase {
  const char* name;
  bool partition;
  int effectIndex;
  int fontIndex;
  char expected;
};

// The letters do not follow the index order: 2 gives 'D' and 3 gives 'C'. A partition gives 'P'
// before the index is looked at. Any tested font index but 0, even -1, then sets bit 0x20, which
// makes the letter lower case: 'B' 0x42 becomes 'b' 0x62.
TEST(DirectSendRules, EffectLetterPartitionFirstThenIndexThenFontBit) {
  const DirectEffectCase cases[] = {
      {"RightToLeft", false, 0, 0, 'A'},
      {"BottomToTopSecondFont", false, 1, 1, 'b'},
      {"FlashIsD", false, 2, 0, 'D'},
      {"StayIsC", false, 3, 0, 'C'},
      {"RainIsE", false, 4, 0, 'E'},
      {"DoubleLineIsF", false, 5, 0, 'F'},
      {"NoItemChosen", false, -1, 0, 'A'},
      {"PartitionBeatsEffect", true, 3, 0, 'P'},
      {"PartitionSecondFont", true, 1, 1, 'p'},
      {"PartitionWithNoItemChosen", true, -1, 0, 'P'},
      {"NoFontChosenStillSecondFont", false, 0, -1, 'a'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withFontBit(directEffectLetter(c.partition, c.effectIndex), c.fontIndex), c.expected);
  }
}

TEST(DirectSendRules, ColourBitsFollowThePositionNotTheCaption) {
  // Index 2 is "绿" in Chinese and "Red" in English; both give 0x80.
  const std::pair<int, int> cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 0x80}, {3, 0x40}};
  for (auto [index, bits] : cases) EXPECT_EQ(colourBitsByIndex(index), bits) << index;
}

// The slot text is converted only for Overwrite. That is why "abc" passes with index 1 but throws
// below, and why "3" gives slot 0 in the other modes.
TEST(DirectSendRules, StoreFlagAndSlotBySavingMode) {
  struct Case {
    const char* name;
    int index;
    QByteArray slotText;
    char flag;
    int slot;
  } const cases[] = {
      {"NotSaveShowsOnly", 0, "3", '0', 0},
      {"AddStoresWithoutSlot", 1, "3", 'M', 0},
      {"OverwriteTakesTheSlot", 2, "3", 'M', 3},
      {"NoItemChosenAdds", -1, "3", 'M', 0},
      {"SlotTextIgnoredOutsideOverwrite", 1, "abc", 'M', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StoreChoice s = storeChoice(storingByIndex(c.index), Number::fromText(c.slotText));
    EXPECT_EQ(s.storeFlag, c.flag);
    EXPECT_EQ(s.slot, c.slot);
  }
  EXPECT_THROW(storeChoice(Storing::Overwrite, Number::fromText("abc")), ConversionError);
  EXPECT_THROW(storeChoice(Storing::Overwrite, Number::fromText("")), ConversionError);
}

// A text that matches no item goes as 'A', including a row saved in the other language. The double
// line item is also 'A' here, although direct sending gives it 'F'. The partition text is
// recognised in Chinese under both languages.
TEST(ListSendRules, EffectLetterByTheRunningLanguagesItemTexts) {
  const auto zh = effectItems(UiLanguage::Chinese);
  const auto en = effectItems(UiLanguage::English);
  struct Case {
    const char* name;
    QByteArray cell;
    // A reference, so zh and en above must outlive the table.
    const QList<QByteArray>& items;
    char expected;
  } const cases[] = {
      {"ZhRightToLeft", gbk(u"右往左移动"), zh, 'A'},
      {"ZhBottomToTop", gbk(u"下往上移动"), zh, 'B'},
      {"ZhFlash", gbk(u"闪烁"), zh, 'D'},
      {"ZhStay", gbk(u"静止"), zh, 'C'},
      {"ZhCover", gbk(u"上往下覆盖"), zh, 'E'},
      {"ZhDoubleLineGoesAsA", gbk(u"双行"), zh, 'A'},
      {"ZhPartition", gbk(u"在分区显示"), zh, 'P'},
      {"EnBottomToTop", "BottomToTop", en, 'B'},
      {"EnFlash", "Flash", en, 'D'},
      {"EnStay", "Stay", en, 'C'},
      {"EnRain", "Rain", en, 'E'},
      {"EnDoubleLineGoesAsA", "DoubleLine", en, 'A'},
      {"EnPartitionStillChinese", gbk(u"在分区显示"), en, 'P'},
      {"ChineseRowUnderEnglishProgram", gbk(u"下往上移动"), en, 'A'},
      {"EnglishRowUnderChineseProgram", "Flash", zh, 'A'},
      {"EmptyCell", "", zh, 'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listEffectLetter(c.cell, c.items), c.expected);
  }
}

// The bits go with the item's place in its list and not with the colour named: "绿" and "Red" both
// give 0x80, so "Green" gives 0x40 in English. Unknown texts give 0, the same as the default item.
TEST(ListSendRules, ColourBitsByItemTextOfTheRunningLanguage) {
  const auto zh = colourItems(UiLanguage::Chinese);
  const auto en = colourItems(UiLanguage::English);
  struct Case {
    const char* name;
    QByteArray cell;
    const QList<QByteArray>& items;
    int bits;
  } const cases[] = {
      {"ZhGreenIs80", gbk(u"绿"), zh, 0x80},
      {"ZhRedIs40", gbk(u"红"), zh, 0x40},
      {"ZhRedGreenIsDefault", gbk(u"红绿"), zh, 0},
      {"ZhDefault", gbk(u"默认"), zh, 0},
      {"EnRedIs80", "Red", en, 0x80},
      {"EnGreenIs40", "Green", en, 0x40},
      {"EnRedGreenIsDefault", "Red_Green", en, 0},
      {"ChineseRowUnderEnglishProgram", gbk(u"绿"), en, 0},
      {"EnglishRowUnderChineseProgram", "Red", zh, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listColourBits(c.cell, c.items), c.bits);
  }
}

TEST(DeleteRules, FirstItemDeletesAllElseStrictText) {
  EXPECT_EQ(deleteSlot(0, gbk(u"全部删除")).read(), 0);
  EXPECT_EQ(deleteSlot(0, "x").read(), 0);  // the first item whatever the text
  EXPECT_EQ(deleteSlot(5, "5").read(), 5);
  // Index and text differ here, which shows that the slot comes from the text; in the line above
  // both are 5.
  EXPECT_EQ(deleteSlot(-1, "12").read(), 12);  // typed, no item chosen
  // Not a number: the slot is made, the conversion fails where it is read.
  const Number typed = deleteSlot(-1, "x");
  EXPECT_THROW(typed.read(), ConversionError);
}

// The clock has its own shorter table: the cover text gives 'A' here but 'E' in list sending, and
// English texts are not recognised at all.
TEST(ClockRules, ModeLetterFromFixedChineseTextsInBothLanguages) {
  const std::pair<QByteArray, char> cases[] = {
      {gbk(u"右往左移动"), 'A'},
      {gbk(u"下往上移动"), 'B'},
      {gbk(u"闪烁"), 'D'},
      {gbk(u"静止"), 'C'},
      {gbk(u"上往下覆盖"), 'A'},
      {gbk(u"双行"), 'A'},
      {"BottomToTop", 'A'},
      {"Flash", 'A'},
      {"Stay", 'A'},
  };
  for (const auto& [text, mode] : cases)
    EXPECT_EQ(clockModeLetter(text), mode) << text.toHex().constData();
}

// Numbers from 0 to 255 are taken as they are. Any other number becomes 87, the broadcast address,
// with the warning flag set. The broadcast words give the same 87 without a warning, and text that
// is neither throws.
TEST(AddressSelection, TextToCurrentAddress) {
  struct Case {
    const char* name;
    QByteArray text;
    int address;
    bool warn;
  } const cases[] = {
      {"Typing3", "3", 3, false},
      {"Typing30", "30", 30, false},
      {"Typing300Warns", "300", 87, true},
      {"BroadcastNumberNoWarning", "87", 87, false},
      {"NinetyIsAccepted", "90", 90, false},
      {"MinusOneWarns", "-1", 87, true},
      {"Zero", "0", 0, false},
      {"Top", "255", 255, false},
      {"JustAbove", "256", 87, true},
      {"ChineseBroadcast", gbk(u"广播"), 87, false},
      {"EnglishBroadcast", "Broadcast", 87, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AddressChoice choice = selectAddress(c.text);
    EXPECT_EQ(choice.address, c.address);
    EXPECT_EQ(choice.outOfRange, c.warn);
  }
  // The start-up misspelling is no broadcast word: it is a conversion error.
  for (const QByteArray& bad : {QByteArray("abc"), QByteArray(""), QByteArray("Boardcast")})
    EXPECT_THROW(selectAddress(bad), ConversionError) << bad.constData();
  EXPECT_EQ(addressWarningText(), QStringLiteral("地址范围是0-255，87和90除外"));
  EXPECT_EQ(addressWarningCaption(), QStringLiteral("改变地址"));
  // This text is itself a broadcast word, so selecting it again gives 87 without a second warning.
  EXPECT_EQ(textAfterAddressWarning(), QByteArray("Broadcast"));
}

// The frames' bytes are pinned in the builders' tests; here only what the
// program hands them.
TEST(Frames, ClearAllTakesTheLowEightBitsOfTheCurrentAddress) {
  // 259 is 0x103, so its low eight bits are 3; 87 is the code of 'W'.
  EXPECT_EQ(clearAllFrame(259).at(8), '\x03');
  EXPECT_EQ(clearAllFrame(87).at(8), 'W');
}

TEST(Frames, DirectClockReadsEveryFieldOfOneDateTime) {
  const signlink::ClockReading r = clockReading(QDateTime(QDate(2013, 1, 4), QTime(13, 45, 7)));
  EXPECT_EQ(r.year, 2013);
  EXPECT_EQ(r.month, 1);
  EXPECT_EQ(r.day, 4);
  EXPECT_EQ(r.hour, 13);
  EXPECT_EQ(r.minute, 45);
  EXPECT_EQ(r.second, 7);
  EXPECT_EQ(r.isoWeekday, 5);  // a Friday
}

// The frame's weekday is one above the ISO number, with Sunday wrapping from 7 to 1: Friday is 5
// in ISO and 6 here, Saturday 6 and 7.
TEST(Frames, DirectClockWeekdayCountsFromSunday) {
  // 2013-01-06 is a Sunday.
  const std::pair<QDate, int> cases[] = {{QDate(2013, 1, 6), 1},
                                         {QDate(2013, 1, 7), 2},
                                         {QDate(2013, 1, 4), 6},
                                         {QDate(2013, 1, 5), 7}};
  for (const auto& [date, weekday] : cases)
    EXPECT_EQ(directClockFrame(QDateTime(date, QTime(0, 0))).at(15), weekday)
        << date.toString().toStdString();
}

TEST(Frames, DirectClockBcdAtTheEdges) {
  const QByteArray frame = directClockFrame(QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)));
  // Each byte holds two decimal digits, so 59 is sent as 0x59. After the two bytes for seconds and
  // minutes come hour, day, month, weekday and the year without its century: 23, 31, 12, 5, 99.
  EXPECT_EQ(frame.mid(10), QByteArray("\x59\x59\x23\x31\x12\x05\x99", 7));  // a Thursday
  const QByteArray start = directClockFrame(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)));
  // The explicit length is needed because the literal begins with zero bytes. The year 2000 gives
  // 00, and that day was a Saturday, hence 7.
  EXPECT_EQ(start.mid(10), QByteArray("\x00\x00\x00\x01\x01\x07\x00", 7));
}

TEST(Placeholder, TimeTextIs36BytesInGbk) {
  const QByteArray text = timePlaceholderText(CodePage("GBK"));
  // Ten Chinese characters at two bytes each and sixteen ASCII characters make 20 + 16 = 36.
  EXPECT_EQ(text.size(), 36);
  EXPECT_EQ(text, gbk(u"今天是20$G年$E月$D日星期$F 时间$C:$B"));
}

TEST(ClockText, DateAloneOnlyAtExactMidnight) {
  const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
  const QDate day(2013, 1, 4);
  // The expected date comes from the same locale object, so the test does not depend on how that
  // locale writes a short date.
  const QString date = locale.toString(day, QLocale::ShortFormat);
  EXPECT_EQ(dateTimeText(QDateTime(day, QTime(0, 0)), locale), date);
  // One millisecond after midnight is enough to bring the time back, so the test for midnight must
  // not round to seconds.
  EXPECT_TRUE(dateTimeText(QDateTime(day, QTime(0, 0, 0, 1)), locale).startsWith(date + ' '));
  const QString afternoon = dateTimeText(QDateTime(day, QTime(13, 45, 7)), locale);
  EXPECT_TRUE(afternoon.startsWith(date + ' ')) << afternoon.toStdString();
  EXPECT_TRUE(afternoon.contains(QStringLiteral("13:45:07"))) << afternoon.toStdString();
}

}  // namespace
