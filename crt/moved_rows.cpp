#include "crt/moved_rows.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crt/cells.hpp"
#include "crt/output_state.hpp"
#include "crt/screen.hpp"
#include "crt/shown.hpp"

namespace quinvel::crt {
namespace {

// A row's cells as one number, so that a row the terminal shows and a row
// the screen wants elsewhere are found alike without comparing cells. A
// blank is its background alone, as it looks.
std::uint64_t cell_hash(const Cell& c) {
  static_assert(sizeof(Cell) == 4);
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, &c, 4);
  // Whether it was cleared never shows; nor a blank's text colour and
  // blink. The flags' byte: blink, known, erased from its lowest bit; the
  // bits above them are no field's.
  constexpr std::uint32_t glyph = 0x03FF'FFFF;  // code, text, background, blink, known
  constexpr std::uint32_t blank = 0x02FF'00FF;  // code, background, known
  return bytes & (c.code == ' ' ? blank : glyph);
}

// The same for the same cells however the row holds them: its own cells
// alike the last column's are counted with the columns after them.
std::uint64_t row_hash(const Cell* cells, int own, const Cell& rest, int width) {
  own = std::min(own, width);
  std::uint64_t last = cell_hash(own == width ? cells[width - 1] : rest);
  while (own > 0 && cell_hash(cells[own - 1]) == last) --own;
  // Four cells at a time, each in a lane of its own, so that the lanes'
  // multiplications go side by side. Rows alike by chance only cost
  // bytes: the difference compares their cells.
  constexpr std::uint64_t odd = 0x9E3779B97F4A7C15ULL;
  std::uint64_t a = 1, b = 2, c = 3, d = 4;
  int x = 0;
  for (; x + 4 <= own; x += 4) {
    a = (a + cell_hash(cells[x])) * odd;
    b = (b + cell_hash(cells[x + 1])) * odd;
    c = (c + cell_hash(cells[x + 2])) * odd;
    d = (d + cell_hash(cells[x + 3])) * odd;
  }
  for (; x < own; ++x) a = (a + cell_hash(cells[x])) * odd;
  std::uint64_t h = a ^ (b >> 1) ^ (c >> 2) ^ (d >> 3);
  h = (h ^ (h >> 29)) * odd + last;
  h = (h ^ (h >> 29)) * odd + static_cast<std::uint64_t>(width - own);
  return (h ^ (h >> 31)) * odd;
}

// Of `n` cells wanted, the known ones that the terminal shows otherwise,
// as differs() tells: the cells shown read from a row, or one cell for
// all where shown_step is 0. No branch in the loop, which the compiler
// may widen.
template <int shown_step>
int cells_that_differ(const Cell* want, const Cell* shown, int n) {
  constexpr std::uint32_t known = 1u << 25;  // the flags' second bit
  int count = 0;
  for (int k = 0; k < n; ++k) {
    std::uint32_t w = 0;
    std::uint32_t s = 0;
    std::memcpy(&w, want + k, 4);
    std::memcpy(&s, shown + k * shown_step, 4);
    bool differ = w != s && ((s & known) == 0 || look_of_bytes(w) != look_of_bytes(s));
    count += ((w & known) != 0 && differ) ? 1 : 0;
  }
  return count;
}

}  // namespace

