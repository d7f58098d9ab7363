// The console's edge: descriptors, termios, signals and std::cout. All the
// decisions about bytes are made by the key decoder and the output
// interpreter; this file only moves bytes in and out.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "quinvel/crt.hpp"
#include "crt/output.hpp"
#include "crt/reader.hpp"

namespace quinvel::crt {
namespace {

// ---------------------------------------------------------------- state

struct Console {
  bool attached = false;
  int in_fd = 0;
  int out_fd = 1;
  bool in_tty = false;
  bool out_tty = false;
  bool utf8 = false;
  bool mode_saved = false;
  termios saved_mode{};
  bool dying = false;  // a fatal report is under way: write nothing more
  Screen screen;
  Sink sink;
  KeyReader keys;
};

Console console;

[[noreturn]] void fail(const char* what, int error, int status);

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

// Every operation hands its bytes to the terminal before it returns.
void send() { sink_flush(console.sink); }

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

ConsoleStreamBuf stream_buffer;
std::streambuf* previous_cout_buffer = nullptr;

// Text left in the stream goes out before anything else is done.
void catch_up() { stream_buffer.hand_on(); }

// ---------------------------------------------------------------- C stdio

// printf and puts come here too, unbuffered, so that they keep the cursor
// position right as well.
ssize_t stdio_write(void*, const char* bytes, std::size_t len) {
  WRITE(std::string_view(bytes, len));
  return static_cast<ssize_t>(len);
}

FILE* previous_stdout = nullptr;

void route_stdio() {
  cookie_io_functions_t functions{};
  functions.write = stdio_write;
  FILE* routed = fopencookie(nullptr, "w", functions);
  if (routed == nullptr) return;
  setvbuf(routed, nullptr, _IONBF, 0);
  std::fflush(stdout);
  previous_stdout = stdout;
  stdout = routed;
}

void unroute_stdio() {
  if (previous_stdout == nullptr) return;
  FILE* routed = stdout;
  stdout = previous_stdout;
  previous_stdout = nullptr;
  std::fclose(routed);
}

// ---------------------------------------------------------------- terminal mode

void restore_mode() {
  if (console.mode_saved) tcsetattr(console.in_fd, TCSANOW, &console.saved_mode);
}

bool enter_raw_mode(int fd) {
  if (tcgetattr(fd, &console.saved_mode) != 0) return false;
  console.mode_saved = true;
  termios raw = console.saved_mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

// A line feed moves straight down only when the output adds no CR to it.
bool output_translates_line_feeds(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  return (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
}

// ---------------------------------------------------------------- encoding

bool names_utf8(const char* name) {
  if (name == nullptr) return false;
  return std::strstr(name, "UTF-8") != nullptr || std::strstr(name, "utf-8") != nullptr ||
         std::strstr(name, "UTF8") != nullptr || std::strstr(name, "utf8") != nullptr;
}

// The locale tells the terminal's encoding. A locale that is not installed
// still names its encoding, so its name is read when setlocale refuses it.
bool terminal_takes_utf8() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) return names_utf8(nl_langinfo(CODESET));
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && value[0] != '\0') return names_utf8(value);
  }
  return false;
}

// ---------------------------------------------------------------- fatal ends

