// The console's edge: descriptors, termios, signals and std::cout. All the
// decisions about bytes are made by the key decoder and the output
// interpreter; this file only moves bytes in and out, and reacts to what
// the system does to the program (signals, stops, resizes).
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <charconv>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "crt/output.hpp"
#include "crt/reader.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

// ---------------------------------------------------------------- state

constexpr int answer_wait_ms = 1000;  // the longest wait for the terminal's answers

struct Console {
  bool attached = false;
  bool owner = false;  // this copy of the library owns the terminal's mode
  int in_fd = 0;
  int out_fd = 1;
  bool in_tty = false;
  bool out_tty = false;
  bool utf8 = false;
  bool mode_saved = false;
  termios saved_mode{};
  termios raw_mode{};
  bool raw = false;    // raw mode is on
  bool dying = false;  // a fatal report is under way: write nothing more
  int group_depth = 0;
  bool probing_encoding = false;  // the encoding probe's answer is awaited
  Screen screen;
  Sink sink;
  KeyReader keys;
};

// Constructed before anything of the program, so that a first use from a
// global constructor finds it ready.
Console console __attribute__((init_priority(101)));

volatile std::sig_atomic_t window_changed = 0;
volatile std::sig_atomic_t continued = 0;

[[noreturn]] void fail(const char* what, int error, int status);
void ensure_attached();

// ---------------------------------------------------------------- writes

void write_all(int fd, const char* bytes, std::size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, bytes, len);
    if (n > 0) {
      bytes += n;
      len -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      fail("\xe9" "criture sur la sortie standard impossible", n < 0 ? errno : EIO,
           exit_write_failed);
    }
  }
}

void drain_to_terminal(void*, const char* bytes, std::size_t len) {
  if (console.dying) return;
  write_all(console.out_fd, bytes, len);
}

// The terminal gets everything gathered, its cursor and colours brought
// along.
void flush_now() {
  out_settle(console.screen, console.sink);
  sink_flush(console.sink);
}

// Each operation hands its bytes to the terminal before it returns, unless
// a group gathers them.
void send() {
  if (console.group_depth == 0) flush_now();
}

// ---------------------------------------------------------------- std::cout