// Past both rows' own cells every column compares the same two cells, and
// is counted at once.
int guessed_bytes(const Side& o, int y, const Cell* shown_cells, int shown_own, const Cell& shown_rest) {
  const Screen& s = o.screen;
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  if (shown_cells != nullptr && rows_alike(cells, own, rest, shown_cells, shown_own, shown_rest, s.width)) return 0;
  shown_own = std::min(shown_own, s.width);
  // A blank tail that differs goes as one erase of three bytes.
  const Cell& last = wanted_cell(cells, own, rest, s.width);
  int tail = s.width + 1;
  if (last.code == ' ' && last.known) {
    tail = own < s.width ? own + 1 : tail;
    while (tail > 1) {
      const Cell& c = wanted_cell(cells, own, rest, tail - 1);
      if (c.code != ' ' || !c.known || c.background != last.background) break;
      --tail;
    }
  }
  int alike_from = std::max(own, shown_own) + 1;
  int bytes = 0;
  bool tail_differs = false;
  // Columns x0 to x1 - 1 that differ: a byte each before the tail, the
  // tail's erase in it.
  auto count_columns = [&](int x0, int x1, auto&& that_differ) {
    int split = std::clamp(tail, x0, std::max(x0, x1));
    bytes += that_differ(x0, split);
    if (split < x1 && that_differ(split, x1) > 0) tail_differs = true;
  };
  // First the cells both rows hold, compared as they stand.
  int both = std::min({own, shown_own, s.width});
  // Against a blank row given by its cell alone there are no cells to
  // compare here, nor a row of them to point into.
  count_columns(1, both + 1, [&](int x0, int x1) {
    return x1 > x0 ? cells_that_differ<1>(cells + (x0 - 1), shown_cells + (x0 - 1), x1 - x0) : 0;
  });
  // Over cells the terminal shows nothing known of, each known one differs.
  bool nothing_known = shown_own == 0 && !shown_rest.known;
  for (int x = both + 1; nothing_known && x <= own; ++x) {
    if (!cells[x - 1].known) continue;
    if (x >= tail) tail_differs = true;
    else ++bytes;
  }
  if (nothing_known) both = std::max(both, own);
  // Then one row's own cells against the other's rest, and past them the
  // two rests, once for every column.
  auto count = [&](const Cell& want, const Cell& was, int x, int to) {
    if (!want.known || !differs(was, want)) return;
    if (to >= tail) tail_differs = true;
    bytes += std::max(0, std::min(to, tail - 1) - x + 1);
  };
  int x = both + 1;
  if (own > both) {
    count_columns(x, alike_from,
                  [&](int x0, int x1) { return cells_that_differ<0>(cells + (x0 - 1), &shown_rest, x1 - x0); });
    x = std::max(x, alike_from);
  } else {
    for (; x < alike_from; ++x) count(rest, shown_cells[x - 1], x, x);
  }
  if (x <= s.width) count(rest, shown_rest, x, s.width);
  if (tail_differs) bytes += 3;
  return bytes == 0 ? 0 : bytes + 3;  // and a move to the row
}

