// The installed program itself, linked as it is installed (the shared
// libsignlink beside the core's own copy of its send transaction): exit
// codes, one-line errors and a real send on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "child_process.h"
#include "signctl_fixture.h"

namespace signctl_test {
namespace {

// Runs the program with `args`; stdin is /dev/null, stdout `stdoutFile` if given.
Outcome runProgram(const std::vector<std::string>& args, const char* stdoutFile = nullptr) {
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  // Read before the fork, because in the child getppid() could already name another process if
  // this one had died.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    serial_testing::dieWithParent(parent);
    // With a stdoutFile the pipe carries nothing, so o.out stays empty.
    dup2(stdoutFile != nullptr ? open(stdoutFile, O_WRONLY) : outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    // The pointers go into the strings of `args`, which the child's copy of memory keeps alive
    // until execv replaces it; execv needs the closing null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SIGNCTL_PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SIGNCTL_PROGRAM, argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and 127 then shows up as the outcome's code.
    _exit(127);
  }
  // While the parent held a write end, read would never report end of file and the loop below
  // would end only by its timeout.
  close(outPipe[1]);
  close(errPipe[1]);
  Outcome o;
  // Both pipes are drained together: read one after the other, a program that filled the second
  // would block while the first waited for its end.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && poll(fds, 2, 10000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // 0 is end of file and a negative value an error; either ends this pipe. poll passes over a
      // descriptor of -1 and leaves its revents 0.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? o.out : o.err).append(buf, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 marks a program ended by a signal, a value no exit status (0 to 255) can take.
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(config_.isValid()); }

  // Declared before configHome_, whose initializer reads its path: members are initialized in the
  // order of their declaration.
  QTemporaryDir config_;
  const serial_testing::ScopedEnv configHome_{"XDG_CONFIG_HOME",
                                              config_.path().toLocal8Bit().toStdString()};
  // 11 is the number the tests give to --port.
  PtyPair line{11};
};

TEST_F(Program, SendsTheFrameOnTheLine) {
  const Outcome o = runProgram({"send", "--port", "11", "HELLO"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(line.readAll(), hexBytes("53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44"));
}

TEST_F(Program, DryRunPrintsOneHexLineAndOpensNothing) {
  const Outcome o = runProgram({"send", "--dry-run", "--port", "11", "HELLO"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The bytes SendsTheFrameOnTheLine expects on the line, here printed as text.
  EXPECT_EQ(o.out, "53 61 31 25 30 30 30 37 57 41 31 48 45 4C 4C 4F 44\n");
  EXPECT_TRUE(line.readAll(100).empty());
}

TEST_F(Program, DecodeReadsStandardInput) {
  const Outcome o = runProgram({"decode"});  // stdin is /dev/null: no frame, no error
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
}

// Output that cannot be written is a failure, not a silent success.
TEST_F(Program, OutputThatCannotBeWrittenExitsOne) {
  // Every write to /dev/full fails with ENOSPC, whose text ends the expected error.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const Outcome o = runProgram({"send", "--dry-run", "HELLO"}, "/dev/full");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "signctl: cannot write the output: No space left on device\n");
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* cause;
};

std::ostream& operator<<(std::ostream& os, const ExitCase& c) { return os << c.name; }

// Code 2 is for arguments or input that cannot be used, 1 for a line that does not open. In
// UnencodableIsUsage, U+0E01 is the character named and the emoji is the "1 more"; the two before
// them pass.
const ExitCase kExitCases[] = {
    {"UnknownOptionIsUsage", {"send", "--colr", "0x80", "HELLO"}, 2, "--colr"},
    {"UnknownCommandIsUsage", {"blink"}, 2, "blink"},
    {"BadNumberIsUsage", {"delete", "--port", "11", "three"}, 2, "SLOT: 'three' is not a number"},
    {"UnencodableIsUsage",
     {"send", "--port", "11", "Ω≠\u0E01😀"},
     2,
     "(U+0E01), which the code page GBK cannot carry (and 1 more such characters)"},
    {"PortThatWillNotOpenIsLineFailure",
     {"send", "--port", "/nonexistent/ttySIGN", "HELLO"},
     1,
     "/nonexistent/ttySIGN"},
    {"DecodeMissingFileIsInputError",
     {"decode", "/nonexistent/capture.bin"},
     2,
     "cannot open /nonexistent/capture.bin"},
};

class ProgramExit : public Program, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ProgramExit, ExitCodeAndOneLineOnStderr) {
  const Outcome o = runProgram(GetParam().args);
  EXPECT_EQ(o.code, GetParam().code);
  const std::vector<std::string> lines = linesOf(o.err);
  // An assertion that stops the test, since lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u) << o.err;
  EXPECT_NE(lines[0].find(GetParam().cause), std::string::npos) << lines[0];
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(line.readAll(50).empty());
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramExit, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace signctl_test
