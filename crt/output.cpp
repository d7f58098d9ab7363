// Output interpretation.
//
// Sequences sent to the terminal (ECMA-48):
//   ESC [ H, ESC [ r H, ESC [ r ; c H   cursor position
//   ESC [ n A / B / C / D, ESC [ c G    relative moves, column
//   CR, BS, LF                          short moves (LF only in raw mode)
//   ESC [ H ESC [ J                     clear the screen
//   ESC [ K                             clear to the end of the line
//   ESC [ ... m                         colours: 30-37, 40-47, 1/22 bold,
//                                       5/25 blink, 0 reset
// A line end goes out as CR LF, since raw mode translates nothing.
#include "crt/output.hpp"

#include <cstring>

namespace quinvel::crt {
namespace {

constexpr std::uint8_t ansi_of_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint8_t colour_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A short sequence being assembled.
struct Bytes {
  char b[48];
  int n = 0;
  void add(char c) {
    if (n < static_cast<int>(sizeof b)) b[n++] = c;
  }
  void add(std::string_view s) {
    for (char c : s) add(c);
  }
  void add_number(int v) {
    char digits[12];
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (k > 0) add(digits[--k]);
  }
  void add_repeated(char c, int count) {
    for (int i = 0; i < count; ++i) add(c);
  }
  std::string_view view() const { return {b, static_cast<std::size_t>(n)}; }
};

bool bold(const Pen& p) { return p.text >= 8; }

void add_param(Bytes& out, int value) {
  if (out.n > 2) out.add(';');
  out.add_number(value);
}

Bytes sgr_by_difference(const Pen& from, const Pen& to) {
  Bytes out;
  out.add("\x1b[");
  if (bold(from) != bold(to)) add_param(out, bold(to) ? 1 : 22);
  if (from.blink != to.blink) add_param(out, to.blink ? 5 : 25);
  if (from.text % 8 != to.text % 8) add_param(out, 30 + ansi_of_colour[to.text % 8]);
  if (from.background != to.background) add_param(out, 40 + ansi_of_colour[to.background]);
  out.add('m');
  return out;
}

// After a reset the terminal shows its own default colours, which need not
// be grey on black: the colours are always named.
Bytes sgr_from_reset(const Pen& to) {
  Bytes out;
  out.add("\x1b[0");
  if (bold(to)) add_param(out, 1);
  if (to.blink) add_param(out, 5);
  add_param(out, 30 + ansi_of_colour[to.text % 8]);
  add_param(out, 40 + ansi_of_colour[to.background]);
  out.add('m');
  return out;
}

Bytes cursor_position(int x, int y) {
  Bytes out;
  out.add("\x1b[");
  if (x != 1 || y != 1) out.add_number(y);
  if (x != 1) {
    out.add(';');
    out.add_number(x);
  }
  out.add('H');
  return out;
}

Bytes csi_count(int count, char final_byte) {
  Bytes out;
  out.add("\x1b[");
  if (count != 1) out.add_number(count);
  out.add(final_byte);
  return out;
}

const Bytes& shorter(const Bytes& a, const Bytes& b) { return b.n < a.n ? b : a; }

Bytes vertical_move(int dy, bool bare_line_feed) {
  Bytes out;
  if (dy < 0) return csi_count(-dy, 'A');
  if (dy == 0) return out;
  Bytes csi = csi_count(dy, 'B');
  if (!bare_line_feed) return csi;
  out.add_repeated('\n', dy);
  return shorter(csi, out);
}

Bytes horizontal_move(int x0, int x1) {
  Bytes out;
  if (x0 == x1) return out;
  if (x1 == 1) {
    out.add('\r');
    return out;
  }
  Bytes column;
  column.add("\x1b[");
  column.add_number(x1);
  column.add('G');
  if (x1 > x0) return shorter(csi_count(x1 - x0, 'C'), column);
  Bytes backspaces;
  backspaces.add_repeated('\b', x0 - x1);
  return shorter(shorter(csi_count(x0 - x1, 'D'), column), backspaces);
}

void put(const Screen& s, Sink& sink, std::string_view bytes) {
  if (s.sequences) sink_put(sink, bytes);
}

// The shortest SGR from one pen to another, and whether it names the
// background.
Bytes pen_change(const Pen& from, const Pen& to, bool& names_background) {
  Bytes by_difference = sgr_by_difference(from, to);
  Bytes from_reset = sgr_from_reset(to);
  names_background = from_reset.n < by_difference.n || from.background != to.background;
  return shorter(by_difference, from_reset);
}

void change_pen(Screen& s, Sink& sink, const Pen& to) {
  if (s.sequences && !(s.pen == to)) {
    bool names_background = false;
    sink_put(sink, pen_change(s.pen, to, names_background).view());
    if (names_background) s.default_background = false;
  }
  s.pen = to;
}

// ---------------------------------------------------------------- cursor

void forget_blanks(Screen& s) {
  for (int row = 1; row <= s.height; ++row) s.blank_from[row] = 0;
}

// The rows move up one; what the terminal fills the new bottom row with
// is not known.
void scroll_blanks(Screen& s) {
  for (int row = 1; row < s.height; ++row) {
    s.blank_from[row] = s.blank_from[row + 1];
    s.blank_background[row] = s.blank_background[row + 1];
  }
  s.blank_from[s.height] = 0;
}

// The background a clear leaves: the terminal's own until a colour is set.
std::uint8_t clear_background(const Screen& s) {
  return s.default_background ? 255 : s.pen.background;
}

void note_blank(Screen& s, int row, int from) {
  s.blank_from[row] = static_cast<std::uint8_t>(from);
  s.blank_background[row] = clear_background(s);
}

// A character in column x: the row stays blank only to the right of it.
void note_written(Screen& s, int x, int row) {
  int from = s.blank_from[row];
  if (from == 0 || x < from) return;
  s.blank_from[row] = static_cast<std::uint8_t>(x < s.width ? x + 1 : 0);
}

bool already_blank(const Screen& s, int x, int row) {
  if (s.every_clear) return false;
  int from = s.blank_from[row];
  return from != 0 && from <= x && s.blank_background[row] == clear_background(s);
}

void wrap_to_next_row(Screen& s) {
  s.x = 1;
  if (s.y < s.height) ++s.y;
  else scroll_blanks(s);
  s.wrap_pending = false;
}

void step_after_glyph(Screen& s) {
  if (s.x >= s.width) s.wrap_pending = true;
  else ++s.x;
}

void move_to(Screen& s, Sink& sink, int x, int y) {
  if (!s.wrap_pending && s.x == x && s.y == y) return;
  if (s.sequences) {
    if (s.wrap_pending) sink_put(sink, cursor_position(x, y).view());
    else out_cursor_move(sink, s.x, s.y, x, y, s.bare_line_feed);
  }
  s.x = x;
  s.y = y;
  s.wrap_pending = false;
}

int clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// ---------------------------------------------------------------- glyphs

// What the terminal gets for one character, in its encoding. The codes
// 128 to 159 have no printable character: a terminal takes them as C1
// controls (CSI, DCS, OSC...) that lose the cursor or swallow the text
// after them, so a terminal gets a one-column placeholder instead.
Bytes encode_glyph(const Screen& s, std::uint8_t byte) {
  Bytes out;
  bool c1 = byte >= 0x80 && byte < 0xA0;
  if (byte < 0x80 || (!s.utf8 && !(c1 && s.sequences))) {
    out.add(static_cast<char>(byte));
  } else if (c1) {
    out.add(s.utf8 ? "\xEF\xBF\xBD" : "?");  // U+FFFD in UTF-8
  } else {
    out.add(static_cast<char>(0xC0 | (byte >> 6)));
    out.add(static_cast<char>(0x80 | (byte & 0x3F)));
  }
  return out;
}

void put_glyph(Screen& s, Sink& sink, std::string_view encoded) {
  if (s.wrap_pending) wrap_to_next_row(s);
  sink_put(sink, encoded);
  note_written(s, s.x, s.y);
  step_after_glyph(s);
}

// Control bytes that would move the cursor or change the terminal's state
// behind the layer's back: VT and FF act as line feeds, SO and SI switch
// character sets, ENQ asks for an answer, CAN and SUB may show a glyph.
bool control_is_safe(std::uint8_t byte) {
  switch (byte) {
    case 5: case 11: case 12: case 14: case 15: case 24: case 26: return false;
    default: return true;
  }
}

// A control byte without a meaning of its own takes one column: the
// terminal gets it (when harmless) followed by a blank in that column, so
// that the screen and the cursor kept here stay in step.
void put_control(Screen& s, Sink& sink, std::uint8_t byte) {
  char raw = static_cast<char>(byte);
  if (!s.sequences) {
    put_glyph(s, sink, {&raw, 1});
    return;
  }
  if (control_is_safe(byte)) sink_put(sink, {&raw, 1});
  put_glyph(s, sink, " ");
}

void put_tab(Screen& s, Sink& sink) {
  if (!s.sequences) sink_put(sink, "\t");
  if (s.wrap_pending) return;
  int stop = ((s.x - 1) / 8 + 1) * 8 + 1;
  if (stop > s.width) stop = s.width;
  Bytes blanks;
  blanks.add_repeated(' ', stop - s.x);
  put(s, sink, blanks.view());
  if (stop > s.x) note_written(s, stop - 1, s.y);
  s.x = stop;
}

void put_backspace(Screen& s, Sink& sink) {
  if (!s.sequences) sink_put(sink, "\b");
  if (s.wrap_pending) {
    move_to(s, sink, s.width > 1 ? s.width - 1 : 1, s.y);
  } else if (s.x > 1) {
    put(s, sink, "\b");
    --s.x;
  }
}

void put_carriage_return(Screen& s, Sink& sink) {
  if (!s.sequences) sink_put(sink, "\r");
  if (s.wrap_pending || s.x != 1) put(s, sink, "\r");
  s.x = 1;
  s.wrap_pending = false;
}

// ---------------------------------------------------------------- sequences

struct CsiArgs {
  int values[8] = {};
  bool given[8] = {};
  int count = 0;
  bool usable = true;
};

CsiArgs parse_csi_args(const Escape& e) {
  CsiArgs a;
  a.count = 1;
  for (int i = 0; i < e.len; ++i) {
    std::uint8_t b = e.params[i];
    if (b >= '0' && b <= '9') {
      if (a.count <= 8) {
        int& v = a.values[a.count - 1];
        if (v < 10000) v = v * 10 + (b - '0');
        a.given[a.count - 1] = true;
      }
    } else if (b == ';') {
      ++a.count;
    } else {
      a.usable = false;  // private marker, sub-parameter or intermediate
    }
  }
  if (a.count > 8) a.count = 8;
  return a;
}

int arg_or(const CsiArgs& a, int index, int fallback) {
  if (index >= a.count || !a.given[index] || a.values[index] == 0) return fallback;
  return a.values[index];
}

void apply_sgr(Screen& s, Sink& sink, const CsiArgs& a) {
  Pen to = s.pen;
  for (int i = 0; i < a.count; ++i) {
    int v = a.given[i] ? a.values[i] : 0;
    if (v == 0) to = Pen{};
    else if (v == 1) to.text = static_cast<std::uint8_t>(to.text | 8);
    else if (v == 22) to.text = static_cast<std::uint8_t>(to.text & 7);
    else if (v == 5) to.blink = true;
    else if (v == 25) to.blink = false;
    else if (v >= 30 && v <= 37) to.text = static_cast<std::uint8_t>((to.text & 8) | colour_of_ansi[v - 30]);
    else if (v == 39) to.text = static_cast<std::uint8_t>((to.text & 8) | 7);
    else if (v >= 40 && v <= 47) to.background = colour_of_ansi[v - 40];
    else if (v == 49) to.background = 0;
    else if (v >= 90 && v <= 97) to.text = static_cast<std::uint8_t>(8 | colour_of_ansi[v - 90]);
    else if (v >= 100 && v <= 107) to.background = colour_of_ansi[v - 100];
    else if (v == 38 || v == 48) {
      // A 256-colour (5;n) or direct (2;r;g;b) colour: none of the pen's,
      // and its own parameters are no attributes.
      int form = i + 1 < a.count && a.given[i + 1] ? a.values[i + 1] : 0;
      i += form == 5 ? 2 : (form == 2 ? 4 : 0);
    }
  }
  change_pen(s, sink, to);
}

void apply_erase(Screen& s, Sink& sink, const CsiArgs& a, char final_byte) {
  int mode = a.given[0] ? a.values[0] : 0;
  if (a.count != 1 || mode > 2) return;
  Bytes out;
  out.add("\x1b[");
  if (mode != 0) out.add_number(mode);
  out.add(final_byte);
  put(s, sink, out.view());
  forget_blanks(s);
}

void execute_csi(Screen& s, Sink& sink, char final_byte) {
  CsiArgs a = parse_csi_args(s.escape);
  if (!a.usable) return;
  int n = arg_or(a, 0, 1);
  switch (final_byte) {
    case 'H': case 'f':
      move_to(s, sink, clamp(arg_or(a, 1, 1), 1, s.width), clamp(n, 1, s.height));
      break;
    case 'A': move_to(s, sink, s.x, clamp(s.y - n, 1, s.height)); break;
    case 'B': move_to(s, sink, s.x, clamp(s.y + n, 1, s.height)); break;
    case 'C': move_to(s, sink, clamp(s.x + n, 1, s.width), s.y); break;
    case 'D': move_to(s, sink, clamp(s.x - n, 1, s.width), s.y); break;
    case 'E': move_to(s, sink, 1, clamp(s.y + n, 1, s.height)); break;
    case 'F': move_to(s, sink, 1, clamp(s.y - n, 1, s.height)); break;
    case 'G': move_to(s, sink, clamp(n, 1, s.width), s.y); break;
    case 'd': move_to(s, sink, s.x, clamp(n, 1, s.height)); break;
    case 'J': case 'K': apply_erase(s, sink, a, final_byte); break;
    case 'm': apply_sgr(s, sink, a); break;
    default: break;  // anything else is dropped, never passed on
  }
}

void put_byte(Screen& s, Sink& sink, std::uint8_t byte);

// Returns true when the byte belonged to an escape sequence.
bool feed_escape(Screen& s, Sink& sink, std::uint8_t byte) {
  Escape& e = s.escape;
  switch (e.state) {
    case Escape::none:
      if (byte != 27) return false;
      e.state = Escape::after_esc;
      return true;
    case Escape::after_esc:
      e.state = Escape::none;
      if (byte != '[') return false;  // a lone Escape is dropped by itself
      e.state = Escape::in_csi;
      e.len = 0;
      e.overflow = false;
      return true;
    case Escape::in_csi:
      if (byte >= 0x20 && byte <= 0x3F) {
        if (e.len < static_cast<int>(sizeof e.params)) e.params[e.len++] = byte;
        else e.overflow = true;
        return true;
      }
      e.state = Escape::none;
      if (byte >= 0x40 && byte <= 0x7E) {
        if (!e.overflow) execute_csi(s, sink, static_cast<char>(byte));
        return true;
      }
      return false;  // a broken sequence: the byte counts as text
  }
  return false;
}

void put_byte(Screen& s, Sink& sink, std::uint8_t byte) {
  if (feed_escape(s, sink, byte)) return;
  if (byte == 27) {  // a broken sequence ended by a new Escape
    s.escape.state = Escape::after_esc;
    return;
  }
  switch (byte) {
    case '\n': out_line_end(s, sink); return;
    case '\r': put_carriage_return(s, sink); return;
    case '\b': put_backspace(s, sink); return;
    case '\t': put_tab(s, sink); return;
    default: break;
  }
  if (byte < 32 || byte == 127) put_control(s, sink, byte);
  else put_glyph(s, sink, encode_glyph(s, byte).view());
}

}  // namespace

void sink_put(Sink& sink, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t room = sizeof sink.bytes - sink.len;
    if (room == 0) {
      sink_flush(sink);
      continue;
    }
    std::size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(sink.bytes + sink.len, bytes.data(), n);
    sink.len += n;
    bytes.remove_prefix(n);
  }
}

