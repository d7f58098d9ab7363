// The standard streams with the console in the program: every use that C
// and C++ programs make of stdout, stderr, std::cout and their wide forms
// does what the languages say, and what reaches the terminal is known.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::OutputPipe;
using screentest::file_contents;
using screentest::scratch_file;
using screentest::Row;
using screentest::rows_shown;
using screentest::Session;
using screentest::under_test;
using screentest::wait_ms;

std::string program() { return under_test("STANDARD_STREAMS", STANDARD_STREAMS_PATH); }

std::unique_ptr<Session> start(const std::vector<std::string>& argv) {
  screentest::Options o;
  o.env = {"LC_ALL=C.UTF-8"};
  o.utf8 = true;
  return Session::start(argv, o);
}

void expect_rows_then_end(Session& s, const std::vector<Row>& rows) {
  bool shown = s.wait_until([&](const Session& now) { return rows_shown(now, rows); }, wait_ms);
  for (const Row& r : rows) EXPECT_EQ(s.row_text(r.row), screentest::latin1(r.text)) << "row " << r.row;
  EXPECT_TRUE(shown) << s.screen_text();
  s.type("\r");
  EXPECT_EQ(s.wait_exit(wait_ms), 0) << s.screen_text();
  screentest::expect_mode_restored(s);
}

// ---------------------------------------------------------------- on the terminal

// Written from column 1 of row 3, then the cursor as the console reports
// it. € has no ISO-8859-1 code: it reaches the console as "?".
struct ScreenCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<Row> rows;
};

std::ostream& operator<<(std::ostream& os, const ScreenCase& c) { return os << c.name; }

class StandardStream : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(StandardStream, GoesThroughTheConsole) {
  const ScreenCase& c = GetParam();
  std::vector<std::string> argv = {program()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  auto s = start(argv);
  expect_rows_then_end(*s, c.rows);
}

const ScreenCase kScreenCases[] = {
    {"Wprintf", {"wide", "wprintf"}, {{3, "é?x 4,3"}}},
    {"Fputws", {"wide", "fputws"}, {{3, "é?x 4,3"}}},
    {"Putwchar", {"wide", "putwchar"}, {{3, "é?x 4,3"}}},
    {"Wcout", {"wide", "wcout"}, {{3, "é?x 4,3"}}},
    {"WcoutLineEnd", {"wide", "wcout-lines"}, {{3, "ab"}, {4, "cd 3,4"}}},
    // The C library writes wide text straight on the descriptor: the
    // console asks the terminal where the cursor is, and after the first
    // text a line end goes back to column 1.
    {"WprintfTwice", {"wide", "wprintf-twice"}, {{3, "abcd 5,3"}}},
    {"WprintfLineEndLater", {"wide", "wprintf-lines"}, {{3, "ab"}, {4, "cd 3,4"}}},
    {"Wcerr", {"wide", "wcerr"}, {{3, "é?x 4,3"}}},
    {"CoutUnsynchronised", {"unsynced", "cout"}, {{3, "abc 4,3"}}},
    {"CerrUnsynchronised", {"unsynced", "cerr"}, {{3, "abc 4,3"}}},
    // Reopened, the stream writes where the program sent it, and the
    // console no longer on the descriptor: standard error, on the
    // terminal, goes on after the console's last text.
    {"StdoutReopenedOnNull", {"freopen", "/dev/null"}, {{3, "avant vivant 1"}}},
};

INSTANTIATE_TEST_SUITE_P(Library, StandardStream, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- detached

// Between DETACH and ATTACH the program's text reaches the terminal as
// written: a 256-colour red the console would not pass on.
class Detached : public ::testing::TestWithParam<const char*> {};

TEST_P(Detached, WritesAsWritten) {
  auto s = start({program(), "detached", GetParam()});
  bool shown = s->wait_until([](const Session& now) { return now.row_text(3) == "xR 3,3"; }, wait_ms);
  EXPECT_TRUE(shown) << s->screen_text();
  EXPECT_EQ(s->cell(2, 3).fg, 196);
  s->type("\r");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Library, Detached, ::testing::Values("cout", "wcout", "cerr", "printf"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------- reopened on a file

struct ReopenCase {
  const char* name;
  const char* how;
  std::vector<Row> rows;
  const char* in_file;
};

std::ostream& operator<<(std::ostream& os, const ReopenCase& c) { return os << c.name; }

class Reopened : public ::testing::TestWithParam<ReopenCase> {};

TEST_P(Reopened, WritesWhereTheProgramSendsIt) {
  const ReopenCase& c = GetParam();
  std::string path = scratch_file();
  auto s = start({program(), c.how, path});
  expect_rows_then_end(*s, c.rows);
  EXPECT_EQ(file_contents(path), c.in_file);
  std::remove(path.c_str());
}

const ReopenCase kReopenCases[] = {
    {"Stdout", "freopen", {{3, "avant vivant 1"}}, "\xc3\xa9 dans le fichier\n"},
    {"Stderr", "freopen-stderr", {{3, "ok 3,3"}}, "erreur\n"},
};

INSTANTIATE_TEST_SUITE_P(Library, Reopened, ::testing::ValuesIn(kReopenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reopened on a file whose descriptor is the one the terminal had, and
// then ended by a signal: the way out gives back the mode, and writes its
// colours and line end on nothing of the program's.
TEST(Library, ASignalAfterAReopenWritesNothingInTheFile) {
  std::string path = scratch_file();
  auto s = start({program(), "freopen", path});
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.row_text(3) == "avant vivant 1"; }, wait_ms))
      << s->screen_text();
  ASSERT_EQ(kill(s->pid(), SIGTERM), 0);
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  screentest::expect_mode_restored(*s);
  EXPECT_EQ(file_contents(path), "\xc3\xa9 dans le fichier\n");
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- standard output a pipe

// Closed, standard output ends for its reader while the program goes on,
// and the console reports nothing.
TEST(Library, StdoutClosedEndsThePipeAtOnce) {
  OutputPipe out;
  ASSERT_EQ(out.write_end(), OutputPipe::child_fd);
  auto s = start({"/bin/sh", "-c", "exec \"$0\" fclose >&9 9>&-", program()});
  out.close_write_end();
  std::string got = out.read_until([](const std::string&) { return false; }, wait_ms);
  EXPECT_EQ(got, "avant\n");
  EXPECT_FALSE(s->exited()) << "the end came with the exit only";
  expect_rows_then_end(*s, {{1, "fclose 0"}, {2, ""}});
}

// The reader gone, after RETURN_ON_END(true): printf fails as the C
// library says of a failed write.
TEST(Library, PrintfFailsWhenTheWriteFails) {
  OutputPipe out;
  ASSERT_EQ(out.write_end(), OutputPipe::child_fd);
  out.close_read_end();
  auto s = start({"/bin/sh", "-c", "exec \"$0\" failed-printf >&9 9>&-", program()});
  out.close_write_end();
  expect_rows_then_end(*s, {{1, "printf -1 ferror 1 sortie 32"}});
}

}  // namespace
