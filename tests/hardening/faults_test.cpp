// What happens to charcodes when the world around it fails: signals from
// outside, the terminal hanging up, the end of its input, a standard output
// that nobody reads any more. In every case it must end, promptly, with the
// documented status and report, and give the terminal its mode back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hardening.hpp"
#include "screen_harness.hpp"

extern char** environ;

namespace {

using namespace hardening;
using screentest::expect_mode_restored;
using screentest::ms_since;
using screentest::occurrences;
using screentest::OutputPipe;
using screentest::Session;

// ---------------------------------------------------------------- places

// A state of the program in which it waits for a key, and how to get there
// from the main menu.
struct Place {
  const char* name;
  const char* keys;
  const char* shows;
};

const Place places[] = {
    {"Menu", "", menu_prompt},
    {"MenuInDigits", "+12", menu_prompt},
    {"KeyCodes", "1\r", key_codes_prompt},
    {"CodeEntry", "2\r", code_entry_prompt},
    {"CodeEntryWithDigits", "2\r12", code_entry_prompt},
    {"ErrorBand", "2\r300\r", range_error},
    {"LeavingQuestion", "1\r\x1b", leaving_question},
    {"Table", "3\r", table_end},
};

void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

std::unique_ptr<Session> start_at(const Place& place,
                                  const std::vector<std::string>& argv = {CHARCODES_PATH},
                                  const screentest::Options& options = c_locale()) {
  auto s = Session::start(argv, options);
  EXPECT_TRUE(s->wait_for_text(menu_prompt, wait_ms)) << s->screen_text();
  s->settle(50);
  s->type(place.keys);
  EXPECT_TRUE(s->wait_for_text(place.shows, wait_ms))
      << "never reached " << place.name << ":\n" << s->screen_text();
  s->settle(100);
  return s;
}

// ---------------------------------------------------------------- signals

struct SignalCase {
  Place place;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.place.name << " " << strsignal(c.signal); }

class FatalSignal : public ::testing::TestWithParam<SignalCase> {
 protected:
  static void SetUpTestSuite() { no_core_files(); }
};

// The handler gives the mode back, writes ESC[0m CR LF, and lets the
// signal kill the process.
TEST_P(FatalSignal, RestoresModeAndDiesByIt) {
  const SignalCase& c = GetParam();
  // Built with AddressSanitizer, the program leaves the crash signals to
  // the console, as it does without it.
  screentest::Options options = c_locale();
  options.env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
  auto s = start_at(c.place, {CHARCODES_PATH}, options);
  ASSERT_FALSE(s->exited()) << "the program ended before the signal";
  ASSERT_EQ(kill(s->pid(), c.signal), 0) << std::strerror(errno);
  int status = s->wait_exit(5000);
  ASSERT_NE(status, -1) << "still running 5 s after " << strsignal(c.signal);
  ASSERT_TRUE(WIFSIGNALED(status)) << describe_status(status);
  EXPECT_EQ(WTERMSIG(status), c.signal) << describe_status(status);
  expect_mode_restored(*s);
  // The mode is back before the farewell is written, so the terminal's
  // own line-end translation applies to its LF.
  const std::string& out = s->raw_output();
  bool adds_cr = (s->initial_mode().c_oflag & OPOST) && (s->initial_mode().c_oflag & ONLCR);
  const std::string farewell = adds_cr ? "\x1b[0m\r\r\n" : "\x1b[0m\r\n";
  EXPECT_TRUE(out.size() >= farewell.size() &&
              out.compare(out.size() - farewell.size(), farewell.size(), farewell) == 0)
      << "output does not end with ESC[0m CR LF: ..."
      << printable(out.substr(out.size() > 40 ? out.size() - 40 : 0));
}

std::vector<SignalCase> signal_cases() {
  std::vector<SignalCase> cases;
  for (const Place& p : places)
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) cases.push_back({p, sig});
  return cases;
}

// Every signal whose default action ends the process, the crash signals
// among them, sent where the program waits in its menu.
std::vector<SignalCase> every_ending_signal() {
  std::vector<SignalCase> cases;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS})
    cases.push_back({places[0], sig});
  return cases;
}

std::string signal_name(int sig) {
  const char* abbreviation = sigabbrev_np(sig);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal" + std::to_string(sig);
}

INSTANTIATE_TEST_SUITE_P(Everywhere, FatalSignal, ::testing::ValuesIn(signal_cases()),
                         [](const auto& info) {
                           return std::string(info.param.place.name) + "_" +
                                  signal_name(info.param.signal);
                         });

INSTANTIATE_TEST_SUITE_P(EverySignal, FatalSignal, ::testing::ValuesIn(every_ending_signal()),
                         [](const auto& info) { return signal_name(info.param.signal); });

// ---------------------------------------------------------------- hang-up

using Clock = std::chrono::steady_clock;

class HangUp : public ::testing::TestWithParam<Place> {};

