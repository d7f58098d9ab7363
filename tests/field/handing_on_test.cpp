// Library programs that hand the terminal on while they run: to the
// standard library after DETACH, to a forked child that ends before them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ostream>
#include <string>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::Options;
using screentest::Session;
using screentest::under_test;
using screentest::wait_ms;

// ---------------------------------------------------------------- DETACH

struct DetachCase {
  const char* name;
  const char* locale;
  int answer_delay_ms;
  int answer_split;
};

std::ostream& operator<<(std::ostream& os, const DetachCase& c) { return os << c.name; }

class Detached : public ::testing::TestWithParam<DetachCase> {};

// DETACH settles what the console still owes the terminal before it gives
// it back: an answer to a query of the console's is not the start of the
// next line read, even when it comes late.
TEST_P(Detached, TheNextLineReadIsWhatTheUserTyped) {
  const DetachCase& c = GetParam();
  Options o;
  o.env = {std::string("LC_ALL=") + c.locale};
  o.answer_delay_ms = c.answer_delay_ms;
  o.answer_split = c.answer_split;
  auto s = Session::start({under_test("DETACH_THEN_READ", DETACH_THEN_READ_PATH)}, o);
  ASSERT_TRUE(s->wait_for_text("pret", wait_ms)) << s->screen_text();
  screentest::pump_for(*s, c.answer_delay_ms + 100);  // a late answer has come by now
  s->type("abc\r");
  EXPECT_TRUE(s->wait_for_text("lu=[97 98 99]", wait_ms)) << s->screen_text();
  EXPECT_EQ(s->wait_exit(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(Field, Detached,
                         ::testing::Values(DetachCase{"AnsweredAtOnce", "C.UTF-8", 0, 0},
                                           DetachCase{"AnsweredAtOnceWithTheEncodingProbe", "C", 0, 0},
                                           DetachCase{"AnsweredLate", "C.UTF-8", 150, 0},
                                           DetachCase{"AnsweredLateInTwoPieces", "C.UTF-8", 150, 1},
                                           DetachCase{"AnsweredLateWithTheEncodingProbe", "C", 150, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- fork

class ForkedChild : public ::testing::TestWithParam<const char*> {};

// Only the process that attached gives the terminal back: the child's end
// touches neither the mode nor the keys typed for the parent.
TEST_P(ForkedChild, EndsWithoutTouchingTheParentsTerminal) {
  Options o;
  o.env = {"LC_ALL=C.UTF-8"};
  auto s = Session::start({under_test("FORK_CHILD", FORK_CHILD_PATH), GetParam()}, o);
  ASSERT_TRUE(s->wait_for_text("enfant fini", wait_ms)) << s->screen_text();
  termios mode = s->slave_mode();
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "the child's end gave the terminal back";
  s->type("a");
  EXPECT_TRUE(s->wait_for_text("code=97", wait_ms)) << s->screen_text();
  s->type("b");
  EXPECT_TRUE(s->wait_for_text("code=98", wait_ms)) << s->screen_text();
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Field, ForkedChild, ::testing::Values("exit", "signal"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
