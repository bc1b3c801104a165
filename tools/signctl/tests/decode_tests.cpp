// decode: bytes from a file or standard input back to the JSON lines signsim
// --headless prints (without its "display" field), errors as lines, and the
// input it refuses (exit 2, nothing printed).
#include <QFile>

#include "signctl_fixture.h"

namespace signctl_test {
namespace {

// Runs signctl's decode command on frames given as a file or as standard input and compares what
// it prints with exact JSON text. Two tables drive most of the work: one holds input that decodes
// with exit 0, even when some of its lines report errors, the other input that ends in exit 2.
// Each row becomes its own test, which builds the argument list, sets the fixture's `input` where
// standard input is read, calls `run` and inspects the outcome. Both table suites derive from one
// fixture, so they share its temporary folder.
std::string hexBytesText(const std::string& hex) {
  const std::vector<std::uint8_t> bytes = hexBytes(hex);
  // Built from the iterator range, so a zero byte such as the one in 7A 7A 00 stays in the string
  // instead of ending it.
  return std::string(bytes.begin(), bytes.end());
}

// The HELLO frame of `signctl send --dry-run HELLO`.
const char* const kHelloJson =
    R"({"raw":"536131253030303757413148454C4C4F44","kind":"message","layout":"message with check byte",)"
    R"("address":87,"slot":0,"store":false,"length":7,"command":"A","check_ok":true,"effect":"A",)"
    R"("font":1,"color":0,"repeat":1,"text":"HELLO"})";

const char* const kDeleteAllJson =
    R"({"raw":"5361312530303032575831","kind":"delete","layout":"delete","address":87,"slot":0,)"
    R"("store":false,"length":2,"command":"X"})";

class Decode : public SignctlTest {
 protected:
  // Writes `bytes` to a file of the test's folder and returns its path.
  std::string writeFile(const std::string& bytes) {
    // The name is fixed, so a second call within one test replaces the first file.
    const QString path = config_.filePath("capture.bin");
    QFile file(path);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The explicit size keeps zero bytes. The destructor closes the file on return, so the bytes
    // are flushed before the caller starts decode.
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
  }
};

TEST_F(Decode, DryRunFrameReadsBackThroughStandardInput) {
  const Outcome sent = run({"send", "--dry-run", "HELLO"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  // The dry run's hex text, line end included, becomes decode's standard input, so a change to
  // either command's format shows up here.
  input = sent.out;
  const Outcome o = run({"decode", "--hex"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, std::string(kHelloJson) + "\n");
  EXPECT_TRUE(line.readAll(50).empty());
}

struct DecodeCase {
  const char* name;
  bool hex;
  std::string file;  // written to a file and passed as FILE
  const char* out;
};

// GoogleTest prints a failing parameter through this operator, which gives the case's name instead
// of a dump of the struct.
std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.name; }

// In these frames the four digits before the address 57 count the bytes from the command letter
// on, without the check byte: 0007 covers 41 31 and the five letters of HELLO. The truncated case
// declares 7 but has just 41 31 48 45, so its 13 bytes come back as skipped. The check byte is the
// XOR of the bytes before it, which gives B9 where the bad frame carries 00. In the code page
// case, length 6 is two bytes plus four bytes of text that decode to two characters.
const DecodeCase kDecodeCases[] = {
    {"RawFrameFromFile", false, hexBytesText("53 61 31 25 30 30 30 32 57 58 31"),
     "{\"raw\":\"5361312530303032575831\",\"kind\":\"delete\",\"layout\":\"delete\",\"address\":87,"
     "\"slot\":0,\"store\":false,\"length\":2,\"command\":\"X\"}\n"},
    {"GarbageIsALineAndTheFrameAfterItIsFound", false,
     hexBytesText("7A 7A 00 53 61 31 25 30 30 30 32 57 58 31"),
     "{\"error\":\"garbage\",\"skipped\":\"7A7A00\"}\n"
     "{\"raw\":\"5361312530303032575831\",\"kind\":\"delete\",\"layout\":\"delete\",\"address\":87,"
     "\"slot\":0,\"store\":false,\"length\":2,\"command\":\"X\"}\n"},
    {"TruncatedTailIsReported", true,
     "53 61 31 25 30 30 30 32 57 58 31\n53 61 31 25 30 30 30 37 57 41 31 48 45\n",
     "{\"raw\":\"5361312530303032575831\",\"kind\":\"delete\",\"layout\":\"delete\",\"address\":87,"
     "\"slot\":0,\"store\":false,\"length\":2,\"command\":\"X\"}\n"
     "{\"error\":\"truncated frame\",\"skipped\":\"53613125303030375741314845\"}\n"},
    // Plain 'A'..'D' messages wait for the next byte; the end of input decides them.
    {"PlainMessageAtTheEndIsSettled", true, "5361312530303034574233 4142",
     "{\"raw\":\"53613125303030345742334142\",\"kind\":\"message\",\"layout\":\"message\",\"address\":87,"
     "\"slot\":0,\"store\":false,\"length\":4,\"command\":\"B\",\"effect\":\"B\",\"font\":1,"
     "\"color\":0,\"repeat\":3,\"text\":\"AB\"}\n"},
    {"BadCheckByteNamesBoth", true, "53 61 31 25 4D 30 30 37 57 41 B1 48 45 4C 4C 4F 00",
     "{\"error\":\"bad check byte\",\"skipped\":\"536131254D3030375741B148454C4C4F00\","
     "\"expected_check\":\"B9\",\"check\":\"00\"}\n"},
    {"TextInTheCodePage", true, "53 61 31 25 30 30 30 36 57 43 31 BD F1 CC EC 69",
     "{\"raw\":\"5361312530303036574331BDF1CCEC69\",\"kind\":\"message\",\"layout\":\"message with "
     "check byte\",\"address\":87,\"slot\":0,\"store\":false,\"length\":6,\"command\":\"C\","
     "\"check_ok\":true,\"effect\":\"C\",\"font\":1,\"color\":0,\"repeat\":1,\"text\":\"今天\"}\n"},
    {"HexPairsWithAnyWhitespace", true, "\t5361 31\r\n25  3030\n303257 58\n31\n\n",
     "{\"raw\":\"5361312530303032575831\",\"kind\":\"delete\",\"layout\":\"delete\",\"address\":87,"
     "\"slot\":0,\"store\":false,\"length\":2,\"command\":\"X\"}\n"},
    {"LowerCaseHex", true, "53 61 31 25 30 30 30 32 57 58 31 7a",
     "{\"raw\":\"5361312530303032575831\",\"kind\":\"delete\",\"layout\":\"delete\",\"address\":87,"
     "\"slot\":0,\"store\":false,\"length\":2,\"command\":\"X\"}\n"
     "{\"error\":\"garbage\",\"skipped\":\"7A\"}\n"},
    {"EmptyInputPrintsNothing", false, "", ""},
};

class DecodeRows : public Decode, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeRows, PrintsTheJsonLines) {
  const DecodeCase& c = GetParam();
  std::vector<std::string> args = {"decode", writeFile(c.file)};
  // Inserted after the command's name, giving decode, --hex, path.
  if (c.hex) args.insert(args.begin() + 1, "--hex");
  const Outcome o = run(args);
  // Garbage, a cut frame or a bad check byte is reported on standard output and still counts as
  // success.
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, c.out);
}

// The names become part of the test names, so each must be unique in the table and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Decode, DecodeRows, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Decode, DashReadsStandardInputAsRawBytes) {
  input = hexBytesText("53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44");
  const Outcome o = run({"decode", "-"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, std::string(kHelloJson) + "\n");
}

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;  // "{dir}" is the test's folder
  std::string input;              // standard input
  const char* cause;
};

std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

// Offsets count characters of the input from 0, line ends included: in "53 61 31\n25 3G 30" the
// line feed is at 8 and 3G starts at 12.
const RefusedCase kRefusedCases[] = {
    {"NonHexWordIsNamed",
     {"decode", "--hex"},
     "53 61 31\n25 3G 30",
     "'3G' at offset 12 is not hex"},
    {"OddDigitsAreNotPairs",
     {"decode", "--hex"},
     "53 613 25",
     "'613' at offset 3 is not whole hex byte pairs"},
    {"PrefixedHexIsRefused", {"decode", "--hex"}, "0x53 0x61", "'0x53'"},
    {"MissingFile",
     {"decode", "{dir}/none.bin"},
     "",
     "cannot open {dir}/none.bin: No such file or directory"},
    {"FolderIsNoInput", {"decode", "{dir}"}, "", "cannot read {dir}"},
};

class DecodeRefused : public Decode, public ::testing::WithParamInterface<RefusedCase> {};

std::string withDir(std::string text, const std::string& dir) {
  const std::string key = "{dir}";
  // The search resumes behind the inserted text, so a folder whose own path contained the key
  // could not make the loop endless.
  for (std::size_t at = text.find(key); at != std::string::npos;
       at = text.find(key, at + dir.size()))
    text.replace(at, key.size(), dir);
  return text;
}

TEST_P(DecodeRefused, ExitTwoOneLineNothingPrinted) {
  const RefusedCase& c = GetParam();
  // The folder belongs to the running test while the table is built before any test starts, so its
  // path is filled in here, in both the arguments and the expected cause.
  const std::string dir = config_.path().toStdString();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(withDir(a, dir));
  input = c.input;
  const Outcome o = run(args);
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.out, "");
  const std::vector<std::string> lines = linesOf(o.err);
  // Fatal, since the checks below index the first line.
  ASSERT_EQ(lines.size(), 1u) << o.err;
  // rfind with position 0 matches at the very start or not at all, making this a prefix test.
  EXPECT_EQ(lines[0].rfind("signctl: decode: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(withDir(c.cause, dir)), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Decode, DecodeRefused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace signctl_test
