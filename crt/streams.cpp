// Standard output routed through the console, so that what a program
// prints keeps the cursor position and the colours right; and standard
// error too when it is the same terminal as standard output, so that what
// it shows is known as well. stdio is routed here; std::cout and its kin
// in cxx_streams.cpp, linked only into programs that may use them.
//
// The C library calls no function of a program's for its own file
// streams: the only stream whose bytes pass through the program's hands
// is one made with fopencookie(), so stdout and stderr are such streams.
// The rest of what the C and C++ standards promise of them is kept this
// way:
// - fileno() gives the descriptor of the stream they stand for, so that
//   isatty(), fstat() and a child see the real one;
// - they borrow the wide-character state of the C library's own stream,
//   which nothing else uses while they stand for it: freopen() turns them
//   into ordinary file streams, and the first wide character orients them
//   as it would the standard one;
// - fclose() closes the descriptor, and the console writes nothing more
//   on it;
// - a write the console could not make fails, so that printf() returns -1
//   and ferror() is set.
// A stream reopened or oriented to wide characters writes through the C
// library's own file functions from then on, straight on its descriptor:
// the console sees it at its next operation and lets it go. Oriented to
// wide characters on the console's terminal, it keeps writing there: the
// terminal translates line feeds from then on, as outside raw mode, and
// the console asks the terminal where the cursor is whenever it needs to
// know. Its first text, written before the console could see the change,
// met the terminal in raw mode.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

struct RoutedFile {
  FILE** file;           // stdout or stderr
  StandardStream which;
  int fd = -1;           // the descriptor it writes on
  dev_t device = 0;      // the terminal there, when it was routed
  FILE* previous = nullptr;  // the C library's own stream, which the routed one stands for
  FILE* routed = nullptr;    // the console's, while it is the program's stream
  const void* functions = nullptr;  // the routed stream's functions, as the C library made them
  bool foreign = false;  // let go, and written straight on the console's terminal
};
RoutedFile routed_files[2] = {{&stdout, StandardStream::output}, {&stderr, StandardStream::error}};

RoutedFile& routed_file(StandardStream which) {
  return routed_files[which == StandardStream::output ? 0 : 1];
}

// The C library keeps a stream's functions right after its FILE record;
// freopen() and the first wide character put its own file functions there.
const void* functions_of(FILE* stream) {
  const void* functions = nullptr;
  std::memcpy(&functions, reinterpret_cast<const char*>(stream) + sizeof(FILE), sizeof functions);
  return functions;
}

dev_t device_of(int fd) {
  struct stat s{};
  return fstat(fd, &s) == 0 && S_ISCHR(s.st_mode) ? s.st_rdev : 0;
}

// Output that the console's terminal shows and the console did not see:
// nothing of it is trusted, and the cursor is asked again when needed,
// unless an answer is still owed (a terminal that does not answer is
// asked once).
void forget_terminal() {
  out_forget_terminal(console.output);
  if (!console.out_tty || console.probing_encoding || console.group_depth > 0) return;
  if (console.keys.decoder.reports_expected > 0) return;
  console.cursor_asked = false;
  out_position_unknown(console.output);
}

// The program closed or reopened the console's output: its descriptor is
// the program's now, and may soon be another file's, so nothing more goes
// there, from an operation or from a way out.
void give_up_output() {
  console.output_gone = true;
  handover_without_output();
}

bool on_console_output(const RoutedFile& r) { return console.attached && console.out_fd == r.fd; }

// A stream the console no longer routes. Still on the console's terminal
// (oriented to wide characters), it is another writer there; elsewhere
// (reopened), the descriptor is the program's, not the console's.
void let_go(RoutedFile& r) {
  r.routed = nullptr;
  if (!on_console_output(r)) return;
  dev_t now = device_of(r.fd);
  r.foreign = now != 0 && now == r.device;
  if (!r.foreign) give_up_output();
}

bool console_takes_output() { return console.attached && !console.output_gone; }

bool console_wrote() {
  if (console.output_error == 0) return true;
  errno = console.output_error;
  return false;
}

// What the console does not take goes out as the program wrote it, on the
// stream it stands for: between DETACH and ATTACH the terminal is the
// program's, for whatever else drives it then. Never with the console's
// lock held, since that stream's lock may be the program's.
bool write_to(FILE* own, const char* bytes, std::size_t len) {
  std::size_t written = std::fwrite(bytes, 1, len, own);
  return std::fflush(own) == 0 && written == len;
}

FILE* own_stream(const RoutedFile& r) { return r.routed != nullptr ? r.previous : *r.file; }

// The cookie's write: printf and puts (or fprintf(stderr)) come here,
// unbuffered, each call's characters at once.
ssize_t stdio_write(void* cookie, const char* bytes, std::size_t len) {
  bool written = write_routed(static_cast<RoutedFile*>(cookie)->which, {bytes, len});
  return written ? static_cast<ssize_t>(len) : -1;
}

