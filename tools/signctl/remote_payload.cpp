#include "remote_payload.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "codepage.h"
#include "command_arguments.h"
#include "list_check.h"
#include "list_file.h"
#include "message_list.h"
#include "operations.h"
#include "rules.h"

namespace signctl {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }

// "all" or "keep" as the word, else the number the option names (already
// checked by the core's build).
QJsonValue numberOrWord(const std::string& text, const char* word) {
  if (text == word) return qText(text);
  return std::stoi(text);
}

}  // namespace

RemotePayload sendPayload(const core::MessageOptions& o) {
  const core::MessageOptions d;
  RemotePayload p{"send", {}};
  p.fields.insert("text", qText(o.text));
  if (o.effect != d.effect) p.fields.insert("effect", qText(o.effect));
  if (o.font != d.font) p.fields.insert("font", o.font);
  if (o.colour != d.colour) p.fields.insert("colour", qText(o.colour));
  if (o.repeat != d.repeat) p.fields.insert("repeat", o.repeat);
  if (o.store != d.store) p.fields.insert("store", o.store);
  if (o.slot != d.slot) p.fields.insert("slot", o.slot);
  if (o.clip != d.clip) p.fields.insert("clip", o.clip);
  if (o.frame != d.frame) p.fields.insert("frame", qText(o.frame));
  return p;
}

RemotePayload resetPayload(const core::MessageOptions& o) {
  const core::MessageOptions d;
  if (!o.text.empty() || o.colour != d.colour || o.repeat != d.repeat || o.store != d.store ||
      o.slot != d.slot || o.clip != d.clip)
    throw core::Refusal("reset through the broker takes no TEXT and no message options");
  return {"reset", {}};
}

RemotePayload deletePayload(const core::DeleteOptions& o) {
  RemotePayload p{"delete", {}};
  if (o.slot != core::DeleteOptions{}.slot) p.fields.insert("slot", numberOrWord(o.slot, "all"));
  return p;
}

RemotePayload clockPayload(const core::ClockOptions& o) {
  const core::ClockOptions d;
  if (o.direct)
    throw core::Refusal("--direct: not taken through the broker; the agent sends LEDSetTime");
  if (o.mode != d.mode)
    throw core::Refusal("--mode: not taken through the broker; the agent sends mode " + d.mode);
  return {"clock", {}};
}

RemotePayload paramsPayload(const core::ParamsOptions& o) {
  if (o.force)
    throw core::Refusal(
        "--force: not taken through the broker; renumber or resize every display at once at the site");
  RemotePayload p{"params", {}};
  if (o.frame != core::ParamsOptions{}.frame) p.fields.insert("frame", qText(o.frame));
  for (const std::string& option : o.given) {
    if (option == "speed") p.fields.insert("speed", o.speed);
    else if (option == "pause") p.fields.insert("pause", o.pause);
    else if (option == "size") p.fields.insert("size", o.size);
    else if (option == "new-address")
      p.fields.insert("new_address", numberOrWord(o.newAddress, "keep"));
    else if (option == "oe") p.fields.insert("oe", numberOrWord(o.oe, "auto"));
    else if (option == "driver") p.fields.insert("driver", std::stoi(o.driver));
    else if (option == "check") p.fields.insert("check", o.check);
    else if (option == "partition-size") p.fields.insert("partition_size", o.partitionSize);
    else if (option == "partition-side") p.fields.insert("partition_side", qText(o.partitionSide));
    else if (option == "scan") p.fields.insert("scan", o.scan);
    else if (option == "rotation") p.fields.insert("rotation", o.rotation);
  }
  return p;
}

RemotePayload listPayload(const core::ListSendOptions& o,
                          const std::vector<core::ListRowOptions>& rows) {
  const core::ListSendOptions d;
  if (o.delay != d.delay)
    throw core::Refusal("--delay: not taken through the broker; the agent waits " +
                        std::to_string(d.delay) + " ms before each row");
  if (o.font != d.font)
    throw core::Refusal("--font: not taken through the broker; the agent sends the first font");
  if (o.deleteSlot != d.deleteSlot)
    throw core::Refusal(
        "--delete-slot: not taken through the broker; the agent deletes all before the list");
  RemotePayload p{"list", {}};
  QJsonArray array;
  for (const core::ListRowOptions& row : rows) {
    QJsonObject object;
    object.insert("effect", qText(row.effect));
    object.insert("colour", qText(row.colour));
    object.insert("repeat", row.repeat);
    object.insert("text", qText(row.text));
    array.append(object);
  }
  p.fields.insert("rows", array);
  return p;
}

std::vector<core::ListRowOptions> listFileRows(const core::ListSendOptions& options,
                                               const core::Settings& settings) {
  // The file was read and checked by the list send's build before this.
  const core::CodePage codePage(settings.codePage);
  core::MessageList list(settings.uiLanguage, codePage);
  const core::ListFileResult read =
      core::openListFile(list, QString::fromLocal8Bit(options.file.c_str()));
  if (!read.ok()) throw core::Refusal(read.message.toStdString());
  const core::CheckedList checked =
      core::checkListForSend(core::snapshotOf(list), settings.uiLanguage, codePage);
  if (!checked.ok())
    throw core::Refusal(options.file + ": " + checked.problem->text().toStdString());
  const core::ListSendRequest request = core::listSendRequest(settings.uiLanguage, codePage);
  std::vector<core::ListRowOptions> rows;
  for (const core::ListRow& row : checked.rows) {
    core::ListRowOptions values;
    values.effect =
        std::string(1, core::listEffectLetter(row.effect, request.effectItems, codePage));
    const int bits = core::listColourBits(row.colour, request.colourItems);
    for (const char* name : {"default", "red", "green"})
      if (core::parseColour(name) == bits) values.colour = name;
    values.repeat = row.repeat.trimmed().toInt();
    values.text = codePage.decode(row.content).toStdString();
    rows.push_back(values);
  }
  return rows;
}

std::string payloadText(const RemotePayload& payload, const std::string& id,
                        const std::string& expires) {
  QJsonObject object = payload.fields;
  object.insert("id", qText(id));
  if (!expires.empty()) object.insert("expires", qText(expires));
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string expiresText(const QDateTime& now, int seconds) {
  const QDateTime at = now.addSecs(seconds);
  // Whole seconds, with the offset in force at that time.
  return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

}  // namespace signctl
