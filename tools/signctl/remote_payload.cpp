/*
 * Turns the options of one signctl command into the request the agent takes, and that request into
 * JSON text. The builders start from payloadOf, throw core::Refusal for the options they turn
 * down, and copy what the command carries into the request. For a list, listFileRows first loads
 * and checks the file, and its rows then go to listPayload. payloadText comes last and adds the id
 * and the expiry, whose text expiresText writes. No state is kept between calls.
 */
#include "remote_payload.h"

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

// The command's name goes in twice, once beside the request and once inside it, so the builders
// must start here to keep the two equal.
RemotePayload payloadOf(const std::string& command) {
  RemotePayload p{command, {}};
  p.request.command = command;
  return p;
}

}  // namespace

RemotePayload sendPayload(const core::MessageOptions& o) {
  RemotePayload p = payloadOf("send");
  p.request.message = o;
  return p;
}

RemotePayload resetPayload(const core::MessageOptions& o) {
  const core::MessageOptions d;
  // Options are compared with a default-constructed set, so one typed out with its default value
  // passes: it asks for nothing the bare command would not do.
  if (!o.text.empty() || o.colour != d.colour || o.repeat != d.repeat || o.store != d.store ||
      o.slot != d.slot || o.clip != d.clip)
    throw core::Refusal("reset through the broker takes no TEXT and no message options");
  return payloadOf("reset");
}

RemotePayload deletePayload(const core::DeleteOptions& o) {
  RemotePayload p = payloadOf("delete");
  p.request.erase = o;
  return p;
}

RemotePayload clockPayload(const core::ClockOptions& o) {
  const core::ClockOptions d;
  if (o.direct)
    throw core::Refusal("--direct: not taken through the broker; the agent sends LEDSetTime");
  if (o.mode != d.mode)
    throw core::Refusal("--mode: not taken through the broker; the agent sends mode " + d.mode);
  // Only the command goes out; the options were checked above and are not copied.
  return payloadOf("clock");
}

RemotePayload paramsPayload(const core::ParamsOptions& o) {
  if (o.force)
    throw core::Refusal(
        "--force: not taken through the broker; renumber or resize every display at once at the site");
  RemotePayload p = payloadOf("params");
  p.request.params = o;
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
  RemotePayload p = payloadOf("list");
  p.request.rows = rows;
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
  // The list was opened with the same language and code page, so the captions in its rows can be
  // found among this request's items.
  const core::ListSendRequest request = core::listSendRequest(settings.uiLanguage, codePage);
  std::vector<core::ListRowOptions> rows;
  for (const core::ListRow& row : checked.rows) {
    core::ListRowOptions values;
    values.effect =
        std::string(1, core::listEffectLetter(row.effect, request.effectItems, codePage));
    const int bits = core::listColourBits(row.colour, request.colourItems);
    // The colour's bits are turned back into a name by trying the three names; if none gives the
    // same bits, values.colour keeps its default.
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
  // Works on a copy, so the caller's payload stays without id and expiry and can be written again
  // under another id.
  sites::Request request = payload.request;
  request.id = sites::idJson(QString::fromStdString(id));
  if (!expires.empty())
    request.expires = QDateTime::fromString(QString::fromStdString(expires), Qt::ISODate);
  return QJsonDocument(sites::writeFields(request)).toJson(QJsonDocument::Compact).toStdString();
}

std::string expiresText(const QDateTime& now, int seconds) {
  // The offset is taken after the seconds are added: with local time, 01:59:30+01:00 plus 60
  // seconds across a change to summer time at 02:00 gives 03:00:30+02:00. Without a fixed offset,
  // Qt would write a local time with no offset at all.
  const QDateTime at = now.addSecs(seconds);
  // Whole seconds, with the offset in force at that time.
  return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

}  // namespace signctl
