// std::cout and stdio routed through the console, so that what a program
// prints with them keeps the cursor position and the colours right; and
// standard error too when it is the same terminal as standard output, so
// that what it shows is known as well.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

// Unbuffered: each output operation hands its characters on at once, as
// one write of the console's, so that threads writing together never cut
// into each other's sequences and nothing waits in the stream.
class ConsoleStreamBuf final : public std::streambuf {
 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize n) override {
    WRITE(std::string_view(bytes, static_cast<std::size_t>(n)));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) WRITE_CHAR(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
};

// Constructed before the lifecycle's start (priority 102) routes to it.
ConsoleStreamBuf stream_buffer __attribute__((init_priority(101)));

struct RoutedStream {
  std::ostream* stream;
  std::streambuf* previous;
};
RoutedStream routed_streams[3] = {{&std::cout, nullptr}, {&std::cerr, nullptr}, {&std::clog, nullptr}};

struct RoutedFile {
  FILE** file;
  FILE* previous;
};
RoutedFile routed_files[2] = {{&stdout, nullptr}, {&stderr, nullptr}};

ssize_t stdio_write(void*, const char* bytes, std::size_t len) {
  WRITE(std::string_view(bytes, len));
  return static_cast<ssize_t>(len);
}

void route_stream(RoutedStream& r) {
  r.previous = r.stream->rdbuf(&stream_buffer);
  r.stream->setf(std::ios::unitbuf);
}

// printf and puts (or fprintf(stderr)) come here, unbuffered too.
bool route_file(RoutedFile& r) {
  cookie_io_functions_t functions{};
  functions.write = stdio_write;
  FILE* routed = fopencookie(nullptr, "w", functions);
  if (routed == nullptr) return false;
  setvbuf(routed, nullptr, _IONBF, 0);
  std::fflush(*r.file);
  r.previous = *r.file;
  *r.file = routed;
  return true;
}

}  // namespace

void route_streams() {
  static std::ios_base::Init streams_ready;
  if (!console.owner) return;  // the streams are the owner's to route
  bool error_too = console.out_tty && console.out_fd == 1 && same_terminal(1, 2);
  route_stream(routed_streams[0]);
  if (error_too) {
    route_stream(routed_streams[1]);
    route_stream(routed_streams[2]);
  }
  if (!route_file(routed_files[0]) || (error_too && !route_file(routed_files[1])))
    report("printf ne passe pas par la console, la position du curseur peut se perdre", errno);
}

void unroute_streams() {
  for (RoutedStream& r : routed_streams) {
    if (r.previous != nullptr) r.stream->rdbuf(r.previous);
    r.previous = nullptr;
  }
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
