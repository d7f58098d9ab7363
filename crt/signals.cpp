// The signals the console answers. A handler only gives the terminal back
// and records: it sets the mode saved at the attach, writes bytes made
// ready beforehand, sets a flag; the operations do the rest between them.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "crt/console.hpp"

namespace quinvel::crt {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<const Handover*>::is_always_lock_free,
              "the flags shared with the signal handlers must be lock-free");

std::atomic<bool> window_changed{false};
std::atomic<bool> continued{false};
std::atomic<int> continues{0};
std::atomic<bool> forked{false};
std::atomic<bool> given_back{false};
std::atomic<int> terminal_user{0};

namespace {

// The handler's own stack, for a program that set none: an overflow of the
// program's stack leaves the handler no room on it. Defined before the
// records below, which the compiler then lays out before it, on the page
// of the flags above, instead of on a page of their own after it.
constexpr std::size_t handler_stack_size = 64 * 1024;
alignas(16) char handler_stack[handler_stack_size];

// The same for the other threads that use the console, as many at a time
// as there are stacks here; a thread takes one at its first use and gives
// it back when it ends. Their pages cost nothing until a handler runs on
// them.
constexpr int thread_stacks = 16;
alignas(16) char thread_stack[thread_stacks][handler_stack_size];
std::atomic<bool> thread_stack_taken[thread_stacks];
// For each thread, the stack taken (its flag in thread_stack_taken), or
// none_taken once it was looked at and kept its own or found none left.
pthread_key_t thread_stack_key;
bool thread_stack_key_made = false;
char none_taken;
// The key's value set for this thread: every operation asks, and only the
// first one of a thread needs the key. In the static block of the threads'
// own data, so that asking calls nothing and the program loads no more
// than the C library, in a shared object too.
[[gnu::tls_model("initial-exec")]] constinit thread_local bool thread_stack_looked_at = false;

// Two records, taken in turn, so that one is made ready while a handler
// may still read the other (the one in force, or the last one before a
// cancel).
Handover handovers[2];
int last_prepared = 1;  // under the console's lock
std::atomic<const Handover*> handover{nullptr};

}  // namespace

namespace {

// Every write of the console's names its thread, in the static block of
// the threads' own data like the flag of the signal stack.
[[gnu::tls_model("initial-exec")]] constinit thread_local pid_t thread_id = 0;

}  // namespace

pid_t this_thread_id() {
  if (thread_id == 0) thread_id = gettid();
  return thread_id;
}

void forget_thread_id() { thread_id = 0; }

TerminalUse::TerminalUse() : previous(terminal_user.load()) {
  terminal_user.store(static_cast<int>(this_thread_id()));
  allowed = !given_back.load();
}

TerminalUse::~TerminalUse() { terminal_user.store(previous); }

void prepare_handover(const Handover& ready) {
  last_prepared = 1 - last_prepared;
  handovers[last_prepared] = ready;
  handover.store(&handovers[last_prepared]);
}

void cancel_handover() { handover.store(nullptr); }

void handover_without_output() {
  const Handover* now = handover.load();
  if (now == nullptr) return;
  Handover ready = *now;
  ready.out_tty = false;
  prepare_handover(ready);
}

namespace {

// A thread that is writing or changing the mode at the signal finishes
// first, so that nothing of it lands after the terminal is given back; it
// is waited for a quarter of a second at most, a blocked write no longer.
void wait_for_terminal_user() {
  int self = static_cast<int>(gettid());
  timespec pause{0, 1000000};
  for (int waited = 0; waited < 250; ++waited) {
    int user = terminal_user.load();
    if (user == 0 || user == self) return;
    nanosleep(&pause, nullptr);
  }
}

bool held_in_foreground(const Handover& h) {
  if (forked.load() || getpid() != h.attach_pid) return false;
  pid_t group = tcgetpgrp(h.in_fd);
  return group < 0 || group == getpgrp();
}

// The ending waits for room on a slow terminal, a tenth of a second at
// most: a terminal that reads nothing does not hold the program's end.
constexpr long long ending_wait_ns = 100 * 1000000LL;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Written without blocking, tried again every millisecond while the
// terminal's queue is full or another thread's write holds it.
void write_within_bound(int fd, const char* bytes, std::size_t len) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  long long until = monotonic_ns() + ending_wait_ns;
  timespec pause{0, 1000000};
  while (len > 0) {
    ssize_t n = write(fd, bytes, len);
    if (n > 0) {
      bytes += n;
      len -= static_cast<std::size_t>(n);
    } else if ((n == 0 || errno == EAGAIN || errno == EINTR) && monotonic_ns() < until) {
      nanosleep(&pause, nullptr);
    } else {
      break;
    }
  }
  fcntl(fd, F_SETFL, flags);
}