namespace {


int in_place_bytes(const Side& o, RowSearch& r, int y) {
  if (r.in_place[y] < 0) {
    const Group& g = o.group;
    r.in_place[y] = guessed_bytes(o, y, g.cells[y - 1], g.rows[y - 1].set_up, g.rows[y - 1].rest);
  }
  return r.in_place[y];
}

// At least what row y costs drawn in place, looked at only until it
// reaches `enough`: its cells that differ and are no blanks, which a
// blank tail's erase cannot take, and a move.
// Adds to `bytes` the glyphs of `count` columns that differ, the cells
// wanted and shown each read from a row, or one cell for every column
// where its step is 0; until `bytes` reaches `enough`.
void count_glyphs_that_differ(const Cell* want, int want_step, const Cell* shown, int shown_step, int count,
                              int enough, int& bytes) {
  for (int k = 0; k < count && bytes < enough; ++k, want += want_step, shown += shown_step)
    if (want->known && want->code != ' ' && differs(*shown, *want)) ++bytes;
}

int least_bytes_in_place(const Side& o, int y, int enough) {
  const Screen& s = o.screen;
  const Group& g = o.group;
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  const Cell* kept = g.cells[y - 1];
  int kept_own = std::min(g.rows[y - 1].set_up, s.width);
  const Cell& kept_rest = g.rows[y - 1].rest;
  int both = std::min(own, kept_own);
  int alike_from = std::max(own, kept_own);
  int bytes = 0;
  count_glyphs_that_differ(cells, 1, kept, 1, both, enough, bytes);
  if (own > both)
    count_glyphs_that_differ(cells + both, 1, &kept_rest, 0, alike_from - both, enough, bytes);
  else
    count_glyphs_that_differ(&rest, 0, kept + both, 1, alike_from - both, enough, bytes);
  if (alike_from < s.width && bytes < enough && rest.known && rest.code != ' ' && differs(kept_rest, rest))
    bytes += s.width - alike_from;
  return bytes == 0 ? 0 : bytes + 3;
}

int least_in_place_bytes(const Side& o, const RowSearch& r, int y, int enough) {
  return r.in_place[y] >= 0 ? r.in_place[y] : least_bytes_in_place(o, y, enough);
}

int over_blank_bytes(const Side& o, RowSearch& r, int y) {
  if (r.over_blank[y] < 0) r.over_blank[y] = guessed_bytes(o, y, nullptr, 0, r.brought_in);
  return r.over_blank[y];
}

constexpr std::uint8_t no_background = 0xFE;

// The background of the blanks that more than half the rows changed end
// in; no_background when none has so many.
std::uint8_t usual_row_end(const Side& o) {
  const Screen& s = o.screen;
  const Group& g = o.group;
  int count[9] = {};
  int rows = 0;
  for (int i = 0; i < g.count; ++i) {
    int y = g.changed[i];
    if (y > s.height) continue;
    ++rows;
    int own = 0;
    Cell rest;
    const Cell* cells = screen_row_own(s, y, own, rest);
    const Cell& last = wanted_cell(cells, own, rest, s.width);
    if (last.code != ' ' || !last.known) continue;
    ++count[last.background == terminal_background ? 8 : last.background % 8];
  }
  for (int b = 0; b < 9; ++b)
    if (2 * count[b] > rows) return b == 8 ? terminal_background : static_cast<std::uint8_t>(b);
  return no_background;
}

void start_row_search(const Side& o, RowSearch& r) {
  Screen& s = o.screen;
  const Group& g = o.group;
  const Shown& t = o.shown;
  // Terminals fill the rows they bring in with their pen's background, or
  // with their own where they do not erase in the pen's; only the
  // terminal's own is sure to look the same everywhere.
  bool own = !s.back_colour_erase || (t.pen_known && !t.reset_owed && t.pen.background == terminal_background);
  r.brought_in = blank_cell(own ? terminal_background : t.pen.background, own);
  // Where the terminal erases in its pen's background and the rows changed
  // end mostly in blanks of another, its pen goes to that one first.
  std::uint8_t wanted = usual_row_end(o);
  r.pen_owed = s.back_colour_erase && wanted != no_background && !(own && r.brought_in.background == wanted) &&
               !(t.pen_known && !t.reset_owed && t.pen.background == wanted);
  if (r.pen_owed || (s.back_colour_erase && t.pen_known && !t.reset_owed && t.pen.background == wanted))
    r.brought_in = blank_cell(wanted, true);
  r.count = 0;
  for (int y = 0; y <= s.height + 1; ++y) r.changed[y] = false;
  for (int i = 0; i < g.count; ++i) {
    int y = g.changed[i];
    if (y > s.height) continue;
    int own_cells = 0;
    Cell rest;
    const Cell* cells = screen_row_own(s, y, own_cells, rest);
    r.changed[y] = true;
    r.wanted[y] = row_hash(cells, own_cells, rest, s.width);
    r.shown[y] = row_hash(g.cells[y - 1], g.rows[y - 1].set_up, g.rows[y - 1].rest, s.width);
    r.in_place[y] = -1;
    r.over_blank[y] = -1;
    r.sorted[r.count++] = (r.shown[y] & ~std::uint64_t{0xFF}) | static_cast<std::uint64_t>(y);
  }
  std::sort(r.sorted, r.sorted + r.count);
}

// Rows y and y + by: what the terminal shows at y + by is wanted at y.
bool moved_to(const RowSearch& r, int y, int from, int height) {
  return y >= 1 && from >= 1 && y <= height && from <= height && r.changed[y] && r.changed[from] &&
         r.wanted[y] == r.shown[from];
}

// A row that differs in this many cells is surely worth moving rather
// than drawing again: no row is looked at further to tell shifts apart.
constexpr int enough_per_row = 16;

// The bytes a shift saves: the rows of its block drawn in place, less the
// rows it brings in drawn over blanks and the shift itself; 0 when it
// would bring in a row the group did not change.
int shift_gain(const Side& o, RowSearch& r, const RowShift& shift, bool exact) {
  int count = shift.by < 0 ? -shift.by : shift.by;
  int first_in = shift.by < 0 ? shift.bottom - count + 1 : shift.top;
  for (int y = first_in; y < first_in + count; ++y)
    if (!r.changed[y]) return 0;
  int gain = 0;
  for (int y = shift.top; y <= shift.bottom; ++y)
    gain += exact ? in_place_bytes(o, r, y) : least_in_place_bytes(o, r, y, enough_per_row);
  for (int y = first_in; y < first_in + count; ++y) gain -= over_blank_bytes(o, r, y);
  constexpr int pen_bytes = 8;  // about what a change of the pen's background costs
  return gain - row_shift_bytes(o, shift) - (r.pen_owed ? pen_bytes : 0);
}

// The run of rows wanted at y on that the terminal shows at y + by on, and
// the shift that brings it there, with its block.
RowShift shift_of_run(const RowSearch& r, int y, int by, int height) {
  int rows = 0;
  while (moved_to(r, y + rows, y + rows + by, height)) ++rows;
  if (by > 0) return {y, y + rows - 1 + by, -by};
  return {y + by, y + rows - 1, -by};
}

// Of the runs of rows wanted where the terminal shows them shifted, the one
// whose shift saves the most bytes; its `by` is 0 when none saves any. A
// run is looked at from its first row only, and among rows alike (blank
// ones) the few nearest, each row only until it is surely worth moving, so
// that the search costs about a look at each row changed; the best run is
// counted whole when that look did not settle it.
RowShift best_shift(const Side& o, RowSearch& r) {
  const int height = o.screen.height;
  constexpr int alike_looked_at = 4;
  RowShift best;
  int best_gain = 0;
  bool found = false;
  for (int y = 1; y <= height; ++y) {
    if (!r.changed[y] || r.wanted[y] == r.shown[y]) continue;
    std::uint64_t key = r.wanted[y] & ~std::uint64_t{0xFF};
    std::uint64_t* at = std::lower_bound(r.sorted, r.sorted + r.count, key);
    for (int k = 0; k < alike_looked_at && at + k < r.sorted + r.count; ++k) {
      if ((at[k] & ~std::uint64_t{0xFF}) != key) break;
      int from = static_cast<int>(at[k] & 0xFF);
      int by = from - y;
      if (by == 0 || !moved_to(r, y, from, height) || moved_to(r, y - 1, from - 1, height)) continue;
      RowShift shift = shift_of_run(r, y, by, height);
      int gain = shift_gain(o, r, shift, false);
      if (!found || gain > best_gain) {
        best_gain = gain;
        best = shift;
        found = true;
      }
    }
  }
  if (found && best_gain <= 0 && shift_gain(o, r, best, true) <= 0) return {};
  return best;
}

// The group's rows kept, and the search's, as the terminal shows them once
// the shift is done.
void shift_kept_rows(const Side& o, RowSearch& r, const RowShift& shift) {
  Screen& s = o.screen;
  Group& g = o.group;
  int count = shift.by < 0 ? -shift.by : shift.by;
  auto move_row = [&](int to, int from) {
    g.rows[to - 1] = g.rows[from - 1];
    std::copy_n(g.cells[from - 1], g.rows[from - 1].set_up, g.cells[to - 1]);
    r.shown[to] = r.shown[from];
    r.in_place[to] = -1;
  };
  auto blank_row = [&](int y) {
    g.rows[y - 1] = {0, r.brought_in};
    r.shown[y] = row_hash(nullptr, 0, r.brought_in, s.width);
    r.in_place[y] = -1;
  };
  if (shift.by < 0) {
    for (int y = shift.top; y <= shift.bottom - count; ++y) move_row(y, y + count);
    for (int y = shift.bottom - count + 1; y <= shift.bottom; ++y) blank_row(y);
  } else {
    for (int y = shift.bottom; y >= shift.top + count; --y) move_row(y, y - count);
    for (int y = shift.top; y < shift.top + count; ++y) blank_row(y);
  }
  r.count = 0;
  for (int y = 1; y <= s.height; ++y)
    if (r.changed[y]) r.sorted[r.count++] = (r.shown[y] & ~std::uint64_t{0xFF}) | static_cast<std::uint64_t>(y);
  std::sort(r.sorted, r.sorted + r.count);
}

// Rows the terminal shows that are wanted higher or lower go there first,
// by shifts, where that saves bytes; the difference then sends the rest.
constexpr int shifts_tried = 3;

}  // namespace

