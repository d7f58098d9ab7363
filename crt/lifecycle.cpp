// The process and its terminal: attaching to it, raw mode and its
// restoring, signals, stops, continues and resizes, and every way out of
// the program.
#include <fcntl.h>
#include <sys/ioctl.h>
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

// ---------------------------------------------------------------- terminal mode

void restore_mode() {
  if (!console.owner || !console.mode_saved) return;
  tcflush(console.in_fd, TCIFLUSH);  // what was typed for the program stays with it
  tcsetattr(console.in_fd, TCSANOW, &console.saved_mode);
  console.raw = false;
}

// What cfmakeraw() sets: no echo, no line editing, no signal keys, no
// translation either way, 8-bit characters; one byte is enough for a read.
termios raw_of(const termios& mode) {
  termios raw = mode;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool take_raw_mode() {
  if (tcsetattr(console.in_fd, TCSANOW, &console.raw_mode) != 0) return false;
  console.raw = true;
  return true;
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
  if (tcgetattr(fd, &mode) != 0) return false;
  return (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
}

bool in_foreground() { return tcgetpgrp(console.in_fd) == getpgrp(); }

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
  if (!console.out_tty || !console.owner) return;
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
  errno = saved_errno;
}

extern "C" void on_continue(int) { continued = 1; }
extern "C" void on_window_change(int) { window_changed = 1; }

constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM,
                                 SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                 SIGIO,   SIGPWR,  SIGSYS};

// A signal the program was started with ignored (nohup) stays ignored, and
// one the program has its own handler for keeps it.
void install(int signal_number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for keys wakes up to repaint
  sigaction(signal_number, &action, nullptr);
}

void install_if_default(int signal_number, void (*handler)(int)) {
  struct sigaction previous{};
  if (sigaction(signal_number, nullptr, &previous) != 0) return;
  if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO) != 0) return;
  install(signal_number, handler);
}

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : fatal_signals) install_if_default(s, on_fatal_signal);
  install_if_default(SIGTSTP, on_stop_signal);
  install_if_default(SIGCONT, on_continue);
  install_if_default(SIGWINCH, on_window_change);
  // A write to a closed pipe must fail like any other write, not kill.
  std::signal(SIGPIPE, SIG_IGN);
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

}  // namespace

// After a continue, raw mode again and the screen drawn again; after a
// resize, the new size and the screen drawn again within it.
void take_events() {
  if (!console.attached || !console.owner) return;
  bool repaint = false;
  if (continued != 0) {
    continued = 0;
    out_forget_terminal(console.screen);  // others had the terminal meanwhile
    if (console.in_tty && in_foreground() && console.mode_saved) {
      take_raw_mode();
      repaint = true;
    }
  }
  if (window_changed != 0) {
    window_changed = 0;
    if (console.out_tty) {
      int width = 80;
      int height = 25;
      read_screen_size(console.out_fd, width, height);
      screen_resize(console.screen, width, height);
      repaint = true;
    }
  }
  if (repaint && console.out_tty) {
    out_repaint(console.screen, console.sink);
    sink_flush(console.sink);
  }
}

namespace {

void on_interrupted_wait(void*) { take_events(); }

// ---------------------------------------------------------------- attach

}  // namespace

void attach(int input_fd, int output_fd) {
  console.in_fd = input_fd;
  console.out_fd = output_fd;
  console.owner = claim_terminal();
  console.in_tty = isatty(input_fd) != 0 && console.owner;
  console.out_tty = isatty(output_fd) != 0 && console.owner;
  Encoding encoding = locale_encoding();
  console.dying = false;
  console.mode_saved = false;
  console.group_depth = 0;
  console.probing_encoding = false;
  if (console.owner) install_signal_handlers();

  int width = 80;
  int height = 25;
  if (console.out_tty) read_screen_size(output_fd, width, height);
  int typed_before = 0;
  if (console.in_tty && tcgetattr(input_fd, &console.saved_mode) == 0) {
    bool inherited = take_inherited_mode(console.saved_mode);
    console.mode_saved = true;
    console.raw_mode = raw_of(console.saved_mode);
    if (take_raw_mode()) {
      typed_before = inherited ? 0 : bytes_typed_before_raw_mode();
    } else {
      // The terminal keeps its mode, which stays sane: keys come a line at
      // a time, with the line feed of Enter taken as Enter.
      report("mode brut du terminal impossible, le clavier reste en mode ligne", errno);
      console.mode_saved = false;
      typed_before = INT_MAX;
    }
  }
  if (console.owner) mark_terminal(console.mode_saved ? &console.saved_mode : nullptr);
  screen_reset(console.screen, width, height, console.out_tty, false);
  console.screen.bare_line_feed = !output_translates_line_feeds(output_fd);
  console.sink.len = 0;
  console.sink.drain = drain_to_terminal;
  reader_reset(console.keys, input_fd, false);
  console.keys.cooked_bytes_left = typed_before;
  console.keys.on_interrupt = on_interrupted_wait;
  set_utf8(encoding == Encoding::utf8);
  console.attached = true;

  if (console.out_tty && console.raw) ask_terminal(encoding == Encoding::unnamed);
  else if (console.out_tty) sink_put(console.sink, "\x1b[0m\x1b[H");
}

void detach() {
  if (!console.attached) return;
  console.group_depth = 0;
  out_end_group(console.screen, console.sink);
  flush_now();
  restore_mode();
  console.mode_saved = false;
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
