// The process and its terminal: attaching to it, raw mode and its
// restoring, signals, stops, continues and resizes, and every way out of
// the program.
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {

// Constructed before anything of the program, so that a first use from a
// global constructor finds it ready.
Console console __attribute__((init_priority(101)));

namespace {

volatile std::sig_atomic_t window_changed = 0;
volatile std::sig_atomic_t continued = 0;
// Every continue counts, so that a stop of the console's own can tell
// whether it really stopped and came back.
volatile std::sig_atomic_t continues = 0;
// Set in a child forked after the attach, so that an operation knows it is
// not the process that attached without asking the system for its pid.
volatile std::sig_atomic_t forked = 0;

extern "C" void on_fork_in_child() { forked = 1; }

void watch_forks() {
  static bool watched = false;
  if (watched) return;
  watched = true;
  pthread_atfork(nullptr, nullptr, on_fork_in_child);
}

// ---------------------------------------------------------------- who holds the terminal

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

// Asked where the terminal is handed back and in the signal handlers: the
// pid is compared there too, for a child made without the C library's
// fork, which gets no mark.
Holder holder() {
  if (!console.owner) return Holder::nobody;
  if (forked != 0 || getpid() != console.attach_pid) return Holder::child;
  return in_foreground() ? Holder::foreground : Holder::background;
}

namespace {

bool terminal_is_ours() { return holder() == Holder::foreground; }

// In the process that attached, with the terminal's foreground elsewhere:
// asked only before a wait for keys.
bool in_background() { return console.owner && forked == 0 && !in_foreground(); }

// ---------------------------------------------------------------- terminal mode

// The mode calls, tried again when a signal interrupts them (a stop for
// SIGTTOU and its continue, among others).
int set_mode(const termios& mode) {
  int result = 0;
  do result = tcsetattr(console.in_fd, TCSANOW, &mode);
  while (result != 0 && errno == EINTR);
  return result;
}

int get_mode(int fd, termios& mode) {
  int result = 0;
  do result = tcgetattr(fd, &mode);
  while (result != 0 && errno == EINTR);
  return result;
}

// Only in the foreground: a process in the background, or a forked child,
// leaves the mode to whoever has the terminal.
void restore_mode() {
  if (!console.mode_saved || !console.raw || !terminal_is_ours()) return;
  while (tcflush(console.in_fd, TCIFLUSH) != 0 && errno == EINTR) {
  }  // what was typed for the program stays with it
  set_mode(console.saved_mode);
  console.raw = false;
}

// What cfmakeraw() sets: no echo, no line editing, no signal keys, no
// translation either way, 8-bit characters; one byte is enough for a read.
// When the output goes elsewhere (a file, a pipe), the user does not see
// the program: the keyboard keeps its signal keys, so that Ctrl-C still
// ends it, and the terminal its output processing, for whatever else
// writes on it.
termios raw_of(const termios& mode, bool keyboard_only) {
  termios raw = mode;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (keyboard_only) {
    raw.c_lflag |= mode.c_lflag & ISIG;
    raw.c_oflag = mode.c_oflag;
  }
  return raw;
}


// Bytes typed before raw mode came on went through the terminal's input
// translation: an Enter among them arrived as a line feed.
int bytes_typed_before_raw_mode() {
  if ((console.saved_mode.c_iflag & ICRNL) == 0 || (console.saved_mode.c_iflag & INLCR) != 0) return 0;
  int queued = 0;
  if (ioctl(console.in_fd, FIONREAD, &queued) != 0) return 0;
  return queued;
}

// A line feed moves straight down only when the output adds no CR to it.
bool output_translates_line_feeds(int fd) {
  termios mode{};
  if (get_mode(fd, mode) != 0) return false;
  return (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
}

// ---------------------------------------------------------------- fatal ends

const char* error_in_french(int error) {
  switch (error) {
    case EPIPE: return "tube ferm\xe9 par le lecteur";
    case EIO: return "erreur d'entr\xe9" "e-sortie";
    case ENOSPC: return "plus de place sur le p\xe9riph\xe9rique";
    case EBADF: return "descripteur ferm\xe9";
    case ENXIO: case ENODEV: return "terminal disparu";
    case ENOTTY: return "ce n'est pas un terminal";
    case EPERM: case EACCES: return "op\xe9ration refus\xe9" "e";
    case EINVAL: return "r\xe9glage refus\xe9";
    default: return std::strerror(error);
  }
}

}  // namespace

// Two descriptors on one terminal: the same character device, whatever
// path each was opened by.
bool same_terminal(int a, int b) {
  struct stat sa{};
  struct stat sb{};
  if (isatty(b) == 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

void report(const char* what, int error) {
  char line[512];
  std::size_t n = 0;
  auto add = [&](const char* s) {
    for (; *s != '\0' && n + 2 < sizeof line; ++s) {
      auto c = static_cast<unsigned char>(*s);
      if (console.utf8 && c >= 0xA0) {
        latin1_to_utf8(c, line + n);
        n += 2;
      } else {
        line[n++] = static_cast<char>(c);
      }
    }
  };
  add(program_invocation_short_name);
  add(" : ");
  add(what);
  if (error != 0) {
    add(" (");
    add(error_in_french(error));
    add(")");
  }
  add("\n");
  ssize_t ignored = write(2, line, n);
  (void)ignored;
}

namespace {

// Bytes for the terminal on the way out: whatever it takes at once, and
// nothing it would make the program wait for.
void write_without_waiting(const char* bytes, std::size_t len) {
  int flags = fcntl(console.out_fd, F_GETFL);
  if (flags < 0) return;
  fcntl(console.out_fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t ignored = write(console.out_fd, bytes, len);
  (void)ignored;
  fcntl(console.out_fd, F_SETFL, flags);
}

// What the terminal still needs to be usable after the program: the
// gathered output, the terminal's own colours and a fresh line.
void leave_terminal_usable(const char* ending) {
  if (!console.out_tty || !terminal_is_ours()) return;
  if (!console.dying && console.screen.group.open && !console.sink.dropping) {
    // An open group between two operations: what it changed, as its end
    // would send it.
    console.sink.drain = [](void*, const char* bytes, std::size_t len) { write_without_waiting(bytes, len); };
    out_settle(console.screen, console.sink);
  }
  if (!console.dying && console.sink.len > 0) {
    write_without_waiting(console.sink.bytes, console.sink.len);
  }
  console.sink.len = 0;
  console.sink.clear_held = false;
  write_without_waiting(ending, std::strlen(ending));
}

}  // namespace

[[noreturn]] void fail(const char* what, int error, int status) {
  bool write_failed = status == exit_write_failed;
  console.dying = true;
  restore_mode();
  if (!write_failed) leave_terminal_usable("\x1b[0m\r\n");
  report(what, error);
  std::exit(status);
}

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

// ---------------------------------------------------------------- stops and resizes

void read_screen_size(int fd, int& width, int& height) {
  width = 80;
  height = 25;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
}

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

bool wait_for_foreground() {
  while (!in_foreground()) {
    if (!stop_is_possible(SIGTTOU)) return false;
    std::sig_atomic_t before = continues;
    tcdrain(watched_fd());
    if (continues == before && !in_foreground()) return false;
  }
  return true;
}

// In the foreground: the mode in force saved the first time, then raw
// mode. The keys typed before it went through the line discipline.
bool take_terminal_mode() {
  bool first = !console.mode_saved;
  bool inherited = false;
  if (first) {
    if (get_mode(console.in_fd, console.saved_mode) != 0) {
      console.mode_refused = true;
      return false;
    }
    inherited = take_inherited_mode(console.saved_mode);
    console.mode_saved = true;
    console.raw_mode = raw_of(console.saved_mode, console.keyboard_only);
    if (console.attached && console.owner) mark_terminal(&console.saved_mode);
  }
  if (set_mode(console.raw_mode) != 0) {
    // The terminal keeps its mode, which stays sane: keys come a line at
    // a time, with the line feed of Enter taken as Enter.
    report("mode brut du terminal impossible, le clavier reste en mode ligne", errno);
    console.mode_saved = false;
    console.mode_refused = true;
    console.keys.cooked_bytes_left = INT_MAX;
    return false;
  }
  console.raw = true;
  if (first) console.keys.cooked_bytes_left = inherited ? 0 : bytes_typed_before_raw_mode();
  return true;
}

bool mode_wanted() { return console.in_tty && !console.mode_refused; }

// Only a continue, a resize or raw mode not yet taken gives take_events()
// anything to do; without one, nobody is asked who holds the terminal.
bool events_waiting() {
  return continued != 0 || window_changed != 0 || (mode_wanted() && !console.raw);
}

}  // namespace

// Only in the foreground; in the background what happened waits for it.
// After a continue, raw mode again, the size read again (a resize while
// stopped went to the shell) and the screen drawn again; after a resize,
// the new size and the screen drawn again within it.
void take_events() {
  if (!console.attached || !events_waiting() || !terminal_is_ours()) return;
  bool repaint = false;
  bool resized = window_changed != 0;
  window_changed = 0;
  if (continued != 0) {
    continued = 0;
    out_forget_terminal(console.screen);  // others had the terminal meanwhile
    resized = true;
    repaint = true;
    if (mode_wanted()) take_terminal_mode();
  } else if (mode_wanted() && !console.raw && take_terminal_mode()) {
    repaint = true;  // raw mode waited for the foreground
  }
  if (resized && console.out_tty) {
    int width = 80;
    int height = 25;
    read_screen_size(console.out_fd, width, height);
    if (width != console.screen.terminal_width || height != console.screen.terminal_height) {
      screen_resize(console.screen, width, height);
      repaint = true;
    } else {
      resized = false;
    }
  }
  if (repaint && console.out_tty) {
    out_repaint(console.screen, console.sink);
    bool redrawn = resized && console.on_resize != nullptr;
    if (redrawn) console.on_resize(console.on_resize_context);
    // What the program drew again, in an open group or in its redraw, goes
    // out with the rest.
    if (console.group_depth > 0 || redrawn) out_settle(console.screen, console.sink);
    sink_flush(console.sink);
  }
}

namespace {

void on_interrupted_wait(void*) { take_events(); }

constexpr int background_pause_ms = 100;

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

// The answers still owed to the console's queries are awaited until a
// fraction of a second after they were due (the program may have stopped
// waiting for them much earlier, as for the encoding probe), and dropped
// with whatever was typed meanwhile: none reaches the next reader of the
// terminal. Only in raw mode, where a read takes bytes as they come.
constexpr int last_answers_wait_ms = 300;

void settle_answers() {
  KeyReader& keys = console.keys;
  if (!console.raw || keys.decoder.reports_expected <= 0) return;
  long long left = keys.report_deadline_ms + last_answers_wait_ms - reader_clock_ms();
  if (left <= 0) return;
  keys.before_wait = nullptr;
  keys.on_interrupt = nullptr;
  keys.around_wait = nullptr;
  reader_settle_reports(keys, static_cast<int>(left));
}

// ---------------------------------------------------------------- attach

}  // namespace

void attach(int input_fd, int output_fd) {
  console.in_fd = input_fd;
  console.out_fd = output_fd;
  console.attach_pid = getpid();
  forked = 0;
  console.owner = claim_terminal();
  console.in_tty = isatty(input_fd) != 0 && console.owner;
  console.out_tty = isatty(output_fd) != 0 && console.owner;
  console.keyboard_only = console.in_tty && !same_terminal(input_fd, output_fd);
  Encoding encoding = locale_encoding();
  console.dying = false;
  console.mode_saved = false;
  console.mode_refused = false;
  console.raw = false;
  console.group_depth = 0;
  console.probing_encoding = false;
  if (console.owner) install_signal_handlers();
  watch_forks();
  reader_reset(console.keys, input_fd, false);
  console.keys.on_interrupt = on_interrupted_wait;
  console.keys.before_wait = before_key_wait;

  // Started in the background ("&"), the job stops here until it is in
  // the foreground: the mode to save and the size to read are the ones it
  // will have there. When it cannot stop, raw mode waits for the foreground.
  if (console.in_tty && wait_for_foreground()) take_terminal_mode();
  int width = 80;
  int height = 25;
  if (console.out_tty) read_screen_size(output_fd, width, height);
  if (console.owner) mark_terminal(console.mode_saved ? &console.saved_mode : nullptr);
  screen_reset(console.screen, width, height, console.out_tty, false);
  console.screen.bare_line_feed = !output_translates_line_feeds(output_fd);
  console.sink.len = 0;
  console.sink.clear_held = false;
  console.sink.drain = drain_to_terminal;
  set_utf8(encoding == Encoding::utf8);
  console.attached = true;

  if (console.out_tty && console.raw) ask_terminal(encoding == Encoding::unnamed);
  else if (console.out_tty) sink_put(console.sink, "\x1b[0m\x1b[H");
}

// In the foreground the output goes out, the answers owed are settled and
// the mode comes back. In the background nothing is written on the
// terminal and the mode is left to the shell; a forked child leaves all of
// it to the process that attached.
void detach() {
  if (!console.attached) return;
  console.group_depth = 0;
  Holder now = holder();
  if (now == Holder::foreground || (now == Holder::background && !console.out_tty)) {
    finish_encoding_probe();
    out_end_group(console.screen, console.sink);
    flush_now();
    settle_answers();
    restore_mode();
  } else if (now == Holder::child) {
    console.screen.group.open = false;
    sink_flush(console.sink);
  } else {
    console.screen.group.open = false;
    console.sink.len = 0;
    console.sink.clear_held = false;
  }
  console.mode_saved = false;
  console.raw = false;
  console.attached = false;
  if (console.owner) unmark_terminal();
  console.owner = false;
}

namespace {

bool started = false;

}  // namespace

void ensure_attached() {
  if (started) return;
  started = true;
  attach(0, 1);
  route_streams();
}

namespace {

struct StartAndEnd {
  StartAndEnd() { ensure_attached(); }
  ~StartAndEnd() {
    ConsoleLock lock;
    detach();
    unroute_streams();
  }
};

// After the console and the stream buffer (priority 101) are constructed.
StartAndEnd start_and_end __attribute__((init_priority(102)));

}  // namespace

}  // namespace quinvel::crt