// From here on no thread takes the terminal again; in the foreground it
// gets its mode back, then its own colours and the ending.
void give_terminal_back(const char* ending) {
  given_back.store(true);
  wait_for_terminal_user();
  const Handover* h = handover.load();
  if (h == nullptr || !held_in_foreground(*h)) return;
  while (tcflush(h->in_fd, TCIFLUSH) != 0 && errno == EINTR) {
  }  // what was typed for the program stays with it
  while (tcsetattr(h->in_fd, TCSANOW, &h->saved_mode) != 0 && errno == EINTR) {
  }
  if (h->out_tty) write_within_bound(h->out_fd, ending, std::strlen(ending));
  if (h->out_tty && cursor_hidden.load()) write_within_bound(h->out_fd, cursor_show, std::strlen(cursor_show));
}

void die_by(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  std::raise(signal_number);
}

// Every signal that would end the program: the terminal given back, then
// the same death. A crash signal dies with its default action too, so its
// core dump is kept. All signals are blocked while this runs, so a flood
// of them waits.
void on_fatal_signal(int signal_number) {
  give_terminal_back("\x1b[0m\r\n");
  die_by(signal_number);
}

void install(int signal_number, void (*handler)(int));

// A stop from outside: the terminal is the shell's while stopped; after
// the continue the next operation takes it again.
void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  give_terminal_back("\x1b[0m");
  die_by(signal_number);  // stops here until continued
  install(signal_number, on_stop_signal);
  continues.fetch_add(1);
  continued.store(true);
  given_back.store(false);
  ring_doorbell();
  errno = saved_errno;
}

// Whichever thread the signal lands on, the doorbell wakes the one that
// waits for a key, which repaints.
void on_continue(int) {
  continues.fetch_add(1);
  continued.store(true);
  ring_doorbell();
}

void on_window_change(int) {
  window_changed.store(true);
  ring_doorbell();
}

constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM,
                                 SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                 SIGIO,   SIGPWR,  SIGSYS};

// Every handler runs with all signals blocked, so that a flood of them
// waits, and on the alternate stack when there is one.
struct sigaction action_of(void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;  // no SA_RESTART: a wait for keys wakes up to repaint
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

bool has_alternate_stack() {
  stack_t current{};
  return sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0;
}

void use_alternate_stack(char* stack) {
  stack_t own{};
  own.ss_sp = stack;
  own.ss_size = handler_stack_size;
  sigaltstack(&own, nullptr);
}

// The program's own alternate stack, when it has one, is the one used.
void give_handlers_a_stack() {
  if (!has_alternate_stack()) use_alternate_stack(handler_stack);
}

// At the thread's end: the stack is no longer its, and may be another's.
void give_thread_stack_back(void* taken) {
  thread_stack_looked_at = false;
  if (taken == &none_taken) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  static_cast<std::atomic<bool>*>(taken)->store(false);
}

}  // namespace

// Every signal is blocked while the handlers go in, so that none meets a
// handler that is about to be taken back. SIGPIPE is left as it is: the
// console's writes keep it off themselves (write_keeping_pipes_quiet).
void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  give_handlers_a_stack();
  thread_stack_key_made = pthread_key_create(&thread_stack_key, give_thread_stack_back) == 0;
  if (thread_stack_key_made) pthread_setspecific(thread_stack_key, &none_taken);
  for (int s : fatal_signals) install_if_default(s, on_fatal_signal);
  install_if_default(SIGTSTP, on_stop_signal);
  install_if_default(SIGCONT, on_continue);
  install_if_default(SIGWINCH, on_window_change);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

namespace {

// Kept out of the check every operation makes, which stays a few loads.
[[gnu::noinline]] void take_a_signal_stack() {
  thread_stack_looked_at = true;
  if (pthread_getspecific(thread_stack_key) != nullptr) return;
  pthread_setspecific(thread_stack_key, &none_taken);
  if (has_alternate_stack()) return;
  for (int i = 0; i < thread_stacks; ++i) {
    if (thread_stack_taken[i].exchange(true)) continue;
    use_alternate_stack(thread_stack[i]);
    pthread_setspecific(thread_stack_key, &thread_stack_taken[i]);
    return;
  }
}

}  // namespace

void give_this_thread_a_signal_stack() {
  if (!thread_stack_looked_at && thread_stack_key_made) take_a_signal_stack();
}

// The SIGPIPE a failed write raises is taken back, whatever the program's
// mask, unless one was waiting already: that one is the program's.
ssize_t write_keeping_pipes_quiet(int fd, const char* bytes, std::size_t len, bool may_break) {
  if (!may_break) return write(fd, bytes, len);
  sigset_t pipe_only;
  sigset_t before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  sigset_t waiting;
  bool programs_own_waits = sigpending(&waiting) != 0 || sigismember(&waiting, SIGPIPE) == 1;
  ssize_t written = write(fd, bytes, len);
  int error = errno;
  if (written < 0 && error == EPIPE && !programs_own_waits) {
    timespec now{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return written;
}

}  // namespace quinvel::crt
