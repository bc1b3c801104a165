// The sites protocol as a JSON Schema (draft 2020-12), made from the field
// table and the messages: one document whose $defs hold each command's
// payload, the result and the state, with every field's type, range or
// words, default and help, enough for a form to be made from it.
// `signagent --print-schema` prints it; the package installs it.
#pragma once

#include <QJsonObject>
#include <string>

namespace sites {

QJsonObject protocolSchema();
// Indented, with a final newline.
std::string protocolSchemaText();

}  // namespace sites