// Started directly the program leads the terminal's session, so it gets
// SIGHUP; reading the dead terminal would give it the end of its input.
// Either way it must be gone at once. (A hung-up terminal has no mode left
// to read back.)
TEST_P(HangUp, AsSessionLeaderEndsWithinASecond) {
  auto s = start_at(GetParam());
  ASSERT_FALSE(s->exited());
  auto t0 = Clock::now();
  s->hangup();
  int status = s->wait_exit(1000);
  ASSERT_NE(status, -1) << "still running 1 s after the hang-up";
  bool by_sighup = WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP;
  bool by_input_end = WIFEXITED(status) && WEXITSTATUS(status) == 2;
  EXPECT_TRUE(by_sighup || by_input_end)
      << describe_status(status) << " after " << ms_since(t0) << " ms";
}

// Under a shell that ignores SIGHUP the program gets no signal: only its
// reads tell it that the terminal is gone, and it must stop waiting for keys.
TEST_P(HangUp, UnderAShellEndsItsInputWithinASecond) {
  TempFile err("stderr");
  TempFile code("status");
  auto s = start_at(GetParam(), {"/bin/sh", "-c",
                                 "trap '' HUP; \"$0\" 2>\"$1\"; echo $? >\"$2\"",
                                 CHARCODES_PATH, err.path(), code.path()});
  ASSERT_FALSE(s->exited());
  auto t0 = Clock::now();
  s->hangup();
  int status = s->wait_exit(1000);
  ASSERT_NE(status, -1) << "still running 1 s after the hang-up";
  EXPECT_EQ(code.contents(), "2\n") << "after " << ms_since(t0) << " ms";
  EXPECT_EQ(err.contents(), input_ended_report) << printable(err.contents());
}

