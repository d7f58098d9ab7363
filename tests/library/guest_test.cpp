// quinvel as a guest in someone else's program: the library owns the
// terminal and gives the program back everything else it had.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::OutputPipe;
using screentest::Session;
using screentest::under_test;
using screentest::wait_ms;

std::unique_ptr<Session> start(const std::vector<std::string>& argv) {
  screentest::Options o;
  o.env = {"LC_ALL=C.UTF-8"};
  return Session::start(argv, o);
}

// ---------------------------------------------------------------- the caller's resize handler

struct ResizeCase {
  const char* name;
  const char* routine;
  const char* keys;  // what ends the routine
};

std::ostream& operator<<(std::ostream& os, const ResizeCase& c) { return os << c.name; }

class CallersResizeHandler : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(CallersResizeHandler, IsGivenBackWhenTheRoutineReturns) {
  const ResizeCase& c = GetParam();
  auto s = start({under_test("GUEST", GUEST_PATH), c.routine});
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.cursor().second > 1; }, wait_ms))
      << s->screen_text();
  s->type(c.keys);
  ASSERT_TRUE(s->wait_for_text("apres", wait_ms)) << s->screen_text();
  s->resize(70, 20);
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.row_text(1).starts_with("mine 1"); }, wait_ms))
      << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  screentest::expect_mode_restored(*s);
}

const ResizeCase kResizeCases[] = {
    {"AfterTheMenu", "menu", "1\r"},
    {"AfterNumberEntry", "number", "5\r"},
};

INSTANTIATE_TEST_SUITE_P(Guest, CallersResizeHandler, ::testing::ValuesIn(kResizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
