// charcodes as the field treats it: a shell stops and continues it, signals
// come in floods or of every kind, its input is a pipe that ends, keys are
// typed before it is ready, a paste goes on after the quit, terminals send
// reports nobody asked for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "field.hpp"
#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using namespace field;
using screentest::child_of;
using screentest::Options;
using screentest::raw;
using screentest::Session;
using screentest::stopped;
using screentest::wait_ms;

std::unique_ptr<Session> start(const std::vector<std::string>& argv, bool answer = true,
                               const char* locale = "LC_ALL=C") {
  Options o;
  o.utf8 = std::string(locale).find("UTF-8") != std::string::npos;
  // Under AddressSanitizer the crash signals are the program's own, as in
  // a normal build.
  o.env = {locale, "ASAN_OPTIONS=detect_leaks=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0"};
  o.answer_cursor_query = answer;
  return Session::start(argv, o);
}

// ---------------------------------------------------------------- job control

struct StopCase {
  const char* name;
  int signal_number;
  bool restores_while_stopped;  // SIGSTOP cannot be caught
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) { return os << c.name; }

class Stopped : public ::testing::TestWithParam<StopCase> {};

// The shell runs charcodes as a job of its own; once it is stopped, the
// shell notes the terminal's mode and continues it in the foreground.
TEST_P(Stopped, ByAShellThenContinuedDrawsTheSameScreenInRawMode) {
  const StopCase& c = GetParam();
  std::string modes = ::testing::TempDir() + "field_mode_" + c.name;
  std::remove(modes.c_str());
  std::string script = "set -m; " + charcodes() + "; stty -a > " + modes + "; fg; echo fin=$?";
  auto s = start({"bash", "--norc", "--noprofile", "-c", script});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms)) << s->screen_text();
  pid_t program = child_of(s->pid());
  ASSERT_GT(program, 0);
  s->type("+");
  ASSERT_TRUE(s->wait_for_text(kPrompt + " 1", wait_ms));
  s->settle(100);
  std::string before = s->screen_text();
  auto highlight = s->cell(3, 3);

  kill(program, c.signal_number);
  // The shell's stty ran while the program was stopped.
  for (int i = 0; i < 500 && std::ifstream(modes).peek() == EOF; ++i) screentest::pump_for(*s, 10);
  ASSERT_NE(std::ifstream(modes).peek(), EOF) << "the shell never saw the program stop";
  std::ifstream noted(modes);
  std::string stty((std::istreambuf_iterator<char>(noted)), {});
  if (c.restores_while_stopped) {
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_NE(s->raw_output().find("\x1b[0m"), std::string::npos);
  }

  // fg: raw mode again and the screen as it was, then the menu works.
  ASSERT_TRUE(s->wait_until(
      [&](const Session& now) { return !stopped(program) && raw(now.slave_mode()) && now.screen_text() == before; },
      wait_ms))
      << s->screen_text();
  EXPECT_EQ(s->cell(3, 3), highlight);
  EXPECT_EQ(s->cursor(), (std::pair{17, 7}));
  EXPECT_TRUE(s->wait_until([](const Session& now) { return raw(now.slave_mode()); }, wait_ms));
  s->type("+");
  EXPECT_TRUE(s->wait_for_text(kPrompt + " 2", wait_ms)) << s->screen_text();
  s->type("4\r");
  EXPECT_TRUE(s->wait_for_text("fin=0", wait_ms)) << s->screen_text();
}

