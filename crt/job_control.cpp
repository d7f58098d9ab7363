// Job control: who holds the terminal, and the wait for the foreground
// before the console takes it.
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include "crt/console.hpp"

namespace quinvel::crt {
namespace {

// The terminal whose foreground counts: the keyboard's, or the screen's
// when the keys come from elsewhere.
int watched_fd() {
  if (console.in_tty) return console.in_fd;
  if (console.out_tty) return console.out_fd;
  return -1;
}

// A terminal that is not the process's controlling one has no foreground
// to lose.
bool in_foreground() {
  int fd = watched_fd();
  if (fd < 0) return true;
  pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

}  // namespace

// Asked where the terminal is handed back: the pid is compared too, for a
// child made without the C library's fork, which gets no mark.
Holder holder() {
  if (!console.owner) return Holder::nobody;
  if (forked.load() || getpid() != console.attach_pid) return Holder::child;
  return in_foreground() ? Holder::foreground : Holder::background;
}

bool terminal_is_ours() { return holder() == Holder::foreground; }

namespace {

// In the process that attached, with the terminal's foreground elsewhere:
// asked only before a wait for keys.
bool in_background() { return console.owner && !forked.load() && !in_foreground(); }

// The job stops until the shell continues it in the foreground, as it
// would for a read or a change of mode from the background. The kernel
// decides, at the instant of the call: a drain of the output, which
// changes nothing, stops a background job with SIGTTOU and no other. False
// when it cannot stop: SIGTTOU ignored, blocked or handled by the
// program, or the process group orphaned.
bool stop_is_possible(int signal_number) {
  struct sigaction action{};
  if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) return false;
  sigset_t blocked;
  if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) return false;
  return sigismember(&blocked, signal_number) == 0;
}

}  // namespace

bool wait_for_foreground() {
  while (!in_foreground()) {
    if (!stop_is_possible(SIGTTOU)) return false;
    int before = continues.load();
    tcdrain(watched_fd());
    if (continues.load() == before && !in_foreground()) return false;
  }
  return true;
}

namespace {

constexpr int background_pause_ms = 100;

}  // namespace

// Before each wait for keys: in the background the job stops, as a job
// does on its read, and comes back in the foreground; when it cannot stop,
// the keyboard is left alone and looked at again a little later.
int before_key_wait(void*) {
  take_events();
  if (!console.in_tty || !in_background()) return 0;
  bool back = wait_for_foreground();
  take_events();
  return back ? 0 : background_pause_ms;
}

}  // namespace quinvel::crt