const char* error_in_french(int error) {
  switch (error) {
    case EPIPE: return "tube ferm\xe9 par le lecteur";
    case EIO: return "erreur d'entr\xe9" "e-sortie";
    case ENOSPC: return "plus de place sur le p\xe9riph\xe9rique";
    case EBADF: return "descripteur ferm\xe9";
    case ENXIO: case ENODEV: return "terminal disparu";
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
        line[n++] = static_cast<char>(0xC0 | (c >> 6));
        line[n++] = static_cast<char>(0x80 | (c & 0x3F));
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

[[noreturn]] void fail(const char* what, int error, int status) {
  console.dying = true;
  restore_mode();
  report(what, error);
  std::exit(status);
}

extern "C" void on_fatal_signal(int signal_number) {
  restore_mode();
  if (console.out_tty) {
    ssize_t ignored = write(console.out_fd, "\x1b[0m\r\n", 6);
    (void)ignored;
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action{};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(s, &action, nullptr);
  // A write to a closed pipe must fail like any other write, not kill.
  std::signal(SIGPIPE, SIG_IGN);
}

// ---------------------------------------------------------------- attach

void read_screen_size(int fd, int& width, int& height) {
  width = 80;
  height = 25;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
}

void find_cursor() {
  Screen& s = console.screen;
  if (console.in_tty) {
    write_all(console.out_fd, "\x1b[6n", 4);
    int row = 0;
    int col = 0;
    if (reader_await_cursor_report(console.keys, 1000, row, col)) {
      s.x = col < 1 ? 1 : (col > s.width ? s.width : col);
      s.y = row < 1 ? 1 : (row > s.height ? s.height : row);
      return;
    }
  }
  write_all(console.out_fd, "\x1b[H", 3);
}

void attach(int input_fd, int output_fd) {
  console.in_fd = input_fd;
  console.out_fd = output_fd;
  console.in_tty = isatty(input_fd) != 0;
  console.out_tty = isatty(output_fd) != 0;
  console.utf8 = terminal_takes_utf8();
  console.dying = false;
  console.mode_saved = false;
  install_signal_handlers();

  int width = 80;
  int height = 25;
  if (console.out_tty) read_screen_size(output_fd, width, height);
  if (console.in_tty) enter_raw_mode(input_fd);
  screen_reset(console.screen, width, height, console.out_tty, console.utf8);
  console.screen.bare_line_feed = !output_translates_line_feeds(output_fd);
  console.sink.len = 0;
  console.sink.drain = drain_to_terminal;
  reader_reset(console.keys, input_fd, console.utf8 && console.in_tty);

  if (console.out_tty) {
    find_cursor();
    write_all(console.out_fd, "\x1b[0m", 4);
  }
  console.attached = true;
}

void detach() {
  if (!console.attached) return;
  catch_up();
  send();
  restore_mode();
  console.mode_saved = false;
  console.attached = false;
}

// Attached before main() and given up after it, at exit.
struct StartAndEnd {
  StartAndEnd() {
    attach(0, 1);
    previous_cout_buffer = std::cout.rdbuf(&stream_buffer);
    std::cout.setf(std::ios::unitbuf);
    route_stdio();
  }
  ~StartAndEnd() {
    detach();
    std::cout.rdbuf(previous_cout_buffer);
    unroute_stdio();
  }
};

StartAndEnd start_and_end;

std::uint8_t low_byte(int v) { return static_cast<std::uint8_t>(v); }

}  // namespace

// ---------------------------------------------------------------- operations

void TEXTCOLOR(std::uint8_t colour) {
  catch_up();
  out_text_colour(console.screen, console.sink, colour);
  send();
}

void TEXTBACKGROUND(std::uint8_t colour) {
  catch_up();
  out_background(console.screen, console.sink, colour);
  send();
}

void CLRSCR() {
  catch_up();
  out_clear_screen(console.screen, console.sink);
  send();
}

void CLREOL() {
  catch_up();
  out_clear_to_eol(console.screen, console.sink);
  send();
}

void GOTOXY(std::uint8_t column, std::uint8_t row) {
  catch_up();
  out_goto(console.screen, console.sink, column, row);
  send();
}

std::uint8_t WHEREX() {
  catch_up();
  return low_byte(console.screen.x);
}

std::uint8_t WHEREY() {
  catch_up();
  return low_byte(console.screen.y);
}

std::uint8_t READKEY() {
  catch_up();
  send();
  std::uint8_t code = 0;
  if (!reader_next_key(console.keys, code))
    fail("fin de l'entr\xe9" "e clavier", 0, exit_input_ended);
  return code;
}

void WRITE(std::string_view text) {
  catch_up();
  out_text(console.screen, console.sink, text);
  send();
}

void WRITE_CHAR(char c) { WRITE(std::string_view(&c, 1)); }

void WRITE_NUMBER(std::int32_t number) {
  char digits[12];
  int n = sizeof digits;
  auto magnitude = static_cast<std::uint32_t>(number);
  if (number < 0) magnitude = 0u - magnitude;
  do {
    digits[--n] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (number < 0) digits[--n] = '-';
  WRITE(std::string_view(digits + n, sizeof digits - static_cast<std::size_t>(n)));
}

void WRITELN() {
  catch_up();
  out_line_end(console.screen, console.sink);
  send();
}

std::uint8_t SCREENWIDTH() { return low_byte(console.screen.width); }
std::uint8_t SCREENHEIGHT() { return low_byte(console.screen.height); }

void ATTACH(int input_fd, int output_fd) {
  detach();
  attach(input_fd, output_fd);
}

void DETACH() { detach(); }

}  // namespace quinvel::crt