void sink_flush(Sink& sink) {
  if (sink.len == 0) return;
  if (sink.drain != nullptr) sink.drain(sink.context, sink.bytes, sink.len);
  sink.len = 0;
}

void screen_reset(Screen& screen, int width, int height, bool sequences, bool utf8) {
  screen = Screen{};  // nothing known of the screen's contents
  screen.width = clamp(width, 1, 255);
  screen.height = clamp(height, 1, 255);
  screen.sequences = sequences;
  screen.utf8 = utf8;
}

void out_text(Screen& s, Sink& sink, std::string_view text) {
  for (char c : text) put_byte(s, sink, static_cast<std::uint8_t>(c));
}

void out_line_end(Screen& s, Sink& sink) {
  sink_put(sink, s.sequences ? "\r\n" : "\n");
  wrap_to_next_row(s);
}

void out_text_colour(Screen& s, Sink& sink, std::uint8_t colour) {
  Pen to = s.pen;
  to.text = static_cast<std::uint8_t>(colour % 16);
  to.blink = colour > 15;
  change_pen(s, sink, to);
}

void out_background(Screen& s, Sink& sink, std::uint8_t colour) {
  Pen to = s.pen;
  to.background = static_cast<std::uint8_t>(colour % 8);
  change_pen(s, sink, to);
}

