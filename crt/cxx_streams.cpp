// std::cout, and std::cerr and std::clog when standard error is the
// console's terminal, routed through the console. Only a link that asks
// for quinvel_crt_route_cxx_streams pulls this in, and with it the C++
// run time: the library's targets ask for it unless the program says it
// writes only through the console.
#include <iostream>
#include <streambuf>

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

// Constructed before the attach's start (priority 102) routes to it.
ConsoleStreamBuf stream_buffer __attribute__((init_priority(101)));

struct RoutedStream {
  std::ostream* stream;
  std::streambuf* previous;
};
RoutedStream routed_streams[3] = {{&std::cout, nullptr}, {&std::cerr, nullptr}, {&std::clog, nullptr}};

void route_stream(RoutedStream& r) {
  r.previous = r.stream->rdbuf(&stream_buffer);
  r.stream->setf(std::ios::unitbuf);
}

}  // namespace
}  // namespace quinvel::crt

using namespace quinvel::crt;

extern "C" void quinvel_crt_route_cxx_streams(bool error_too) {
  static std::ios_base::Init streams_ready;
  route_stream(routed_streams[0]);
  if (!error_too) return;
  route_stream(routed_streams[1]);
  route_stream(routed_streams[2]);
}

extern "C" void quinvel_crt_unroute_cxx_streams() {
  for (RoutedStream& r : routed_streams) {
    if (r.previous != nullptr) r.stream->rdbuf(r.previous);
    r.previous = nullptr;
  }
}
