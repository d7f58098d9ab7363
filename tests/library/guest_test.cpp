// quinvel as a guest in someone else's program: the library owns the
// terminal and gives the program back everything else it had.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <ostream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::OutputPipe;
using screentest::file_contents;
using screentest::scratch_file;
using screentest::Session;
using screentest::under_test;
using screentest::wait_ms;

std::unique_ptr<Session> start(const std::vector<std::string>& argv) {
  screentest::Options o;
  o.env = {"LC_ALL=C.UTF-8"};
  o.utf8 = true;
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
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  EXPECT_EQ(s->row_text(1), "avant 1 2 1");
  EXPECT_EQ(s->row_text(2), "detache 1 2 1");
  EXPECT_EQ(s->row_text(3), "abc 5");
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

// ---------------------------------------------------------------- the program's own end

struct EndCase {
  const char* name;
  const char* routine;
  bool output_fails;  // standard output a pipe nobody reads, the keyboard open: the routine writes first
  const char* logged;
};

std::ostream& operator<<(std::ostream& os, const EndCase& c) { return os << c.name; }

class OwnEnd : public ::testing::TestWithParam<EndCase> {};

// The input ended or the output failed inside the routine: it returns, and
// main's own end comes, status 3, with what its buffered file held.
TEST_P(OwnEnd, TheRoutineReturnsAndNothingIsLost) {
  const EndCase& c = GetParam();
  std::string path = scratch_file();
  OutputPipe out;
  ASSERT_EQ(out.write_end(), OutputPipe::child_fd);
  if (c.output_fails) out.close_read_end();
  const char* script = c.output_fails ? "exec \"$0\" end \"$1\" \"$2\" >&9 9>&-" : "exec \"$0\" end \"$1\" \"$2\" </dev/null 9>&-";
  auto s = start({"/bin/sh", "-c", script, under_test("GUEST", GUEST_PATH), c.routine, path});
  out.close_write_end();
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "wait status " << status << "\n" << s->screen_text();
  EXPECT_EQ(file_contents(path), c.logged);
  std::remove(path.c_str());
  screentest::expect_mode_restored(*s);
}

const EndCase kEndCases[] = {
    {"InputEndsInReadkey", "readkey", false, "debut, entree finie"},
    {"InputEndsInFinirLigne", "finir", false, "debut, entree finie"},
    {"InputEndsInAnErrorBand", "erreur", false, "debut, entree finie"},
    {"InputEndsInTheMenu", "menu", false, "debut, entree finie"},
    {"InputEndsInNumberEntry", "nombre", false, "debut, entree finie"},
    {"InputEndsInCheckedNumberEntry", "controle", false, "debut, entree finie"},
    {"OutputFailsInTheMenu", "menu", true, "debut, sortie en echec"},
    {"OutputFailsInAnErrorBand", "erreur", true, "debut, sortie en echec"},
};

INSTANTIATE_TEST_SUITE_P(Guest, OwnEnd, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a menu record out of its limits

struct Row {
  int row;
  std::string text;
};

struct LimitCase {
  const char* name;
  const char* fault;
  std::vector<Row> rows;  // the menu as drawn
  const char* keys;
  const char* shown;  // below the menu once it has returned
};

std::ostream& operator<<(std::ostream& os, const LimitCase& c) { return os << c.name; }

std::vector<Row> two_entries() { return {{2, " *** Essai ***"}, {3, "  1) un"}, {4, "  2) deux"}}; }

std::vector<Row> twenty_entries() {
  std::vector<Row> rows = {{2, " *** Essai ***"}};
  for (int i = 1; i <= 20; ++i) rows.push_back({i + 2, "  " + std::to_string(i) + ") " + std::to_string(i * 10)});
  rows.push_back({23, " Votre choix :"});
  return rows;
}

bool rows_shown(const Session& s, const std::vector<Row>& rows) {
  for (const Row& r : rows)
    if (s.row_text(r.row) != r.text) return false;
  return true;
}

// Without the checks an index outside 1 to 20 reaches a spare entry that is
// never drawn, a count above 20 gives the first 20 entries, and a menu with
// no entry returns 0 at once.
class UncheckedLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(UncheckedLimits, GiveTheDocumentedResult) {
  const LimitCase& c = GetParam();
  auto s = start({under_test("GUEST_LIMITS_0", GUEST_LIMITS_0_PATH), c.fault});
  bool drawn = s->wait_until([&](const Session& now) { return rows_shown(now, c.rows); }, wait_ms);
  EXPECT_TRUE(drawn) << s->screen_text();
  s->type(c.keys);
  EXPECT_TRUE(s->wait_for_text(c.shown, wait_ms)) << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  screentest::expect_mode_restored(*s);
}

const LimitCase kUncheckedCases[] = {
    {"IndexZero", "index0", two_entries(), "1\r", "choix 1"},
    {"IndexTwentyOne", "index21", two_entries(), "2\r", "choix 2"},
    {"CountAboveTwenty", "count25", twenty_entries(), "20\r", "choix 20"},
    {"NoEntry", "empty", {{2, " *** Essai ***"}, {3, " Votre choix :"}}, "", "choix 0"},
};

INSTANTIATE_TEST_SUITE_P(Guest, UncheckedLimits, ::testing::ValuesIn(kUncheckedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the checks the program stops at the fault by SIGABRT, as assert()
// does, saying what was wrong, the terminal given back first: inside an
// output group too, where an assertion of the program's says its line as
// well, and with a SIGABRT handler of the program's own.
struct CheckedCase {
  const char* name;
  const char* fault;
  const char* option;
  const char* message;
};

std::ostream& operator<<(std::ostream& os, const CheckedCase& c) { return os << c.name; }

class CheckedLimits : public ::testing::TestWithParam<CheckedCase> {};

TEST_P(CheckedLimits, StopTheProgramAtTheFault) {
  const CheckedCase& c = GetParam();
  auto s = start({under_test("GUEST_LIMITS_1", GUEST_LIMITS_1_PATH), c.fault, c.option});
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "wait status " << status;
  EXPECT_NE(s->screen_text().find(screentest::latin1(c.message)), std::string::npos) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

const CheckedCase kCheckedCases[] = {
    {"IndexZero", "index0", "", "quinvel : CHOIX[0] hors de 1 à 20"},
    {"IndexTwentyOne", "index21", "", "quinvel : CHOIX[21] hors de 1 à 20"},
    {"CountAboveTwenty", "count25", "", "quinvel : NB_CHOIX 25 au-delà de 20"},
    {"IndexZeroInAGroup", "index0", "group", "quinvel : CHOIX[0] hors de 1 à 20"},
    {"CountAboveTwentyInAGroup", "count25", "group", "quinvel : NB_CHOIX 25 au-delà de 20"},
    {"AnAssertionInAGroup", "assert", "group", "Assertion `menu.NB_CHOIX == 3' failed."},
    {"WithTheProgramsOwnAbortHandler", "count25", "handler", "quinvel : NB_CHOIX 25 au-delà de 20"},
};

INSTANTIATE_TEST_SUITE_P(Guest, CheckedLimits, ::testing::ValuesIn(kCheckedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A menu of twenty entries is within the limits, checked or not.
TEST(Guest, TwentyEntriesAreWithinTheCheckedLimits) {
  auto s = start({under_test("GUEST_LIMITS_1", GUEST_LIMITS_1_PATH), "count20"});
  bool drawn = s->wait_until([](const Session& now) { return rows_shown(now, twenty_entries()); }, wait_ms);
  EXPECT_TRUE(drawn) << s->screen_text();
  s->type("20\r");
  EXPECT_TRUE(s->wait_for_text("choix 20", wait_ms)) << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  screentest::expect_mode_restored(*s);
}

// Standard error a file, in a UTF-8 locale: the line in UTF-8, as the
// console's own lines.
TEST(Guest, TheFaultsLineIsInTheLocalesEncoding) {
  std::string path = scratch_file();
  auto s = start({"/bin/sh", "-c", "exec \"$0\" count25 2>\"$1\"", under_test("GUEST_LIMITS_1", GUEST_LIMITS_1_PATH),
                  path});
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "wait status " << status;
  EXPECT_EQ(file_contents(path), "guest_limits_1 : quinvel : NB_CHOIX 25 au-delà de 20\n");
  std::remove(path.c_str());
  screentest::expect_mode_restored(*s);
}

}  // namespace