void out_clear_screen(Screen& s, Sink& sink) {
  bool all_blank = true;
  for (int row = 1; row <= s.height; ++row) all_blank = all_blank && already_blank(s, 1, row);
  if (all_blank) {
    move_to(s, sink, 1, 1);
    return;
  }
  put(s, sink, "\x1b[H\x1b[J");
  s.x = 1;
  s.y = 1;
  s.wrap_pending = false;
  for (int row = 1; row <= s.height; ++row) note_blank(s, row, 1);
}

void out_clear_to_eol(Screen& s, Sink& sink) {
  if (already_blank(s, s.x, s.y)) return;
  put(s, sink, "\x1b[K");
  note_blank(s, s.y, s.x);
}

void out_goto(Screen& s, Sink& sink, int x, int y) {
  if (x < 1 || x > s.width || y < 1 || y > s.height) return;
  move_to(s, sink, x, y);
}

void out_pen_change(Sink& sink, const Pen& from, const Pen& to) {
  if (from == to) return;
  bool names_background = false;
  sink_put(sink, pen_change(from, to, names_background).view());
}

void out_cursor_move(Sink& sink, int x0, int y0, int x1, int y1, bool bare_line_feed) {
  if (x0 == x1 && y0 == y1) return;
  Bytes relative = vertical_move(y1 - y0, bare_line_feed);
  relative.add(horizontal_move(x0, x1).view());
  Bytes best = shorter(cursor_position(x1, y1), relative);
  if (x1 == 1 && y1 != y0) {
    // Up or down to column 1 in one sequence (CPL, CNL).
    best = shorter(best, csi_count(y1 < y0 ? y0 - y1 : y1 - y0, y1 < y0 ? 'F' : 'E'));
  }
  sink_put(sink, best.view());
}

}  // namespace quinvel::crt
