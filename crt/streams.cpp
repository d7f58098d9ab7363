// Standard output routed through the console, so that what a program
// prints keeps the cursor position and the colours right; and standard
// error too when it is the same terminal as standard output, so that what
// it shows is known as well. stdio is routed here; std::cout and its kin
// in cxx_streams.cpp, linked only into programs that may use them.
#include <cerrno>
#include <cstdio>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

struct RoutedFile {
  FILE** file;
  FILE* previous;
};
RoutedFile routed_files[2] = {{&stdout, nullptr}, {&stderr, nullptr}};

// Between DETACH and ATTACH the terminal is the program's: what it prints
// goes out as it wrote it, for whatever else drives the terminal then.
ssize_t stdio_write(void* cookie, const char* bytes, std::size_t len) {
  ConsoleLock lock;
  if (console.attached) {
    WRITE(std::string_view(bytes, len));
    // Standard error goes out at once, inside a group too: a line the
    // program dies after is not lost with the group.
    if (cookie == &routed_files[1]) flush_now();
    return static_cast<ssize_t>(len);
  }
  FILE* own = static_cast<RoutedFile*>(cookie)->previous;
  std::size_t written = std::fwrite(bytes, 1, len, own);
  if (std::fflush(own) != 0 || written < len) return written > 0 ? static_cast<ssize_t>(written) : -1;
  return static_cast<ssize_t>(len);
}

// printf and puts (or fprintf(stderr)) come here, unbuffered: each call
// hands its characters on at once. The routed file keeps the descriptor
// of the one it stands for, so that fileno(stdout) is still 1 and what
// the program asks of it (isatty, fstat, a child's or another library's
// output) is asked of the real one; only glibc's own stream functions use
// the file, and they write through the cookie.
bool route_file(RoutedFile& r) {
  cookie_io_functions_t functions{};
  functions.write = stdio_write;
  FILE* routed = fopencookie(&r, "w", functions);
  if (routed == nullptr) return false;
  setvbuf(routed, nullptr, _IONBF, 0);
  std::fflush(*r.file);
  routed->_fileno = fileno(*r.file);
  r.previous = *r.file;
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

void unroute_streams() {
  if (quinvel_crt_unroute_cxx_streams != nullptr) quinvel_crt_unroute_cxx_streams();
  // The routed files are not closed: a thread inside printf holds its
  // file's lock while it waits for the console's, and the process is
  // ending anyway (the C library still lists them, unbuffered and empty).
  for (RoutedFile& r : routed_files) {
    if (r.previous == nullptr) continue;
    *r.file = r.previous;
    r.previous = nullptr;
  }
}

}  // namespace quinvel::crt
