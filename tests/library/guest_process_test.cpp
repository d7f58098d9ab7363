// The console as a guest in a program of someone else's: the children the
// program starts inherit nothing of the console's, a fork leaves the
// parent drawing right, a signal or a stack overflow gives the terminal
// back whatever the program's threads do, a resize handler is never
// entered while it runs, and a mark of an owner that does not fit the
// terminal is not believed. The ways the console cannot go on (a closed
// pipe, a hang-up) end or hand back as the program asked, and a signal
// gives back the terminal's mode and colours from any thread, on any
// screen the program uses.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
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

// A file of its own, removed at the end.
class ScratchFile {
 public:
  ScratchFile() {
    char name[] = "/tmp/quinvel-guest-process-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string path_;
};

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

class StackOverflow : public ::testing::TestWithParam<const char*> {};

// In the main thread, and in a thread of a small stack that has used the
// console.
TEST_P(StackOverflow, GivesTheTerminalBack) {
  screentest::Options o = options();
  auto s = Session::start({program(), GetParam()}, o);
  ASSERT_TRUE(s->wait_for_text("profond", wait_ms)) << s->screen_text();
  ASSERT_TRUE(screentest::raw(s->slave_mode()));
  s->type("\r");
  int status = s->wait_exit(10000);
  ASSERT_TRUE(WIFSIGNALED(status)) << describe(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV) << describe(status);
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Guest, StackOverflow, ::testing::Values("overflow", "thread-overflow"),
                         [](const auto& info) {
                           return std::string(info.param) == "overflow" ? "InTheMainThread" : "InAnotherThread";
                         });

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

// ---------------------------------------------------------------- SIGPIPE kept blocked

// The console's write to a closed pipe, SIGPIPE blocked by the program:
// the SIGPIPE of that write is taken back, and one the program had waiting
// before is left to it.
struct BlockedPipeCase {
  const char* name;
  const char* option;
  const char* written;  // on standard error
};

std::ostream& operator<<(std::ostream& os, const BlockedPipeCase& c) { return os << c.name; }

class BlockedPipe : public ::testing::TestWithParam<BlockedPipeCase> {};

TEST_P(BlockedPipe, TheConsolesOwnSigpipeIsTakenBack) {
  const BlockedPipeCase& c = GetParam();
  ScratchFile err;
  screentest::OutputPipe out;
  out.close_read_end();
  auto s = Session::start({"/bin/sh", "-c", "exec \"$0\" pipe-blocked \"$1\" >&9 2>\"$2\" 9>&-", program(),
                           c.option, err.path()},
                          options());
  out.close_write_end();
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
  EXPECT_EQ(err.contents(), c.written);
}

INSTANTIATE_TEST_SUITE_P(Guest, BlockedPipe,
                         ::testing::Values(BlockedPipeCase{"NoneWaiting", "", "erreur 32 en attente 0\nvivant\n"},
                                           BlockedPipeCase{"TheProgramsOwnWaiting", "own",
                                                           "erreur 32 en attente 1\nvivant\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- back to the default end

// Handed control back once, then asked for the default again: the next
// READKEY or write ends the program as it would have, with its line.
struct DefaultAgainCase {
  const char* name;
  bool output_fails;  // standard output a pipe nobody reads; otherwise the input is at its end
  const char* next;
  int status;
  const char* report;
};

std::ostream& operator<<(std::ostream& os, const DefaultAgainCase& c) { return os << c.name; }

class DefaultAgain : public ::testing::TestWithParam<DefaultAgainCase> {};

TEST_P(DefaultAgain, TheNextUseEndsTheProgram) {
  const DefaultAgainCase& c = GetParam();
  ScratchFile err;
  screentest::OutputPipe out;
  out.close_read_end();
  const char* script = c.output_fails ? "exec \"$0\" default-again \"$1\" >&9 2>\"$2\" 9>&-"
                                      : "exec \"$0\" default-again \"$1\" </dev/null 2>\"$2\" 9>&-";
  auto s = Session::start({"/bin/sh", "-c", script, program(), c.next, err.path()}, options());
  out.close_write_end();
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << describe(status);
  EXPECT_EQ(err.contents(), std::string("guest_process : ") + c.report + "\n");
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(
    Guest, DefaultAgain,
    ::testing::Values(DefaultAgainCase{"ReadkeyAfterTheInputEnded", false, "readkey", 2, "fin de l'entr\xe9" "e clavier"},
                      DefaultAgainCase{"WriteAfterAFailedWrite", true, "write", 1,
                                       "\xe9" "criture sur la sortie standard impossible (tube ferm\xe9 par le lecteur)"},
                      DefaultAgainCase{"ReadkeyAfterAFailedWrite", true, "readkey", 1,
                                       "\xe9" "criture sur la sortie standard impossible (tube ferm\xe9 par le lecteur)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- hang-up

// Under a shell that ignores SIGHUP, control handed back: the continue
// that comes with the hang-up takes no raw mode again and reports nothing;
// the program learns the end from the console.
TEST(Guest, AHangUpHandedBackReportsNothing) {
  ScratchFile err;
  screentest::OutputPipe told;
  auto s = Session::start({"/bin/sh", "-c", "trap '' HUP; exec \"$0\" until-the-end 2>\"$1\"", program(),
                           err.path()},
                          options());
  told.close_write_end();
  ASSERT_TRUE(s->wait_for_text("pret", wait_ms)) << s->screen_text();
  s->hangup();
  std::string said = told.read_until("\n", wait_ms);
  // Whichever the console meets first, the end of the input or the
  // repaint's write on the hung-up terminal (EIO), tells the program.
  bool told_the_end = said.rfind("entree 1", 0) == 0 || said == "entree 0 sortie 5\n";
  EXPECT_TRUE(told_the_end) << said;
  EXPECT_EQ(err.contents(), "");
}

// ---------------------------------------------------------------- a screen of its own

// The program's alternate screen stays the one shown when it attaches
// again after a child: its text, before and after, is there.
TEST(Guest, AttachingAgainKeepsTheProgramsScreen) {
  auto s = Session::start({program(), "own-screen"}, options());
  bool shown = s->wait_until([](const Session& now) { return now.row_text(3) == "retour"; }, wait_ms);
  EXPECT_TRUE(shown) << s->screen_text();
  s->settle(100);
  EXPECT_EQ(s->row_text(1), "alterne") << s->screen_text();
  EXPECT_EQ(s->row_text(2), "un") << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  EXPECT_EQ(s->screen_text().find("retour"), std::string::npos) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

// ---------------------------------------------------------------- colours on a slow terminal

// The terminal reads nothing for a while, so that its queue is full of the
// program's colours, then reads again at once: the signal's handler gets
// the terminal's own colours out after the program's last text. A few
// runs, since the queue may have room for a few bytes left.
class SlowTerminal : public ::testing::TestWithParam<int> {};

void colours_given_back_once(int signal_number) {
  // A stop needs a job of a shell's; the shell ends the job afterwards.
  bool stop = signal_number == SIGTSTP;
  auto s = stop ? Session::start({"bash", "--norc", "--noprofile", "-c",
                                  "set -m; \"$0\" colour-flood; read -r done; kill -KILL %1", program()},
                                 options())
                : Session::start({program(), "colour-flood"}, options());
  pid_t pid = stop ? screentest::child_of(s->pid()) : s->pid();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(s->wait_for_text("texte en couleurs", wait_ms)) << s->screen_text();
  usleep(300 * 1000);  // nothing read: the program's write waits
  ASSERT_EQ(kill(pid, signal_number), 0) << std::strerror(errno);
  if (stop) {
    EXPECT_TRUE(s->wait_until([pid](const Session&) { return screentest::stopped(pid); }, wait_ms));
    s->settle(200);
  } else {
    int status = s->wait_exit(wait_ms);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << describe(status);
  }
  screentest::expect_mode_restored(*s);
  const std::string& out = s->raw_output();
  std::size_t text = out.rfind("couleurs");
  std::size_t reset = out.rfind("\x1b[0m");
  ASSERT_NE(text, std::string::npos);
  EXPECT_TRUE(reset != std::string::npos && reset > text)
      << "..." << screentest::printable(out.substr(out.size() > 60 ? out.size() - 60 : 0));
  if (stop) s->type("\n");
}

TEST_P(SlowTerminal, TheColoursAreGivenBack) {
  for (int run = 0; run < 3 && !HasFailure(); ++run) colours_given_back_once(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Guest, SlowTerminal, ::testing::Values(SIGTERM, SIGINT, SIGQUIT, SIGTSTP),
                         [](const auto& info) { return std::string("SIG") + sigabbrev_np(info.param); });

// A signal while the program's only thread is blocked in its own write
// on a terminal that reads nothing: the handler waits for no thread, only
// its bounded time for room, and the program is gone well within it.
TEST(Guest, ASignalDuringTheProgramsOwnWriteEndsItAtOnce) {
  auto s = Session::start({program(), "colour-flood"}, options());
  ASSERT_TRUE(s->wait_for_text("texte en couleurs", wait_ms)) << s->screen_text();
  usleep(300 * 1000);  // nothing read: the program's write waits
  auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(s->pid(), SIGTERM), 0) << std::strerror(errno);
  int status = -1;
  while (screentest::ms_since(sent) < 2000 && waitpid(s->pid(), &status, WNOHANG) != s->pid()) usleep(1000);
  long long took = screentest::ms_since(sent);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe(status);
  EXPECT_LT(took, 150);
}

// A thread that blocks the signals writes on a terminal that reads nothing
// for a while, while the main thread reads keys; SIGTERM comes meanwhile:
// the handler lets the writer's write end, and the terminal's colours go
// out after the program's last bytes.
TEST(Guest, TheEndingComesAfterABlockedWritersLastBytes) {
  auto s = Session::start({program(), "flood-beside-keys"}, options());
  ASSERT_TRUE(s->wait_for_text("texte en couleurs", wait_ms)) << s->screen_text();
  usleep(300 * 1000);
  ASSERT_EQ(kill(s->pid(), SIGTERM), 0) << std::strerror(errno);
  usleep(150 * 1000);  // still nothing read
  int status = s->wait_exit(wait_ms);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe(status);
  screentest::expect_mode_restored(*s);
  const std::string& out = s->raw_output();
  bool adds_cr = (s->initial_mode().c_oflag & OPOST) && (s->initial_mode().c_oflag & ONLCR);
  const std::string farewell = adds_cr ? "\x1b[0m\r\r\n" : "\x1b[0m\r\n";
  EXPECT_TRUE(out.size() >= farewell.size() && out.compare(out.size() - farewell.size(), farewell.size(), farewell) == 0)
      << "..." << screentest::printable(out.substr(out.size() > 60 ? out.size() - 60 : 0));
}

// ---------------------------------------------------------------- handing the terminal on

// The program gives the terminal up and forks a child that attaches: the
// child takes raw mode and, at its end, gives the terminal back.
TEST(Guest, AForkedChildThatAttachesGivesTheTerminalBack) {
  auto s = Session::start({program(), "forked-child-attaches"}, options());
  ASSERT_TRUE(s->wait_for_text("enfant", wait_ms)) << s->screen_text();
  EXPECT_TRUE(screentest::raw(s->slave_mode()));
  s->type("x");
  ASSERT_TRUE(s->wait_for_text("fini", wait_ms)) << s->screen_text();
  EXPECT_TRUE(screentest::same_mode(s->initial_mode(), s->slave_mode()))
      << screentest::mode_difference(s->initial_mode(), s->slave_mode());
  s->type("\n");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
}

// A write failed, control handed back; ATTACH to the terminal starts
// afresh: the output works and no error is left.
TEST(Guest, AttachForgetsAnEarlierFailedWrite) {
  screentest::OutputPipe out;
  out.close_read_end();
  auto s = Session::start({"/bin/sh", "-c", "exec \"$0\" attach-after-a-failure >&9 9>&-", program()}, options());
  out.close_write_end();
  EXPECT_TRUE(s->wait_for_text("nouvelle sortie 0", wait_ms)) << s->screen_text();
  s->type("x");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  screentest::expect_mode_restored(*s);
}

// Standard error is a file: what the program writes there goes there, not
// through the console to the terminal.
TEST(Guest, StandardErrorElsewhereIsNotRouted) {
  ScratchFile err;
  auto s = Session::start({"/bin/sh", "-c", "exec \"$0\" error-line 2>\"$1\"", program(), err.path()}, options());
  ASSERT_TRUE(s->wait_for_text("pret", wait_ms)) << s->screen_text();
  s->type("x");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
  EXPECT_EQ(err.contents(), "journal\n");
}

// A SIGTERM handler the program set before the console attached stays the
// program's.
TEST(Guest, TheProgramsOwnTermHandlerIsKept) {
  ScratchFile err;
  auto s = Session::start({"/bin/sh", "-c", "exec \"$0\" own-term 2>\"$1\"", program(), err.path()}, options());
  ASSERT_TRUE(s->wait_for_text("pret", wait_ms)) << s->screen_text();
  ASSERT_EQ(kill(s->pid(), SIGTERM), 0) << std::strerror(errno);
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << describe(status);
  EXPECT_EQ(err.contents(), "le sien\n");
}

// A mark naming a process whose pid is this one's with a digit more is
// another's: the raw mode the earlier image left is what the terminal is
// found in, and what it is given back.
TEST(Guest, AMarkOfAPidWithADigitMoreIsAnothers) {
  auto s = Session::start({under_test("EXEC_IMAGE", EXEC_IMAGE_PATH), "parent-other-pid"}, options());
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.row_text(3) == "ligne"; }, wait_ms))
      << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(5000), 0);
  EXPECT_TRUE(screentest::raw(s->slave_mode())) << screentest::mode_difference(s->initial_mode(), s->slave_mode());
}

}  // namespace
