// charcodes in the hands of an interactive shell on a pty: its own job
// control moves the program between foreground and background, stops it,
// continues it, kills it, and keys are typed for the shell ahead of it on
// a terminal whose answers come late.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "field.hpp"
#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using namespace field;
using screentest::child_of;
using screentest::gone;
using screentest::Options;
using screentest::raw;
using screentest::Session;
using screentest::stopped;
using screentest::under_test;
using screentest::wait_ms;

const std::string kShellPrompt = "@>";

bool menu_shows(const Session& s, const std::string& answer) {
  return s.row_text(2) == kTitle && s.row_text(7) == kPrompt + answer;
}

// The shell waits for a command: its prompt stands alone on the cursor's row.
bool shell_waits(const Session& s) { return s.row_text(s.cursor().second) == kShellPrompt; }

struct Shell {
  std::unique_ptr<Session> session;
  Session& s() { return *session; }

  // Waits for the shell's prompt, then types the command line.
  void command(const std::string& line) {
    ASSERT_TRUE(s().wait_until(shell_waits, wait_ms)) << "no prompt for " << line << ":\n" << s().screen_text();
    s().type(line + "\r");
  }
};

// bash as a user has it, without any start-up file: job control on, the
// line editor on, a prompt the test can see.
std::unique_ptr<Session> start_shell(const char* locale, const Options& base = {}) {
  Options o = base;
  o.utf8 = std::string(locale).find("UTF-8") != std::string::npos;
  o.env = {std::string("LC_ALL=") + locale, "TERM=xterm", "PS1=" + kShellPrompt + " ", "HISTFILE=/dev/null"};
  return Session::start({"bash", "--norc", "--noprofile", "-i"}, o);
}

// ---------------------------------------------------------------- job control

// What the user does to the job once it shows its menu with entry 1
// highlighted; afterwards the program must be in the foreground with its
// screen and raw mode back, or gone.
struct JobCase {
  const char* name;
  const char* start;  // the command line, with $P for charcodes
  bool started_in_background;
  std::function<void(Shell&, pid_t)> act;
};

std::ostream& operator<<(std::ostream& os, const JobCase& c) { return os << c.name; }

void stop_from_outside(Shell& sh, pid_t program) {
  ASSERT_EQ(kill(program, SIGTSTP), 0);
  ASSERT_TRUE(sh.s().wait_until([&](const Session&) { return stopped(program); }, wait_ms));
}

const JobCase job_cases[] = {
    {"StoppedThenForeground", "$P", false,
     [](Shell& sh, pid_t program) {
       stop_from_outside(sh, program);
       sh.command("fg");
     }},
    // In the background the program reads no key: it stops as a job does
    // on its next read, and comes back with fg.
    {"StoppedBackgroundThenForeground", "$P", false,
     [](Shell& sh, pid_t program) {
       stop_from_outside(sh, program);
       sh.command("bg");
       // The shell's word that the job, running after bg, stopped again.
       bool stopped_on_read = false;
       for (int i = 0; i < 50 && !stopped_on_read && !::testing::Test::HasFatalFailure(); ++i) {
         std::size_t from = sh.s().raw_output().size();
         sh.command("jobs");
         sh.s().wait_until([&](const Session& now) { return now.raw_output().find("[1]", from) != std::string::npos && shell_waits(now); },
                           wait_ms);
         stopped_on_read = sh.s().raw_output().find("Stopped", from) != std::string::npos;
         if (!stopped_on_read) screentest::pump_for(sh.s(), 50);
       }
       EXPECT_TRUE(stopped_on_read) << "still running in the background:\n" << sh.s().screen_text();
       sh.command("fg");
     }},
    {"StartedInTheBackground", "$P &", true, [](Shell& sh, pid_t) { sh.command("fg"); }},
    // A job that cannot stop runs on in the background without touching
    // the keyboard (it may draw, over the shell's prompt), and takes the
    // keyboard once in the foreground.
    {"StartedInTheBackgroundUnableToStop", "(trap '' TTOU; exec $P) &", true,
     [](Shell& sh, pid_t) {
       screentest::pump_for(sh.s(), 300);
       EXPECT_FALSE(raw(sh.s().slave_mode()));
       sh.s().type("fg\r");
     }},
};

class Job : public ::testing::TestWithParam<JobCase> {};

TEST_P(Job, ComesBackInRawModeAndTheDialogueGoesOn) {
  const JobCase& c = GetParam();
  Shell sh{start_shell("C.UTF-8")};
  std::string line = c.start;
  line.replace(line.find("$P"), 2, charcodes());
  sh.command(line);
  pid_t program = child_of(sh.s().pid());
  ASSERT_GT(program, 0);
  if (c.started_in_background) {
    c.act(sh, program);
  }
  ASSERT_TRUE(sh.s().wait_until(menu_is_up, wait_ms)) << sh.s().screen_text();
  sh.s().type("+");
  ASSERT_TRUE(sh.s().wait_until([](const Session& now) { return menu_shows(now, " 1"); }, wait_ms))
      << sh.s().screen_text();
  if (!c.started_in_background) c.act(sh, program);
  if (::testing::Test::HasFatalFailure()) return;

  EXPECT_TRUE(sh.s().wait_until(
      [&](const Session& now) { return !stopped(program) && raw(now.slave_mode()) && menu_shows(now, " 1"); },
      wait_ms))
      << raw(sh.s().slave_mode()) << "\n" << sh.s().screen_text();
  sh.s().type("+");
  EXPECT_TRUE(sh.s().wait_until([](const Session& now) { return menu_shows(now, " 2"); }, wait_ms))
      << sh.s().screen_text();
  sh.s().type("4\r");
  EXPECT_TRUE(sh.s().wait_until([&](const Session&) { return gone(program); }, wait_ms)) << sh.s().screen_text();
  sh.command("echo fin=$?");
  EXPECT_TRUE(sh.s().wait_for_text("fin=0", wait_ms)) << sh.s().screen_text();
  EXPECT_EQ(sh.s().raw_output().find("mode brut du terminal impossible"), std::string::npos)
      << sh.s().screen_text();
}

