// std::cout and stdio routed through the console, so that what a program
// prints with them keeps the cursor position and the colours right.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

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

// Constructed before the lifecycle's start (priority 102) routes to it.
ConsoleStreamBuf stream_buffer __attribute__((init_priority(101)));
std::streambuf* previous_cout_buffer = nullptr;

ssize_t stdio_write(void*, const char* bytes, std::size_t len) {
  WRITE(std::string_view(bytes, len));
  return static_cast<ssize_t>(len);
}

FILE* previous_stdout = nullptr;

}  // namespace

void catch_up() { stream_buffer.hand_on(); }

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

}  // namespace quinvel::crt
