// Output interpretation: each operation changes the screen kept in
// screen.hpp and keeps the rows it changes for the stretch (group.cpp);
// what is no cell goes out at its turn as a side effect, through the
// terminal's side (shown.cpp), and the cells with the stretch's
// difference. Sequences written as text are recognised by text_parser.cpp
// and carried out here.
//
// Sequences sent besides moves and colours (encode.cpp):
//   ESC [ H ESC [ J                     clear the screen
//   ESC [ K                             clear to the end of the line
//   ESC [ n J, ESC [ n K                erases written as text, passed on
// A line end goes out as CR LF, since raw mode translates nothing.
#include "crt/output.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crt/carried_scrolls.hpp"
#include "crt/csi.hpp"
#include "crt/group.hpp"
#include "crt/shown.hpp"

namespace quinvel::crt {
namespace {

// ---------------------------------------------------------------- what the terminal's side holds

// Terminals fill what they clear or scroll in with their whole pen, the
// text colour too: the cleared cells take the current colours.
void show_background(Output& o, Sink& sink) { show_pen(side_of(o, sink), o.screen.pen); }

// The background a clear leaves once show_background() has run: the
// terminal's erase, or blanks where it would not erase in it.
std::uint8_t clear_background(const Output& o) { return o.screen.pen.background; }

std::uint8_t scrolled_in_background(const Output& o) {
  const Screen& s = o.screen;
  return o.shown.pen_known ? o.shown.pen.background : s.pen.background;
}

// The background class of a cell in a repaint: 0..7, or 8 for the
// terminal's own.
int background_class(const Cell& c) { return c.background == terminal_background ? 8 : c.background; }

// ---------------------------------------------------------------- the screen's side

void wrap_to_next_row(Output& o) {
  Screen& s = o.screen;
  s.x = 1;
  s.wrap_pending = false;
  if (s.y < s.height) {
    ++s.y;
    return;
  }
  screen_scroll(s, scrolled_in_background(o));
  scroll_kept_rows(o);
}

std::uint8_t cell_background(const Output& o) { return o.screen.pen.background; }

// One column at the cursor, in the current colours.
void put_cell(Output& o, std::uint8_t code, bool known) {
  Screen& s = o.screen;
  cell_at(s, s.x, s.y) = {code, s.pen.text, cell_background(o), s.pen.blink, known, false};
  if (s.x >= s.width) s.wrap_pending = true;
  else ++s.x;
}

// A code whose bytes wait for the terminal's encoding: only the screen
// takes it, the cell not known, for out_encoding_known() to send.
void draw_later(Output& o, std::uint8_t code) {
  Screen& s = o.screen;
  if (s.wrap_pending) wrap_to_next_row(o);
  keep_row(o, s.y, s.x, s.x);
  put_cell(o, code, false);
}

// The terminal's own wrap takes the next character to the next row; not
// on the bottom row where the row it brings in would have to be written
// as blanks.
bool wraps_itself(Output& o) {
  Screen& s = o.screen;
  bool blanks_owed = s.y == s.height && !s.back_colour_erase && s.pen.background != terminal_background;
  return terminal_is_screen(s) && width_agreed(cell_at(s, s.width, s.y).code) && !blanks_owed;
}

// A blank shows its background alone: the terminal's text colour serves.
bool blank_fits(const Output& o, std::uint8_t code) {
  const Screen& s = o.screen;
  return code == ' ' && o.shown.pen_known && !o.shown.reset_owed && o.shown.pen.background == s.pen.background;
}

// A glyph sent at a side effect's turn, with what takes the terminal's
// cursor to it: a larger terminal would not wrap at the screen's edge, or
// would go past its bottom, and after a character of disputed width in
// the last column terminals differ in whether they wrap, so the line end
// is sent there.
void send_drawn_glyph(Output& o, Sink& sink, std::uint8_t code) {
  Screen& s = o.screen;
  Side side = side_of(o, sink);
  if (s.wrap_pending && !wraps_itself(o)) {
    if (!o.shown.position_known || o.shown.y != s.y) move_shown(side, 1, s.y);
    send_line_end(side);
    wrap_to_next_row(o);
  }
  show_position(side);
  if (!blank_fits(o, code)) show_pen(side, s.pen);
  if (s.wrap_pending) wrap_to_next_row(o);
  send_glyph(side, code);
  keep_row(o, s.y, s.x, s.x);
  put_cell(o, code, true);
}

// A glyph after the bottom row's last column scrolls the screen: a side
// effect, sent with the glyph that makes it.
void draw_scrolling(Output& o, Sink& sink, std::uint8_t code) {
  begin_scroll(o, sink);
  send_drawn_glyph(o, sink, code);
  end_side_effect(o, sink);
}

// Output that is no terminal gets the text as it is written.
void draw_as_written(Output& o, Sink& sink, std::uint8_t code, std::string_view raw) {
  Screen& s = o.screen;
  send_raw(side_of(o, sink), raw);
  if (s.wrap_pending) wrap_to_next_row(o);
  put_cell(o, code, true);
}

// A cell changes the screen alone: it goes out with the difference.
void draw(Output& o, Sink& sink, std::uint8_t code, std::string_view raw) {
  Screen& s = o.screen;
  if (!s.sequences) {
    draw_as_written(o, sink, code, raw);
    return;
  }
  bool scrolls = s.wrap_pending && s.y == s.height;
  if (s.encoding_pending && code >= 0x80 && !scrolls) {
    draw_later(o, code);
    return;
  }
  if (scrolls) {
    draw_scrolling(o, sink, code);
    return;
  }
  if (s.wrap_pending) wrap_to_next_row(o);
  keep_row(o, s.y, s.x, s.x);
  put_cell(o, code, true);
}

void draw_glyph(Output& o, Sink& sink, std::uint8_t code) {
  char raw = static_cast<char>(code);
  draw(o, sink, code, {&raw, 1});
}

void move_to(Output& o, int x, int y) {
  Screen& s = o.screen;
  s.x = x;
  s.y = y;
  s.wrap_pending = false;
  s.position_known = true;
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
void put_control(Output& o, Sink& sink, std::uint8_t byte) {
  Screen& s = o.screen;
  char raw = static_cast<char>(byte);
  if (!s.sequences) {
    draw(o, sink, ' ', {&raw, 1});
    return;
  }
  if (!control_is_safe(byte)) {
    draw_glyph(o, sink, ' ');
    return;
  }
  begin_side_effect(o, sink);
  show_position(side_of(o, sink));
  send_raw(side_of(o, sink), {&raw, 1});
  if (!width_agreed(byte)) {
    o.shown.position_known = false;  // the blank goes after an absolute move
    o.shown.wrap_pending = false;
  }
  if (s.wrap_pending && s.y == s.height) draw_scrolling(o, sink, ' ');
  else send_drawn_glyph(o, sink, ' ');
  end_side_effect(o, sink);
}

void put_tab(Output& o, Sink& sink) {
  Screen& s = o.screen;
  if (!s.sequences) send_raw(side_of(o, sink), "\t");
  if (s.wrap_pending) return;
  int stop = ((s.x - 1) / 8 + 1) * 8 + 1;
  if (stop > s.width) stop = s.width;
  while (s.x < stop) draw(o, sink, ' ', {});
}

void put_backspace(Output& o, Sink& sink) {
  Screen& s = o.screen;
  if (!s.sequences) send_raw(side_of(o, sink), "\b");
  if (s.wrap_pending) move_to(o, s.width > 1 ? s.width - 1 : 1, s.y);
  else if (s.x > 1) move_to(o, s.x - 1, s.y);
}

void put_carriage_return(Output& o, Sink& sink) {
  Screen& s = o.screen;
  if (!s.sequences) send_raw(side_of(o, sink), "\r");
  move_to(o, 1, s.y);
}

// ---------------------------------------------------------------- sequences in text

// The text colour as an SGR builds it: a colour or the default, bold, and
// the bright form (90 to 97), which bold brightens the same way. Bold
// text in the default colour stays in the default colour, its bold kept
// for a colour named by a later sequence.
struct SgrText {
  std::uint8_t colour;  // 0..7, or default_colour
  bool bold;
  bool bright;
};

std::uint8_t text_of(const SgrText& t) {
  if (t.colour == default_colour) return default_colour;
  return static_cast<std::uint8_t>(t.colour | (t.bold || t.bright ? 8 : 0));
}

void apply_sgr(Output& o, const CsiParams& a) {
  Screen& s = o.screen;
  Pen to = a.count == 0 ? Pen{} : s.pen;  // "ESC [ m" resets
  bool named = to.text != default_colour;
  SgrText text{named ? static_cast<std::uint8_t>(to.text & 7) : default_colour,
               named ? to.text >= 8 : s.bold_on_default && a.count > 0, false};
  for (int i = 0; i < a.count; ++i) {
    int v = csi_value(a, i);
    if (v == 0) {
      to = Pen{};
      text = {default_colour, false, false};
    } else if (v == 1) text.bold = true;
    else if (v == 22) text.bold = false;
    else if (v == 5) to.blink = true;
    else if (v == 25) to.blink = false;
    else if (v >= 30 && v <= 37) text = {ansi_colour(static_cast<std::uint8_t>(v - 30)), text.bold, false};
    else if (v == 39) text = {default_colour, text.bold, false};
    else if (v >= 40 && v <= 47) to.background = ansi_colour(static_cast<std::uint8_t>(v - 40));
    else if (v == 49) to.background = terminal_background;
    else if (v >= 90 && v <= 97) text = {ansi_colour(static_cast<std::uint8_t>(v - 90)), text.bold, true};
    else if (v >= 100 && v <= 107) to.background = ansi_colour(static_cast<std::uint8_t>(v - 100));
    else if (v == 38 || v == 48) {
      // A 256-colour (5;n) or direct (2;r;g;b) colour: none of the pen's,
      // and its own parameters are no attributes.
      int form = csi_value(a, i + 1);
      i += form == 5 ? 2 : (form == 2 ? 4 : 0);
    }
  }
  to.text = text_of(text);
  s.bold_on_default = to.text == default_colour && text.bold;
  s.pen = to;
}

// ED and EL as written: passed on, and the cells they blank are no longer
// known, since what the terminal filled them with is its own affair.
void apply_erase(Output& o, Sink& sink, const CsiParams& a, char final_byte) {
  Screen& s = o.screen;
  int mode = csi_value(a, 0);
  if (a.count > 1 || mode > 2) return;
  begin_side_effect(o, sink);
  show_position(side_of(o, sink));
  show_background(o, sink);
  int from = mode == 0 ? s.x : 1;
  int to = mode == 1 ? s.x : s.width;
  int first = final_byte == 'K' ? 1 : (mode == 0 ? s.y + 1 : 1);
  int last = final_byte == 'K' ? 0 : (mode == 1 ? s.y - 1 : s.height);
  send_erase_as_written(side_of(o, sink), mode, final_byte);
  std::uint8_t bg = clear_background(o);
  screen_blank(s, s.y, from, to, bg, false);
  for (int row = first; row <= last; ++row) screen_blank(s, row, 1, s.width, bg, false);
  end_side_effect(o, sink);
}

void execute_csi(Output& o, Sink& sink, const CsiParams& a, char final_byte) {
  Screen& s = o.screen;
  if (!a.plain || a.leader != 0) return;
  int n = csi_arg(a, 0, 1);
  switch (final_byte) {
    case 'H': case 'f': move_to(o, std::clamp(csi_arg(a, 1, 1), 1, s.width), std::clamp(n, 1, s.height)); break;
    case 'A': move_to(o, s.x, std::clamp(s.y - n, 1, s.height)); break;
    case 'B': move_to(o, s.x, std::clamp(s.y + n, 1, s.height)); break;
    case 'C': move_to(o, std::clamp(s.x + n, 1, s.width), s.y); break;
    case 'D': move_to(o, std::clamp(s.x - n, 1, s.width), s.y); break;
    case 'E': move_to(o, 1, std::clamp(s.y + n, 1, s.height)); break;
    case 'F': move_to(o, 1, std::clamp(s.y - n, 1, s.height)); break;
    case 'G': move_to(o, std::clamp(n, 1, s.width), s.y); break;
    case 'd': move_to(o, s.x, std::clamp(n, 1, s.height)); break;
    case 'J': case 'K': apply_erase(o, sink, a, final_byte); break;
    case 'm': apply_sgr(o, a); break;
    default: break;  // anything else is dropped, never passed on
  }
}

void put_byte(Output& o, Sink& sink, std::uint8_t byte) {
  TextPiece piece = parse_text_byte(o.escape, byte);
  if (piece.kind == TextPiece::csi) execute_csi(o, sink, piece.params, piece.final_byte);
  if (piece.kind != TextPiece::byte) return;
  switch (byte) {
    case '\n': out_line_end(o, sink); return;
    case '\r': put_carriage_return(o, sink); return;
    case '\b': put_backspace(o, sink); return;
    case '\t': put_tab(o, sink); return;
    default: break;
  }
  if (byte < 32 || byte == 127) put_control(o, sink, byte);
  else draw_glyph(o, sink, byte);
}

// The characters of plain text up to the row's end, each as draw() takes
// it there: the row kept once and set up once. The count taken; 0 when
// the next byte needs more.
std::size_t draw_plain_run(Output& o, std::string_view text) {
  Screen& s = o.screen;
  if (o.escape.state != Escape::none || s.wrap_pending) return 0;
  std::size_t room = static_cast<std::size_t>(s.width - s.x + 1);
  std::size_t limit = std::min(text.size(), room);
  std::size_t n = 0;
  while (n < limit && static_cast<std::uint8_t>(text[n] - ' ') <= '~' - ' ') ++n;
  if (n == 0) return 0;
  // One pen for the run: the cell as a word, its code the first byte.
  static_assert(sizeof(Cell) == 4 && offsetof(Cell, code) == 0);
  constexpr int code_shift = std::endian::native == std::endian::little ? 0 : 24;
  Cell cell{0, s.pen.text, cell_background(o), s.pen.blink, true, false};
  std::uint32_t pen_word = 0;
  std::memcpy(&pen_word, &cell, sizeof pen_word);
  auto word_of = [&](std::size_t k) {
    return pen_word | std::uint32_t{static_cast<std::uint8_t>(text[k])} << code_shift;
  };
  // Cells that hold it already change nothing: from the first that does
  // not, the row is kept, as the terminal shows it, and written.
  int own = 0;
  Cell rest;
  const Cell* row = screen_row_own(s, s.y, own, rest);
  std::size_t k = 0;
  for (std::uint32_t word = 0; k < n; ++k) {
    int x = s.x + static_cast<int>(k);
    word = word_of(k);
    if (std::memcmp(x <= own ? &row[x - 1] : &rest, &word, sizeof word) != 0) break;
  }
  if (k < n) keep_row(o, s.y, s.x + static_cast<int>(k), s.x + static_cast<int>(n) - 1);
  Cell* cells = k < n ? &cell_at(s, s.x + static_cast<int>(n) - 1, s.y) - (n - 1) : nullptr;
  for (; k < n; ++k) {
    std::uint32_t word = word_of(k);
    std::memcpy(&cells[k], &word, sizeof word);
  }
  s.x += static_cast<int>(n);
  if (s.x > s.width) {
    s.x = s.width;
    s.wrap_pending = true;
  }
  return n;
}

}  // namespace

void out_reset(Output& o, int width, int height, bool sequences, bool utf8) {
  screen_reset(o.screen, width, height, sequences, utf8);
  o.shown = Shown{};
  o.escape = Escape{};
  reset_group(o.group);
}

void out_resize(Output& o, int width, int height) {
  screen_resize(o.screen, width, height);
  o.shown.position_known = false;
  o.shown.pen_known = false;
}

void out_text(Output& o, Sink& sink, std::string_view text) {
  Screen& s = o.screen;
  for (std::size_t at = 0; at < text.size();) {
    if (s.sequences) at += draw_plain_run(o, {text.data() + at, text.size() - at});
    if (at < text.size()) put_byte(o, sink, static_cast<std::uint8_t>(text[at++]));
  }
}

// Below the bottom row, a scroll: CR LF from anywhere on the row, only
// the row has to be right. Elsewhere only the cursor moves.
void out_line_end(Output& o, Sink& sink) {
  Screen& s = o.screen;
  if (!s.sequences) {
    send_raw(side_of(o, sink), "\n");
    wrap_to_next_row(o);
    return;
  }
  if (s.y < s.height) {
    wrap_to_next_row(o);
    return;
  }
  begin_scroll(o, sink);
  if (!o.shown.position_known || o.shown.y != s.y) show_position(side_of(o, sink));
  send_line_end(side_of(o, sink));
  wrap_to_next_row(o);
  end_side_effect(o, sink);
}

void out_text_colour(Output& o, Sink&, std::uint8_t colour) {
  Screen& s = o.screen;
  s.pen.text = static_cast<std::uint8_t>(colour % 16);
  s.bold_on_default = false;
  s.pen.blink = colour > 15;
}

void out_background(Output& o, Sink&, std::uint8_t colour) {
  Screen& s = o.screen;
  s.pen.background = static_cast<std::uint8_t>(colour % 8);
}

namespace {

// Inside a group, on a picture the terminal is known to show, a clear is
// a change of the picture like any other: the rows it changes are kept
// and it goes out with the group's difference.
bool clears_in_picture(const Output& o) {
  const Screen& s = o.screen;
  return o.group.open && o.group.side_effects == 0 && s.picture_known && !s.every_clear;
}

void clear_picture(Output& o) {
  Screen& s = o.screen;
  std::uint8_t bg = clear_background(o);
  Cell blank = blank_cell(bg, true);
  for (int y = 1; y <= s.height; ++y) {
    int own = 0;
    Cell rest;
    screen_row_own(s, y, own, rest);
    bool blank_already = own == 0 && rest.code == blank.code && rest.background == bg && rest.known;
    if (!blank_already) keep_row(o, y, 1, s.width);
  }
  picture_cleared(o, bg);
  screen_clear(s, bg, true);
  move_to(o, 1, 1);
}

}  // namespace

// Sent outside a group even when every cell is believed blank: other
// writers may have put something there that the console could not see;
// and inside one where the terminal's picture is in doubt. Sent, it
// covers what the group changed before it.
void out_clear_screen(Output& o, Sink& sink) {
  Screen& s = o.screen;
  if (clears_in_picture(o)) {
    clear_picture(o);
    return;
  }
  begin_side_effect(o, sink, false);
  std::uint8_t bg = clear_background(o);
  if (s.sequences) send_screen_clear(side_of(o, sink), s.pen);
  screen_clear(s, bg, true);
  s.picture_known = s.sequences;
  move_to(o, 1, 1);
  end_side_effect(o, sink);
}

// The difference sends the erase, where the cells were not blank already.
// Clears sent even where they change nothing are a side effect.
void out_clear_to_eol(Output& o, Sink& sink) {
  Screen& s = o.screen;
  std::uint8_t bg = clear_background(o);
  if (!s.every_clear && screen_blank_from(s, s.y, s.x, bg)) {
    screen_blank(s, s.y, s.width + 1, s.width, bg, true);  // what a wider window would show
    return;
  }
  if (s.sequences && !s.every_clear) {
    keep_row(o, s.y, s.x, s.width);
    screen_blank(s, s.y, s.x, s.width, bg, true);
    return;
  }
  begin_side_effect(o, sink);
  show_position(side_of(o, sink));
  // Taken past the last column, the cursor wrote its cell again in that
  // cell's colours: what the clear's background is named from has changed.
  bg = clear_background(o);
  show_background(o, sink);
  if (s.sequences) send_clear_to_edge(side_of(o, sink), s.x);
  screen_blank(s, s.y, s.x, s.width, bg, true);
  end_side_effect(o, sink);
}

Cursor out_cursor(const Output& o) {
  const Screen& s = o.screen;
  return {s.x, s.y, s.wrap_pending, s.pen, o.escape, s.scrolled};
}

void out_put_cursor(Output& o, const Cursor& c) {
  Screen& s = o.screen;
  long up = static_cast<long>(s.scrolled) - static_cast<long>(c.scrolled);
  long row = c.y - up;
  int y = static_cast<int>(std::clamp(row, 1L, static_cast<long>(s.height)));
  int x = std::clamp(c.x, 1, s.width);
  s.wrap_pending = c.wrap_pending && x == c.x && y == row && x == s.width;
  s.x = x;
  s.y = y;
  s.pen = c.pen;
  o.escape = c.escape;
}

void out_goto(Output& o, Sink&, int x, int y) {
  Screen& s = o.screen;
  if (x < 1 || x > s.width || y < 1 || y > s.height) return;
  move_to(o, x, y);
}

void out_settle(Output& o, Sink& sink) {
  Screen& s = o.screen;
  if (!s.sequences) return;
  settle_group(o, sink);
  if (!o.group.open) show_pen(side_of(o, sink), s.pen);
}

void out_begin_group(Output& o, Sink&) { open_group(o); }

void out_give_up_group(Output& o) { give_up_group(o); }

void out_step_out_of_group(Output& o) { step_out_of_group(o); }

void out_step_back_into_group(Output& o) { step_back_into_group(o); }

void out_end_group(Output& o, Sink& sink) { close_group(o, sink); }

// In a repaint, the cursor stands on a blank that a drawn cell follows
// closely on the same row, and the terminal's pen clears to the same
// background.
bool short_gap_at(const Output& o, int col, int row, int common) {
  const Screen& s = o.screen;
  const Shown& t = o.shown;
  if (!t.position_known || t.wrap_pending || t.x != col || t.y != row) return false;
  int shown_class = t.pen.background == terminal_background ? 8 : t.pen.background;
  if (!t.pen_known || shown_class != common) return false;
  for (int next = col + 1; next <= col + 2 && next <= s.width; ++next) {
    const Cell& c = cell_at(s, next, row);
    if (c.code != ' ' || background_class(c) != common) return true;
  }
  return false;
}

namespace {

// The background class a repaint clears in: that of most blanks. Where
// the terminal erases in its own background only, that one, and blanks of
// any other are written.
int repaint_background(const Output& o) {
  const Screen& s = o.screen;
  if (!s.back_colour_erase) return 8;
  int blanks[9] = {};
  for (int row = 1; row <= s.height; ++row) {
    int own = 0;
    Cell rest;
    const Cell* cells = screen_row_own(s, row, own, rest);
    for (int col = 1; col <= own; ++col)
      if (cells[col - 1].code == ' ') ++blanks[background_class(cells[col - 1])];
    if (rest.code == ' ') blanks[background_class(rest)] += s.width - own;
  }
  int common = s.pen.background == terminal_background ? 8 : s.pen.background;
  for (int bg = 0; bg < 9; ++bg)
    if (blanks[bg] > blanks[common]) common = bg;
  return common;
}

}  // namespace

// The columns past a row's cells of its own are counted, and skipped when
// they are the clear's, without a look at each: a wider window costs no
// more.
void out_repaint(Output& o, Sink& sink) {
  Screen& s = o.screen;
  if (!s.sequences) return;
  // Everything is drawn again: what a group changed goes with it.
  bool grouping = o.group.open;
  o.group.open = false;
  new_stretch(o);
  int common = repaint_background(o);
  o.shown.pen_known = false;
  Cell clear_cell = blank_cell(common == 8 ? terminal_background : static_cast<std::uint8_t>(common), true);
  clear_cell.text = s.pen.text;
  clear_cell.blink = s.pen.blink;
  show_cell_pen(side_of(o, sink), clear_cell);
  send_clear_screen(side_of(o, sink));
  for (int row = 1; row <= s.height; ++row) {
    int own = 0;
    Cell rest;
    Cell* cells = screen_row_own(s, row, own, rest);
    bool rest_cleared = rest.code == ' ' && background_class(rest) == common;
    if (rest_cleared) screen_row_rest_known(s, row);
    int last = rest_cleared ? own : s.width;
    if (last > own) cells = screen_row(s, row);
    for (int col = 1; col <= last; ++col) {
      Cell& c = cells[col - 1];
      c.known = true;
      if (c.code == ' ' && background_class(c) == common) {
        c.erased = true;
        if (short_gap_at(o, col, row, common)) {
          // A blank or two between words costs less than a move over them.
          send_glyph(side_of(o, sink), ' ');
          c.erased = false;
        }
        continue;
      }
      if (s.encoding_pending && c.code >= 0x80) {
        c.known = false;  // drawn once the encoding is known
        continue;
      }
      move_shown(side_of(o, sink), col, row);
      show_cell_pen(side_of(o, sink), c);
      send_glyph(side_of(o, sink), c.code);
    }
  }
  out_settle(o, sink);
  s.picture_known = true;
  o.group.open = grouping;
}

void out_forget_terminal(Output& o) {
  Screen& s = o.screen;
  s.picture_known = false;
  for (int y = 1; y <= s.height; ++y) {
    Cell* row = screen_row(s, y);
    for (int col = 0; col < s.width; ++col) row[col].known = false;
  }
  o.shown.position_known = false;
  o.shown.wrap_pending = false;
  o.shown.pen_known = false;
}

// Inside a group the cells go out with its difference; outside, now.
void out_encoding_known(Output& o, Sink& sink) {
  Screen& s = o.screen;
  if (!s.encoding_pending) return;
  s.encoding_pending = false;
  if (!s.sequences) return;
  for (int y = 1; y <= s.height; ++y) {
    int own = 0;
    Cell rest;
    Cell* cells = screen_row_own(s, y, own, rest);
    for (int x = 1; x <= own; ++x) {
      if (cells[x - 1].code < 0x80 || cells[x - 1].known) continue;
      keep_row(o, y, x, x);
      cells[x - 1].known = true;
    }
  }
  if (!o.group.open) out_settle(o, sink);
}

void out_reset_owed(Output& o) {
  Screen& s = o.screen;
  o.shown.pen = Pen{};
  o.shown.pen_known = true;
  o.shown.reset_owed = s.sequences;
}

void out_position_unknown(Output& o) {
  Screen& s = o.screen;
  s.position_known = false;
  o.shown.position_known = false;
}

void out_position_found(Output& o, int x, int y) {
  Screen& s = o.screen;
  if (s.position_known) return;
  move_to(o, std::clamp(x, 1, s.width), std::clamp(y, 1, s.height));
  o.shown.x = s.x;
  o.shown.y = s.y;
  o.shown.wrap_pending = false;
  // Past the screen on a larger terminal: the next move is absolute.
  o.shown.position_known = s.x == x && s.y == y;
}

}  // namespace quinvel::crt
