// Output interpretation: each operation changes the screen kept in
// screen.hpp; the terminal's cursor and colours follow lazily. Sequences
// written as text are recognised by text_parser.cpp and carried out here.
//
// Sequences sent besides moves and colours (encode.cpp):
//   ESC [ H ESC [ J                     clear the screen
//   ESC [ K                             clear to the end of the line
//   ESC [ n J, ESC [ n K                erases written as text, passed on
// A line end goes out as CR LF, since raw mode translates nothing.
#include "crt/output.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crt/csi.hpp"

namespace quinvel::crt {
namespace {

// The terminal is the screen: nothing of it lies past the 255x255 the
// screen covers, so that its own wrap, scroll and clears may serve.
bool terminal_is_screen(const Screen& s) {
  return s.terminal_width == s.width && s.terminal_height == s.height;
}

Pen pen_of(const Cell& c) {
  return {c.text, c.background == terminal_background ? std::uint8_t{0} : c.background, c.blink};
}

// ---------------------------------------------------------------- the terminal's side

// The reset owed at start goes with the first colours sent.
void send_reset_with(Screen& s, Sink& sink, const Pen& to, bool name_black) {
  sink_put(sink, encode_pen_after_reset(to, name_black).view());
  s.shown.reset_owed = false;
  s.shown.pen = to;
  s.shown.pen_known = true;
  s.shown.default_background = to.background == 0 && !name_black;
}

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

// Terminals fill what they clear or scroll in with their whole pen, the
// text colour too: the cleared cells take the current colours.
void show_background(Screen& s, Sink& sink) { show_pen(s, sink, s.pen); }

// The background a clear leaves once show_background() has run.
std::uint8_t clear_background(const Screen& s) {
  const Shown& t = s.shown;
  bool named = !t.pen_known || t.pen.background != s.pen.background || !t.default_background;
  // A change of the text colour alone may go out in the reset form, which
  // names the background too.
  if (!named && t.pen != s.pen) encode_pen_change(t.pen, s.pen, named);
  return named ? s.pen.background : terminal_background;
}

void resolve_clear(Screen& s, Sink& sink);

// From column `from` of the terminal's cursor row to the screen's right
// edge; on a wider terminal the columns past it are left alone.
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

void move_shown(Screen& s, Sink& sink, int x, int y);

// Columns `from` to `to` of a row erased on the terminal, in its pen.
void send_erase(Screen& s, Sink& sink, int row, int from, int to) {
  move_shown(s, sink, from, row);
  if (to >= s.width) {
    send_clear_to_edge(s, sink, from);
    return;
  }
  Bytes erase;
  erase.add("\x1b[");
  erase.add_number(to - from + 1);
  erase.add('X');
  sink_put(sink, erase.view());
}

// Every cell of the screen cleared in the terminal's pen, the cursor at the
// top left; on a larger terminal only the screen's rows and columns.
void send_clear_screen(Screen& s, Sink& sink) {
  if (terminal_is_screen(s)) {
    sink_put(sink, "\x1b[H\x1b[J");
  } else {
    for (int row = 1; row <= s.height; ++row) {
      move_shown(s, sink, 1, row);
      send_clear_to_edge(s, sink, 1);
    }
    move_shown(s, sink, 1, 1);
  }
  s.shown.x = 1;
  s.shown.y = 1;
  s.shown.wrap_pending = false;
  s.shown.position_known = true;
}

// Where text must go on to cover the pending clear.
int next_clear_column(const Shown& t) {
  return t.clear_covered + 1 > t.clear_from ? t.clear_covered + 1 : t.clear_from;
}

void move_shown(Screen& s, Sink& sink, int x, int y) {
  Shown& t = s.shown;
  if (t.position_known && !t.wrap_pending && t.x == x && t.y == y) return;
  if (!(t.clear_pending && y == t.clear_row && x == next_clear_column(t))) resolve_clear(s, sink);
  Bytes move = encode_cursor_position(x, y);
  if (t.position_known && !t.wrap_pending) {
    move = encode_cursor_move(t.x, t.y, x, y, s.bare_line_feed);
  } else if (t.position_known) {
    // After the last column only a carriage return moves reliably.
    Bytes from_start;
    from_start.add('\r');
    from_start.add(encode_cursor_move(1, t.y, x, y, s.bare_line_feed).view());
    if (from_start.n < move.n) move = from_start;
  }
  sink_put(sink, move.view());
  t.x = x;
  t.y = y;
  t.wrap_pending = false;
  t.position_known = true;
}

// What is left of a pending clear, after the text written over it, is sent
// unless all of it was blank in the clear's background already.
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

// The next character written covers the pending clear.
bool covers_pending_clear(const Screen& s) {
  const Shown& t = s.shown;
  return t.clear_pending && !s.wrap_pending && s.y == t.clear_row && s.x == next_clear_column(t);
}

std::uint8_t scrolled_in_background(const Screen& s) {
  return s.shown.default_background ? terminal_background : s.shown.pen.background;
}

// A character at the terminal's cursor, which then moves on as the
// terminal moves it.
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
}

// The background class of a cell in a repaint: 0..7, or 8 for the
// terminal's own.
int background_class(const Cell& c) { return c.background == terminal_background ? 8 : c.background; }

// A cell's colours, the terminal's own background kept apart from a black
// one that was named.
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

// The terminal's cursor where the screen's is, after the last column too.
void show_position(Screen& s, Sink& sink) {
  if (!s.sequences) return;
  if (!covers_pending_clear(s)) resolve_clear(s, sink);
  if (!s.wrap_pending) {
    move_shown(s, sink, s.x, s.y);
    return;
  }
  if (s.shown.position_known && s.shown.wrap_pending && s.shown.y == s.y) return;
  move_shown(s, sink, s.width, s.y);
  if (!terminal_is_screen(s)) return;  // its own wrap is not used: see draw()
  Cell& last = cell_at(s, s.width, s.y);
  show_cell_pen(s, sink, last);
  send_glyph(s, sink, last.code);
  last.erased = false;  // a blank written again is no cleared cell
}

// ---------------------------------------------------------------- groups

// Inside a group an operation's bytes are dropped while it changes the
// screen: the stretch goes out as a difference. Outside one, or inside a
// side effect, they are sent as they come.
struct Dropping {
  Sink& sink;
  bool before;
  Dropping(const Screen& s, Sink& k) : sink(k), before(k.dropping) {
    sink.dropping = s.group.open && s.group.side_effects == 0;
  }
  ~Dropping() { sink.dropping = before; }
  Dropping(const Dropping&) = delete;
  Dropping& operator=(const Dropping&) = delete;
};

// What the terminal shows of window row y, kept before the group's first
// change to it in this stretch.
void keep_row(Screen& s, int y) {
  Group& g = s.group;
  if (!g.open || g.kept[y - 1]) return;
  g.kept[y - 1] = true;
  g.changed[g.count++] = static_cast<std::uint8_t>(y);
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  g.rows[y - 1] = {own, rest};
  std::copy(cells, cells + own, g.cells[y - 1]);
}

const Cell& kept_cell(const Group& g, int x, int y) {
  const Row& r = g.rows[y - 1];
  return x <= r.set_up ? g.cells[y - 1][x - 1] : r.rest;
}

// The terminal shows what the screen holds: a new stretch begins.
void new_stretch(Screen& s) {
  Group& g = s.group;
  for (int i = 0; i < g.count; ++i) g.kept[g.changed[i] - 1] = false;
  g.count = 0;
  g.shown = s.shown;
}

// The terminal gets a cell that differs from what it shows.
bool looks_different(const Cell& shown, const Cell& want) {
  if (!shown.known) return true;
  bool blank = want.code == ' ';
  if ((shown.code == ' ') != blank || shown.background != want.background) return true;
  if (blank) return false;
  return shown.code != want.code || shown.text != want.text || shown.blink != want.blink;
}

// The colours a pass draws in: a glyph's whole pen, or for blanks alone
// their background, the text colour staying what the terminal has.
struct PassPen {
  std::uint8_t text;
  std::uint8_t background;  // as a cell has it: 0..7, or terminal_background
  bool blink;
  bool blanks_only;
};

bool same_pen(const PassPen& a, const PassPen& b) {
  return a.background == b.background && a.blanks_only == b.blanks_only &&
         (a.blanks_only || (a.text == b.text && a.blink == b.blink));
}

// The work of one difference: for each cell of the rows changed, whether
// the terminal has yet to get it, and in which pass.
constexpr std::uint16_t no_pass = 0xFFFF;
constexpr int max_passes = 16 * 9 * 2 + 9;

// The small arrays first and the cells' passes packed at the screen's
// width, so that a difference of a few rows touches a page or two of it.
struct Difference {
  int count = 0;
  int passes = 0;
  int width = 0;
  int rows[max_rows];  // window rows changed, top to bottom
  std::uint16_t erase[max_rows];               // the pass that erases the row's tail, or no_pass
  int erase_from[max_rows];
  PassPen pens[max_passes];
  int cells_of[max_passes];
  std::uint16_t pass[max_rows * max_columns];  // by index in `rows`, then column; no_pass once right
};

// The passes of the cells of row i, from column 1.
std::uint16_t* passes_of(Difference& d, int i) { return d.pass + i * d.width; }
const std::uint16_t* passes_of(const Difference& d, int i) { return d.pass + i * d.width; }

const Cell& wanted_cell(const Cell* cells, int own, const Cell& rest, int x) {
  return x <= own ? cells[x - 1] : rest;
}

std::uint16_t pass_for(Difference& d, const PassPen& pen) {
  for (int p = 0; p < d.passes; ++p)
    if (same_pen(d.pens[p], pen)) return static_cast<std::uint16_t>(p);
  d.pens[d.passes] = pen;
  d.cells_of[d.passes] = 0;
  return static_cast<std::uint16_t>(d.passes++);
}

// The cells of one row that the terminal must get, and the erase of its
// blank tail where an erase costs less than the blanks.
void plan_row(Screen& s, Difference& d, int i) {
  const Group& g = s.group;
  int y = d.rows[i];
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  d.erase[i] = no_pass;
  for (int x = 1; x <= s.width; ++x) {
    const Cell& want = wanted_cell(cells, own, rest, x);
    bool needed = want.known && looks_different(kept_cell(g, x, y), want);
    if (!needed) {
      passes_of(d, i)[x - 1] = no_pass;
      continue;
    }
    bool blank = want.code == ' ';
    passes_of(d, i)[x - 1] = pass_for(d, {want.text, want.background, want.blink, blank});
    ++d.cells_of[passes_of(d, i)[x - 1]];
  }
  const Cell& last = wanted_cell(cells, own, rest, s.width);
  // On a larger terminal an erase would reach past the screen.
  if (last.code != ' ' || !last.known || !terminal_is_screen(s)) return;
  int tail = s.width;
  while (tail > 1) {
    const Cell& c = wanted_cell(cells, own, rest, tail - 1);
    if (c.code != ' ' || !c.known || c.background != last.background) break;
    --tail;
  }
  int first = 0;
  int end = 0;
  for (int x = tail; x <= s.width; ++x) {
    if (passes_of(d, i)[x - 1] == no_pass) continue;
    if (first == 0) first = x;
    end = x;
  }
  if (first == 0 || end - first + 1 <= 3) return;  // "ESC [ K" is three bytes
  for (int x = first; x <= s.width; ++x) passes_of(d, i)[x - 1] = no_pass;
  d.erase[i] = pass_for(d, {0, last.background, false, true});
  d.erase_from[i] = first;
}

// Blanks and erases go with the last pass of glyphs in their background,
// so that a pass before it may take a blank within its run on the way,
// with no move and no colour change.
void merge_blank_passes(Difference& d, const int* order, int ordered, int width) {
  std::uint16_t into[max_passes];
  for (int p = 0; p < d.passes; ++p) {
    into[p] = static_cast<std::uint16_t>(p);
    if (!d.pens[p].blanks_only) continue;
    for (int k = 0; k < ordered; ++k) {
      int q = order[k];
      if (d.pens[q].blanks_only || d.pens[q].background != d.pens[p].background) continue;
      into[p] = static_cast<std::uint16_t>(q);
    }
  }
  for (int p = 0; p < d.passes; ++p)
    if (into[p] != p) d.cells_of[into[p]] += d.cells_of[p];
  for (int i = 0; i < d.count; ++i) {
    for (int x = 0; x < width; ++x)
      if (passes_of(d, i)[x] != no_pass) passes_of(d, i)[x] = into[passes_of(d, i)[x]];
    if (d.erase[i] != no_pass) d.erase[i] = into[d.erase[i]];
  }
}

// The pen a pass sends, from what the terminal has.
Cell pass_cell(const Screen& s, const PassPen& pen) {
  if (!pen.blanks_only) return {'x', pen.text, pen.background, pen.blink, true, false};
  std::uint8_t text = s.shown.pen_known ? s.shown.pen.text : std::uint8_t{7};
  bool blink = s.shown.pen_known && s.shown.pen.blink;
  return {' ', text, pen.background, blink, true, true};
}

// The terminal's pen draws `c` as it is wanted.
bool pen_draws(const Screen& s, const Cell& c) {
  const Shown& t = s.shown;
  if (!t.pen_known || t.reset_owed) return false;
  bool own = c.background == terminal_background;
  if (own != (t.default_background && t.pen.background == 0)) return false;
  std::uint8_t background = own ? std::uint8_t{0} : c.background;
  if (t.pen.background != background) return false;
  return c.code == ' ' || (t.pen.text == c.text && t.pen.blink == c.blink);
}

int glyph_cost(const Screen& s, std::uint8_t code) { return encode_glyph(code, s.utf8, true).n; }

// Bytes to write the cells from x0 to x1 - 1 of a row instead of moving
// over them: each one either still to be drawn by a later pass (a blank
// serves) or already right and drawn so by the terminal's pen; -1 when
// one of them cannot be written over.
int cost_to_write_over(Screen& s, const Difference& d, int i, int x0, int x1) {
  int y = d.rows[i];
  int cost = 0;
  for (int x = x0; x < x1; ++x) {
    bool later = passes_of(d, i)[x - 1] != no_pass ||
                 (d.erase[i] != no_pass && x >= d.erase_from[i]);
    if (later) {
      cost += 1;
      continue;
    }
    const Cell& c = cell_at(s, x, y);
    if (!c.known || !pen_draws(s, c)) return -1;
    cost += glyph_cost(s, c.code);
  }
  return cost;
}

void write_over(Screen& s, Sink& sink, const Difference& d, int i, int x0, int x1) {
  int y = d.rows[i];
  for (int x = x0; x < x1; ++x) {
    bool later = passes_of(d, i)[x - 1] != no_pass ||
                 (d.erase[i] != no_pass && x >= d.erase_from[i]);
    send_glyph(s, sink, later ? std::uint8_t{' '} : cell_at(s, x, y).code);
  }
}

Bytes move_bytes(const Screen& s, int x, int y) {
  const Shown& t = s.shown;
  Bytes move = encode_cursor_position(x, y);
  if (t.position_known && !t.wrap_pending) return encode_cursor_move(t.x, t.y, x, y, s.bare_line_feed);
  if (t.position_known) {
    Bytes from_start;
    from_start.add('\r');
    from_start.add(encode_cursor_move(1, t.y, x, y, s.bare_line_feed).view());
    if (from_start.n < move.n) move = from_start;
  }
  return move;
}

// Where a pass goes next from the terminal's cursor: the cell or erase of
// the pass that costs least to reach, and whether it is reached by writing
// over the cells before it.
struct Step {
  int i = -1;   // index in d.rows
  int x = 0;
  int cost = 0;
  bool write_over = false;  // from the cursor, or from column 1
  bool from_row_start = false;
};

// The first cell of pass p in row i from column x on; 0 when none.
int next_in_row(const Difference& d, int i, int x, int p, int width) {
  for (; x <= width; ++x)
    if (passes_of(d, i)[x - 1] == p) return x;
  if (d.erase[i] == p && d.erase_from[i] >= x) return d.erase_from[i];
  return 0;
}

int first_in_row(const Difference& d, int i, int p, int width) {
  int x = next_in_row(d, i, 1, p, width);
  if (d.erase[i] == p && (x == 0 || d.erase_from[i] < x)) x = d.erase_from[i];
  return x;
}

// Where a run of pass p may start: not right after a cell of the same
// pass, which the run from further left takes on its way.
bool run_head(const Difference& d, int i, int x, int p) {
  if (d.erase[i] == p && x == d.erase_from[i]) return true;
  return x == 1 || passes_of(d, i)[x - 2] != p;
}

void consider(Screen& s, const Difference& d, int i, int x, int p, Step& best) {
  if (x == 0 || !run_head(d, i, x, p)) return;
  const Shown& t = s.shown;
  int y = d.rows[i];
  int cost = 0;
  bool over = false;
  if (!(t.position_known && !t.wrap_pending && t.x == x && t.y == y)) {
    cost = move_bytes(s, x, y).n;
    if (t.position_known && !t.wrap_pending && t.y == y && t.x < x) {
      int by_writing = cost_to_write_over(s, d, i, t.x, x);
      if (by_writing >= 0 && by_writing <= cost) {
        cost = by_writing;
        over = true;
      }
    }
    // A carriage return, or a line end, and the row written over from
    // column 1.
    bool from_start = false;
    if (x > 1 && x <= 4 && t.position_known && !(t.y == y && t.x < x)) {
      int to_start = move_bytes(s, 1, y).n;
      int by_writing = cost_to_write_over(s, d, i, 1, x);
      if (by_writing >= 0 && to_start + by_writing < cost) {
        cost = to_start + by_writing;
        over = true;
        from_start = true;
      }
    }
    if (best.i < 0 || cost < best.cost) best = {i, x, cost, over, from_start};
    return;
  }
  if (best.i < 0 || cost < best.cost) best = {i, x, cost, over, false};
}

// A pass of many cells goes in reading order, so that a large screen
// costs no more than a look at each of its cells.
constexpr int nearest_first_limit = 2048;

Step next_step(Screen& s, const Difference& d, int p, int& from_row) {
  Step best;
  const Shown& t = s.shown;
  if (d.cells_of[p] > nearest_first_limit) {
    for (; from_row < d.count; ++from_row) {
      int x = first_in_row(d, from_row, p, s.width);
      if (x == 0) continue;
      consider(s, d, from_row, x, p, best);
      break;
    }
    return best;
  }
  for (int i = 0; i < d.count; ++i) {
    consider(s, d, i, first_in_row(d, i, p, s.width), p, best);
    if (t.position_known && std::abs(d.rows[i] - t.y) <= 1) {
      for (int x = std::max(1, t.x - 1); (x = next_in_row(d, i, x, p, s.width)) != 0; ++x) {
        if (!run_head(d, i, x, p)) continue;
        consider(s, d, i, x, p, best);
        break;
      }
    }
  }
  return best;
}

// One pass: its pen once, then its cells and erases, nearest first.
void send_pass(Screen& s, Sink& sink, Difference& d, int p) {
  int from_row = 0;
  Step step = next_step(s, d, p, from_row);
  if (step.i < 0) return;
  // The pen first, so that what is written over is written in it.
  show_cell_pen(s, sink, pass_cell(s, d.pens[p]));
  for (step = next_step(s, d, p, from_row); step.i >= 0; step = next_step(s, d, p, from_row)) {
    int i = step.i;
    int y = d.rows[i];
    if (step.from_row_start) {
      move_shown(s, sink, 1, y);
      write_over(s, sink, d, i, 1, step.x);
    } else if (step.write_over) {
      write_over(s, sink, d, i, s.shown.x, step.x);
    } else {
      move_shown(s, sink, step.x, y);
    }
    if (d.erase[i] == p && step.x == d.erase_from[i] && passes_of(d, i)[step.x - 1] != p) {
      send_clear_to_edge(s, sink, step.x);
      d.erase[i] = no_pass;
      continue;
    }
    // The run goes on over the blanks still to be drawn in its background.
    for (int x = step.x; x <= s.width; ++x) {
      std::uint16_t q = passes_of(d, i)[x - 1];
      if (q == no_pass || (q != p && !(d.pens[q].background == d.pens[p].background &&
                                       cell_at(s, x, y).code == ' ')))
        break;
      send_glyph(s, sink, cell_at(s, x, y).code);
      if (--d.cells_of[q] < 0) d.cells_of[q] = 0;
      passes_of(d, i)[x - 1] = no_pass;
    }
  }
}

// The cursor to column x of its row by writing the cells before it again,
// where they are right and the terminal's pen draws them so, and where
// that is shorter than a move.
void write_up_to(Screen& s, Sink& sink, int x, int y) {
  const Shown& t = s.shown;
  if (!t.position_known || t.wrap_pending || t.y != y || t.x >= x) return;
  int cost = 0;
  for (int col = t.x; col < x; ++col) {
    const Cell& c = cell_at(s, col, y);
    if (!c.known || !pen_draws(s, c)) return;
    cost += glyph_cost(s, c.code);
  }
  if (cost >= move_bytes(s, x, y).n) return;
  for (int col = t.x; col < x; ++col) send_glyph(s, sink, cell_at(s, col, y).code);
}

Difference difference;  // large: kept out of the stack

// The orders tried: the terminal's own pen first, so that its pass needs
// no colour change; the largest pass first, so that it may write over the
// cells the others draw afterwards; the passes as they first come.
constexpr int pass_orders = 3;

// The passes in the order `way`, once the rows are planned: blanks with
// no glyphs in their background first in every order, then the glyphs'.
int order_passes(Screen& s, const Difference& d, int way, int* order) {
  int n = 0;
  for (int p = 0; p < d.passes; ++p) {
    bool alone = d.pens[p].blanks_only;
    for (int q = 0; q < d.passes && alone; ++q)
      alone = d.pens[q].blanks_only || d.pens[q].background != d.pens[p].background;
    if (alone) order[n++] = p;
  }
  int glyphs_from = n;
  for (int p = 0; p < d.passes; ++p)
    if (!d.pens[p].blanks_only) order[n++] = p;
  int* glyphs = order + glyphs_from;
  int count = n - glyphs_from;
  // Sorted in place, the earlier first among equals (no buffer, unlike
  // the standard's stable sorts).
  auto rank = [&](int p) {
    if (way == 0) return pen_draws(s, pass_cell(s, d.pens[p])) ? 0 : 1;
    return way == 1 ? -d.cells_of[p] : 0;
  };
  for (int k = 1; k < count; ++k) {
    int p = glyphs[k];
    int at = k;
    for (; at > 0 && rank(glyphs[at - 1]) > rank(p); --at) glyphs[at] = glyphs[at - 1];
    glyphs[at] = p;
  }
  return n;
}

void plan_rows(Screen& s, Difference& d) {
  d.passes = 0;
  for (int i = 0; i < d.count; ++i) plan_row(s, d, i);
}

void send_passes(Screen& s, Sink& sink, Difference& d, const int* order, int n) {
  merge_blank_passes(d, order, n, s.width);
  for (int k = 0; k < n; ++k) send_pass(s, sink, d, order[k]);
}

// What the stretch changed, sent from what the terminal shows: the pass
// of the terminal's own pen first, then one pass for each other pen.
void send_difference(Screen& s, Sink& sink) {
  Group& g = s.group;
  if (g.count == 0) return;
  Difference& d = difference;
  d.count = 0;
  d.passes = 0;
  d.width = s.width;
  for (int i = 0; i < g.count; ++i) {
    int y = g.changed[i];
    if (y > s.height) continue;
    int at = d.count++;
    while (at > 0 && d.rows[at - 1] > y) {
      d.rows[at] = d.rows[at - 1];
      --at;
    }
    d.rows[at] = y;
  }
  // Three orders of the passes are tried, and the shortest sent; only
  // those that differ, and none when there is one order only.
  plan_rows(s, d);
  int orders[pass_orders][max_passes];
  int n = 0;
  int ways = 0;
  for (int way = 0; way < pass_orders; ++way) {
    n = order_passes(s, d, way, orders[ways]);
    bool seen = false;
    for (int k = 0; k < ways && !seen; ++k) seen = std::equal(orders[k], orders[k] + n, orders[ways]);
    if (!seen) ++ways;
  }
  int best = 0;
  if (ways > 1) {
    const Shown before = s.shown;
    std::size_t best_bytes = 0;
    bool dropping = sink.dropping;
    for (int way = 0; way < ways; ++way) {
      if (way > 0) plan_rows(s, d);
      sink.dropping = true;
      sink.dropped = 0;
      send_passes(s, sink, d, orders[way], n);
      // Where each order leaves the cursor counts too: what follows starts
      // from the screen's cursor.
      if (s.position_known && !s.wrap_pending) write_up_to(s, sink, s.x, s.y);
      if (s.position_known) show_position(s, sink);
      s.shown = before;
      if (way == 0 || sink.dropped < best_bytes) {
        best_bytes = sink.dropped;
        best = way;
      }
    }
    sink.dropping = dropping;
    plan_rows(s, d);
  }
  send_passes(s, sink, d, orders[best], n);
}

// A side effect inside a group goes out at its turn: what the stretch
// changed before it first (unless the side effect covers it all), then
// its own bytes; a new stretch begins after it.
void begin_side_effect(Screen& s, Sink& sink, bool send_changes = true) {
  Group& g = s.group;
  if (!g.open || g.side_effects++ > 0) return;
  sink.dropping = false;
  s.shown = g.shown;
  if (send_changes) send_difference(s, sink);
}

void end_side_effect(Screen& s, Sink& sink) {
  Group& g = s.group;
  if (!g.open || --g.side_effects > 0) return;
  new_stretch(s);
  sink.dropping = true;
}

// From the terminal's cursor, on the screen's cursor row, to column 1 of
// the next row; on the bottom row the screen scrolls. On a taller terminal
// the rows below the screen stay: its top row is deleted and a row
// inserted at its bottom.
void send_line_end(Screen& s, Sink& sink) {
  bool bottom = s.y == s.height;
  if (bottom) show_background(s, sink);  // the row scrolled in
  if (bottom && s.terminal_height > s.height) {
    sink_put(sink, "\x1b[H\x1b[M");
    sink_put(sink, encode_cursor_position(1, s.height).view());
    sink_put(sink, "\x1b[L");
    s.shown.y = s.height;
  } else {
    sink_put(sink, "\r\n");
    if (s.shown.y < s.height) ++s.shown.y;
  }
  s.shown.x = 1;
  s.shown.wrap_pending = false;
  s.shown.position_known = true;
}

// ---------------------------------------------------------------- the screen's side

void wrap_to_next_row(Screen& s) {
  s.x = 1;
  s.wrap_pending = false;
  if (s.y < s.height) ++s.y;
  else screen_scroll(s, scrolled_in_background(s));
}

std::uint8_t cell_background(const Screen& s) {
  return s.shown.default_background && s.pen.background == 0 ? terminal_background
                                                              : s.pen.background;
}

// One column at the cursor, in the current colours.
// A code whose bytes wait for the terminal's encoding: only the screen
// takes it.
void draw_later(Screen& s, Sink& sink, std::uint8_t code) {
  // A clear waiting for text to cover it goes out first: this cell covers
  // nothing yet.
  resolve_clear(s, sink);
  if (s.wrap_pending) wrap_to_next_row(s);
  keep_row(s, s.y);
  cell_at(s, s.x, s.y) = {code, s.pen.text, cell_background(s), s.pen.blink, false, false};
  if (s.x >= s.width) s.wrap_pending = true;
  else ++s.x;
}

void draw(Screen& s, Sink& sink, std::uint8_t code, std::string_view raw) {
  if (s.encoding_pending && s.sequences && code >= 0x80 && !(s.wrap_pending && s.y == s.height)) {
    draw_later(s, sink, code);
    return;
  }
  bool scrolls = s.wrap_pending && s.y == s.height;
  if (scrolls) begin_side_effect(s, sink);
  if (s.wrap_pending && s.sequences && !terminal_is_screen(s)) {
    // A larger terminal would not wrap at the screen's edge, or would go
    // past its bottom: the line end is sent.
    resolve_clear(s, sink);
    if (!s.shown.position_known || s.shown.y != s.y) show_position(s, sink);
    send_line_end(s, sink);
    wrap_to_next_row(s);
  }
  bool covering = covers_pending_clear(s);
  show_position(s, sink);
  // A blank shows its background alone: the terminal's text colour serves.
  bool blank_fits = code == ' ' && s.shown.pen_known && !s.shown.reset_owed &&
                    s.shown.pen.background == s.pen.background;
  if (!blank_fits) show_pen(s, sink, s.pen);
  if (s.wrap_pending) wrap_to_next_row(s);
  if (covering) s.shown.clear_covered = s.x;
  if (s.sequences) send_glyph(s, sink, code);
  else sink_put(sink, raw);
  keep_row(s, s.y);
  Cell& c = cell_at(s, s.x, s.y);
  c = {code, s.pen.text, cell_background(s), s.pen.blink, true, false};
  if (s.x >= s.width) s.wrap_pending = true;
  else ++s.x;
  if (scrolls) end_side_effect(s, sink);
}

void draw_glyph(Screen& s, Sink& sink, std::uint8_t code) {
  char raw = static_cast<char>(code);
  draw(s, sink, code, {&raw, 1});
}

void move_to(Screen& s, int x, int y) {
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
void put_control(Screen& s, Sink& sink, std::uint8_t byte) {
  char raw = static_cast<char>(byte);
  if (!s.sequences) {
    draw(s, sink, ' ', {&raw, 1});
    return;
  }
  bool passed_on = control_is_safe(byte);
  if (passed_on) begin_side_effect(s, sink);
  resolve_clear(s, sink);
  show_position(s, sink);
  if (passed_on) sink_put(sink, {&raw, 1});
  draw_glyph(s, sink, ' ');
  if (passed_on) end_side_effect(s, sink);
}

void put_tab(Screen& s, Sink& sink) {
  if (!s.sequences) sink_put(sink, "\t");
  if (s.wrap_pending) return;
  int stop = ((s.x - 1) / 8 + 1) * 8 + 1;
  if (stop > s.width) stop = s.width;
  while (s.x < stop) draw(s, sink, ' ', {});
}

void put_backspace(Screen& s, Sink& sink) {
  if (!s.sequences) sink_put(sink, "\b");
  if (s.wrap_pending) move_to(s, s.width > 1 ? s.width - 1 : 1, s.y);
  else if (s.x > 1) move_to(s, s.x - 1, s.y);
}

void put_carriage_return(Screen& s, Sink& sink) {
  if (!s.sequences) sink_put(sink, "\r");
  move_to(s, 1, s.y);
}

// ---------------------------------------------------------------- sequences in text

void apply_sgr(Screen& s, const CsiParams& a) {
  Pen to = a.count == 0 ? Pen{} : s.pen;  // "ESC [ m" resets
  for (int i = 0; i < a.count; ++i) {
    int v = csi_value(a, i);
    if (v == 0) to = Pen{};
    else if (v == 1) to.text = static_cast<std::uint8_t>(to.text | 8);
    else if (v == 22) to.text = static_cast<std::uint8_t>(to.text & 7);
    else if (v == 5) to.blink = true;
    else if (v == 25) to.blink = false;
    else if (v >= 30 && v <= 37) to.text = static_cast<std::uint8_t>((to.text & 8) | ansi_colour(static_cast<std::uint8_t>(v - 30)));
    else if (v == 39) to.text = static_cast<std::uint8_t>((to.text & 8) | 7);
    else if (v >= 40 && v <= 47) to.background = ansi_colour(static_cast<std::uint8_t>(v - 40));
    else if (v == 49) to.background = 0;
    else if (v >= 90 && v <= 97) to.text = static_cast<std::uint8_t>(8 | ansi_colour(static_cast<std::uint8_t>(v - 90)));
    else if (v >= 100 && v <= 107) to.background = ansi_colour(static_cast<std::uint8_t>(v - 100));
    else if (v == 38 || v == 48) {
      // A 256-colour (5;n) or direct (2;r;g;b) colour: none of the pen's,
      // and its own parameters are no attributes.
      int form = csi_value(a, i + 1);
      i += form == 5 ? 2 : (form == 2 ? 4 : 0);
    }
  }
  s.pen = to;
}

// ED and EL as written: passed on, and the cells they blank are no longer
// known, since what the terminal filled them with is its own affair.
void apply_erase(Screen& s, Sink& sink, const CsiParams& a, char final_byte) {
  int mode = csi_value(a, 0);
  if (a.count > 1 || mode > 2) return;
  begin_side_effect(s, sink);
  resolve_clear(s, sink);
  show_position(s, sink);
  show_background(s, sink);
  int from = mode == 0 ? s.x : 1;
  int to = mode == 1 ? s.x : s.width;
  int first = final_byte == 'K' ? 1 : (mode == 0 ? s.y + 1 : 1);
  int last = final_byte == 'K' ? 0 : (mode == 1 ? s.y - 1 : s.height);
  if (!s.sequences) {
  } else if (terminal_is_screen(s)) {
    Bytes out;
    out.add("\x1b[");
    if (mode != 0) out.add_number(mode);
    out.add(final_byte);
    sink_put(sink, out.view());
  } else {
    // On a larger terminal the erase keeps to the screen.
    send_erase(s, sink, s.y, from, to);
    for (int row = first; row <= last; ++row) send_erase(s, sink, row, 1, s.width);
  }
  std::uint8_t bg = clear_background(s);
  screen_blank(s, s.y, from, to, bg, false);
  for (int row = first; row <= last; ++row) screen_blank(s, row, 1, s.width, bg, false);
  end_side_effect(s, sink);
}

void execute_csi(Screen& s, Sink& sink, const CsiParams& a, char final_byte) {
  if (!a.plain || a.leader != 0) return;
  int n = csi_arg(a, 0, 1);
  switch (final_byte) {
    case 'H': case 'f': move_to(s, std::clamp(csi_arg(a, 1, 1), 1, s.width), std::clamp(n, 1, s.height)); break;
    case 'A': move_to(s, s.x, std::clamp(s.y - n, 1, s.height)); break;
    case 'B': move_to(s, s.x, std::clamp(s.y + n, 1, s.height)); break;
    case 'C': move_to(s, std::clamp(s.x + n, 1, s.width), s.y); break;
    case 'D': move_to(s, std::clamp(s.x - n, 1, s.width), s.y); break;
    case 'E': move_to(s, 1, std::clamp(s.y + n, 1, s.height)); break;
    case 'F': move_to(s, 1, std::clamp(s.y - n, 1, s.height)); break;
    case 'G': move_to(s, std::clamp(n, 1, s.width), s.y); break;
    case 'd': move_to(s, s.x, std::clamp(n, 1, s.height)); break;
    case 'J': case 'K': apply_erase(s, sink, a, final_byte); break;
    case 'm': apply_sgr(s, a); break;
    default: break;  // anything else is dropped, never passed on
  }
}

void put_byte(Screen& s, Sink& sink, std::uint8_t byte) {
  TextPiece piece = parse_text_byte(s.escape, byte);
  if (piece.kind == TextPiece::csi) execute_csi(s, sink, piece.params, piece.final_byte);
  if (piece.kind != TextPiece::byte) return;
  switch (byte) {
    case '\n': out_line_end(s, sink); return;
    case '\r': put_carriage_return(s, sink); return;
    case '\b': put_backspace(s, sink); return;
    case '\t': put_tab(s, sink); return;
    default: break;
  }
  if (byte < 32 || byte == 127) put_control(s, sink, byte);
  else draw_glyph(s, sink, byte);
}

}  // namespace

void sink_put(Sink& sink, std::string_view bytes) {
  if (sink.dropping) {
    sink.dropped += bytes.size();
    return;
  }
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
  sink.clear_held = false;
  if (sink.len == 0) return;
  std::size_t len = sink.len;
  sink.len = 0;
  if (sink.drain != nullptr) sink.drain(sink.context, sink.bytes, len);
}

void out_text(Screen& s, Sink& sink, std::string_view text) {
  Dropping dropping(s, sink);
  for (char c : text) put_byte(s, sink, static_cast<std::uint8_t>(c));
}

// CR LF from anywhere on the row: only the row has to be right.
void out_line_end(Screen& s, Sink& sink) {
  Dropping dropping(s, sink);
  bool scrolls = s.y == s.height;
  if (scrolls) begin_side_effect(s, sink);
  if (s.sequences) {
    resolve_clear(s, sink);
    if (!s.shown.position_known || s.shown.y != s.y) show_position(s, sink);
    send_line_end(s, sink);
  } else {
    sink_put(sink, "\n");
  }
  wrap_to_next_row(s);
  if (scrolls) end_side_effect(s, sink);
}

void out_text_colour(Screen& s, Sink&, std::uint8_t colour) {
  s.pen.text = static_cast<std::uint8_t>(colour % 16);
  s.pen.blink = colour > 15;
}

void out_background(Screen& s, Sink&, std::uint8_t colour) {
  s.pen.background = static_cast<std::uint8_t>(colour % 8);
}

// Sent even when every cell is believed blank: other writers may have put
// something there that the console could not see.
// In a group, what the group changed before is covered by it, and not sent.
void out_clear_screen(Screen& s, Sink& sink) {
  Dropping dropping(s, sink);
  begin_side_effect(s, sink, false);
  std::uint8_t bg = clear_background(s);
  s.shown.clear_pending = false;  // the whole screen is cleared anyway
  if (s.sequences) {
    if (!sink.dropping && sink.clear_held && sink.len == sink.clear_to) {
      sink.len = sink.clear_from;
      s.shown.position_known = false;  // where the dropped clear did not take it
    }
    show_background(s, sink);
    sink.clear_held = !sink.dropping;
    sink.clear_from = sink.len;
    send_clear_screen(s, sink);
    sink.clear_to = sink.len;  // a flush meanwhile let go of it
  }
  screen_clear(s, bg, true);
  move_to(s, 1, 1);
  end_side_effect(s, sink);
}

void out_clear_to_eol(Screen& s, Sink& sink) {
  Dropping dropping(s, sink);
  std::uint8_t bg = clear_background(s);
  if (!s.every_clear && screen_blank_from(s, s.y, s.x, bg)) {
    screen_blank(s, s.y, s.width + 1, s.width, bg, true);  // what a wider window would show
    return;
  }
  resolve_clear(s, sink);
  keep_row(s, s.y);
  if (s.sequences && !s.every_clear && !s.wrap_pending && bg != terminal_background) {
    Shown& t = s.shown;
    t.clear_pending = true;
    t.clear_row = s.y;
    t.clear_from = s.x;
    t.clear_covered = 0;
    t.clear_pen = s.pen;
    int own = 0;
    Cell rest;
    const Cell* cells = screen_row_own(s, s.y, own, rest);
    for (int col = s.x; col <= s.width; ++col) t.before_clear[col - 1] = col <= own ? cells[col - 1] : rest;
    screen_blank(s, s.y, s.x, s.width, bg, true);
    return;
  }
  show_position(s, sink);
  show_background(s, sink);
  if (s.sequences) send_clear_to_edge(s, sink, s.x);
  screen_blank(s, s.y, s.x, s.width, bg, true);
}

void out_goto(Screen& s, Sink&, int x, int y) {
  if (x < 1 || x > s.width || y < 1 || y > s.height) return;
  move_to(s, x, y);
}

void out_settle(Screen& s, Sink& sink) {
  if (!s.sequences) return;
  if (s.group.open) {
    sink.dropping = false;
    s.shown = s.group.shown;
    send_difference(s, sink);
    if (s.position_known && !s.wrap_pending) write_up_to(s, sink, s.x, s.y);
    if (s.position_known) show_position(s, sink);
    new_stretch(s);
    return;
  }
  resolve_clear(s, sink);
  if (s.position_known) show_position(s, sink);
  show_pen(s, sink, s.pen);
}

void out_begin_group(Screen& s, Sink& sink) {
  Group& g = s.group;
  if (!s.sequences || g.open) return;
  resolve_clear(s, sink);
  std::fill(g.kept, g.kept + max_rows, false);
  g.count = 0;
  g.side_effects = 0;
  g.shown = s.shown;
  g.open = true;
}

void out_end_group(Screen& s, Sink& sink) {
  if (!s.group.open) return;
  out_settle(s, sink);
  s.group.open = false;
  sink.dropping = false;
}

// In a repaint, the cursor stands on a blank that a drawn cell follows
// closely on the same row, and the terminal's pen clears to the same
// background.
bool short_gap_at(const Screen& s, int col, int row, int common) {
  const Shown& t = s.shown;
  if (!t.position_known || t.wrap_pending || t.x != col || t.y != row) return false;
  int shown_class = t.default_background && t.pen.background == 0 ? 8 : t.pen.background;
  if (!t.pen_known || shown_class != common) return false;
  for (int next = col + 1; next <= col + 2 && next <= s.width; ++next) {
    const Cell& c = cell_at(s, next, row);
    if (c.code != ' ' || background_class(c) != common) return true;
  }
  return false;
}

// The columns past a row's cells of its own are counted, and skipped when
// they are the clear's, without a look at each: a wider window costs no
// more.
void out_repaint(Screen& s, Sink& sink) {
  if (!s.sequences) return;
  // Everything is drawn again: what a group changed goes with it.
  bool grouping = s.group.open;
  if (grouping) s.shown = s.group.shown;
  s.group.open = false;
  int blanks[9] = {};
  for (int row = 1; row <= s.height; ++row) {
    int own = 0;
    Cell rest;
    const Cell* cells = screen_row_own(s, row, own, rest);
    for (int col = 1; col <= own; ++col)
      if (cells[col - 1].code == ' ') ++blanks[background_class(cells[col - 1])];
    if (rest.code == ' ') blanks[background_class(rest)] += s.width - own;
  }
  int common = s.pen.background;
  for (int bg = 0; bg < 9; ++bg)
    if (blanks[bg] > blanks[common]) common = bg;

  s.shown.pen_known = false;
  s.shown.clear_pending = false;
  Cell clear_cell = blank_cell(common == 8 ? terminal_background : static_cast<std::uint8_t>(common), true);
  clear_cell.text = s.pen.text;
  clear_cell.blink = s.pen.blink;
  show_cell_pen(s, sink, clear_cell);
  send_clear_screen(s, sink);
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
        if (short_gap_at(s, col, row, common)) {
          // A blank or two between words costs less than a move over them.
          send_glyph(s, sink, ' ');
          c.erased = false;
        }
        continue;
      }
      if (s.encoding_pending && c.code >= 0x80) {
        c.known = false;  // drawn once the encoding is known
        continue;
      }
      move_shown(s, sink, col, row);
      show_cell_pen(s, sink, c);
      send_glyph(s, sink, c.code);
    }
  }
  out_settle(s, sink);
  s.group.open = grouping;
  if (grouping) new_stretch(s);
}

