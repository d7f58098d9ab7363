// The signals the console answers: the handlers, what they record for the
// operations, and their installing.
#include <pthread.h>

#include <cerrno>
#include <csignal>

#include "crt/console.hpp"

namespace quinvel::crt {

volatile std::sig_atomic_t window_changed = 0;
volatile std::sig_atomic_t continued = 0;
// Every continue counts, so that a stop of the console's own can tell
// whether it really stopped and came back.
volatile std::sig_atomic_t continues = 0;
// Set in a child forked after the attach, so that an operation knows it is
// not the process that attached without asking the system for its pid.
volatile std::sig_atomic_t forked = 0;

namespace {

void die_by(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  std::raise(signal_number);
}

// Every signal that would end the program: the mode first, then the
// colours if the terminal takes them at once, then the same death. A
// crash signal dies with its default action too, so its core dump is
// kept. All signals are blocked while this runs, so a flood of them waits.
extern "C" void on_fatal_signal(int signal_number) {
  restore_mode();
  leave_terminal_usable("\x1b[0m\r\n");
  die_by(signal_number);
}

void install(int signal_number, void (*handler)(int));

// A stop from outside: the terminal is the shell's while stopped.
extern "C" void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  restore_mode();
  leave_terminal_usable("\x1b[0m");
  die_by(signal_number);  // stops here until continued
  install(signal_number, on_stop_signal);
  continued = 1;
  continues = continues + 1;
  errno = saved_errno;
}

extern "C" void on_continue(int) {
  continued = 1;
  continues = continues + 1;
}
extern "C" void on_window_change(int) { window_changed = 1; }

constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM,
                                 SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                 SIGIO,   SIGPWR,  SIGSYS};

// Every handler runs with all signals blocked, so that a flood of them waits.
struct sigaction action_of(void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for keys wakes up to repaint
  return action;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action = action_of(handler);
  sigaction(signal_number, &action, nullptr);
}

// A signal the program was started with ignored (nohup) stays ignored, and
// one the program has its own handler for keeps it. One call per signal:
// the handler goes in and the disposition it took the place of comes back;
// one that was not the default is put back at once.
void install_if_default(int signal_number, void (*handler)(int)) {
  struct sigaction action = action_of(handler);
  struct sigaction previous{};
  if (sigaction(signal_number, &action, &previous) != 0) return;
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
    sigaction(signal_number, &previous, nullptr);
}

}  // namespace

// Every signal is blocked while the handlers go in, so that none meets a
// handler that is about to be taken back.
void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  for (int s : fatal_signals) install_if_default(s, on_fatal_signal);
  install_if_default(SIGTSTP, on_stop_signal);
  install_if_default(SIGCONT, on_continue);
  install_if_default(SIGWINCH, on_window_change);
  // A write to a closed pipe must fail like any other write, not kill.
  std::signal(SIGPIPE, SIG_IGN);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace quinvel::crt
