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

// ---------------------------------------------------------------- the standard descriptors

// What fileno(stdout), fileno(stderr) and isatty(fileno(stdout)) give
// before DETACH and after it, then where printf leaves the cursor.
TEST(Guest, StdioKeepsItsDescriptorsOnTheTerminal) {
  auto s = start({under_test("GUEST", GUEST_PATH), "descriptors"});
  bool shown = s->wait_until([](const Session& now) { return now.row_text(3) != ""; }, wait_ms);
  EXPECT_TRUE(shown) << s->screen_text();
  EXPECT_EQ(s->row_text(1), "avant 1 2 1");
  EXPECT_EQ(s->row_text(2), "detache 1 2 1");
  EXPECT_EQ(s->row_text(3), "abc 5");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  screentest::expect_mode_restored(*s);
}

TEST(Guest, StdioKeepsItsDescriptorsWhenPiped) {
  OutputPipe out;
  ASSERT_EQ(out.write_end(), OutputPipe::child_fd);
  auto s = start({"/bin/sh", "-c", "exec \"$0\" descriptors >&9 9>&-", under_test("GUEST", GUEST_PATH)});
  out.close_write_end();
  int status = s->wait_exit(wait_ms);
  std::string got = out.read_until([](const std::string&) { return false; }, 2000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(got, "avant 1 2 0\ndetache 1 2 0\nabc 5\n");
}

// ncurses between DETACH and ATTACH draws and reads its key; afterwards the
// console's title and text stand where it puts them, in its colours.
TEST(Guest, AnotherTerminalLibraryWorksBetweenDetachAndAttach) {
  auto s = start({under_test("GUEST_NCURSES", GUEST_NCURSES_PATH)});
  ASSERT_TRUE(s->wait_for_text("ncurses ici", wait_ms)) << s->screen_text();
  s->type("x");
  bool shown = s->wait_until([](const Session& now) { return now.row_text(7) == "suite"; }, wait_ms);
  EXPECT_TRUE(shown) << s->screen_text();
  EXPECT_EQ(s->row_text(6), "  titre");
  EXPECT_EQ(screentest::text_colour(s->cell(3, 6)), screentest::colours::red);
  EXPECT_EQ(screentest::background_colour(s->cell(3, 6)), screentest::colours::cyan);
  EXPECT_EQ(screentest::background_colour(s->cell(80, 6)), screentest::colours::cyan);
  EXPECT_EQ(screentest::text_colour(s->cell(1, 7)), screentest::colours::white);
  EXPECT_EQ(s->cursor(), std::make_pair(6, 7));
  s->type("\r");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  screentest::expect_mode_restored(*s);
}

}  // namespace
