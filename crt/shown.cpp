#include "crt/shown.hpp"

#include <algorithm>

namespace quinvel::crt {
namespace {

Pen pen_of(const Cell& c) { return {c.text, c.background, c.blink}; }

void put(const Side& o, std::string_view bytes) { sink_put(o.sink, bytes); }

void position_at(Shown& t, int x, int y) {
  t.x = x;
  t.y = y;
  t.wrap_pending = false;
  t.position_known = true;
}

}  // namespace

// A reset owed goes with the first colours sent.
void show_pen(const Side& o, const Pen& to) {
  Shown& t = o.shown;
  if (!o.screen.sequences) return;
  bool known = t.pen_known && !t.reset_owed;
  if (known && t.pen == to) return;
  put(o, (known ? encode_pen_change(t.pen, to) : encode_pen_from_reset(to)).view());
  t.pen = to;
  t.pen_known = true;
  t.reset_owed = false;
}

void show_cell_pen(const Side& o, const Cell& c) { show_pen(o, pen_of(c)); }

bool erases_need_blanks(const Side& o) {
  const Shown& t = o.shown;
  return !o.screen.back_colour_erase && (!t.pen_known || t.reset_owed || t.pen.background != terminal_background);
}

void send_blanks(const Side& o, int count) {
  for (int i = 0; i < count; ++i) send_glyph(o, ' ');
}

namespace {

// The cursor at column `at_x` of row `at_y` when `known`, after the last
// column when `wrap_pending`.
Bytes move_from(const Screen& s, bool known, bool wrap_pending, int at_x, int at_y, int x, int y) {
  if (known && !wrap_pending) return encode_cursor_move(at_x, at_y, x, y, s.bare_line_feed);
  Bytes move = encode_cursor_position(x, y);
  if (known) {
    // After the last column only a carriage return moves reliably.
    Bytes from_start;
    from_start.add('\r');
    from_start.add(encode_cursor_move(1, at_y, x, y, s.bare_line_feed).view());
    if (from_start.n < move.n) move = from_start;
  }
  return move;
}

int move_length_from(const Screen& s, bool known, bool wrap_pending, int at_x, int at_y, int x, int y) {
  if (known && !wrap_pending) return cursor_move_length(at_x, at_y, x, y, s.bare_line_feed);
  int position = cursor_position_length(x, y);
  if (known) return std::min(position, 1 + cursor_move_length(1, at_y, x, y, s.bare_line_feed));
  return position;
}

}  // namespace

Bytes move_bytes(const Side& o, int x, int y) {
  const Shown& t = o.shown;
  return move_from(o.screen, t.position_known, t.wrap_pending, t.x, t.y, x, y);
}

int move_length(const Side& o, int x, int y) {
  const Shown& t = o.shown;
  return move_length_from(o.screen, t.position_known, t.wrap_pending, t.x, t.y, x, y);
}

void move_shown(const Side& o, int x, int y) {
  Shown& t = o.shown;
  if (t.position_known && !t.wrap_pending && t.x == x && t.y == y) return;
  put(o, move_bytes(o, x, y).view());
  position_at(t, x, y);
}

void send_clear_to_edge(const Side& o, int from) {
  const Screen& s = o.screen;
  if (erases_need_blanks(o)) {
    send_blanks(o, s.width - from + 1);
    return;
  }
  if (s.terminal_width == s.width) {
    put(o, "\x1b[K");
    return;
  }
  Bytes erase;
  erase.add("\x1b[");
  erase.add_number(s.width - from + 1);
  erase.add('X');
  put(o, erase.view());
}

void send_erase(const Side& o, int row, int from, int to) {
  move_shown(o, from, row);
  if (to >= o.screen.width) {
    send_clear_to_edge(o, from);
    return;
  }
  if (erases_need_blanks(o)) {
    send_blanks(o, to - from + 1);
    return;
  }
  Bytes erase;
  erase.add("\x1b[");
  erase.add_number(to - from + 1);
  erase.add('X');
  put(o, erase.view());
}

void send_clear_screen(const Side& o) {
  const Screen& s = o.screen;
  if (terminal_is_screen(s) && !erases_need_blanks(o)) {
    put(o, "\x1b[H\x1b[J");
  } else {
    for (int row = 1; row <= s.height; ++row) {
      move_shown(o, 1, row);
      send_clear_to_edge(o, 1);
    }
    move_shown(o, 1, 1);
  }
  position_at(o.shown, 1, 1);
}

namespace {

void drop_held_clear(const Side& o) {
  Sink& sink = o.sink;
  if (!sink.counting && sink.clear_held && sink.len == sink.clear_to) {
    sink.len = sink.clear_from;
    o.shown.position_known = false;  // where the dropped clear did not take it
  }
}

void send_clear_held(const Side& o) {
  Sink& sink = o.sink;
  sink.clear_held = !sink.counting;
  sink.clear_from = sink.len;
  send_clear_screen(o);
  sink.clear_to = sink.len;  // a flush meanwhile let go of it
}

}  // namespace

void send_screen_clear(const Side& o, const Pen& pen) {
  drop_held_clear(o);
  show_pen(o, pen);
  send_clear_held(o);
}

void send_screen_clear_as(const Side& o, const Cell& blank) { send_screen_clear(o, pen_of(blank)); }

// On a taller terminal the rows below the screen stay: its top row is
// deleted and a row inserted at its bottom.
void send_line_end(const Side& o) {
  const Screen& s = o.screen;
  Shown& t = o.shown;
  bool bottom = s.y == s.height;
  if (bottom) show_pen(o, s.pen);  // the row scrolled in
  if (bottom && s.terminal_height > s.height) {
    put(o, "\x1b[H\x1b[M");
    put(o, encode_cursor_position(1, s.height).view());
    put(o, "\x1b[L");
    t.y = s.height;
  } else {
    put(o, "\r\n");
    if (t.y < s.height) ++t.y;
  }
  t.x = 1;
  t.wrap_pending = false;
  t.position_known = true;
  if (bottom && erases_need_blanks(o)) {
    send_blanks(o, s.width);
    put(o, "\r");
    t.x = 1;
    t.wrap_pending = false;
  }
}

void send_erase_as_written(const Side& o, int mode, char final_byte) {
  const Screen& s = o.screen;
  if (!s.sequences) return;
  if (terminal_is_screen(s) && !erases_need_blanks(o)) {
    Bytes out;
    out.add("\x1b[");
    if (mode != 0) out.add_number(mode);
    out.add(final_byte);
    put(o, out.view());
    return;
  }
  int from = mode == 0 ? s.x : 1;
  int to = mode == 1 ? s.x : s.width;
  int first = final_byte == 'K' ? 1 : (mode == 0 ? s.y + 1 : 1);
  int last = final_byte == 'K' ? 0 : (mode == 1 ? s.y - 1 : s.height);
  send_erase(o, s.y, from, to);
  for (int row = first; row <= last; ++row) send_erase(o, row, 1, s.width);
}

void send_raw(const Side& o, std::string_view bytes) { put(o, bytes); }

namespace {

// "ESC [ L" or "ESC [ M" at column 1 of `row`, for `count` lines.
void send_lines_at(const Side& o, int row, char final_byte, int count) {
  move_shown(o, 1, row);
  Bytes lines;
  lines.add("\x1b[");
  if (count > 1) lines.add_number(count);
  lines.add(final_byte);
  put(o, lines.view());
}

// "ESC [ n L" or "ESC [ n M", n left out when 1.
int lines_bytes(int count) { return count > 99 ? 6 : count > 9 ? 5 : (count > 1 ? 4 : 3); }

}  // namespace

// Lines deleted at the top of the block and inserted below it, or the
// other way; where the block reaches the bottom, the lines that come in
// or go out there need no second step. The whole screen scrolled up is a
// line feed on its bottom row, when that is shorter.
void send_row_shift(const Side& o, const RowShift& shift) {
  const Screen& s = o.screen;
  int count = shift.by < 0 ? -shift.by : shift.by;
  bool to_bottom = shift.bottom == s.height;
  if (shift.by < 0) {
    bool whole = shift.top == 1 && to_bottom;
    if (whole && move_length(o, 1, s.height) + count <= move_length(o, 1, 1) + lines_bytes(count)) {
      move_shown(o, 1, s.height);
      for (int i = 0; i < count; ++i) put(o, "\n");
      return;
    }
    send_lines_at(o, shift.top, 'M', count);
    if (!to_bottom) send_lines_at(o, shift.bottom - count + 1, 'L', count);
    return;
  }
  if (!to_bottom) send_lines_at(o, shift.bottom - count + 1, 'M', count);
  send_lines_at(o, shift.top, 'L', count);
}

int row_shift_bytes(const Side& o, const RowShift& shift) {
  const Screen& s = o.screen;
  const Shown& t = o.shown;
  int count = shift.by < 0 ? -shift.by : shift.by;
  bool to_bottom = shift.bottom == s.height;
  auto lines_at = [&](bool known, bool wrap, int x, int y, int row) {
    return move_length_from(s, known, wrap, x, y, 1, row) + lines_bytes(count);
  };
  int first_row = shift.by < 0 || to_bottom ? shift.top : shift.bottom - count + 1;
  int bytes = lines_at(t.position_known, t.wrap_pending, t.x, t.y, first_row);
  if (!to_bottom) bytes += lines_at(true, false, 1, first_row, shift.by < 0 ? shift.bottom - count + 1 : shift.top);
  if (shift.by < 0 && shift.top == 1 && to_bottom)
    bytes = std::min(bytes, move_length(o, 1, s.height) + count);
  return bytes;
}

void send_glyph(const Side& o, std::uint8_t code) {
  const Screen& s = o.screen;
  Shown& t = o.shown;
  if (t.wrap_pending) {
    t.x = 1;
    if (t.y < s.height) ++t.y;
    t.wrap_pending = false;
  }
  if (code >= 0x20 && code < 0x7F) {
    char plain = static_cast<char>(code);  // ASCII goes out as it is, in any encoding
    put(o, std::string_view(&plain, 1));
  } else {
    put(o, encode_glyph(code, s.utf8, s.sequences).view());
  }
  if (t.x >= s.width && s.terminal_width == s.width) t.wrap_pending = true;
  else ++t.x;
  if (s.sequences && !width_agreed(code)) {
    t.position_known = false;
    t.wrap_pending = false;
  }
}

void send_plain_glyphs(const Side& o, std::string_view glyphs) {
  if (glyphs.empty()) return;
  send_glyph(o, static_cast<std::uint8_t>(glyphs[0]));
  glyphs.remove_prefix(1);
  if (glyphs.empty()) return;
  const Screen& s = o.screen;
  Shown& t = o.shown;
  put(o, glyphs);
  t.x += static_cast<int>(glyphs.size()) - 1;
  if (t.x >= s.width && s.terminal_width == s.width) t.wrap_pending = true;
  else ++t.x;
}

void show_position(const Side& o) {
  Screen& s = o.screen;
  const Shown& t = o.shown;
  if (!s.sequences) return;
  if (!s.wrap_pending) {
    move_shown(o, s.x, s.y);
    return;
  }
  if (t.position_known && t.wrap_pending && t.y == s.y) return;
  move_shown(o, s.width, s.y);
  // Its own wrap is not used: see draw() in output.cpp.
  Cell& last = cell_at(s, s.width, s.y);
  if (!terminal_is_screen(s) || !width_agreed(last.code)) return;
  show_cell_pen(o, last);
  send_glyph(o, last.code);
  last.erased = false;  // a blank written again is no cleared cell
}

void send_cursor_visibility(const Side& o, bool visible) { put(o, visible ? cursor_show : cursor_hide); }

void send_colours_reset(const Side& o) {
  Shown& t = o.shown;
  put(o, "\x1b[0m");
  t.pen = Pen{};
  t.pen_known = true;
  t.reset_owed = false;
}

void send_colours_reset_home(const Side& o) {
  send_colours_reset(o);
  put(o, "\x1b[H");
  position_at(o.shown, 1, 1);
}

void send_position_query(const Side& o) { put(o, "\x1b[6n"); }

void send_encoding_check(const Side& o, int columns) {
  put(o, "\x1b[6n\x1b" "7\x1b[?1049h");
  if (columns >= 3) {
    put(o, "\r\xc3\xa9\x1b[6n\r\x1b[2X");
  } else {
    put(o, "\x1b[H");
    for (int i = 0; i < columns; ++i) put(o, "\xc3\xa9");
    put(o, "\x1b[6n\x1b[H\x1b[J");
  }
  put(o, "\x1b[?1049l\x1b" "8");
  o.shown.position_known = false;
  o.shown.wrap_pending = false;
}

}  // namespace quinvel::crt
