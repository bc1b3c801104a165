// The system's own texts in one place: the two caption sets of the controls,
// the list's captions and markers, the status texts, the message boxes'
// texts and captions. The operators know them, so each is kept byte for byte.
//
// Texts that meet a control's or a cell's bytes are compared in the
// display's code page: the functions taking a CodePage give them as bytes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

#include "codepage.h"
#include "settings.h"

namespace core {

class ConversionError;

// A program text in the display's code page (GBK unless configured otherwise).
QByteArray programText(QStringView text, const CodePage& codePage = CodePage());

// --- Caption sets of the main window's choices ----------------------------------

// Item texts of the effect and colour choices. The colour items do not stand in the
// same order in the two sets; the rules go by position, never by meaning.
QList<QByteArray> effectItems(UiLanguage language, const CodePage& codePage = CodePage());
QList<QByteArray> colourItems(UiLanguage language, const CodePage& codePage = CodePage());
// The first item of the delete choice: "全部删除" / "DellAll".
QByteArray deleteAllItem(UiLanguage language, const CodePage& codePage = CodePage());

// The effect items the clock command recognises, Chinese in both
// languages, in the order of their mode letters 'A', 'B', 'D', 'C'.
QList<QByteArray> clockModeItems(const CodePage& codePage = CodePage());

// "广播" and "Broadcast": the address texts meaning every display.
QByteArray broadcastWordChinese(const CodePage& codePage = CodePage());
inline constexpr char kBroadcastWordEnglish[] = "Broadcast";

// --- The message list: captions and markers (UTF-8 here, encoded per code page)

extern const std::array<const char*, 8> kCaptionsChinese;
extern const std::array<const char*, 8> kCaptionsEnglish;
extern const char* const kModifyMarkerChinese;  // "修改"
extern const char* const kDeleteMarkerChinese;  // "删除"
extern const char* const kModifyMarkerEnglish;  // "Modify"
extern const char* const kDeleteMarkerEnglish;  // "Dell"
extern const char* const kPartitionEffect;      // "在分区显示"

// --- Message boxes ---------------------------------------------------------------

extern const char* const kContentTooLongText;  // the content limit's warning box
extern const char* const kContentTooLongCaption;
extern const char* const kDeleteQuestionText;  // the delete confirmation box
extern const char* const kDeleteQuestionCaption;

QString addressWarningText();          // "地址范围是0-255，87和90除外"
QString addressWarningCaption();       // "改变地址"
QByteArray textAfterAddressWarning();  // "Broadcast", in both languages

namespace box {
inline const QString kPortNotOpen = QStringLiteral("串口没有打开");
inline const QString kPortNotOpenCaption = QStringLiteral("COM");
inline const QString kChangeNumberQuestion =
    QStringLiteral("非常危险，是否改编编号 Do you want to change?");
inline const QString kChangeNumberCaption = QStringLiteral("改变编号");
inline const QString kWrongPassword = QStringLiteral("密码错误请重新输入 password error ");
inline const QString kWrongPasswordCaption = QStringLiteral("密码错误");
}  // namespace box

// The text of the error box for a text that is not a number.
QString conversionErrorText(const ConversionError& error, const CodePage& codePage);

// --- The files beside the program -------------------------------------------------

// The error boxes for a file that cannot be opened, read or (a picture)
// loaded: the path as looked for, then the system's reason.
QString fileOpenErrorText(const QString& path, const QString& reason);
QString fileReadErrorText(const QString& path, const QString& reason);
QString pictureLoadErrorText(const QString& path, const QString& reason);
// The error box for a password file whose hash line does not parse.
QString passwordFileBrokenText(const QString& path);

// The error boxes for a chosen list file that is no plain file (a FIFO, a
// device, a folder), and for one larger than any list file can be; in the
// window's caption language.
QString listFileNotPlainText(const QString& path, UiLanguage language);
QString listFileTooLargeText(const QString& path, qint64 size, qint64 limit, UiLanguage language);

// The warning for characters the displays cannot show, naming them.
QString unencodableWarningText(const QString& characters);

// --- Status texts (the main window's and the settings dialog's status lines) ------

namespace status {
inline const QString kReady = QStringLiteral("Ready");  // after start-up
inline const QString kSendOk = QStringLiteral("SEND OK!");
inline const QString kNoPort = QStringLiteral("串口不存在");
inline const QString kListComError = QStringLiteral("COM Err!");
inline const QString kComError = QStringLiteral("COM Error");
inline const QString kWaiting = QStringLiteral("Sending...Waiting..");
inline const QString kDeleteOk = QStringLiteral("DELL OK!");
inline const QString kClearAllOk = QStringLiteral("SEND OK! DELL ALL RECORD IN LED");
inline const QString kPortOpen = QStringLiteral("COM IS OPEN! 9600 8Bit 1Stop ");
inline const QString kPortClosed = QStringLiteral("COM IS CLOSE!");
inline const QString kTimeChipNote =
    QStringLiteral("注意：只有安装了时间IC(DS1302)才可以显示出时间,如有疑问,请与供应商联系");
inline const QString kSettingsSent = QStringLiteral("  SEND OK");
inline const QString kSettingsComError = QStringLiteral(" COM ERR");
// "SENDING3 OF 12"
QString sending(int row, int lastRecord);
// "SEND " + date-time text + "   OK"
QString clockSet(const QString& dateTimeText);
// A list send stopped by the operator: "STOPPED: 3 OF 12 SENT".
QString stopped(int rowsSent, int lastRecord);
}  // namespace status

// --- The clock placeholder --------------------------------------------------------

// "今天是20$G年$E月$D日星期$F 时间$C:$B" (36 bytes in GBK); the display fills
// the marks from its own clock.
QString timePlaceholder();
QByteArray timePlaceholderText(const CodePage& codePage);

}  // namespace core
