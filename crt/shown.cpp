#include "crt/shown.hpp"

namespace quinvel::crt {
namespace {

Pen pen_of(const Cell& c) {
  return {c.text, c.background == terminal_background ? std::uint8_t{0} : c.background, c.blink};
}

// The reset owed at start goes with the first colours sent.
void send_reset_with(Screen& s, Sink& sink, const Pen& to, bool name_black) {
  sink_put(sink, encode_pen_after_reset(to, name_black).view());
  s.shown.reset_owed = false;
  s.shown.pen = to;
  s.shown.pen_known = true;
  s.shown.default_background = to.background == 0 && !name_black;
}

// Where text must go on to cover the pending clear.
int next_clear_column(const Shown& t) {
  return t.clear_covered + 1 > t.clear_from ? t.clear_covered + 1 : t.clear_from;
}

}  // namespace

void show_pen(Screen& s, Sink& sink, const Pen& to) {
  if (s.sequences && s.shown.reset_owed) {
    send_reset_with(s, sink, to, false);
    return;
  }
  if (!s.sequences || (s.shown.pen_known && s.shown.pen == to)) return;
  bool names_background = true;
  Bytes sgr = s.shown.pen_known ? encode_pen_change(s.shown.pen, to, names_background)
                                : encode_pen_from_reset(to);
  sink_put(sink, sgr.view());
  if (names_background) s.shown.default_background = false;
  s.shown.pen = to;
  s.shown.pen_known = true;
}

void show_cell_pen(Screen& s, Sink& sink, const Cell& c) {
  Pen pen = pen_of(c);
  bool own = c.background == terminal_background;
  if (s.shown.reset_owed) {
    send_reset_with(s, sink, pen, !own);
    return;
  }
  if (s.shown.pen_known && own == s.shown.default_background) {
    if (s.shown.pen == pen) return;
    bool names_background = false;
    encode_pen_change(s.shown.pen, pen, names_background);
    if (!own || !names_background) {
      show_pen(s, sink, pen);
      return;
    }
  }
  Bytes sgr = own ? encode_pen_on_terminal_background(pen) : encode_pen_from_reset(pen);
  sink_put(sink, sgr.view());
  s.shown.pen = pen;
  s.shown.pen_known = true;
  s.shown.default_background = own;
}

Bytes move_bytes(const Screen& s, int x, int y) {
  const Shown& t = s.shown;
  Bytes move = encode_cursor_position(x, y);
  if (t.position_known && !t.wrap_pending) return encode_cursor_move(t.x, t.y, x, y, s.bare_line_feed);
  if (t.position_known) {
    // After the last column only a carriage return moves reliably.
    Bytes from_start;
    from_start.add('\r');
    from_start.add(encode_cursor_move(1, t.y, x, y, s.bare_line_feed).view());
    if (from_start.n < move.n) move = from_start;
  }
  return move;
}

void move_shown(Screen& s, Sink& sink, int x, int y) {
  Shown& t = s.shown;
  if (t.position_known && !t.wrap_pending && t.x == x && t.y == y) return;
  if (!(t.clear_pending && y == t.clear_row && x == next_clear_column(t))) resolve_clear(s, sink);
  sink_put(sink, move_bytes(s, x, y).view());
  t.x = x;
  t.y = y;
  t.wrap_pending = false;
  t.position_known = true;
}

void resolve_clear(Screen& s, Sink& sink) {
  Shown& t = s.shown;
  if (!t.clear_pending) return;
  t.clear_pending = false;
  int first = next_clear_column(t);
  for (int col = first; col <= s.width; ++col) {
    const Cell& was = t.before_clear[col - 1];
    if (was.known && was.erased && was.background == t.clear_pen.background) continue;
    move_shown(s, sink, first, t.clear_row);
    show_pen(s, sink, t.clear_pen);
    send_clear_to_edge(s, sink, first);
    return;
  }
}

bool covers_pending_clear(const Screen& s) {
  const Shown& t = s.shown;
  return t.clear_pending && !s.wrap_pending && s.y == t.clear_row && s.x == next_clear_column(t);
}

void send_clear_to_edge(const Screen& s, Sink& sink, int from) {
  if (s.terminal_width == s.width) {
    sink_put(sink, "\x1b[K");
    return;
  }
  Bytes erase;
  erase.add("\x1b[");
  erase.add_number(s.width - from + 1);
  erase.add('X');
  sink_put(sink, erase.view());
}

void send_glyph(Screen& s, Sink& sink, std::uint8_t code) {
  Shown& t = s.shown;
  if (t.wrap_pending) {
    t.x = 1;
    if (t.y < s.height) ++t.y;
    t.wrap_pending = false;
  }
  sink_put(sink, encode_glyph(code, s.utf8, s.sequences).view());
  if (t.x >= s.width && s.terminal_width == s.width) t.wrap_pending = true;
  else ++t.x;
  if (s.sequences && !width_agreed(code)) {
    t.position_known = false;
    t.wrap_pending = false;
  }
}

void show_position(Screen& s, Sink& sink) {
  if (!s.sequences) return;
  if (!covers_pending_clear(s)) resolve_clear(s, sink);
  if (!s.wrap_pending) {
    move_shown(s, sink, s.x, s.y);
    return;
  }
  if (s.shown.position_known && s.shown.wrap_pending && s.shown.y == s.y) return;
  move_shown(s, sink, s.width, s.y);
  // Its own wrap is not used: see draw() in output.cpp.
  Cell& last = cell_at(s, s.width, s.y);
  if (!terminal_is_screen(s) || !width_agreed(last.code)) return;
  show_cell_pen(s, sink, last);
  send_glyph(s, sink, last.code);
  last.erased = false;  // a blank written again is no cleared cell
}

}  // namespace quinvel::crt