// std::cout comes here; unitbuf makes every output operation end with a
// sync, so nothing waits in the stream for a line end.
class ConsoleStreamBuf final : public std::streambuf {
 public:
  ConsoleStreamBuf() { setp(area_, area_ + sizeof area_); }
  void hand_on() {
    if (pptr() == pbase()) return;
    std::string_view text(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(area_, area_ + sizeof area_);
    out_text(console.screen, console.sink, text);
    send();
  }

 protected:
  int sync() override {
    hand_on();
    return 0;
  }
  int_type overflow(int_type c) override {
    hand_on();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  char area_[256];
};

ConsoleStreamBuf stream_buffer __attribute__((init_priority(101)));
std::streambuf* previous_cout_buffer = nullptr;

// Text left in the stream goes out before anything else is done.
void catch_up() { stream_buffer.hand_on(); }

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

// ---------------------------------------------------------------- encoding

bool names_utf8(const char* name) {
  if (name == nullptr) return false;
  return std::strstr(name, "UTF-8") != nullptr || std::strstr(name, "utf-8") != nullptr ||
         std::strstr(name, "UTF8") != nullptr || std::strstr(name, "utf8") != nullptr;
}

enum class Encoding { utf8, single_byte, unnamed };

// The locale tells the terminal's encoding. A locale that is not installed
// still names its encoding, so its name is read when setlocale refuses it.
// No locale at all, C or POSIX names none: the terminal is asked.
Encoding locale_encoding() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
    return Encoding::unnamed;
  if (std::setlocale(LC_CTYPE, "") != nullptr) name = nl_langinfo(CODESET);
  return names_utf8(name) ? Encoding::utf8 : Encoding::single_byte;
}

void set_utf8(bool utf8) {
  console.utf8 = utf8;
  console.screen.utf8 = utf8 && console.out_tty;
  console.keys.decoder.utf8 = utf8 && console.in_tty;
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
  if (!console.dying && console.sink.len > 0) {
    write_without_waiting(console.sink.bytes, console.sink.len);
  }
  console.sink.len = 0;
  write_without_waiting(ending, std::strlen(ending));
}

[[noreturn]] void fail(const char* what, int error, int status) {
  bool write_failed = status == exit_write_failed;
  console.dying = true;
  restore_mode();
  if (!write_failed) leave_terminal_usable("\x1b[0m\r\n");
  report(what, error);
  std::exit(status);
}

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

// Called between operations, never from a signal handler: after a
// continue, raw mode again and the screen drawn again; after a resize,
// the new size and the screen drawn again within it.
void take_events() {
  if (!console.attached || !console.owner) return;
  bool repaint = false;
  if (continued != 0) {
    continued = 0;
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

void on_interrupted_wait(void*) { take_events(); }

// ---------------------------------------------------------------- the start-up answers

// The terminal's answers are awaited only when something needs them: the
// cursor position before an absolute move or a clear has fixed it, the
// encoding before a character of 128 or more goes out.
void await_start_answers() {
  Screen& s = console.screen;
  int row = 0;
  int col = 0;
  bool answered = reader_await_cursor_report(console.keys, answer_wait_ms, row, col);
  if (answered) out_position_found(s, col, row);
  if (console.probing_encoding) {
    console.probing_encoding = false;
    int probe_row = 0;
    int probe_col = 0;
    if (answered && reader_await_cursor_report(console.keys, answer_wait_ms, probe_row, probe_col)) {
      // One column for a two-byte character: the terminal reads UTF-8.
      set_utf8(probe_row == row && probe_col - col <= 1);
    }
  }
  if (!s.position_known) out_goto(s, console.sink, 1, 1);
  s.position_known = true;
}

void need_position() {
  if (!console.screen.position_known || console.probing_encoding) await_start_answers();
}

bool has_high_byte(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The cursor query, and when the locale names no encoding, a two-byte
// UTF-8 character between two queries, saved and erased at once.
void ask_terminal(bool probe_encoding) {
  Sink& sink = console.sink;
  sink_put(sink, "\x1b[0m\x1b[6n");
  if (probe_encoding) sink_put(sink, "\x1b" "7\xc3\xa9\x1b[6n\x1b" "8\x1b[2X");
  sink_flush(sink);
  reader_expect_report(console.keys);
  if (probe_encoding) reader_expect_report(console.keys);
  console.probing_encoding = probe_encoding;
  out_position_unknown(console.screen);
}

// ---------------------------------------------------------------- attach

// One copy of the library owns the terminal in a process, even when a
// plugin brings its own: the first to attach marks the process.
bool claim_terminal() {
  char mark[32];
  std::snprintf(mark, sizeof mark, "%ld", static_cast<long>(getpid()));
  const char* owner = std::getenv("QUINVEL_CONSOLE_OWNER");
  if (owner != nullptr && std::strcmp(owner, mark) == 0) return false;
  setenv("QUINVEL_CONSOLE_OWNER", mark, 1);
  return true;
}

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
    console.mode_saved = true;
    console.raw_mode = raw_of(console.saved_mode);
    if (take_raw_mode()) {
      typed_before = bytes_typed_before_raw_mode();
    } else {
      // The terminal keeps its mode, which stays sane: keys come a line at
      // a time, with the line feed of Enter taken as Enter.
      report("mode brut du terminal impossible, le clavier reste en mode ligne", errno);
      console.mode_saved = false;
      typed_before = INT_MAX;
    }
  }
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
  sink_flush(console.sink);
}

void detach() {
  if (!console.attached) return;
  catch_up();
  console.group_depth = 0;
  flush_now();
  restore_mode();
  console.mode_saved = false;
  console.attached = false;
  if (console.owner) unsetenv("QUINVEL_CONSOLE_OWNER");
  console.owner = false;
}

// ---------------------------------------------------------------- streams

ssize_t stdio_write(void*, const char* bytes, std::size_t len) {
  WRITE(std::string_view(bytes, len));
  return static_cast<ssize_t>(len);
}

FILE* previous_stdout = nullptr;

// printf and puts come here too, unbuffered, so that they keep the cursor
// position right as well.
void route_streams() {
  static std::ios_base::Init streams_ready;
  if (!console.owner) return;  // the streams are the owner's to route
  previous_cout_buffer = std::cout.rdbuf(&stream_buffer);
  std::cout.setf(std::ios::unitbuf);
  cookie_io_functions_t functions{};
  functions.write = stdio_write;
  FILE* routed = fopencookie(nullptr, "w", functions);
  if (routed == nullptr) {
    report("printf ne passe pas par la console, la position du curseur peut se perdre", errno);
    return;
  }
  setvbuf(routed, nullptr, _IONBF, 0);
  std::fflush(stdout);
  previous_stdout = stdout;
  stdout = routed;
}

void unroute_streams() {
  if (previous_cout_buffer != nullptr) std::cout.rdbuf(previous_cout_buffer);
  previous_cout_buffer = nullptr;
  if (previous_stdout == nullptr) return;
  FILE* routed = stdout;
  stdout = previous_stdout;
  previous_stdout = nullptr;
  std::fclose(routed);
}

bool started = false;

// The first use attaches, whether it comes from main() or from a global
// constructor of the program that runs before ours.
void ensure_attached() {
  if (started) return;
  started = true;
  attach(0, 1);
  route_streams();
}

struct StartAndEnd {
  StartAndEnd() { ensure_attached(); }
  ~StartAndEnd() {
    detach();
    unroute_streams();
  }
};

StartAndEnd start_and_end __attribute__((init_priority(101)));

std::uint8_t low_byte(int v) { return static_cast<std::uint8_t>(v); }

// Every operation begins here: the console attached, the stream caught up,
// what the system did meanwhile taken into account.
void begin_operation() {
  ensure_attached();
  catch_up();
  take_events();
}

}  // namespace

// ---------------------------------------------------------------- operations

void TEXTCOLOR(std::uint8_t colour) noexcept {
  begin_operation();
  out_text_colour(console.screen, console.sink, colour);
  send();
}

void TEXTBACKGROUND(std::uint8_t colour) noexcept {
  begin_operation();
  out_background(console.screen, console.sink, colour);
  send();
}

void CLRSCR() noexcept {
  begin_operation();
  out_clear_screen(console.screen, console.sink);
  send();
}

void CLREOL() noexcept {
  begin_operation();
  need_position();
  out_clear_to_eol(console.screen, console.sink);
  send();
}

void GOTOXY(std::uint8_t column, std::uint8_t row) noexcept {
  begin_operation();
  out_goto(console.screen, console.sink, column, row);
  send();
}

std::uint8_t WHEREX() noexcept {
  begin_operation();
  need_position();
  return low_byte(console.screen.x);
}

std::uint8_t WHEREY() noexcept {
  begin_operation();
  need_position();
  return low_byte(console.screen.y);
}

std::uint8_t READKEY() noexcept {
  begin_operation();
  flush_now();
  std::uint8_t code = 0;
  if (!reader_next_key(console.keys, code))
    fail("fin de l'entr\xe9" "e clavier", 0, exit_input_ended);
  return code;
}

void WRITE(std::string_view text) noexcept {
  begin_operation();
  if (!console.screen.position_known || (console.probing_encoding && has_high_byte(text))) {
    need_position();
  }
  out_text(console.screen, console.sink, text);
  send();
}

void WRITE_CHAR(char c) noexcept { WRITE(std::string_view(&c, 1)); }

void WRITE_NUMBER(std::int32_t number) noexcept {
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, number);
  WRITE(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void WRITELN() noexcept {
  begin_operation();
  need_position();
  out_line_end(console.screen, console.sink);
  send();
}

std::uint8_t SCREENWIDTH() noexcept {
  begin_operation();
  return low_byte(console.screen.width);
}

std::uint8_t SCREENHEIGHT() noexcept {
  begin_operation();
  return low_byte(console.screen.height);
}

unsigned long SCROLLED() noexcept {
  begin_operation();
  return console.screen.scrolled;
}

void BEGIN_GROUP() noexcept {
  begin_operation();
  ++console.group_depth;
}

void END_GROUP() noexcept {
  ensure_attached();
  catch_up();
  if (console.group_depth > 0) --console.group_depth;
  send();
}

void ATTACH(int input_fd, int output_fd) noexcept {
  ensure_attached();
  detach();
  attach(input_fd, output_fd);
}

void DETACH() noexcept {
  ensure_attached();
  detach();
}

}  // namespace quinvel::crt