// fclose(): the stream it stood for is closed, its descriptor with it, and
// the program's standard stream is that closed one, as without the console.
int stdio_close(void* cookie) {
  auto& r = *static_cast<RoutedFile*>(cookie);
  {
    ConsoleLock lock;
    if (console.out_fd == r.fd) give_up_output();
    if (*r.file == r.routed) *r.file = r.previous;
    r.routed = nullptr;
  }
  return std::fclose(r.previous);
}

bool route_file(RoutedFile& r) {
  cookie_io_functions_t functions{};
  functions.write = stdio_write;
  functions.close = stdio_close;
  FILE* routed = fopencookie(&r, "w", functions);
  if (routed == nullptr) return false;
  setvbuf(routed, nullptr, _IONBF, 0);
  FILE* own = *r.file;
  std::fflush(own);
  routed->_fileno = fileno(own);
  routed->_wide_data = own->_wide_data;
  routed->_mode = 0;  // no orientation yet, as the standard stream has none
  r.fd = fileno(own);
  r.device = device_of(r.fd);
  r.previous = own;
  r.functions = functions_of(routed);
  r.routed = routed;
  *r.file = routed;
  return true;
}

}  // namespace

void route_streams() {
  if (!console.owner) return;  // the streams are the owner's to route
  bool error_too = console.out_tty && console.out_fd == 1 && same_terminal(1, 2);
  if (quinvel_crt_route_cxx_streams != nullptr) quinvel_crt_route_cxx_streams(error_too);
  if (!route_file(routed_files[0]) || (error_too && !route_file(routed_files[1])))
    report("printf ne passe pas par la console, la position du curseur peut se perdre", errno);
}

// The routed files are not closed: a thread inside printf holds its
// file's lock while it waits for the console's, and the process is ending
// anyway (the C library still lists them, unbuffered and empty).
void unroute_streams() {
  for (RoutedFile& r : routed_files) {
    if (r.routed != nullptr && *r.file == r.routed) *r.file = r.previous;
    r.routed = nullptr;
    r.foreign = false;
  }
}

namespace {

// Still routed as made, or let go elsewhere than on the console's terminal.
bool as_routed(const RoutedFile& r) {
  return (r.routed == nullptr || functions_of(r.routed) == r.functions) && !r.foreign;
}

// Kept out of the check every operation makes, which stays a few loads.
[[gnu::noinline]] void notice_each_stream() {
  for (RoutedFile& r : routed_files) {
    if (r.routed != nullptr && functions_of(r.routed) != r.functions) let_go(r);
    if (!r.foreign || !on_console_output(r)) continue;
    translate_line_feeds();
    forget_terminal();
  }
}

}  // namespace

void notice_streams_left() {
  if (!as_routed(routed_files[0]) || !as_routed(routed_files[1])) notice_each_stream();
}

bool write_routed(StandardStream which, std::string_view text) {
  RoutedFile& r = routed_file(which);
  FILE* own = nullptr;
  {
    ConsoleLock lock;
    notice_streams_left();
    if (console_takes_output()) {
      write_streams_noticed(text);
      // Standard error goes out at once, inside a group too: a line the
      // program dies after is not lost with the group.
      if (which == StandardStream::error) flush_now();
      return console_wrote();
    }
    own = own_stream(r);
  }
  return write_to(own, text.data(), text.size());
}

// To the console, a character's ISO-8859-1 code, or "?" for one that has
// none; as written, the locale's encoding.
bool write_routed_wide(StandardStream which, std::wstring_view text) {
  RoutedFile& r = routed_file(which);
  char bytes[256 + MB_LEN_MAX];
  std::size_t n = 0;
  FILE* own = nullptr;
  {
    ConsoleLock lock;
    notice_streams_left();
    if (console_takes_output()) {
      for (wchar_t c : text) {
        bytes[n++] = c >= 0 && c <= 0xFF ? static_cast<char>(c) : '?';
        if (n < 256) continue;
        write_streams_noticed({bytes, n});
        n = 0;
      }
      write_streams_noticed({bytes, n});
      if (which == StandardStream::error) flush_now();
      return console_wrote();
    }
    own = own_stream(r);
  }
  std::mbstate_t state{};
  for (wchar_t c : text) {
    std::size_t k = std::wcrtomb(bytes + n, c, &state);
    if (k == static_cast<std::size_t>(-1)) {
      bytes[n++] = '?';
      state = {};
    } else {
      n += k;
    }
    if (n < 256) continue;
    if (!write_to(own, bytes, n)) return false;
    n = 0;
  }
  return write_to(own, bytes, n);
}

}  // namespace quinvel::crt
