// quinvel inside other programs: output before main, two copies of the
// library in one process, start-up steps that the system refuses.
#include <gtest/gtest.h>
#include <signal.h>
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

std::unique_ptr<Session> start(const std::vector<std::string>& argv, std::vector<std::string> env = {}) {
  Options o;
  o.env = std::move(env);
  o.env.push_back("LC_ALL=C");
  return Session::start(argv, o);
}

TEST(Library, OutputFromAGlobalConstructorIsShownAndFollowed) {
  auto s = start({under_test("EARLY_WRITER", EARLY_WRITER_PATH)});
  ASSERT_TRUE(s->wait_for_text("avant main flux main", wait_ms)) << s->screen_text();
  EXPECT_EQ(s->row_text(1), "avant main flux main");
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.row_text(2) == "21"; }, wait_ms))
      << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

// The plugin's copy finds the terminal taken: a signal restores the mode
// the terminal had before the program, not the raw mode of the first copy.
TEST(Library, TwoCopiesInOneProcessLeaveTheTerminalAsItWas) {
  auto s = start({under_test("TWO_COPIES", TWO_COPIES_PATH), under_test("QUINVEL_PLUGIN", QUINVEL_PLUGIN_PATH)});
  ASSERT_TRUE(s->wait_for_text("pret", wait_ms)) << s->screen_text();
  EXPECT_NE(s->screen_text().find("greffon"), std::string::npos) << s->screen_text();
  kill(s->pid(), SIGTERM);
  int status = s->wait_exit(5000);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  screentest::expect_mode_restored(*s);
}

// The program's colours stay in force after the plugin's copy writes.
TEST(Library, APluginsCopyLeavesTheProgramsColours) {
  auto s = start({under_test("TWO_COPIES", TWO_COPIES_PATH), under_test("QUINVEL_PLUGIN", QUINVEL_PLUGIN_PATH),
                  "colours"});
  ASSERT_TRUE(s->wait_for_text("pret", wait_ms)) << s->screen_text();
  s->settle(50);
  std::string row = s->row_text(s->cursor().second);
  std::size_t at = row.find("pret");
  ASSERT_NE(at, std::string::npos) << s->screen_text();
  screentest::Cell cell = s->cell(static_cast<int>(at) + 1, s->cursor().second);
  EXPECT_EQ(screentest::text_colour(cell), screentest::colours::green) << cell;
  EXPECT_EQ(screentest::background_colour(cell), screentest::colours::red) << cell;
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

// A start-up step refused: a French line says so and the program goes
// on. With raw mode refused the terminal keeps its mode all along and the
// program reads a line at a time; with stdio not routed, only printf loses
// the cursor.
struct RefusedCase {
  const char* name;
  const char* call;
  const char* message;
  bool raw_mode_taken;
};

std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, IsReportedAndTheProgramGoesOn) {
  const RefusedCase& c = GetParam();
  auto s = start({under_test("CHARCODES", CHARCODES_PATH)},
                 {std::string("LD_PRELOAD=") + REFUSE_START_PATH, std::string("QUINVEL_REFUSE=") + c.call,
                  "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
  ASSERT_TRUE(s->wait_for_text(" *** --------- CODE ASCII --------- ***", wait_ms)) << s->screen_text();
  // Written before the first screen, which clears it away.
  EXPECT_NE(s->raw_output().find(c.message), std::string::npos) << screentest::printable(s->raw_output());
  EXPECT_EQ(screentest::same_mode(s->slave_mode(), s->initial_mode()), !c.raw_mode_taken)
      << screentest::mode_difference(s->slave_mode(), s->initial_mode());
  s->type("4\r");
  EXPECT_EQ(s->wait_exit(5000), 0) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(
    Library, Refused,
    ::testing::Values(RefusedCase{"RawMode", "tcsetattr", "mode brut du terminal impossible", false},
                      RefusedCase{"StdioRouting", "fopencookie", "printf ne passe pas par la console", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
