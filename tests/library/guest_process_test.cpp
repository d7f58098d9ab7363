// The console as a guest in a program of someone else's: the children the
// program starts inherit nothing of the console's, a fork leaves the
// parent drawing right, a signal or a stack overflow gives the terminal
// back whatever the program's threads do, a resize handler is never
// entered while it runs, and a mark of an owner that does not fit the
// terminal is not believed.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::Options;
using screentest::Session;
using screentest::under_test;
using screentest::wait_ms;

std::string program() { return under_test("GUEST_PROCESS", GUEST_PROCESS_PATH); }

// A program built with AddressSanitizer leaves the crash signals to the
// console, as a program without it would.
Options options() {
  Options o;
  o.env = {"LC_ALL=C", "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0"};
  return o;
}

std::string describe(int status) {
  if (status == -1) return "still running";
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// ---------------------------------------------------------------- children

// Each way of starting a child: SIGPIPE neither ignored nor blocked in it.
TEST(Guest, ChildrenInheritNoSignalDispositionOfTheConsoles) {
  auto s = Session::start({program(), "children"}, options());
  bool shown = s->wait_until([](const Session& now) { return now.row_text(3).rfind("system", 0) == 0; }, wait_ms);
  EXPECT_TRUE(shown) << s->screen_text();
  EXPECT_EQ(s->row_text(1), "posix_spawn - -");
  EXPECT_EQ(s->row_text(2), "vfork - -");
  EXPECT_EQ(s->row_text(3), "system - -");
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

// ---------------------------------------------------------------- fork

// The child's text moved the terminal's cursor: the parent's next move
// cannot be one relative to where it left the cursor.
TEST(Guest, AfterAForkTheParentsMoveLandsWhereItSays) {
  auto s = Session::start({program(), "fork"}, options());
  bool shown = s->wait_until([](const Session& now) { return now.row_text(6) == "ici"; }, wait_ms);
  EXPECT_TRUE(shown) << s->screen_text();
  EXPECT_EQ(s->row_text(5), "parent");
  EXPECT_EQ(s->row_text(8), "enfant");
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

// ---------------------------------------------------------------- stack overflow

TEST(Guest, AStackOverflowGivesTheTerminalBack) {
  screentest::Options o = options();
  auto s = Session::start({program(), "overflow"}, o);
  ASSERT_TRUE(s->wait_for_text("profond", wait_ms)) << s->screen_text();
  ASSERT_TRUE(screentest::raw(s->slave_mode()));
  s->type("\r");
  int status = s->wait_exit(10000);
  ASSERT_TRUE(WIFSIGNALED(status)) << describe(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV) << describe(status);
  screentest::expect_mode_restored(*s);
}

// ---------------------------------------------------------------- signals and threads

// Two threads write rows while the main thread reads keys; the signal
// comes while they write. No run may end with the terminal raw.
class SignalToThreads : public ::testing::TestWithParam<int> {};

bool row_is_written(const Session& s, int row) {
  static const std::regex line("ligne ([0-9]+) tour [0-9]{6}");
  std::smatch m;
  std::string text = s.row_text(row);
  return std::regex_match(text, m, line) && m[1] == std::to_string(row);
}

TEST_P(SignalToThreads, EveryRunGivesTheTerminalBack) {
  constexpr int runs = 30;
  int restored = 0;
  std::string last_difference;
  for (int run = 0; run < runs; ++run) {
    auto s = Session::start({under_test("THREADED_WRITERS", THREADED_WRITERS_PATH)}, options());
    ASSERT_TRUE(s->wait_until([](const Session& now) { return row_is_written(now, 3) && row_is_written(now, 13); },
                              wait_ms))
        << s->screen_text();
    ASSERT_EQ(kill(s->pid(), GetParam()), 0) << std::strerror(errno);
    int status = s->wait_exit(5000);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << describe(status);
    if (screentest::same_mode(s->initial_mode(), s->slave_mode())) ++restored;
    else last_difference = screentest::mode_difference(s->initial_mode(), s->slave_mode());
  }
  EXPECT_EQ(restored, runs) << "restored in " << restored << " of " << runs << " runs; " << last_difference;
}

INSTANTIATE_TEST_SUITE_P(Guest, SignalToThreads, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// ---------------------------------------------------------------- resizes

std::string row_of(int row, int cols, int rows) {
  return "ligne " + std::to_string(row) + " de " + std::to_string(cols) + "x" + std::to_string(rows);
}

bool drawn_for(const Session& s, int cols, int rows) {
  for (int row = 1; row <= rows; ++row)
    if (s.row_text(row) != row_of(row, cols, rows)) return false;
  return true;
}

// A flood of resizes while the handler draws every row: the handler runs
// one call at a time, and the last size is the one drawn.
TEST(Guest, AResizeHandlerIsNeverEnteredWhileItRuns) {
  Options o = options();
  o.resize_clears = true;
  auto s = Session::start({program(), "redraw"}, o);
  ASSERT_TRUE(s->wait_until([](const Session& now) { return drawn_for(now, 80, 25); }, wait_ms))
      << s->screen_text();
  for (int i = 0; i < 200; ++i) {
    s->resize(60 + i % 20, 20 + i % 5);
    screentest::pump_for(*s, 2);
  }
  s->resize(70, 22);
  EXPECT_TRUE(s->wait_until([](const Session& now) { return drawn_for(now, 70, 22); }, wait_ms))
      << s->screen_text();
  s->type("q");
  EXPECT_TRUE(s->wait_for_text("profondeur", wait_ms)) << s->screen_text();
  EXPECT_EQ(s->row_text(1), "profondeur 1");
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

// ---------------------------------------------------------------- the owner's mark

// A mark naming this process with another image's random part and a
// mode of zeros: the terminal was found in its normal mode, not in the
// raw mode an earlier owner leaves, so that is the mode given back.
TEST(Guest, AMarkThatDoesNotFitTheTerminalIsNotBelieved) {
  auto s = Session::start({"/bin/sh", "-c",
                           "QUINVEL_CONSOLE_OWNER=$$:0011223344556677:0:0:0:0:0:0; export QUINVEL_CONSOLE_OWNER; "
                           "exec \"$0\" child",
                           under_test("EXEC_IMAGE", EXEC_IMAGE_PATH)},
                          options());
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.row_text(3) == "ligne"; }, wait_ms))
      << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

}  // namespace