INSTANTIATE_TEST_SUITE_P(Field, Stopped,
                         ::testing::Values(StopCase{"tstp", SIGTSTP, true}, StopCase{"stop", SIGSTOP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z typed is a key like any other.
TEST(Field, CtrlZIsAnOrdinaryKey) {
  auto s = start({charcodes()});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  s->type("1\r");
  ASSERT_TRUE(s->wait_for_text("Saisissez le caract", wait_ms));
  s->type("\x1a");
  EXPECT_TRUE(s->wait_for_text("vaut : 26", wait_ms)) << s->screen_text();
}

// ---------------------------------------------------------------- signals

struct SignalCase {
  const char* name;
  int signal_number;
  int count;
};

std::ostream& operator<<(std::ostream& os, const SignalCase& c) { return os << c.name; }

class Killed : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Killed, RestoresTheModeThenDiesByTheSameSignal) {
  const SignalCase& c = GetParam();
  auto s = start({charcodes()});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  // From several threads at once, so that the next ones come while the
  // first is being handled.
  std::vector<std::thread> senders;
  for (int t = 0; t < (c.count > 1 ? 4 : 1); ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < c.count; ++i) kill(s->pid(), c.signal_number);
    });
  for (std::thread& sender : senders) sender.join();
  int status = s->wait_exit(5000);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), c.signal_number);
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(
    Field, Killed,
    ::testing::Values(SignalCase{"TermFlood", SIGTERM, 300}, SignalCase{"HupFlood", SIGHUP, 300},
                      SignalCase{"Usr1", SIGUSR1, 1}, SignalCase{"Usr2", SIGUSR2, 1},
                      SignalCase{"Alrm", SIGALRM, 1}, SignalCase{"Vtalrm", SIGVTALRM, 1},
                      SignalCase{"Prof", SIGPROF, 1}, SignalCase{"Xcpu", SIGXCPU, 1},
                      SignalCase{"Xfsz", SIGXFSZ, 1}, SignalCase{"Abrt", SIGABRT, 1},
                      SignalCase{"Segv", SIGSEGV, 1}, SignalCase{"Bus", SIGBUS, 1},
                      SignalCase{"Fpe", SIGFPE, 1}, SignalCase{"Ill", SIGILL, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The terminal stops reading: the program, blocked in its write, still
// ends at once on SIGTERM.
TEST(Field, TermEndsTheProgramWhileTheTerminalReadsNothing) {
  auto s = start({charcodes()});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  std::string tables;
  for (int i = 0; i < 60; ++i) tables += "3\r\r";
  s->type(tables);  // some hundred kilobytes of tables, never read
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(s->pid(), SIGTERM);
  int status = -1;
  auto t0 = std::chrono::steady_clock::now();
  while (screentest::ms_since(t0) < 1000) {
    if (waitpid(s->pid(), &status, WNOHANG) == s->pid()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "still running after 1 s";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// ---------------------------------------------------------------- input

// The input ends: the colours are the terminal's own again and the report
// starts on a line of its own.
TEST(Field, InputEndResetsTheColoursBeforeItsReport) {
  auto s = start({"sh", "-c", "echo 4 | " + charcodes()});
  s->wait_exit(5000);
  const std::string& raw = s->raw_output();
  std::size_t report = raw.find("charcodes : fin de l'entr");
  ASSERT_NE(report, std::string::npos) << screentest::printable(raw);
  std::size_t reset = raw.rfind("\x1b[0m", report);
  ASSERT_NE(reset, std::string::npos) << screentest::printable(raw);
  std::string between = raw.substr(reset + 4, report - reset - 4);
  EXPECT_EQ(between.find_first_not_of("\r\n"), std::string::npos) << screentest::printable(raw);
  EXPECT_NE(between.find('\n'), std::string::npos) << screentest::printable(raw);
}

// Typed while the program was still loading, in the terminal's cooked
// mode: the Enter arrived as a line feed and still counts as Enter.
TEST(Field, KeysTypedBeforeTheStartCount) {
  auto s = start({"sh", "-c", "sleep 0.3; exec " + charcodes()});
  s->type("3\r");
  EXPECT_TRUE(s->wait_for_text("241", wait_ms)) << s->screen_text();
}

// A paste that quits the program goes no further: the shell gets none of it.
TEST(Field, APasteAfterTheQuitNeverReachesTheShell) {
  auto s = start({"bash", "--norc", "--noprofile", "-c",
                  charcodes() + "; IFS= read -r -t 1 -d $'\\r' rest; echo \"reste=[$rest]\""});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  std::string paste = "4\r";
  while (paste.size() < 3000) paste += "echo pris\r";  // more than one read takes
  s->type(paste);
  EXPECT_TRUE(s->wait_for_text("reste=[]", wait_ms)) << s->screen_text();
}

// Reports and strings left on by an earlier program choose nothing.
TEST(Field, StringsAndReportsTypedIntoTheMenuChooseNothing) {
  auto s = start({charcodes()});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  s->type("\x1b]0;titre 3\x07\x1bP1$r0m\x1b\\\x1b[M 54\x1b[<0;10;20M\x1b[I\x1b[O");
  s->type("\r");
  s->settle(200);
  EXPECT_EQ(s->row_text(7), kPrompt);
  EXPECT_EQ(s->row_text(2), kTitle);
  s->type("+");
  EXPECT_TRUE(s->wait_for_text(kPrompt + " 1", wait_ms));
}

// An answer to the start-up cursor query that comes in two pieces, more
// than the Escape wait apart, is still no key. In the C locale the start
// asks (the encoding probe: two queries); the probe's answer follows whole.
TEST(Field, ASplitCursorAnswerIsNoKey) {
  auto s = start({charcodes()}, false, "LC_ALL=C");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.raw_output().find("\x1b[6n") != std::string::npos; },
                            wait_ms));
  s->type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  s->type("[14;40R\x1b[14;42R");
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  s->settle(200);
  EXPECT_EQ(s->row_text(7), kPrompt);
  EXPECT_EQ(s->cell(3, 6).bg, s->cell(3, 5).bg);  // entry 4 not highlighted
}

// A slow terminal: the answers to the start-up queries come late, in two
// reads. They are owed to the program and never keys, wherever they are
// split and however late they come, before or after the wait for them
// has given up.
struct LateAnswer {
  const char* name;
  const char* locale;
  int delay_ms;
  int split;  // bytes of the answer in the first read
};

std::ostream& operator<<(std::ostream& os, const LateAnswer& c) { return os << c.name; }

class LateAnswers : public ::testing::TestWithParam<LateAnswer> {};

TEST_P(LateAnswers, AreNoKeys) {
  const LateAnswer& c = GetParam();
  Options o;
  o.utf8 = std::string(c.locale).find("UTF-8") != std::string::npos;
  o.env = {std::string("LC_ALL=") + c.locale};
  o.answer_delay_ms = c.delay_ms;
  o.answer_split = c.split;
  o.answer_split_gap_ms = 30;
  auto t0 = std::chrono::steady_clock::now();
  auto s = Session::start({charcodes()}, o);
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms)) << s->screen_text();
  while (screentest::ms_since(t0) < c.delay_ms + 300) screentest::pump_for(*s, 20);
  s->settle(100);
  EXPECT_EQ(s->row_text(7), kPrompt);
  for (int row = 4; row <= 6; ++row) EXPECT_EQ(s->cell(3, row).bg, s->cell(3, 3).bg) << "entry on row " << row;
  s->type("+");
  EXPECT_TRUE(s->wait_for_text(kPrompt + " 1", wait_ms)) << s->screen_text();
}

INSTANTIATE_TEST_SUITE_P(Field, LateAnswers,
                         ::testing::Values(LateAnswer{"CAfterTheWaitSplitAfterEscape", "C", 1200, 1},
                                           LateAnswer{"CAfterTheWaitSplitInTheNumbers", "C", 1200, 3},
                                           LateAnswer{"CAfterTheWaitWhole", "C", 1200, 0},
                                           LateAnswer{"Utf8SplitAfterEscape", "C.UTF-8", 150, 1},
                                           LateAnswer{"Utf8SplitAfterBracket", "C.UTF-8", 150, 2},
                                           LateAnswer{"Utf8SplitBeforeTheFinal", "C.UTF-8", 150, 5},
                                           LateAnswer{"Utf8AfterTheWaitSplitAfterEscape", "C.UTF-8", 1200, 1},
                                           LateAnswer{"Utf8AfterTheWaitSplitInTheNumbers", "C.UTF-8", 1200, 4},
                                           LateAnswer{"Utf8AfterTheWaitWhole", "C.UTF-8", 1200, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output is not the keyboard's terminal: the user cannot see the
// program, so the keyboard keeps its signal keys (Ctrl-C ends it) and the
// terminal its output processing, while keys still come one at a time.
struct ElsewhereCase {
  const char* name;
  const char* shell_line;  // $0 is charcodes
  const char* shown_row;   // a row as the terminal shows it, or "" when the output is not shown
};

std::ostream& operator<<(std::ostream& os, const ElsewhereCase& c) { return os << c.name; }

class OutputElsewhere : public ::testing::TestWithParam<ElsewhereCase> {};

TEST_P(OutputElsewhere, KeepsTheSignalKeysAndTheOutputProcessing) {
  const ElsewhereCase& c = GetParam();
  auto s = start({"sh", "-c", c.shell_line, charcodes()});
  ASSERT_TRUE(s->wait_until([](const Session& now) { return (now.slave_mode().c_lflag & ICANON) == 0; }, wait_ms));
  termios mode = s->slave_mode();
  EXPECT_EQ(mode.c_lflag & ECHO, 0u);
  EXPECT_NE(mode.c_lflag & ISIG, 0u);
  EXPECT_NE(mode.c_oflag & OPOST, 0u);
  EXPECT_NE(mode.c_oflag & ONLCR, 0u);
  if (c.shown_row[0] != '\0') {
    EXPECT_TRUE(s->wait_until(
        [&](const Session& now) {
          for (int row = 1; row <= now.rows(); ++row)
            if (now.row_text(row) == c.shown_row) return true;
          return false;
        },
        wait_ms))
        << s->screen_text();
  }
  s->type("\x03");
  int status = s->wait_exit(5000);
  EXPECT_NE(status, -1) << "Ctrl-C did not end it";
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Field, OutputElsewhere,
                         ::testing::Values(ElsewhereCase{"ToAFile", "exec \"$0\" > /dev/null", ""},
                                           ElsewhereCase{"ThroughAPipe", "trap 'sleep 0.3' INT; \"$0\" | cat",
                                                         "  1) Afficher le code d'une touche"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program started with SIGINT ignored, as nohup and some supervisors do,
// keeps it ignored: no handler is put over the ignore.
TEST(Field, AnInheritedIgnoreStaysIgnored) {
  auto s = start({"sh", "-c", "trap '' INT; exec \"$0\"", charcodes()});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms)) << s->screen_text();
  std::ifstream status("/proc/" + std::to_string(s->pid()) + "/status");
  std::string line;
  unsigned long long ignored = 0;
  while (std::getline(status, line))
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_NE(ignored & (1ull << (SIGINT - 1)), 0u) << "SIGINT no longer ignored";
  kill(s->pid(), SIGINT);
  s->settle(100);
  ASSERT_FALSE(s->exited()) << "ended by SIGINT";
  s->type("+");
  EXPECT_TRUE(s->wait_for_text(kPrompt + " 1", wait_ms)) << s->screen_text();
}

// With a locale that names the encoding and a terminal that never answers,
// the first screen needs no answer.
TEST(Field, FirstScreenWithoutACursorAnswerComesAtOnce) {
  Options o;
  o.env = {"LC_ALL=C.UTF-8"};
  o.utf8 = true;
  o.answer_cursor_query = false;
  auto t0 = std::chrono::steady_clock::now();
  auto s = Session::start({charcodes()}, o);
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  EXPECT_LT(screentest::ms_since(t0), 500);
}

// An error band on the bottom row: the row the line end scrolls in is in
// the normal colours, not a band.
TEST(Field, TheRowAfterABandOnTheBottomRowIsNotABand) {
  auto s = start({charcodes()});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  s->type("2\r");
  ASSERT_TRUE(s->wait_for_text("Saisissez le code", wait_ms));
  std::string codes;
  for (int i = 0; i < 12; ++i) codes += "65\r";
  s->type(codes + "256\r");
  ASSERT_TRUE(s->wait_for_text("Le nombre doit", wait_ms)) << s->screen_text();
  s->type("\r");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.row_text(24).find("Le nombre") == 0; }, wait_ms))
      << s->screen_text();
  for (int col : {1, 40, 80}) EXPECT_EQ(screentest::background_colour(s->cell(col, 25)), screentest::colours::cyan) << col;
}

// More digits than the screen holds, refused: every one of them goes, on
// every row, and the next entry works.
TEST(Field, AnEntryLongerThanTheScreenIsErasedWhole) {
  auto s = start({charcodes()});
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms));
  s->type("2\r");
  ASSERT_TRUE(s->wait_for_text("Saisissez le code", wait_ms));
  s->type("1" + std::string(2100, '0') + "\r");
  s->settle(300);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(s->row_text(row).find('0'), std::string::npos) << row;
  s->type("65\r");
  EXPECT_TRUE(s->wait_for_text("Le symbole du code ascii : 65  correspond \xe0 : A", wait_ms)) << s->screen_text();
}

}  // namespace
