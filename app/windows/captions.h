// The windows' own captions: the port command's, the main window's and the
// settings dialog's, and the English captions keyed by object name. The
// operators know them, so each is kept byte for byte.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>

#include "settings.h"

class QWidget;

namespace windows {

using core::UiLanguage;

// A caption for the control of that object name.
struct ControlCaption {
  const char* control;
  const char* text;
};

// Sets each caption on the child of `window` with its object name: a label's
// or a button's text.
template <std::size_t N>
void applyCaptions(QWidget* window, const ControlCaption (&captions)[N]);
void applyCaptions(QWidget* window, const ControlCaption* captions, std::size_t count);
template <std::size_t N>
void applyCaptions(QWidget* window, const ControlCaption (&captions)[N]) {
  applyCaptions(window, captions, N);
}

// --- The port command's captions ------------------------------------------------

namespace caption {
inline const QString kOpenPort = QStringLiteral("打开串口");   // OpenCom while closed
inline const QString kClosePort = QStringLiteral("关闭串口");  // OpenCom while held
inline const QString kComStateOk = QStringLiteral("OK");
inline const QString kComStateError = QStringLiteral("ERR");
inline const QString kComStateClosed = QStringLiteral("CLOSE");
}  // namespace caption

// --- The main window's own captions ----------------------------------------------

namespace form1 {
inline const QString kDesignCaption =
    QStringLiteral("LumarqV48");  // then a blank and the build date
inline const QString kRecContextChinese = QStringLiteral("在此输入显示信息");
inline const QString kRecContextEnglish = QStringLiteral("Key in the Message");
inline const QString kRecBackEnglish = QStringLiteral("Null");
inline const QString kSelAddressEnglishFirst =
    QStringLiteral("Boardcast");  // replaced again at once
inline const QString kListFileFilterName = QStringLiteral("LED文件");
inline const QString kListFileFilterPattern = QStringLiteral("*.sml");
inline const QString kListFileSuffix = QStringLiteral("sml");
inline const QString kListFileInitialName = QStringLiteral("defult");

// The English captions, control by control, in the order they are set.
inline constexpr ControlCaption kEnglishCaptions[] = {
    {"LEDNum", "Address"},
    {"Label2", "Save"},
    {"LEDRecNum", "Save Num"},
    {"RecEffect", "Effect"},
    {"RecTimes", "Repeat"},
    {"Label1", "Color"},
    {"SendNotSave", "SendTo LED-Display"},
    {"DelMessage", "Dell Message"},
    {"Button2", "Submit To List"},
    {"OpenFile", "Open List File"},
    {"Button1", "Save List to LED"},
    {"SaveFile", "Save List to File"},
    {"SetLEDScr", "Setting"},
    {"help", "Help"},
    {"Button3", "Time Synchronization"},
    {"OpenCom", "Open Com Port"},
    {"PreviewButton", "Preview"},
};

// SaveOrNot's items ("不保存", "添加", "覆盖" / "NotSave", "Add", "Replace").
QStringList saveOrNotItems(UiLanguage language);

// Button1 while the list send runs: a click stops it.
inline const QString kStopSendingChinese = QStringLiteral("停止发送");
inline const QString kStopSendingEnglish = QStringLiteral("Stop sending");
}  // namespace form1

// --- The settings dialog's English captions ---------------------------------------

namespace form2 {
inline const QString kEnglishWindowCaption = QStringLiteral("Setting");
// LEDAddress's edit text becomes kBroadcastWordEnglish; its items stay.
inline constexpr ControlCaption kEnglishCaptions[] = {
    {"LEDNum", "LED Address"},
    {"Label1", "LED Size"},
    {"Label3", "Shift Speed"},
    {"Label2", "Delay "},
    {"Label11", "OE Level"},
    {"Label5", "Which LED recive the setting"},
    {"Label6", "Byte x 2"},
    {"Label7", "The bigger the slower"},
    {"Label8", "The bigger the slower"},
    {"Label4", "New LED Address"},
    {"CheckBox1", "Setting The Address and Size"},
    {"Button2", "Send"},
    {"Button1", "Close"},
};
}  // namespace form2

// --- The preview window ------------------------------------------------------------

namespace preview {
inline const QString kCaptionChinese = QStringLiteral("预览");
inline const QString kCaptionEnglish = QStringLiteral("Preview");
}  // namespace preview

}  // namespace windows
