// Output interpreter: arbitrary operations on screens of arbitrary size.
// The cursor stays on the screen and the colours in range; with no
// terminal nothing but text goes out; and a real terminal emulator fed
// with what was sent puts its cursor where the interpreter says it is.
#include <vterm.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "crt/output.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void collect(void* context, const char* bytes, std::size_t len) {
  static_cast<std::string*>(context)->append(bytes, len);
}

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

void one_operation(crt::Screen& s, crt::Sink& sink, Input& in) {
  switch (in.next() % 9) {
    case 0: case 1: {
      char text[16];
      int n = in.next() % 16;
      for (int i = 0; i < n; ++i) text[i] = static_cast<char>(in.next());
      crt::out_text(s, sink, std::string_view(text, static_cast<std::size_t>(n)));
      break;
    }
    case 2: crt::out_line_end(s, sink); break;
    case 3: crt::out_text_colour(s, sink, in.next()); break;
    case 4: crt::out_background(s, sink, in.next()); break;
    case 5: crt::out_clear_screen(s, sink); break;
    case 6: crt::out_clear_to_eol(s, sink); break;
    case 7: {
      int x = in.next();
      crt::out_goto(s, sink, x, in.next());
      break;
    }
    default: crt::out_text(s, sink, "\x1b["); break;  // a sequence split across writes
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  int width = 2 + in.next() % 100;  // the emulator mishandles a one-column screen
  int height = 1 + in.next() % 40;
  std::uint8_t flags = in.next();
  bool sequences = (flags & 1) != 0;
  bool utf8 = (flags & 2) != 0;

  crt::Screen screen;
  crt::screen_reset(screen, width, height, sequences, utf8);
  std::string sent;
  crt::Sink sink;
  sink.drain = collect;
  sink.context = &sent;

  VTerm* vt = vterm_new(height, width);
  vterm_set_utf8(vt, 1);
  VTermState* state = vterm_obtain_state(vt);
  vterm_state_reset(state, 1);
  bool compare = sequences && utf8;  // single bytes of 128..159 are C1 controls to an emulator

  while (in.more()) {
    one_operation(screen, sink, in);
    crt::sink_flush(sink);
    check(screen.x >= 1 && screen.x <= width && screen.y >= 1 && screen.y <= height);
    check(screen.pen.text < 16 && screen.pen.background < 8);
    if (!sequences) check(sent.find('\x1b') == std::string::npos);
    if (compare && screen.escape.state == crt::Escape::none) {
      vterm_input_write(vt, sent.data(), sent.size());
      sent.clear();
      VTermPos pos;
      vterm_state_get_cursorpos(state, &pos);
      check(pos.row == screen.y - 1 && pos.col == screen.x - 1);
    }
  }
  vterm_free(vt);
  return 0;
}
