/*
 * Defines the texts shown to operators and builds those that depend on language, code page or
 * run-time values. Fixed captions and markers are stored as plain C strings, while choice items
 * and the clock text pass through the code page and come out as bytes that can be compared with a
 * control's contents. Message and status texts stay QStrings with their values filled in. Nothing
 * here keeps state, so a changed language or code page takes effect at the next call.
 */
#include "texts.h"

#include "conversions.h"

namespace core {

// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope would be local to this source file.
const std::array<const char*, 8> kCaptionsChinese = {"编号",     "效果", "颜色", "重复",
                                                     "显示内容", "备注", "修改", "删除"};
const std::array<const char*, 8> kCaptionsEnglish = {"Num",     "Effect", "Color",  "Repeat",
                                                     "Content", "Note",   "Modify", "Dell"};
// The four markers spell the last two captions of each set again as separate literals, so an edit
// to a caption does not reach them.
const char* const kModifyMarkerChinese = "修改";
const char* const kDeleteMarkerChinese = "删除";
const char* const kModifyMarkerEnglish = "Modify";
const char* const kDeleteMarkerEnglish = "Dell";
const char* const kPartitionEffect = "在分区显示";
// The two limits agree because a Chinese character takes two bytes in GBK: 60 times 2 is 120.
const char* const kContentTooLongText = "超出长度，不要超过120个字符(60个汉字)";
const char* const kContentTooLongCaption = "记录";
const char* const kDeleteQuestionText = "是否删除记录 Do you Want to Dell?";
const char* const kDeleteQuestionCaption = "删除";

QByteArray programText(QStringView text, const CodePage& codePage) {
  return codePage.encode(text.toString()).bytes;
}

// Both lists keep the same effect at the same position, so an index means the same in either
// language. The English items are plain ASCII and bypass the code page.
QList<QByteArray> effectItems(UiLanguage language, const CodePage& codePage) {
  if (language == UiLanguage::English)
    return {"RightToLeft", "BottomToTop", "Flash", "Stay", "Rain", "DoubleLine"};
  return {programText(u"右往左移动", codePage), programText(u"下往上移动", codePage),
          programText(u"闪烁", codePage),       programText(u"静止", codePage),
          programText(u"上往下覆盖", codePage), programText(u"双行", codePage)};
}

// Index 2 is Red in the English list but 绿 (green) in the Chinese one, so an index must not be
// carried over as a colour.
QList<QByteArray> colourItems(UiLanguage language, const CodePage& codePage) {
  if (language == UiLanguage::English) return {"Default", "Red_Green", "Red", "Green"};
  return {programText(u"默认", codePage), programText(u"红绿", codePage),
          programText(u"绿", codePage), programText(u"红", codePage)};
}

QByteArray deleteAllItem(UiLanguage language, const CodePage& codePage) {
  return language == UiLanguage::English ? QByteArray("DellAll")
                                         : programText(u"全部删除", codePage);
}

QList<QByteArray> clockModeItems(const CodePage& codePage) {
  // Cuts off the last two effects, which have no clock mode. By position, 闪烁 at index 2 goes with
  // 'D' and 静止 at index 3 with 'C'.
  return effectItems(UiLanguage::Chinese, codePage).mid(0, 4);
}

QByteArray broadcastWordChinese(const CodePage& codePage) { return programText(u"广播", codePage); }

QString addressWarningText() { return QStringLiteral("地址范围是0-255，87和90除外"); }
QString addressWarningCaption() { return QStringLiteral("改变地址"); }
QByteArray textAfterAddressWarning() { return QByteArray(kBroadcastWordEnglish); }

QString conversionErrorText(const ConversionError& error, const CodePage& codePage) {
  // The refused text is held as code page bytes and is decoded first, so Chinese input shows
  // readably: 12x gives "'12x' is not a valid integer value".
  return QStringLiteral("'%1' is not a valid integer value").arg(codePage.decode(error.text()));
}

namespace status {
QString sending(int row, int lastRecord) {
  return QStringLiteral("SENDING") + QString::number(row) + QStringLiteral(" OF ") +
         QString::number(lastRecord);
}
QString clockSet(const QString& dateTimeText) {
  return QStringLiteral("SEND ") + dateTimeText + QStringLiteral("   OK");
}
QString stopped(int rowsSent, int lastRecord) {
  return QStringLiteral("STOPPED: %1 OF %2 SENT").arg(rowsSent).arg(lastRecord);
}
}  // namespace status

// In GBK the 10 Chinese characters take 20 bytes and the 16 ASCII ones 16, which makes 36.
QString timePlaceholder() { return QStringLiteral("今天是20$G年$E月$D日星期$F 时间$C:$B"); }

QByteArray timePlaceholderText(const CodePage& codePage) {
  return codePage.encode(timePlaceholder()).bytes;
}

QString unencodableWarningText(const QString& characters) {
  // %1 stands in both language halves; a single arg call fills every place with the same number.
  return QStringLiteral(
             "显示屏不能显示这些字符，已从文本中删除：%1\n"
             "The display cannot show these characters; they were taken out: %1")
      .arg(characters);
}

QString fileOpenErrorText(const QString& path, const QString& reason) {
  // Passing both values in one arg call fills them in a single pass, so a path that contains "%2"
  // is shown as it is.
  return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
}

QString fileReadErrorText(const QString& path, const QString& reason) {
  return QStringLiteral("Cannot read file \"%1\". %2").arg(path, reason);
}

QString listFileNotPlainText(const QString& path, UiLanguage language) {
  if (language == UiLanguage::English)
    return QStringLiteral("Cannot open file %1: it is not a plain file, and a list file is one")
        .arg(path);
  return QStringLiteral("无法打开文件 %1：它不是普通文件，列表文件必须是普通文件").arg(path);
}

QString listFileTooLargeText(const QString& path, qint64 size, qint64 limit, UiLanguage language) {
  if (language == UiLanguage::English)
    return QStringLiteral(
               "Cannot open file %1: its %2 bytes are more than a list file can hold (at most %3 bytes)")
        .arg(path)
        .arg(size)
        .arg(limit);
  // Each arg fills the lowest-numbered mark left, so the order must stay path, size, limit.
  return QStringLiteral("无法打开文件 %1：文件有 %2 字节，超过列表文件的上限（最多 %3 字节）")
      .arg(path)
      .arg(size)
      .arg(limit);
}

QString passwordFileBrokenText(const QString& path) {
  return QStringLiteral(
             "密码文件 \"%1\" 的散列行无法识别 The password file \"%1\" is marked as a salted hash "
             "but its line does not parse; no password opens it until it is written again.")
      .arg(path);
}

QString pictureLoadErrorText(const QString& path, const QString& reason) {
  return QStringLiteral("Cannot load picture \"%1\". %2").arg(path, reason);
}

}  // namespace core
