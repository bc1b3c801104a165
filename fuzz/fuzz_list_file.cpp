// The list file reader on any bytes. Beyond not crashing: a list that was
// read is one the writer takes, and saving it and reading that back gives
// the same rows 0 to LastRecord.
//
// Kept fast, so that runs reach millions of inputs: a list is made once and
// copied per input (making one sets up 1 600 cells), and the round trip,
// which costs a second read, is checked on one input in eight, chosen by a
// hash of the input so that a finding reproduces.
#include <cstdint>
#include <cstdlib>

#include "list_file.h"
#include "message_list.h"

namespace {

bool sampledForRoundTrip(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % 8 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace core;
  static const MessageList kFresh;
  MessageList list = kFresh;
  const QByteArray input =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (!readListFileBytes(list, input).ok()) std::abort();  // bytes in memory always read
  if (!sampledForRoundTrip(data, size)) return 0;

  QByteArray saved;
  if (!listFileBytes(list, saved).ok()) std::abort();
  MessageList again = kFresh;
  if (!readListFileBytes(again, saved).ok()) std::abort();
  if (again.lastRecord() != list.lastRecord()) std::abort();
  for (int row = 0; row <= list.lastRecord(); ++row) {
    for (int column = 0; column < kListColumns; ++column) {
      if (again.cell(column, row) != list.cell(column, row)) std::abort();
    }
  }
  return 0;
}
