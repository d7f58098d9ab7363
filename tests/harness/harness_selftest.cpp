#include "screen_harness.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

using screentest::background_colour;
using screentest::Cell;
using screentest::ms_since;
using screentest::Options;
using screentest::Session;
using screentest::text_colour;

namespace {

std::unique_ptr<Session> run_sh(const std::string& script, const Options& opts = {},
                                const std::vector<std::string>& args = {}) {
  // With sh -c the word after the script becomes $0, so the "sh" here makes args start at $1.
  std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Session::start(argv, opts);
}

// Prints its first argument byte for byte, then exits.
std::unique_ptr<Session> run_printing(const std::string& bytes, const Options& opts = {}) {
  // Passing the bytes as an argument to '%s' keeps printf from interpreting percent signs and
  // backslashes in them. A zero byte cannot be sent this way, since it would end the argument.
  return run_sh("printf '%s' \"$1\"", opts, {bytes});
}

// Takes the column first, as Session::cell does, while the escape sequence wants the row first:
// cup(10, 3) gives ESC[3;10H.
std::string cup(int col, int row) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// A failed ASSERT here leaves only this helper, not the test that called it, so the caller's later
// checks still run.
void expect_clean_exit(Session& s) {
  int st = s.wait_exit();
  ASSERT_NE(st, -1) << "child did not exit\n" << s.screen_text();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "wait status " << st << "\n" << s.screen_text();
}

TEST(ScreenHarness, ColoursAttributesCursorAndRows) {
  struct Paint {
    std::string sgr;
    int col, row;
    Cell expected;
    int text, back;  // text-mode colour numbers
  };
  // SGR numbers red 1 and blue 4, text mode the other way round, so the two colour columns swap
  // the lowest and highest of the three colour bits: red 1 becomes 4, yellow 3 becomes 6. Bold
  // adds 8 to the text colour, so bold blue 4 gives 1 + 8 = 9. Default colours, stored as -1, read
  // as 7 on 0. The reversed cell keeps 2 on 0: reverse is only a flag and does not swap the
  // colours.
  const std::vector<Paint> paints{
      {"\x1b[31m", 2, 1, {U'R', 1, -1, false, false, false}, 4, 0},
      {"\x1b[1;34;43m", 10, 3, {U'B', 4, 3, true, false, false}, 9, 6},
      {"\x1b[1;33;46m", 1, 2, {U'Y', 3, 6, true, false, false}, 14, 3},
      {"\x1b[5;7;32;40m", 79, 24, {U'G', 2, 0, false, true, true}, 2, 0},
      {"\x1b[37;41m", 40, 12, {U'W', 7, 1, false, false, false}, 7, 4},
      {"\x1b[35;1m\x1b[22;45m", 6, 6, {U'M', 5, 5, false, false, false}, 5, 5},
      {"\x1b[36;44m\x1b[39;49m", 7, 7, {U'D', -1, -1, false, false, false}, 7, 0},
      {"\x1b[92m", 8, 8, {U'L', 10, -1, false, false, false}, 10, 0},
  };
  std::string out;
  // The reset before each cell keeps bold, blink or colours of the one before from leaking into
  // it.
  for (const auto& p : paints) out += "\x1b[0m" + cup(p.col, p.row) + p.sgr + static_cast<char>(p.expected.ch);
  out += "\x1b[0m" + cup(1, 20) + "line1\nline2";

  auto s = run_printing(out);
  expect_clean_exit(*s);
  for (const auto& p : paints) {
    SCOPED_TRACE("SGR " + p.sgr.substr(1) + " at " + std::to_string(p.col) + "," + std::to_string(p.row));
    Cell c = s->cell(p.col, p.row);
    EXPECT_EQ(c, p.expected);
    EXPECT_EQ(text_colour(c), p.text);
    EXPECT_EQ(background_colour(c), p.back);
  }
  EXPECT_EQ(s->cell(3, 1), Cell{}) << "an untouched cell is empty with default colours";
  EXPECT_EQ(s->row_text(1), " R") << "empty cells read as blanks, trailing blanks dropped";
  EXPECT_EQ(s->row_text(20), "line1");
  EXPECT_EQ(s->row_text(21), "line2") << "ONLCR turns the child's \\n into CR LF";
  // The five characters of "line2" fill columns 1 to 5 and leave the cursor on column 6.
  EXPECT_EQ(s->cursor(), std::make_pair(6, 21));
  EXPECT_EQ(s->row_text(25), "");
  EXPECT_THROW(s->cell(81, 1), std::out_of_range);
  EXPECT_THROW(s->cell(1, 0), std::out_of_range);
}

TEST(ScreenHarness, EightBitAndUtf8Bytes) {
  struct Case {
    const char* name;
    bool utf8;
    std::string bytes;
    std::u32string shown;  // cells from column 1 of row 1
    std::string row;
  };
  const std::vector<Case> cases{
      {"latin1 high half", false, "A\xA0\xC9\xE9\xFF", U"A\u00A0\u00C9\u00E9\u00FF", "A\xA0\xC9\xE9\xFF"},
      {"latin1 shows UTF-8 as two characters", false, "\xC3\xA9", U"\u00C3\u00A9", "\xC3\xA9"},
      {"latin1 C1 CSI moves the cursor", false, "ab\x9B" "1;1HX", U"Xb", "Xb"},
      {"utf8, a wide character takes two cells", true, "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD!",
       {U'\u00E9', U'\u20AC', U'\u4E2D', U'\0', U'!'}, "\xE9?" "?!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.utf8 = c.utf8;
    auto s = run_printing(c.bytes, o);
    expect_clean_exit(*s);
    // This equality holds because none of the cases contains a line feed, which ONLCR would have
    // expanded.
    EXPECT_EQ(s->raw_output(), c.bytes);
    for (std::size_t i = 0; i < c.shown.size(); ++i)
      EXPECT_EQ(s->cell(static_cast<int>(i) + 1, 1).ch, c.shown[i]) << "column " << i + 1;
    EXPECT_EQ(s->row_text(1), c.row);
  }
}

TEST(ScreenHarness, CursorQueryAnsweredOrNot) {
  // The child asks for the cursor position and reads 6 raw bytes back:
  // either the terminal's reply or what the test types.
  const std::string script =
      "stty raw -echo; printf '\\033[3;7H\\033[6n\\033[10;1Hasked';"
      "r=$(dd bs=1 count=6 2>/dev/null | tr '\\033' E); stty sane;"
      "printf '\\033[11;1Hreply=[%s]' \"$r\"";
  struct Case {
    bool answer;
    std::string typed_after_query;
    std::string child_read;
  };
  // Both inputs are exactly the 6 bytes dd waits for: the query is sent with the cursor at row 3,
  // column 7, so the reply is ESC[3;7R, and tr shows its Escape as E.
  for (const auto& c : std::vector<Case>{{true, "", "E[3;7R"}, {false, "abcdef", "abcdef"}}) {
    SCOPED_TRACE(c.answer ? "answered" : "not answered");
    Options o;
    o.answer_cursor_query = c.answer;
    auto s = run_sh(script, o);
    ASSERT_TRUE(s->wait_for_text("asked")) << s->screen_text();
    if (!c.typed_after_query.empty()) s->type(c.typed_after_query);
    EXPECT_TRUE(s->wait_for_text("reply=[" + c.child_read + "]")) << s->screen_text();
    expect_clean_exit(*s);
  }
}

// A slow terminal: the answer comes late, and split, in two reads.
TEST(ScreenHarness, CursorQueryAnsweredLateInTwoPieces) {
  // Each dd makes a single read, which in raw mode returns as soon as something is there. The
  // first gets the lone Escape, and the 50 ms gap leaves the remaining "[1;1R" for the second;
  // without a gap one read could take both pieces.
  const std::string script =
      "stty raw -echo; printf '\\033[6n';"
      "a=$(dd bs=64 count=1 2>/dev/null | tr '\\033' E); b=$(dd bs=64 count=1 2>/dev/null); stty sane;"
      "printf 'first=[%s] rest=[%s]' \"$a\" \"$b\"";
  Options o;
  o.answer_delay_ms = 300;
  o.answer_split = 1;
  o.answer_split_gap_ms = 50;
  auto started = std::chrono::steady_clock::now();
  auto s = run_sh(script, o);
  EXPECT_TRUE(s->wait_for_text("first=[E] rest=[[1;1R]")) << s->screen_text();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  expect_clean_exit(*s);
}

TEST(ScreenHarness, TypedBytesReachTheChild) {
  const std::string cooked = "read a; printf 'got[%s]\\n' \"$a\"";
  const std::string raw = "stty raw -echo; printf 'ready\\r\\n'; od -An -tx1 -N6";
  struct Case {
    const char* name;
    const std::string& script;
    std::string typed;
    bool slowly;
    std::string echoed;  // row 1 ("" when nothing is echoed)
    std::string answer;  // expected on row 2
  };
  const std::vector<Case> cases{
      {"cooked line", cooked, "hello\r", false, "hello", "got[hello]"},
      {"cooked line with erase, slowly", cooked, "helx\x7flo\r", true, "hello", "got[hello]"},
      {"raw bytes", raw, "\x1b[A\xe9\x03q", false, "ready", " 1b 5b 41 e9 03 71"},
      {"raw bytes, slowly", raw, "\x1b[A\xe9\x03q", true, "ready", " 1b 5b 41 e9 03 71"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = run_sh(c.script);
    // Until raw mode is on, the terminal would treat \x03 as the interrupt key and kill the child.
    // The cooked script needs no such wait, as the terminal itself holds the line until it is
    // read.
    if (c.script == raw) {
      ASSERT_TRUE(s->wait_for_text("ready")) << s->screen_text();
    }
    if (c.slowly)
      s->type_slowly(c.typed, 20);
    else
      s->type(c.typed);
    EXPECT_TRUE(s->wait_for_text(c.answer)) << s->screen_text();
    expect_clean_exit(*s);
    EXPECT_EQ(s->row_text(1), c.echoed);
    EXPECT_EQ(s->row_text(2), c.answer);
  }
}

TEST(ScreenHarness, ExitStatusReadBack) {
  enum class Action { none, type_interrupt, hang_up };
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    Action action;
    bool signalled;
    int value;  // exit code or signal number
  };
  const std::vector<Case> cases{
      {"exit code", {"/bin/sh", "-c", "exit 3"}, Action::none, false, 3},
      {"killed by a signal", {"/bin/sh", "-c", "kill -TERM $$"}, Action::none, true, SIGTERM},
      {"interrupt key", {"sleep", "30"}, Action::type_interrupt, true, SIGINT},
      {"hangup", {"sleep", "30"}, Action::hang_up, true, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Session::start(c.argv);
    if (c.action == Action::type_interrupt) s->type("\x03");
    if (c.action == Action::hang_up) s->hangup();
    int st = s->wait_exit();
    // The status macros below mean nothing for -1, the result of a wait that timed out.
    ASSERT_NE(st, -1);
    EXPECT_TRUE(s->exited());
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(st)) << "status " << st;
      EXPECT_EQ(WTERMSIG(st), c.value);
    } else {
      ASSERT_TRUE(WIFEXITED(st)) << "status " << st;
      EXPECT_EQ(WEXITSTATUS(st), c.value);
    }
  }
}

TEST(ScreenHarness, TerminalModeBeforeDuringAndAfter) {
  struct Case {
    const char* name;
    std::string script;
    bool raw_while_running;
    bool same_after;
  };
  // Each script stops at read x, which holds the child in the mode under test until the newline is
  // typed.
  const std::vector<Case> cases{
      {"untouched", "printf ready; read x", false, true},
      {"raw left behind", "stty raw -echo; printf ready; read x", true, false},
      {"raw then restored", "old=$(stty -g); stty raw -echo; printf ready; read x; stty \"$old\"", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = run_sh(c.script);
    termios init = s->initial_mode();
    EXPECT_TRUE(init.c_lflag & ICANON);
    EXPECT_TRUE(init.c_lflag & ECHO);
    EXPECT_TRUE(init.c_lflag & ISIG);
    EXPECT_TRUE(init.c_iflag & ICRNL);
    EXPECT_EQ(init.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
    ASSERT_TRUE(s->wait_for_text("ready")) << s->screen_text();
    termios during = s->slave_mode();
    EXPECT_EQ(!(during.c_lflag & ICANON) && !(during.c_lflag & ECHO), c.raw_while_running);
    // A line feed, not a carriage return: in raw mode ICRNL is off, so \r would not end the line
    // for read.
    s->type("\n");
    expect_clean_exit(*s);
    termios after = s->slave_mode();
    EXPECT_EQ(screentest::same_mode(init, after), c.same_after) << screentest::mode_difference(init, after);
    EXPECT_EQ(screentest::mode_difference(init, after).empty(), c.same_after);
  }
}

TEST(ScreenHarness, WindowSizeAndEnvironment) {
  // The harness must not pass these on: they would contradict the pty size.
  setenv("COLUMNS", "7", 1);
  setenv("LINES", "3", 1);
  // Makes sure the first case prints "unset" whatever the test itself was started with. The
  // script's ${NAME-word} gives the word only for a variable that is missing, so one passed on
  // empty would show as an empty field.
  unsetenv("HARNESS_X");
  struct Case {
    int cols, rows;
    std::vector<std::string> env;
    std::string expected;
  };
  const std::vector<Case> cases{
      {80, 25, {}, "25 80|xterm-256color|unset|none|none"},
      {100, 30, {"HARNESS_X=hello"}, "30 100|xterm-256color|hello|none|none"},
      {40, 10, {"TERM=vt100", "COLUMNS=40"}, "10 40|vt100|unset|40|none"},
  };
  // stty size prints rows before columns, hence "25 80" for 80 by 25. The Z goes to the bottom
  // right cell, to show that the screen read back has the size the child was told.
  const std::string script =
      "printf '%s|%s|%s|%s|%s' \"$(stty size)\" \"$TERM\" \"${HARNESS_X-unset}\" \"${COLUMNS-none}\" "
      "\"${LINES-none}\"; printf '\\033[%s;%sHZ' \"$1\" \"$2\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Options o;
    o.cols = c.cols;
    o.rows = c.rows;
    o.env = c.env;
    auto s = run_sh(script, o, {std::to_string(c.rows), std::to_string(c.cols)});
    expect_clean_exit(*s);
    EXPECT_EQ(s->row_text(1), c.expected);
    EXPECT_EQ(s->cell(c.cols, c.rows).ch, U'Z') << s->screen_text();
    EXPECT_THROW(s->cell(c.cols + 1, c.rows), std::out_of_range);
    EXPECT_THROW(s->row_text(c.rows + 1), std::out_of_range);
  }
}

// After resize() the child reads the new size from its terminal and gets
// SIGWINCH, and the screen read back has the new size.
TEST(ScreenHarness, ResizeReachesTheChildAndTheScreen) {
  const std::string script =
      "trap 'w=1' WINCH; w=0; printf R; while [ $w = 0 ]; do sleep 0.02; done; "
      "s=$(stty size); printf '\\033[H%s' \"$s\"; set -- $s; printf '\\033[%s;%sHZ' \"$1\" \"$2\"";
  struct Case {
    int cols, rows;
  };
  for (const Case& c : {Case{60, 15}, Case{100, 30}, Case{40, 10}}) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    auto s = run_sh(script);
    // R is printed after the trap is set. A resize before that would be lost, since SIGWINCH is
    // ignored by default, and the script would loop for ever.
    ASSERT_TRUE(s->wait_for_text("R"));
    s->resize(c.cols, c.rows);
    EXPECT_EQ(s->cols(), c.cols);
    EXPECT_EQ(s->rows(), c.rows);
    expect_clean_exit(*s);
    EXPECT_EQ(s->row_text(1), std::to_string(c.rows) + " " + std::to_string(c.cols));
    EXPECT_EQ(s->cell(c.cols, c.rows).ch, U'Z') << s->screen_text();
    EXPECT_THROW(s->cell(c.cols + 1, c.rows), std::out_of_range);
    EXPECT_THROW(s->row_text(c.rows + 1), std::out_of_range);
  }
  // Kept by default, blanked on request; the cursor stays either way.
  for (bool clears : {false, true}) {
    SCOPED_TRACE(clears ? "clears" : "keeps");
    Options o;
    o.resize_clears = clears;
    auto s = run_sh("printf 'abc\\033[2;5Hd'; read x", o);
    ASSERT_TRUE(s->wait_for_text("d"));
    s->resize(40, 10);
    EXPECT_EQ(s->row_text(1), clears ? "" : "abc");
    // The d was written at column 5 of row 2, which leaves the cursor on column 6.
    EXPECT_EQ(s->cursor(), std::make_pair(6, 2));
  }
  auto s = run_printing("x");
  EXPECT_THROW(s->resize(0, 25), std::invalid_argument);
  EXPECT_THROW(s->resize(80, 1001), std::invalid_argument);
}

TEST(ScreenHarness, AllOutputIsReadBeforeWaitExitReturns) {
  auto s = Session::start({"seq", "1", "3000"});
  expect_clean_exit(*s);
  std::string expected;
  for (int i = 1; i <= 3000; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(s->raw_output(), expected);
  // The line feed after 3000 scrolls it up to row 24 and leaves row 25 empty, so row 1 holds 3000
  // - 23 = 2977.
  EXPECT_EQ(s->row_text(24), "3000");
  EXPECT_EQ(s->row_text(1), "2977");
}

TEST(ScreenHarness, WaitsAreBounded) {
  {
    auto s = Session::start({"sleep", "30"});
    pid_t pid = s->pid();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(s->wait_for_text("never", 300));
    EXPECT_EQ(s->wait_exit(300), -1);
    s->settle(100, 300);
    long long ms = ms_since(t0);
    // The two waits that must time out take 300 ms each. The settle call is not counted, because
    // it may return early once the output has been quiet for 100 ms.
    EXPECT_GE(ms, 600);
    EXPECT_LT(ms, 4000);
    EXPECT_FALSE(s->exited());
    auto t1 = std::chrono::steady_clock::now();
    s.reset();
    EXPECT_LT(ms_since(t1), 2000) << "the destructor waits for the child instead of killing it";
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still exists, so ESRCH shows that the destructor reaped it too.
    EXPECT_EQ(kill(pid, 0), -1) << "the destructor leaves the child running";
    EXPECT_EQ(errno, ESRCH);
  }
  {
    auto s = run_printing("done");
    expect_clean_exit(*s);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(s->wait_for_text("never", 20000));
    s->settle(1000, 20000);
    EXPECT_LT(ms_since(t0), 2000) << "waiting on a finished child returns at once";
    EXPECT_TRUE(s->wait_for_text("done", 0));
  }
  // A program that cannot be executed is reported by start itself, as an exception, not as an exit
  // status of the child.
  EXPECT_THROW(Session::start({"/nonexistent/program"}), std::system_error);
}

}  // namespace

namespace {

// A terminal without bce: erases, inserted lines and the rows a scroll
// brings in (by a line feed or by a glyph past the last column) take the
// default background; the glyphs and the background after them keep the
// current one.
TEST(ScreenHarness, ATerminalWithoutBceErasesInItsDefaultBackground) {
  struct Case {
    const char* name;
    std::string bytes;
    int col, row;
    int bg;  // palette index, -1 for the default
  };
  const std::string cyan = "\x1b[46m";
  const Case cases[] = {
      {"clear", cyan + "\x1b[2J", 5, 5, -1},
      {"erase to the end of the line", cyan + cup(3, 2) + "\x1b[K", 10, 2, -1},
      {"erase of characters", cyan + cup(1, 3) + "\x1b[4X", 2, 3, -1},
      {"inserted line", cyan + cup(1, 4) + "\x1b[L", 1, 4, -1},
      {"line feed on the bottom row", cyan + cup(1, 25) + "\n", 40, 25, -1},
      {"glyph past the last column", cyan + cup(80, 25) + "ab", 40, 25, -1},
      {"the glyph itself", cyan + cup(80, 25) + "ab", 1, 25, 6},
      {"the background after an erase", cyan + "\x1b[2J" + cup(1, 1) + "x", 1, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options opts;
    opts.erase_in_default_background = true;
    auto s = run_printing(c.bytes, opts);
    expect_clean_exit(*s);
    EXPECT_EQ(s->cell(c.col, c.row).bg, c.bg);
    Options with_bce;
    auto t = run_printing(c.bytes, with_bce);
    expect_clean_exit(*t);
    EXPECT_EQ(t->cell(c.col, c.row).bg, 6) << "with bce";
  }
}

}  // namespace