INSTANTIATE_TEST_SUITE_P(Everywhere, HangUp, ::testing::ValuesIn(places),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- end of input

// Standard input a pipe that ends after some keys, standard output the
// terminal: wherever the keys leave the program, it reports the end of its
// input and exits with status 2.
struct InputEndCase {
  const char* name;
  const char* keys;  // nullptr: standard input is /dev/null
  const char* shows;
};

const InputEndCase input_end_cases[] = {
    {"DevNull", nullptr, menu_prompt},
    {"InMenu", "", menu_prompt},
    {"InMenuDigits", "+12", menu_prompt},
    {"InKeyCodes", "1\rab", "saisi : b vaut : 98"},
    {"InKeyCodesAfterLoneEscape", "1\r\x1b", leaving_question},
    {"InKeyCodesAfterOpenSequence", "1\r\x1b[1", "saisi : 1 vaut : 49"},
    {"InCodeEntry", "2\r65\r", "correspond \xe0 : A"},
    {"InCodeEntryDigits", "2\r12", code_entry_prompt},
    {"InErrorBand", "2\r300\r", range_error},
    {"InLeavingQuestion", "2\r0\r", leaving_question},
    {"InTable", "3\r", table_end},
};

void PrintTo(const InputEndCase& c, std::ostream* os) { *os << c.name; }

class InputEnd : public ::testing::TestWithParam<InputEndCase> {};

TEST_P(InputEnd, ReportsAndExitsWithStatus2) {
  const InputEndCase& c = GetParam();
  TempFile err("stderr");
  std::vector<std::string> argv =
      c.keys == nullptr
          ? std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" </dev/null 2>\"$1\"",
                                     CHARCODES_PATH, err.path()}
          : std::vector<std::string>{"/bin/sh", "-c", "printf '%s' \"$1\" | exec \"$0\" 2>\"$2\"",
                                     CHARCODES_PATH, c.keys, err.path()};
  auto s = Session::start(argv, c_locale());
  int status = s->wait_exit(10000);
  ASSERT_NE(status, -1) << "still running 10 s after its input ended:\n" << s->screen_text();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << describe_status(status);
  EXPECT_EQ(err.contents(), input_ended_report) << printable(err.contents());
  EXPECT_TRUE(s->wait_for_text(c.shows, 0)) << "expected " << c.shows << " on:\n"
                                            << s->screen_text();
  expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Everywhere, InputEnd, ::testing::ValuesIn(input_end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- closed output

void expect_write_failure(Session& s, const TempFile& err) {
  int status = s.wait_exit(10000);
  ASSERT_NE(status, -1) << "still running 10 s after its output closed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << describe_status(status) << " (a death by SIGPIPE is signal " << SIGPIPE << ")";
  EXPECT_EQ(err.contents(), write_failed_report) << printable(err.contents());
  expect_mode_restored(s);
}

TEST(ClosedOutput, PipeClosedFromTheStartWithKeysFromAPipe) {
  TempFile err("stderr");
  OutputPipe out;
  out.close_read_end();
  auto s = Session::start({"/bin/sh", "-c", "printf '3\\r\\r4\\r' | exec \"$0\" >&9 2>\"$1\"",
                           CHARCODES_PATH, err.path()},
                          c_locale());
  out.close_write_end();
  expect_write_failure(*s, err);
}

// Standard input is the terminal, so raw mode was on when the write failed.
TEST(ClosedOutput, PipeClosedFromTheStartWithKeysFromTheTerminal) {
  TempFile err("stderr");
  OutputPipe out;
  out.close_read_end();
  auto s = Session::start({"/bin/sh", "-c", "exec \"$0\" >&9 2>\"$1\"", CHARCODES_PATH, err.path()},
                          c_locale());
  out.close_write_end();
  expect_write_failure(*s, err);
}

// The reader goes away while the program waits in its menu; the next keys
// make it write.
TEST(ClosedOutput, PipeClosedWhileTheMenuWaits) {
  TempFile err("stderr");
  OutputPipe out;
  auto s = Session::start({"/bin/sh", "-c", "exec \"$0\" >&9 2>\"$1\"", CHARCODES_PATH, err.path()},
                          c_locale());
  out.close_write_end();
  std::string menu = out.read_until(menu_prompt, wait_ms);
  ASSERT_NE(menu.find(menu_prompt), std::string::npos) << printable(menu);
  ASSERT_FALSE(s->exited());
  out.close_read_end();
  s->type("3\r");
  expect_write_failure(*s, err);
}

// Standard output a socket whose reader has gone: the same as a pipe's.
TEST(ClosedOutput, SocketClosedFromTheStart) {
  TempFile err("stderr");
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0) << std::strerror(errno);
  ASSERT_EQ(dup2(ends[0], OutputPipe::child_fd), OutputPipe::child_fd);
  close(ends[0]);
  close(ends[1]);
  auto s = Session::start({"/bin/sh", "-c", "exec \"$0\" >&9 2>\"$1\" 9>&-", CHARCODES_PATH, err.path()},
                          c_locale());
  close(OutputPipe::child_fd);
  expect_write_failure(*s, err);
}

// ---------------------------------------------------------------- no controlling terminal

// Run under setsid, the program has no controlling terminal, only its
// descriptors on one: a signal still gives the terminal its mode back.
TEST(NoControllingTerminal, TermGivesTheTerminalBack) {
  auto s = Session::start({"setsid", "-w", CHARCODES_PATH}, c_locale());
  ASSERT_TRUE(s->wait_for_text(menu_prompt, wait_ms)) << s->screen_text();
  pid_t program = screentest::child_of(s->pid());
  ASSERT_GT(program, 0);
  ASSERT_TRUE(screentest::raw(s->slave_mode()));
  ASSERT_EQ(kill(program, SIGTERM), 0) << std::strerror(errno);
  s->wait_exit(5000);
  expect_mode_restored(*s);
}

// ---------------------------------------------------------------- pipes only

struct PipedRun {
  int status = -1;
  std::string out, err;
};

// The program with its three standard descriptors on pipes, no terminal at
// all; killed if it takes longer than timeout_ms.
PipedRun run_piped(const std::string& input, int timeout_ms) {
  PipedRun run;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> env_strings{"LC_ALL=C"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = CHARCODES_PATH;
  char* argv[] = {prog.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return run;
  }
  ssize_t written = write(in[1], input.data(), input.size());
  (void)written;
  close(in[1]);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  if (open_count > 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  run.status = open_count > 0 ? -1 : status;
  return run;
}

std::string table_row(int first, int last) {
  std::string row;
  for (int code = first; code <= last; ++code) {
    if (code > first) row += ' ';
    row += std::to_string(code) + ' ' + static_cast<char>(code);
  }
  return row + '\n';
}

// Without a terminal the output is plain text: no colour, clearing or
// cursor sequence, and the table's bytes as they are, its Escape dropped.
TEST(PipesOnly, TableAsPlainText) {
  PipedRun run = run_piped("3\r\r4\r", 10000);
  ASSERT_NE(run.status, -1) << "still running after 10 s; output so far: " << printable(run.out);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describe_status(run.status);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << printable(run.out);
  EXPECT_EQ(occurrences(run.out, std::string(menu_title) + "\n"), 2u) << printable(run.out);
  for (const char* entry : {"  1) Afficher le code d'une touche\n",
                            "  2) Afficher le caract\xe8re correspondant \xe0 un code.\n",
                            "  3) Afficher la table ascii\n", "  4) Quitter le programme\n"})
    EXPECT_EQ(occurrences(run.out, entry), 2u) << entry << " in " << printable(run.out);
  EXPECT_EQ(occurrences(run.out, menu_prompt), 2u);
  EXPECT_NE(run.out.find(table_row(229, 241)), std::string::npos) << printable(run.out);
  EXPECT_NE(run.out.find(table_row(241, 253)), std::string::npos) << printable(run.out);
  EXPECT_NE(run.out.find("\n" + table_row(254, 255)), std::string::npos) << printable(run.out);
  EXPECT_NE(run.out.find("35 # 36 $ 37 %\n37 % 38 &"), std::string::npos) << printable(run.out);
}

// Keys that would end nowhere on a terminal end with the input here.
TEST(PipesOnly, InputEndingInsideAFunction) {
  PipedRun run = run_piped("1\rabc", 10000);
  ASSERT_NE(run.status, -1) << "still running after 10 s";
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << describe_status(run.status);
  EXPECT_EQ(run.err, input_ended_report) << printable(run.err);
  EXPECT_NE(run.out.find("Le code ascii du symbole saisi : c vaut : 99\n"), std::string::npos)
      << printable(run.out);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << printable(run.out);
}

}  // namespace
