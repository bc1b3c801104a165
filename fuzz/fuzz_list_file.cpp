// The list file reader on any bytes. Beyond not crashing: a list that was
// read is one the writer takes, and saving it and reading that back gives
// the same rows 0 to LastRecord.
#include <cstdint>
#include <cstdlib>

#include "list_file.h"
#include "message_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core;
  MessageList list;
  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                   static_cast<qsizetype>(size));
  if (!readListFileBytes(list, input).ok()) std::abort();  // bytes in memory always read

  QByteArray saved;
  if (!listFileBytes(list, saved).ok()) std::abort();
  MessageList again;
  if (!readListFileBytes(again, saved).ok()) std::abort();
  if (again.lastRecord() != list.lastRecord()) std::abort();
  for (int row = 0; row <= list.lastRecord(); ++row) {
    for (int column = 0; column < kListColumns; ++column) {
      if (again.cell(column, row) != list.cell(column, row)) std::abort();
    }
  }
  return 0;
}
