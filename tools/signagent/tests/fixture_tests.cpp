// The fixtures' own promise: every process a test starts dies with the test.
// A test process killed outright (a crash, a sanitizer's abort, ctest's
// timeout) runs no destructor, so nothing but the kernel can end what it
// started; a broker left behind holds its port and files for ever.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "mqtt_fixture.h"

namespace signagent_test {
namespace {

// Neither gone nor a zombie waiting for whoever adopted it.
bool alive(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos || end + 2 >= stat.size()) return false;
  const char state = stat[end + 2];
  return state != 'Z' && state != 'X';
}

struct Row {
  const char* name;
  // Run in the test's stand-in; returns the pid of the process it started.
  // What it starts is never destroyed there: only the kernel ends it.
  std::function<pid_t(const std::string& folder)> start;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class ChildProcesses : public ::testing::TestWithParam<Row> {};

TEST_P(ChildProcesses, DieWithTheTestProcessThatStartedThem) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  // The test's stand-in: a process that starts a child as a test does, then
  // is killed before it can clean up.
  const pid_t parent = ::getpid();
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    serial_testing::dieWithParent(parent);
    ::close(report[0]);
    pid_t child = -1;
    try {
      child = GetParam().start(folder.path().toStdString());
    } catch (...) {
    }
    (void)!::write(report[1], &child, sizeof child);
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t child = -1;
  const bool reported = ::read(report[0], &child, sizeof child) == sizeof child;
  ::close(report[0]);
  ::kill(test, SIGKILL);
  ASSERT_EQ(::waitpid(test, nullptr, 0), test);
  ASSERT_TRUE(reported && child > 0) << "the stand-in could not start its child";

  EXPECT_TRUE(waitUntil([&] { return !alive(child); }, 10000))
      << "pid " << child << " outlived the test that started it";
  if (alive(child)) ::kill(child, SIGKILL);
}

const Row kRows[] = {
    {"a_broker",
     [](const std::string& folder) {
       auto* broker = new Broker(folder);
       broker->start();
       return broker->pid();
     }},
    {"a_program_through_the_process_fixture",
     [](const std::string& folder) {
       auto* process = new Process();
       process->start({"sleep", "600"}, folder + "/sleep.log");
       return process->pid();
     }},
    // As the serial tests' port holders and senders do.
    {"a_child_forked_by_hand",
     [](const std::string&) {
       const pid_t parent = ::getpid();
       const pid_t child = ::fork();
       if (child == 0) {
         serial_testing::dieWithParent(parent);
         for (;;) ::pause();
       }
       return child;
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, ChildProcesses, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace signagent_test
