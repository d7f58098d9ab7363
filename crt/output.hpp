// Output interpretation: what the console layer sends to the terminal for
// each operation, and where the cursor and the colours stand afterwards.
// Pure code: the bytes for the terminal go to a Sink, which hands them on
// through its drain function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quinvel::crt {

struct Sink {
  char bytes[1024];
  std::size_t len = 0;
  void (*drain)(void* context, const char* bytes, std::size_t len) = nullptr;
  void* context = nullptr;
};

void sink_put(Sink& sink, std::string_view bytes);
void sink_flush(Sink& sink);

// Colours as the text-mode numbering has them: text 0..15, background 0..7.
struct Pen {
  std::uint8_t text = 7;
  std::uint8_t background = 0;
  bool blink = false;
  bool operator==(const Pen&) const = default;
};

// Parser state of an escape sequence written as text.
struct Escape {
  enum State : std::uint8_t { none, after_esc, in_csi } state = none;
  std::uint8_t params[32] = {};
  int len = 0;
  bool overflow = false;
};

struct Screen {
  int width = 80;
  int height = 25;
  int x = 1;                   // 1-based column of the cursor
  int y = 1;                   // 1-based row of the cursor
  bool wrap_pending = false;   // the last character filled the last column
  Pen pen;                     // current colours, as the terminal has them
  bool default_background = true;  // no background sent yet: the terminal's own, counted as 0
  bool sequences = true;       // false: output is no terminal, text only
  bool utf8 = false;           // the terminal takes UTF-8
  bool bare_line_feed = true;  // LF moves down without a carriage return
  Escape escape;
  // Rows known to be blank from a column to the right edge, in a
  // background, because the layer cleared them and wrote nothing there
  // since; 0 where nothing is known. A clear that would change nothing is
  // not sent, unless every clear is asked for.
  bool every_clear = false;
  std::uint8_t blank_from[256] = {};
  std::uint8_t blank_background[256] = {};
};

void screen_reset(Screen& screen, int width, int height, bool sequences, bool utf8);

void out_text(Screen& screen, Sink& sink, std::string_view text);
void out_line_end(Screen& screen, Sink& sink);
void out_text_colour(Screen& screen, Sink& sink, std::uint8_t colour);
void out_background(Screen& screen, Sink& sink, std::uint8_t colour);
void out_clear_screen(Screen& screen, Sink& sink);
void out_clear_to_eol(Screen& screen, Sink& sink);
void out_goto(Screen& screen, Sink& sink, int x, int y);

// The colours set by an SGR sequence: the shortest one from `from` to `to`,
// or nothing when they are equal.
void out_pen_change(Sink& sink, const Pen& from, const Pen& to);

// The shortest cursor movement from (x0, y0) to (x1, y1). A line feed may
// serve to go down only when the terminal adds no carriage return to it.
void out_cursor_move(Sink& sink, int x0, int y0, int x1, int y1, bool bare_line_feed);

}  // namespace quinvel::crt