void send_row_shifts(const Side& o) {
  Screen& s = o.screen;
  if (o.group.count < 2 || !terminal_is_screen(s) || !s.sequences) return;
  // A row the terminal shows nothing known of is wanted nowhere else, and
  // one it shows blank all along is worth no move: a shift brings in blank
  // rows of its own. A screen drawn over a clear looks at no row.
  int shown = 0;
  for (int i = 0; i < o.group.count && shown < 2; ++i) {
    const Row& kept = o.group.rows[o.group.changed[i] - 1];
    if (kept.set_up > 0) ++shown;
  }
  if (shown < 2) return;
  RowSearch& r = o.scratch.search;
  start_row_search(o, r);
  for (int n = 0; n < shifts_tried; ++n) {
    RowShift shift = best_shift(o, r);
    if (shift.by == 0) return;
    if (r.pen_owed) {
      show_cell_pen(o, pass_cell(o.shown, {0, r.brought_in.background, false, true}));
      r.pen_owed = false;
    }
    send_row_shift(o, shift);
    shift_kept_rows(o, r, shift);
  }
}

namespace {


// ---------------------------------------------------------------- rows moved sideways

// A row whose text moved a column or two to the left or right, as a
// horizontal scroll moves it, goes there by a delete or an insert of
// characters at its start; the difference then draws the cells brought
// in at its other end. Only where that is much shorter than drawing the
// row again.
constexpr int sideways_limit = 2;
constexpr int sideways_bytes = 12;  // the move to the row's start and the sequence, at most

// Cell x of row y as kept, `by` columns to the left of where it is
// wanted (a positive `by`: the text moved right); nullptr off the row.
const Cell* shown_moved(const Side& o, int x, int y, int by) {
  const Screen& s = o.screen;
  int from = x - by;
  return from >= 1 && from <= s.width ? &kept_cell(o.group, from, y) : nullptr;
}

// Up to four columns spread over row y where the terminal shows other
// cells than wanted: a move sideways must bring the wanted ones there.
int columns_that_differ(const Side& o, int y, int* columns) {
  const Screen& s = o.screen;
  int n = 0;
  for (int k = 1; k < 8 && n < 4; ++k) {
    int x = s.width * k / 8;
    if (differs(kept_cell(o.group, x, y), cell_at(s, x, y))) columns[n++] = x;
  }
  return n;
}

// The columns looked at first show the wanted cells once moved by `by`.
bool may_have_moved(const Side& o, int y, int by, const int* columns, int n) {
  const Screen& s = o.screen;
  for (int k = 0; k < n; ++k) {
    const Cell* was = shown_moved(o, columns[k], y, by);
    if (was == nullptr || differs(*was, cell_at(s, columns[k], y))) return false;
  }
  return true;
}

// The cells of row y that a move by `by` would leave to draw; -1 when the
// row holds a character whose width terminals disagree on, or a cell the
// console never wrote, which the move would change and nothing draw again.
int left_to_draw_after(const Side& o, int y, int by) {
  const Screen& s = o.screen;
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  const Row& kept = o.group.rows[y - 1];
  const Cell* kept_cells = o.group.cells[y - 1];
  int kept_own = std::min(kept.set_up, s.width);
  auto kept_at = [&](int x) -> const Cell& { return x <= kept_own ? kept_cells[x - 1] : kept.rest; };
  int left = 0;
  for (int x = 1; x <= s.width; ++x) {
    const Cell& want = wanted_cell(cells, own, rest, x);
    if (!want.known || !width_agreed(want.code) || !width_agreed(kept_at(x).code)) return -1;
    int from = x - by;
    if (from < 1 || from > s.width || differs(kept_at(from), want)) ++left;
  }
  return left;
}

// The kept row as the terminal shows it once its cells moved by `by`:
// those brought in unknown.
void move_kept_row(const Side& o, int y, int by) {
  Screen& s = o.screen;
  Group& g = o.group;
  Cell moved[max_columns];
  for (int x = 1; x <= s.width; ++x) {
    const Cell* was = shown_moved(o, x, y, by);
    moved[x - 1] = was != nullptr ? *was : blank_cell(0, false);
  }
  std::copy_n(moved, s.width, g.cells[y - 1]);
  g.rows[y - 1] = {s.width, moved[s.width - 1]};
}

void send_row_moved_sideways(const Side& o, int y, int by) {
  move_shown(o, 1, y);
  int count = by < 0 ? -by : by;
  char sequence[8] = {'\x1b', '['};
  int n = 2;
  if (count > 1) sequence[n++] = static_cast<char>('0' + count);
  sequence[n++] = by < 0 ? 'P' : '@';  // DCH, ICH
  send_raw(o, {sequence, static_cast<std::size_t>(n)});
  move_kept_row(o, y, by);
}

// Drawing row y in place costs more than the move and the `left` cells it
// leaves; the cells that surely differ are counted first, and the whole
// guess made only where they do not settle it.
bool sideways_saves(const Side& o, int y, int left) {
  int enough = left + sideways_bytes + 1;
  if (least_bytes_in_place(o, y, enough) >= enough) return true;
  const Row& kept = o.group.rows[y - 1];
  return left < guessed_bytes(o, y, o.group.cells[y - 1], kept.set_up, kept.rest) - sideways_bytes;
}

}  // namespace

void send_rows_moved_sideways(const Side& o) {
  Screen& s = o.screen;
  const Group& g = o.group;
  if (!terminal_is_screen(s) || !s.sequences || s.width < 10) return;
  for (int i = 0; i < g.count; ++i) {
    int y = g.changed[i];
    if (y > s.height) continue;
    int columns[4];
    int n = columns_that_differ(o, y, columns);
    if (n < 3) continue;  // the row is mostly as shown
    int best_by = 0, best_left = 0;
    for (int by = -sideways_limit; by <= sideways_limit; ++by) {
      if (by == 0 || !may_have_moved(o, y, by, columns, n)) continue;
      int left = left_to_draw_after(o, y, by);
      if (left >= 0 && (best_by == 0 || left < best_left)) best_by = by, best_left = left;
    }
    if (best_by != 0 && sideways_saves(o, y, best_left)) send_row_moved_sideways(o, y, best_by);
  }
}

}  // namespace quinvel::crt