void out_forget_terminal(Screen& s) {
  for (int y = 1; y <= s.height; ++y) {
    Cell* row = screen_row(s, y);
    for (int col = 0; col < s.width; ++col) row[col].known = false;
  }
  s.shown.position_known = false;
  s.shown.wrap_pending = false;
  s.shown.pen_known = false;
  s.shown.clear_pending = false;
  if (s.group.open) s.group.shown = s.shown;
}

void out_encoding_known(Screen& s, Sink& sink) {
  if (!s.encoding_pending) return;
  s.encoding_pending = false;
  if (!s.sequences) return;
  Dropping dropping(s, sink);
  for (int y = 1; y <= s.height; ++y) {
    int own = 0;
    Cell rest;
    Cell* cells = screen_row_own(s, y, own, rest);
    for (int x = 1; x <= own; ++x) {
      if (cells[x - 1].code < 0x80 || cells[x - 1].known) continue;
      keep_row(s, y);  // inside a group: the difference draws it
      Cell& c = cells[x - 1];
      c.known = true;
      if (s.group.open) continue;
      move_shown(s, sink, x, y);
      show_cell_pen(s, sink, c);
      send_glyph(s, sink, c.code);
    }
  }
  if (!s.group.open) out_settle(s, sink);
}

void out_reset_owed(Screen& s) {
  s.shown.pen = Pen{};
  s.shown.pen_known = true;
  s.shown.default_background = true;
  s.shown.reset_owed = s.sequences;
  if (s.group.open) s.group.shown = s.shown;
}

void out_position_unknown(Screen& s) {
  s.position_known = false;
  s.shown.position_known = false;
  s.group.shown.position_known = false;
}

void out_position_found(Screen& s, int x, int y) {
  if (s.position_known) return;
  move_to(s, std::clamp(x, 1, s.width), std::clamp(y, 1, s.height));
  s.shown.x = s.x;
  s.shown.y = s.y;
  s.shown.wrap_pending = false;
  // Past the screen on a larger terminal: the next move is absolute.
  s.shown.position_known = s.x == x && s.y == y;
  if (s.group.open) {
    s.group.shown.x = s.x;
    s.group.shown.y = s.y;
    s.group.shown.wrap_pending = false;
    s.group.shown.position_known = s.shown.position_known;
  }
}

}  // namespace quinvel::crt
