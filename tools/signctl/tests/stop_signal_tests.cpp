// The stop signals' handlers: whatever order StopSignals objects end in, the
// handlers the program had before the first come back when the last goes,
// and none before.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "stop_signal.h"

namespace {

using Handler = void (*)(int);

Handler handlerOf(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// SIGINT ignored (as under nohup or a shell's background job) and SIGTERM
// at its default: both must come back as they were.
class StopSignalHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    previousInt_ = std::signal(SIGINT, SIG_IGN);
    previousTerm_ = std::signal(SIGTERM, SIG_DFL);
  }
  void TearDown() override {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
  }

  void expectTheProgramsOwn() {
    EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  }
  void expectTheStopHandler() {
    EXPECT_NE(handlerOf(SIGINT), SIG_IGN);
    EXPECT_NE(handlerOf(SIGINT), SIG_DFL);
    EXPECT_EQ(handlerOf(SIGTERM), handlerOf(SIGINT));
  }

  Handler previousInt_ = SIG_DFL;
  Handler previousTerm_ = SIG_DFL;
};

struct EndOrder {
  const char* name;
  bool firstEndsFirst;
};

class StopSignalOrder : public StopSignalHandlers,
                        public ::testing::WithParamInterface<EndOrder> {};

TEST_P(StopSignalOrder, TheLastToEndRestoresWhatWasBeforeTheFirst) {
  auto first = std::make_unique<signctl::StopSignals>();
  auto second = std::make_unique<signctl::StopSignals>();
  expectTheStopHandler();
  if (GetParam().firstEndsFirst) first.reset();
  else second.reset();
  expectTheStopHandler();  // one still lives: a signal still only asks to stop
  first.reset();
  second.reset();
  expectTheProgramsOwn();
}

INSTANTIATE_TEST_SUITE_P(Orders, StopSignalOrder,
                         ::testing::Values(EndOrder{"first_made_ends_first", true},
                                           EndOrder{"last_made_ends_first", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second round after all have gone installs afresh and restores the same.
TEST_F(StopSignalHandlers, ARoundAfterAllEndedRestoresAgain) {
  { signctl::StopSignals once; }
  expectTheProgramsOwn();
  {
    auto first = std::make_unique<signctl::StopSignals>();
    signctl::StopSignals second;
    first.reset();
  }
  expectTheProgramsOwn();
}

}  // namespace
