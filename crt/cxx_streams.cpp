// std::cout and std::wcout, and std::cerr, std::clog, std::wcerr and
// std::wclog when standard error is the console's terminal, routed through
// the console by stream buffers of its own. Only a link that asks for
// quinvel_crt_route_cxx_streams pulls this in, and with it the C++ run
// time: the library's targets ask for it unless the program says it writes
// only through the console.
//
// std::ios::sync_with_stdio(false) replaces the standard streams' buffers
// the first time it is called, and never again: it is called here, before
// the program can, and the console's buffers installed afterwards, so that
// the program's own call leaves them. The streams the console does not
// route get back buffers that go through stdio, as before.
#include <ext/stdio_sync_filebuf.h>

#include <fstream>
#include <iostream>
#include <new>
#include <streambuf>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

// Unbuffered: each output operation hands its characters on at once, as
// one write of the console's, so that threads writing together never cut
// into each other's sequences and nothing waits in the stream.
template <typename Char>
class ConsoleStreamBuf final : public std::basic_streambuf<Char> {
 public:
  using int_type = typename std::basic_streambuf<Char>::int_type;
  using traits_type = typename std::basic_streambuf<Char>::traits_type;
  explicit ConsoleStreamBuf(StandardStream which) : which_(which) {}

 protected:
  std::streamsize xsputn(const Char* text, std::streamsize n) override {
    return put({text, static_cast<std::size_t>(n)}) ? n : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Char one = traits_type::to_char_type(c);
    return put({&one, 1}) ? c : traits_type::eof();
  }

 private:
  bool put(std::basic_string_view<Char> text) {
    if constexpr (sizeof(Char) == 1) return write_routed(which_, text);
    else return write_routed_wide(which_, text);
  }
  StandardStream which_;
};

// Made once and never destroyed: the streams may be written to until the
// process's very end, after every destructor of the library's.
template <typename T>
struct Lasting {
  alignas(T) unsigned char storage[sizeof(T)];
  template <typename... Args>
  T* make(Args... args) {
    return new (storage) T(args...);
  }
};

template <typename Char>
using StdioBuf = __gnu_cxx::stdio_sync_filebuf<Char>;

Lasting<ConsoleStreamBuf<char>> output_buf, error_buf;
Lasting<ConsoleStreamBuf<wchar_t>> wide_output_buf, wide_error_buf;
Lasting<StdioBuf<char>> input_stdio, error_stdio;
Lasting<StdioBuf<wchar_t>> wide_input_stdio, wide_error_stdio;

// The file buffers that sync_with_stdio(false) has just made, closed at
// once: that gives their memory back, and leaves open the C streams they
// stand on, which they did not open.
template <typename Stream>
void close_made_buffer(Stream& stream) {
  using FileBuf = std::basic_filebuf<typename Stream::char_type>;
  if (auto* made = dynamic_cast<FileBuf*>(stream.rdbuf())) made->close();
}

template <typename Stream, typename Buf>
void route(Stream& stream, Buf* buf) {
  stream.rdbuf(buf);
  stream.setf(std::ios::unitbuf);
}

void route_error(bool error_too) {
  if (error_too) {
    auto* narrow = error_buf.make(StandardStream::error);
    auto* wide = wide_error_buf.make(StandardStream::error);
    route(std::cerr, narrow);
    route(std::clog, narrow);
    route(std::wcerr, wide);
    route(std::wclog, wide);
    return;
  }
  auto* narrow = error_stdio.make(stderr);
  auto* wide = wide_error_stdio.make(stderr);
  std::cerr.rdbuf(narrow);
  std::clog.rdbuf(narrow);
  std::wcerr.rdbuf(wide);
  std::wclog.rdbuf(wide);
}

}  // namespace
}  // namespace quinvel::crt

using namespace quinvel::crt;

extern "C" void quinvel_crt_route_cxx_streams(bool error_too) {
  static std::ios_base::Init streams_ready;
  std::ios_base::sync_with_stdio(false);
  close_made_buffer(std::cout);
  close_made_buffer(std::cin);
  close_made_buffer(std::cerr);
  close_made_buffer(std::wcout);
  close_made_buffer(std::wcin);
  close_made_buffer(std::wcerr);
  route(std::cout, output_buf.make(StandardStream::output));
  route(std::wcout, wide_output_buf.make(StandardStream::output));
  std::cin.rdbuf(input_stdio.make(stdin));
  std::wcin.rdbuf(wide_input_stdio.make(stdin));
  route_error(error_too);
}
