// The console's contract as other programs meet it: the first write on
// every path, output the console did not make, what a program finds of
// its process in main, an exec without DETACH, what is asked of the
// terminal, and what an operation asks the system.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::Options;
using screentest::Row;
using screentest::rows_shown;
using screentest::Session;
using screentest::under_test;
using screentest::wait_ms;

const std::string kCursorQuery = "\x1b[6n";

// The program started by a shell that first puts the terminal's cursor at
// column 4 of row 4, as text of an earlier program would have left it.
std::vector<std::string> from_column_4_row_4(std::vector<std::string> argv) {
  std::vector<std::string> wrapped = {"/bin/sh", "-c", "printf '\\033[4;4H'; exec \"$0\" \"$@\""};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

std::unique_ptr<Session> start(const std::vector<std::string>& argv, std::vector<std::string> env,
                               bool answer = true) {
  Options o;
  o.env = std::move(env);
  o.utf8 = true;
  for (const std::string& e : o.env)
    if (e == "LC_ALL=C") o.utf8 = false;
  o.answer_cursor_query = answer;
  return Session::start(argv, o);
}

void expect_rows(const Session& s, const std::vector<Row>& rows) {
  for (const Row& r : rows) EXPECT_EQ(s.row_text(r.row), screentest::latin1(r.text)) << "row " << r.row;
}

// ---------------------------------------------------------------- the first write

// "hi" then "jk" by one path, then WHEREX and WHEREY written after them.
struct FirstWriteCase {
  const char* name;
  const char* first_operation;  // "-" for none
  const char* path;
  bool answered;  // the terminal answers the cursor query
  Row shown;
  int queries;    // cursor queries sent
};

std::ostream& operator<<(std::ostream& os, const FirstWriteCase& c) { return os << c.name; }

class FirstWrite : public ::testing::TestWithParam<FirstWriteCase> {};

TEST_P(FirstWrite, StartsWhereTheTerminalsCursorIs) {
  const FirstWriteCase& c = GetParam();
  auto s = start(from_column_4_row_4({under_test("FIRST_WRITE", FIRST_WRITE_PATH), c.first_operation, c.path}),
                 {"LC_ALL=C.UTF-8"}, c.answered);
  bool shown = s->wait_until([&](const Session& now) { return rows_shown(now, {c.shown}); }, wait_ms);
  expect_rows(*s, {c.shown});
  EXPECT_TRUE(shown) << s->screen_text();
  EXPECT_EQ(screentest::occurrences(s->raw_output(), kCursorQuery), static_cast<std::size_t>(c.queries))
      << screentest::printable(s->raw_output());
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

// Without an answer the text starts at column 1 of row 1. Standard error
// is the same terminal here, so it is followed too.
const FirstWriteCase kFirstWriteCases[] = {
    {"Cout", "-", "cout", true, {4, "   hijk 8,4"}, 1},
    {"Printf", "-", "printf", true, {4, "   hijk 8,4"}, 1},
    {"Puts", "-", "puts", true, {4, "   hijk 8,4"}, 1},
    {"Write", "-", "write", true, {4, "   hijk 8,4"}, 1},
    {"Cerr", "-", "cerr", true, {4, "   hijk 8,4"}, 1},
    {"Stderr", "-", "stderr", true, {4, "   hijk 8,4"}, 1},
    {"CoutUnanswered", "-", "cout", false, {1, "hijk 5,1"}, 1},
    {"PrintfUnanswered", "-", "printf", false, {1, "hijk 5,1"}, 1},
    {"CerrUnanswered", "-", "cerr", false, {1, "hijk 5,1"}, 1},
    {"WriteUnanswered", "-", "write", false, {1, "hijk 5,1"}, 1},
    // Only what needs the position asks for it: a clear or an absolute
    // move fixes it, a colour does not.
    {"AfterClear", "clrscr", "cout", true, {1, "hijk 5,1"}, 0},
    {"AfterMove", "goto", "cout", true, {2, "  hijk 7,2"}, 0},
    {"AfterEmptyWritesThenAMove", "empty", "cout", true, {2, "  hijk 7,2"}, 0},
    {"AfterColour", "colour", "cout", true, {4, "   hijk 8,4"}, 1},
    {"AfterWhereX", "wherex", "write", true, {4, "   hijk 8,4"}, 1},
    {"AfterWhereY", "wherey", "printf", true, {4, "   hijk 8,4"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Library, FirstWrite, ::testing::ValuesIn(kFirstWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// charcodes clears before it writes and needs no position: in a locale
// that names its encoding it never asks, so no answer can be left over.
TEST(Library, CharcodesNeverAsksForTheCursorWhenTheLocaleNamesTheEncoding) {
  auto s = start({under_test("CHARCODES", CHARCODES_PATH)}, {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(s->wait_for_text(" *** --------- CODE ASCII --------- ***", wait_ms)) << s->screen_text();
  s->type("3\r");
  ASSERT_TRUE(s->wait_for_text(screentest::latin1("255 ÿ"), wait_ms)) << s->screen_text();
  s->type("\r4\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  EXPECT_EQ(screentest::occurrences(s->raw_output(), kCursorQuery), 0u)
      << screentest::printable(s->raw_output());
}

// ---------------------------------------------------------------- other writers

// ERREUR written at column 1 of row 5 by standard error, or by a child
// between DETACH and ATTACH; then a clear, an erase or a move, and "abc".
struct OtherWriterCase {
  const char* name;
  const char* writer;
  const char* then;
  std::vector<Row> rows;
};

std::ostream& operator<<(std::ostream& os, const OtherWriterCase& c) { return os << c.name; }

class OtherWriter : public ::testing::TestWithParam<OtherWriterCase> {};

TEST_P(OtherWriter, CannotMakeTheConsoleLie) {
  const OtherWriterCase& c = GetParam();
  auto s = start({under_test("OTHER_WRITERS", OTHER_WRITERS_PATH), c.writer, c.then}, {"LC_ALL=C.UTF-8"});
  bool shown = s->wait_until(
      [&](const Session& now) { return now.row_text(20) == "fin" && rows_shown(now, c.rows); }, wait_ms);
  expect_rows(*s, c.rows);
  EXPECT_TRUE(shown) << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

const std::vector<Row> kCleared = {{3, "abc"}, {5, ""}};
const std::vector<Row> kMovedBelow = {{5, "ERREUR"}, {12, "abc"}};

const OtherWriterCase kOtherWriterCases[] = {
    {"CerrThenClear", "cerr", "clrscr", kCleared},
    {"CerrThenEraseToLineEnd", "cerr", "clreol", kCleared},
    {"CerrThenMove", "cerr", "goto", kMovedBelow},
    {"StderrThenClear", "stderr", "clrscr", kCleared},
    {"StderrThenEraseToLineEnd", "stderr", "clreol", kCleared},
    {"StderrThenMove", "stderr", "goto", kMovedBelow},
    {"ChildThenClear", "child", "clrscr", kCleared},
    {"ChildThenEraseToLineEnd", "child", "clreol", kCleared},
    {"ChildThenMove", "child", "goto", kMovedBelow},
};

INSTANTIATE_TEST_SUITE_P(Library, OtherWriter, ::testing::ValuesIn(kOtherWriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the process

// The library changes nothing of the process but the terminal: main finds
// the C locale, and no locale file was loaded to learn the encoding.
struct LocaleCase {
  const char* name;
  std::vector<std::string> env;
};

std::ostream& operator<<(std::ostream& os, const LocaleCase& c) { return os << c.name; }

class LocaleSeenInMain : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleSeenInMain, IsTheCLocaleWithNoLocaleFileLoaded) {
  const LocaleCase& c = GetParam();
  auto s = start({under_test("LOCALE_SEEN", LOCALE_SEEN_PATH)}, c.env);
  const Row shown = {1, "locale C fichiers 0 é"};
  bool met = s->wait_until([&](const Session& now) { return rows_shown(now, {shown}); }, wait_ms);
  expect_rows(*s, {shown});
  EXPECT_TRUE(met) << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
}

const LocaleCase kLocaleCases[] = {
    {"CUtf8", {"LC_ALL=C.UTF-8"}},
    {"LangCUtf8", {"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}},
    {"CtypeCUtf8", {"LC_ALL=", "LC_CTYPE=C.utf8", "LANG=C"}},
    {"NotInstalledUtf8", {"LC_ALL=fr_FR.UTF-8"}},
    {"CLocale", {"LC_ALL=C"}},
};

INSTANTIATE_TEST_SUITE_P(Library, LocaleSeenInMain, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that execs another in place, without DETACH: the new image
// owns the terminal (colours, line ends, raw mode) and gives it back as it
// was before the first one.
class ExecImage : public ::testing::TestWithParam<const char*> {};

TEST_P(ExecImage, OwnsTheTerminalAndGivesItBack) {
  auto s = start({under_test("EXEC_IMAGE", EXEC_IMAGE_PATH), GetParam()}, {"LC_ALL=C.UTF-8"});
  bool shown = s->wait_until([](const Session& now) { return now.row_text(3) == "ligne"; }, wait_ms);
  EXPECT_TRUE(shown) << s->screen_text();
  EXPECT_EQ(s->row_text(2), "enfant");
  EXPECT_EQ(screentest::text_colour(s->cell(1, 2)), screentest::colours::yellow);
  EXPECT_EQ(screentest::background_colour(s->cell(1, 2)), screentest::colours::blue);
  EXPECT_EQ(s->slave_mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Library, ExecImage, ::testing::Values("parent", "parent-detached"),
                         [](const auto& info) {
                           return std::string(info.param) == "parent" ? "WithoutDetach" : "AfterDetach";
                         });

// ---------------------------------------------------------------- system calls

// In the foreground, with no stop, continue or resize meanwhile, an
// operation asks the system nothing about who holds the terminal: 50 of
// each, and the count of such questions shown afterwards.
class QuietOperation : public ::testing::TestWithParam<const char*> {};

TEST_P(QuietOperation, AsksNobodyWhoHoldsTheTerminal) {
  auto s = start({under_test("QUIET_OPERATIONS", QUIET_OPERATIONS_PATH), GetParam()}, {"LC_ALL=C.UTF-8"});
  bool shown = s->wait_until([](const Session& now) { return now.row_text(1).rfind("questions: ", 0) == 0; },
                             wait_ms);
  EXPECT_TRUE(shown) << s->screen_text();
  EXPECT_EQ(s->row_text(1), "questions: 0");
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Library, QuietOperation,
                         ::testing::Values("write", "char", "number", "goto", "clreol", "colours", "where",
                                           "cout", "printf", "group", "lines"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