INSTANTIATE_TEST_SUITE_P(Shell, Job, ::testing::ValuesIn(job_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window changes size while the program is stopped: the SIGWINCH goes
// to the shell, and the program must find the new size when continued.
TEST(Shell, ResizedWhileStoppedFindsTheNewSize) {
  Shell sh{start_shell("C.UTF-8")};
  sh.command(under_test("SHOW_SIZE", SHOW_SIZE_PATH));
  pid_t program = child_of(sh.s().pid());
  ASSERT_GT(program, 0);
  ASSERT_TRUE(sh.s().wait_for_text("taille 80x25", wait_ms)) << sh.s().screen_text();
  stop_from_outside(sh, program);
  ASSERT_TRUE(sh.s().wait_until(shell_waits, wait_ms)) << sh.s().screen_text();
  sh.s().resize(100, 30);
  sh.command("fg");
  ASSERT_TRUE(sh.s().wait_until([&](const Session& now) { return !stopped(program) && raw(now.slave_mode()); }, wait_ms));
  sh.s().type("x");
  EXPECT_TRUE(sh.s().wait_for_text("taille 100x30", wait_ms)) << sh.s().screen_text();
  sh.s().type("q");
  EXPECT_TRUE(sh.s().wait_until([&](const Session&) { return gone(program); }, wait_ms));
}

// The stopped job is killed from the shell: the program is not in the
// foreground, so it writes nothing after the shell's prompt and leaves the
// line editor's mode alone; the next command line is echoed once.
TEST(Shell, KilledWhileStoppedLeavesTheShellAlone) {
  Shell sh{start_shell("C.UTF-8")};
  sh.command(charcodes());
  pid_t program = child_of(sh.s().pid());
  ASSERT_GT(program, 0);
  ASSERT_TRUE(sh.s().wait_until(menu_is_up, wait_ms)) << sh.s().screen_text();
  stop_from_outside(sh, program);
  ASSERT_TRUE(sh.s().wait_until(shell_waits, wait_ms)) << sh.s().screen_text();
  std::size_t after_kill = sh.s().raw_output().size();
  sh.command("kill %1");
  ASSERT_TRUE(sh.s().wait_until([&](const Session&) { return gone(program); }, wait_ms));
  sh.command("echo vu-$((6*7))");
  ASSERT_TRUE(sh.s().wait_for_text("vu-42", wait_ms)) << sh.s().screen_text();
  ASSERT_TRUE(sh.s().wait_until(shell_waits, wait_ms)) << sh.s().screen_text();
  std::string since = sh.s().raw_output().substr(after_kill);
  EXPECT_EQ(since.find("\x1b[0m"), std::string::npos) << screentest::printable(since);
  EXPECT_EQ(screentest::occurrences(sh.s().screen_text(), "echo vu-$((6*7))"), 1u) << sh.s().screen_text();
}

// ---------------------------------------------------------------- a slow terminal

struct SlowCase {
  const char* name;
  const char* locale;
  int answer_delay_ms;
};

std::ostream& operator<<(std::ostream& os, const SlowCase& c) { return os << c.name; }

class SlowTerminal : public ::testing::TestWithParam<SlowCase> {};

// The user types the command and the keys that quit it at once, on a link
// where the terminal answers late: the answers owed to the program never
// reach the shell, even those that come after the program gave up
// waiting for them.
TEST_P(SlowTerminal, AnswersOwedNeverReachTheShell) {
  const SlowCase& c = GetParam();
  Options o;
  o.answer_delay_ms = c.answer_delay_ms;
  Shell sh{start_shell(c.locale, o)};
  ASSERT_TRUE(sh.s().wait_until(shell_waits, wait_ms)) << sh.s().screen_text();
  sh.s().type(charcodes() + "\r4\r");
  ASSERT_TRUE(sh.s().wait_until(
      // The title's first column is blank already on the cleared screen, and not sent.
      [](const Session& now) { return now.raw_output().find(kTitle.substr(1)) != std::string::npos && shell_waits(now); },
      wait_ms))
      << sh.s().screen_text();
  screentest::pump_for(sh.s(), c.answer_delay_ms + 300);  // every answer is out by now
  sh.s().type("echo fin=$?\r");
  EXPECT_TRUE(sh.s().wait_until(
      [](const Session& now) {
        std::string shown = now.screen_text();
        return shown.find("fin=0") != std::string::npos || shown.find("not found") != std::string::npos;
      },
      wait_ms))
      << sh.s().screen_text();
  EXPECT_EQ(sh.s().screen_text().find("command not found"), std::string::npos) << sh.s().screen_text();
  EXPECT_EQ(sh.s().screen_text().find("R@>"), std::string::npos) << sh.s().screen_text();
  EXPECT_NE(sh.s().screen_text().find(kShellPrompt + " echo fin=$?"), std::string::npos) << sh.s().screen_text();
}

INSTANTIATE_TEST_SUITE_P(Shell, SlowTerminal,
                         ::testing::Values(SlowCase{"Utf8", "C.UTF-8", 150}, SlowCase{"C", "C", 150},
                                           SlowCase{"CAfterTheWait", "C", 1200}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
