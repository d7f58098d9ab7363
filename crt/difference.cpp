#include "crt/difference.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crt/cells.hpp"
#include "crt/moved_rows.hpp"
#include "crt/output_state.hpp"
#include "crt/screen.hpp"
#include "crt/shown.hpp"
#include "crt/sink.hpp"

namespace quinvel::crt {
namespace {

// The passes of the cells of row i, from column 1.
std::uint16_t* passes_of(Difference& d, int i) { return d.pass + i * d.width; }
const std::uint16_t* passes_of(const Difference& d, int i) { return d.pass + i * d.width; }


// Pens alike by same_pen() have the same key, below max_passes.
int pen_key(const PassPen& pen) {
  int background = pen.background == terminal_background ? 8 : pen.background;
  if (pen.blanks_only) return background;
  int text = pen.text == default_colour ? 16 : pen.text % 16;
  return 9 + (text * 2 + (pen.blink ? 1 : 0)) * 9 + background;
}

std::uint16_t pass_for(Difference& d, const PassPen& pen) {
  std::int16_t& pass = d.pass_of_pen[pen_key(pen)];
  if (pass >= 0) return static_cast<std::uint16_t>(pass);
  d.pens[d.passes] = pen;
  d.cells_of[d.passes] = 0;
  pass = static_cast<std::int16_t>(d.passes);
  return static_cast<std::uint16_t>(d.passes++);
}

// A cell's pen as bits: text, background and blink, and whether it is a
// blank; cells alike in these go in the same pass.
std::uint32_t pen_bits(const Cell& c) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, &c, 4);
  return (bytes & 0x01FF'FF00) | (c.code == ' ' ? 1u : 0u);
}

// The passes of columns x0 + 1 to x1 of row i, the cells wanted and shown
// each read from a row, or one cell for every column where its step is 0:
// each compared as it stands, the pass looked up again only where the pen
// changes.
void plan_stretch(Difference& d, int i, int x0, int x1, const Cell* want, int want_step, const Cell* shown,
                  int shown_step) {
  std::uint16_t* passes = passes_of(d, i);
  std::uint32_t last_pen = ~0u;
  std::uint16_t pass = no_pass;
  for (int x = x0; x < x1; ++x, want += want_step, shown += shown_step) {
    const Cell& c = *want;
    if (same_cell(*shown, c) || !c.known || !looks_different(*shown, c)) {
      passes[x] = no_pass;
      continue;
    }
    if (pen_bits(c) != last_pen) {
      last_pen = pen_bits(c);
      pass = pass_for(d, {c.text, c.background, c.blink, c.code == ' '});
    }
    passes[x] = pass;
    ++d.cells_of[pass];
  }
}

// The cells of one row that the terminal must get, and the erase of its
// blank tail where an erase costs less than the blanks.
void plan_cells(const Side& o, Difference& d, int i) {
  Screen& s = o.screen;
  const Group& g = o.group;
  int y = d.rows[i];
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  d.erase[i] = no_pass;
  const Cell* kept = g.cells[y - 1];
  int kept_own = std::min(g.rows[y - 1].set_up, s.width);
  const Cell& kept_rest = g.rows[y - 1].rest;
  if (rows_alike(cells, own, rest, kept, kept_own, kept_rest, s.width)) {
    std::fill_n(passes_of(d, i), s.width, no_pass);
    return;
  }
  // Both rows' own cells, then one row's own against the other's rest;
  // past them every column compares the same two cells.
  int both = std::min(own, kept_own);
  int alike_from = std::max(own, kept_own);
  plan_stretch(d, i, 0, both, cells, 1, kept, 1);
  if (own > both)
    plan_stretch(d, i, both, alike_from, cells + both, 1, &kept_rest, 0);
  else
    plan_stretch(d, i, both, alike_from, &rest, 0, kept + both, 1);
  if (alike_from < s.width) {
    std::uint16_t pass = no_pass;
    if (rest.known && differs(kept_rest, rest))
      pass = pass_for(d, {rest.text, rest.background, rest.blink, rest.code == ' '});
    std::fill(passes_of(d, i) + alike_from, passes_of(d, i) + s.width, pass);
    if (pass != no_pass) d.cells_of[pass] = static_cast<std::uint16_t>(d.cells_of[pass] + s.width - alike_from);
  }
  const Cell& last = wanted_cell(cells, own, rest, s.width);
  // On a larger terminal an erase would reach past the screen; where the
  // terminal erases in its own background only, blanks of another are
  // written.
  if (last.code != ' ' || !last.known || !terminal_is_screen(s)) return;
  if (!s.back_colour_erase && last.background != terminal_background) return;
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
  // From the screen's cursor on the blank tail, the erase also leaves the
  // terminal's cursor where it is wanted.
  if (first != 0 && s.y == y && !s.wrap_pending && s.x >= tail && s.x < first) first = s.x;
  if (first == 0 || end - first + 1 <= 3) return;  // "ESC [ K" is three bytes
  for (int x = first; x <= s.width; ++x) passes_of(d, i)[x - 1] = no_pass;
  d.erase[i] = pass_for(d, {0, last.background, false, true});
  d.erase_from[i] = static_cast<std::uint8_t>(first);
}

void plan_row(const Side& o, Difference& d, int i) {
  Screen& s = o.screen;
  plan_cells(o, d, i);
  int last = s.width;
  while (last > 0 && passes_of(d, i)[last - 1] == no_pass) --last;
  d.last[i] = static_cast<std::uint8_t>(last);
}

// Blanks and erases go with the last pass of glyphs in their background,
// so that a pass before it may take a blank within its run on the way,
// with no move and no colour change.
void merge_blank_passes(Difference& d, const int* order, int ordered) {
  std::uint16_t into[max_passes];
  bool merged = false;
  for (int p = 0; p < d.passes; ++p) {
    into[p] = static_cast<std::uint16_t>(p);
    if (!d.pens[p].blanks_only) continue;
    for (int k = 0; k < ordered; ++k) {
      int q = order[k];
      if (d.pens[q].blanks_only || d.pens[q].background != d.pens[p].background) continue;
      into[p] = static_cast<std::uint16_t>(q);
      merged = true;
    }
  }
  if (!merged) return;
  for (int p = 0; p < d.passes; ++p)
    if (into[p] != p) d.cells_of[into[p]] = static_cast<std::uint16_t>(d.cells_of[into[p]] + d.cells_of[p]);
  for (int i = 0; i < d.count; ++i) {
    for (int x = 0; x < d.last[i]; ++x)
      if (passes_of(d, i)[x] != no_pass) passes_of(d, i)[x] = into[passes_of(d, i)[x]];
    if (d.erase[i] != no_pass) d.erase[i] = into[d.erase[i]];
  }
}

int glyph_cost(const Screen& s, std::uint8_t code) { return glyph_length(code, s.utf8, true); }

// Bytes to write the cells from x0 to x1 - 1 of a row instead of moving
// over them: each one either still to be drawn by a later pass (a blank
// serves) or already right and drawn so by the terminal's pen; -1 when
// one of them cannot be written over, or when they cost more than
// `limit`, the move they would stand for, past which none is looked at.
int cost_to_write_over(const Side& o, const Difference& d, int i, int x0, int x1, int limit) {
  Screen& s = o.screen;
  int y = d.rows[i];
  int cost = 0;
  for (int x = x0; x < x1; ++x) {
    if (cost > limit) return -1;
    bool later = passes_of(d, i)[x - 1] != no_pass ||
                 (d.erase[i] != no_pass && x >= d.erase_from[i]);
    if (later) {
      cost += 1;
      continue;
    }
    const Cell& c = cell_at(s, x, y);
    if (!c.known || !pen_draws(o.shown, c) || !width_agreed(c.code)) return -1;
    cost += glyph_cost(s, c.code);
  }
  return cost <= limit ? cost : -1;
}

// A blank still to be drawn that the terminal's pen draws as wanted is
// drawn once written over: no later pass comes back for it.
void write_over(const Side& o, Difference& d, int i, int x0, int x1) {
  Screen& s = o.screen;
  int y = d.rows[i];
  for (int x = x0; x < x1; ++x) {
    std::uint16_t& pass = passes_of(d, i)[x - 1];
    bool later = pass != no_pass || (d.erase[i] != no_pass && x >= d.erase_from[i]);
    const Cell& c = cell_at(s, x, y);
    if (pass != no_pass && c.code == ' ' && pen_draws(o.shown, c)) {
      if (d.cells_of[pass] > 0) --d.cells_of[pass];
      pass = no_pass;
    }
    send_glyph(o, later ? std::uint8_t{' '} : c.code);
  }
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
  bool wraps = false;  // the terminal's own wrap takes the glyph there
};

// After the last column of a row, the terminal's own wrap takes the next
// glyph to the first column of the next: no move is needed for a glyph of
// the pass there.
bool wraps_to(const Side& o, const Difference& d, int i, int x, int p) {
  const Shown& t = o.shown;
  return x == 1 && t.position_known && t.wrap_pending && d.rows[i] == t.y + 1 && passes_of(d, i)[0] == p &&
         terminal_is_screen(o.screen);
}

// Entry e of the index: the first cell of pass p still to send in its
// row, or the row's erase when that comes first; 0 when none.
int first_in_row(const Difference& d, PassIndex& index, int e, int p) {
  int i = index.entry[e].row;
  int x = index.entry[e].head;
  const std::uint8_t* next = index.next + i * d.width;
  while (x != 0 && passes_of(d, i)[x - 1] != p) x = next[x - 1];
  index.entry[e].head = static_cast<std::uint8_t>(x);
  if (d.erase[i] == p && (x == 0 || d.erase_from[i] < x)) x = d.erase_from[i];
  return x;
}

// Four cells in a row of the plan, none of them in a pass.
bool none_planned(const std::uint16_t* passes) {
  static_assert(no_pass == 0xFFFF);
  std::uint64_t four = 0;
  std::memcpy(&four, passes, sizeof four);
  return four == ~std::uint64_t{0};
}

// The index of the passes as they stand after their blanks were merged.
void build_index(const Difference& d, PassIndex& index) {
  // In numbers no wider than their values, to keep the stack short.
  std::int16_t seen_in_row[max_passes];
  std::uint8_t last_column[max_passes];
  std::fill_n(seen_in_row, d.passes, std::int16_t{-1});
  std::fill_n(index.from, d.passes + 1, std::uint16_t{0});
  // Four columns with no pass are passed over at once.
  auto each_pass_in_row = [&](int i, auto&& take) {
    const std::uint16_t* passes = passes_of(d, i);
    for (int x = d.last[i]; x >= 1; --x) {
      if (x >= 4 && none_planned(passes + x - 4)) {
        x -= 3;
        continue;
      }
      std::uint16_t q = passes[x - 1];
      if (q != no_pass) take(q, x);
    }
    if (d.erase[i] != no_pass) take(d.erase[i], 0);
  };
  for (int i = 0; i < d.count; ++i)
    each_pass_in_row(i, [&](int q, int) {
      if (seen_in_row[q] != i) ++index.from[q + 1];
      seen_in_row[q] = static_cast<std::int16_t>(i);
    });
  for (int p = 0; p < d.passes; ++p) {
    index.from[p + 1] = static_cast<std::uint16_t>(index.from[p + 1] + index.from[p]);
    index.first_live[p] = index.from[p];
    seen_in_row[p] = -1;
  }
  std::uint16_t at[max_passes];
  std::copy_n(index.from, d.passes, at);
  for (int i = 0; i < d.count; ++i) {
    std::uint8_t* next = index.next + i * d.width;
    each_pass_in_row(i, [&](int q, int x) {
      if (seen_in_row[q] != i) {
        seen_in_row[q] = static_cast<std::int16_t>(i);
        last_column[q] = 0;
        index.entry[at[q]].head = 0;
        index.entry[at[q]++].row = static_cast<std::uint8_t>(i);
      }
      if (x == 0) return;
      next[x - 1] = last_column[q];
      last_column[q] = static_cast<std::uint8_t>(x);
      index.entry[at[q] - 1].head = static_cast<std::uint8_t>(x);
    });
  }
}

// Where a run of pass p may start: not right after a cell of the same
// pass, which the run from further left takes on its way.
bool run_head(const Difference& d, int i, int x, int p) {
  if (d.erase[i] == p && x == d.erase_from[i]) return true;
  return x == 1 || passes_of(d, i)[x - 2] != p;
}

void consider(const Side& o, const Difference& d, int i, int x, int p, Step& best) {
  if (x == 0 || !run_head(d, i, x, p)) return;
  if (wraps_to(o, d, i, x, p)) {
    if (best.i < 0 || best.cost > 0) best = {i, x, 0, false, false, true};
    return;
  }
  const Shown& t = o.shown;
  int y = d.rows[i];
  int cost = 0;
  bool over = false;
  if (!(t.position_known && !t.wrap_pending && t.x == x && t.y == y)) {
    cost = move_length(o, x, y);
    if (t.position_known && !t.wrap_pending && t.y == y && t.x < x) {
      int by_writing = cost_to_write_over(o, d, i, t.x, x, cost);
      if (by_writing >= 0 && by_writing <= cost) {
        cost = by_writing;
        over = true;
      }
    }
    // A carriage return, or a line end, and the row written over from
    // column 1.
    bool from_start = false;
    if (x > 1 && x <= 4 && t.position_known && !(t.y == y && t.x < x)) {
      int to_start = move_length(o, 1, y);
      int by_writing = cost_to_write_over(o, d, i, 1, x, cost - to_start - 1);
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
// costs no more than a look at each of its cells; a smaller one nearest
// first, among the first row in reading order that still has cells of
// the pass and the few rows about the cursor's.
constexpr int nearest_first_limit = 2048;
constexpr int rows_about_cursor = 2;

// The first cell of the pass on row i at or after column x that starts a
// run; 0 when none.
int run_from(const Difference& d, const PassIndex& index, int e, int x, int p) {
  int i = index.entry[e].row;
  const std::uint8_t* next = index.next + i * d.width;
  for (int c = index.entry[e].head; c != 0; c = next[c - 1])
    if (c >= x && passes_of(d, i)[c - 1] == p && run_head(d, i, c, p)) return c;
  if (d.erase[i] == p && d.erase_from[i] >= x) return d.erase_from[i];
  return 0;
}

// Pass p has a cell or an erase still to send; the entries before the
// first that has one are passed over for good.
bool pass_left(const Difference& d, int p, PassIndex& index) {
  int live = index.first_live[p];
  int end = index.from[p + 1];
  while (live < end && first_in_row(d, index, live, p) == 0) ++live;
  index.first_live[p] = static_cast<std::uint16_t>(live);
  return live < end;
}

Step next_step(const Side& o, const Difference& d, int p, PassIndex& index) {
  Step best;
  const Shown& t = o.shown;
  if (!pass_left(d, p, index)) return best;
  int live = index.first_live[p];
  int end = index.from[p + 1];
  consider(o, d, index.entry[live].row, first_in_row(d, index, live, p), p, best);
  if (d.cells_of[p] > nearest_first_limit || !t.position_known) return best;
  // The entries about the cursor's row.
  int lo = live;
  int hi = end;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (d.rows[index.entry[mid].row] < t.y) lo = mid + 1;
    else hi = mid;
  }
  int from = std::max(live, lo - rows_about_cursor);
  int to = std::min(end, lo + rows_about_cursor + 1);
  for (int e = from; e < to; ++e) {
    int i = index.entry[e].row;
    if (e == live) {
      // The first row's cells were looked at; a run right at the cursor
      // costs nothing to reach.
      if (d.rows[i] == t.y && run_from(d, index, e, t.x, p) == t.x) consider(o, d, i, t.x, p, best);
      continue;
    }
    int first = first_in_row(d, index, e, p);
    consider(o, d, i, first, p, best);
    if (std::abs(d.rows[i] - t.y) > 1) continue;
    int near = run_from(d, index, e, t.x - 1, p);
    if (near != first) consider(o, d, i, near, p, best);
  }
  return best;
}

// The codes of a row wanted, looked up once for a run.
struct RowCodes {
  const Cell* cells;
  int own;
  Cell rest;
  const Cell& cell(int x) const { return x <= own ? cells[x - 1] : rest; }
  std::uint8_t at(int x) const { return cell(x).code; }
};

RowCodes row_codes(const Side& o, int y) {
  const Screen& s = o.screen;
  RowCodes r{};
  r.cells = screen_row_own(s, y, r.own, r.rest);
  return r;
}

// Cell x of row i goes with the run of pass p: a cell of the pass, or a
// blank still to be drawn in its background.
bool in_run(const Difference& d, const RowCodes& row, int i, int x, int p) {
  std::uint16_t q = passes_of(d, i)[x - 1];
  if (q == p) return true;
  return q != no_pass && d.pens[q].background == d.pens[p].background && row.at(x) == ' ';
}

// The blanks of the run from column x, to the row's end at most, with
// the blanks between that the terminal shows already in their background,
// which an erase leaves as they are.
int blanks_in_run(const Side& o, const Difference& d, const RowCodes& row, int i, int x, int p) {
  const Screen& s = o.screen;
  int n = 0;
  for (int c = x; c <= s.width && row.at(c) == ' '; ++c) {
    const Cell& want = row.cell(c);
    if (in_run(d, row, i, c, p)) n = c - x + 1;
    else if (passes_of(d, i)[c - 1] != no_pass || !want.known || want.background != d.pens[p].background) break;
  }
  return n;
}

// A stretch of blanks from the cursor goes as an erase of its columns,
// and a move past it where the run goes on, when that is shorter than the
// blanks and the terminal erases in the blanks' background; the erase
// leaves the cursor where it is.
bool erase_blanks(const Side& o, Difference& d, int i, int x, int blanks, bool goes_on) {
  const Screen& s = o.screen;
  std::uint8_t background = d.pens[passes_of(d, i)[x - 1]].background;
  if (!s.back_colour_erase && background != terminal_background) return false;
  int to = x + blanks - 1;
  int erase = to >= s.width && s.terminal_width == s.width ? 3 : 3 + (blanks >= 10 ? (blanks >= 100 ? 3 : 2) : 1);
  // Past it where the run goes on, or where the screen's cursor waits.
  bool cursor_after = s.y == d.rows[i] && s.x == to + 1 && !s.wrap_pending;
  int past = goes_on || cursor_after ? cursor_move_length(x, d.rows[i], to + 1, d.rows[i], s.bare_line_feed) : 0;
  if (erase + past >= blanks || !o.shown.position_known || o.shown.wrap_pending) return false;
  send_erase(o, d.rows[i], x, to);
  for (int c = x; c <= to; ++c) {
    std::uint16_t& q = passes_of(d, i)[c - 1];
    if (q == no_pass) continue;
    if (d.cells_of[q] > 0) --d.cells_of[q];
    q = no_pass;
  }
  if (goes_on) move_shown(o, to + 1, d.rows[i]);
  return true;
}

// The run of pass p from column x of row i: it goes on over the blanks
// still to be drawn in its background. Plain glyphs go out together, and
// a long stretch of blanks as an erase.
void send_run(const Side& o, Difference& d, int i, int x, int p) {
  Screen& s = o.screen;
  const RowCodes row = row_codes(o, d.rows[i]);
  char plain[max_columns];
  int n = 0;
  auto flush = [&] {
    send_plain_glyphs(o, {plain, static_cast<std::size_t>(n)});
    n = 0;
  };
  while (x <= s.width && in_run(d, row, i, x, p)) {
    std::uint8_t code = row.at(x);
    if (code == ' ') {
      int blanks = blanks_in_run(o, d, row, i, x, p);
      if (blanks > 4) {
        bool goes_on = x + blanks <= s.width && in_run(d, row, i, x + blanks, p);
        flush();
        if (erase_blanks(o, d, i, x, blanks, goes_on)) {
          x += blanks;
          continue;
        }
      }
    }
    std::uint16_t& q = passes_of(d, i)[x - 1];
    if (d.cells_of[q] > 0) --d.cells_of[q];
    q = no_pass;
    ++x;
    if (code >= 0x20 && code < 0x7F) {
      plain[n++] = static_cast<char>(code);
      continue;
    }
    flush();
    send_glyph(o, code);
    if (!o.shown.position_known) return;
  }
  flush();
}

// One pass: its pen once, then its cells and erases, nearest first.
// The last pass, of blanks in the screen's background, draws them in the
// screen's whole pen, which the colours go to next.
void send_pass(const Side& o, Difference& d, int p, bool last) {
  Screen& s = o.screen;
  PassIndex& index = o.scratch.index;
  if (!pass_left(d, p, index)) return;
  // The pen first, so that what is written over is written in it.
  Cell pen = pass_cell(o.shown, d.pens[p]);
  if (last && d.pens[p].blanks_only && s.pen.background == pen.background) {
    pen.text = s.pen.text;
    pen.blink = s.pen.blink;
  }
  show_cell_pen(o, pen);
  for (Step step = next_step(o, d, p, index); step.i >= 0; step = next_step(o, d, p, index)) {
    int i = step.i;
    int y = d.rows[i];
    if (step.from_row_start) {
      move_shown(o, 1, y);
      write_over(o, d, i, 1, step.x);
    } else if (step.write_over) {
      write_over(o, d, i, o.shown.x, step.x);
    } else if (!step.wraps) {
      move_shown(o, step.x, y);
    }
    if (d.erase[i] == p && step.x == d.erase_from[i] && passes_of(d, i)[step.x - 1] != p) {
      send_clear_to_edge(o, step.x);
      d.erase[i] = no_pass;
      continue;
    }
    send_run(o, d, i, step.x, p);
  }
}

// The bytes that write the cells `from` to x - 1 of row y again, as the
// screen holds them: -1 where one of them is not known, or the terminal's
// pen does not draw it, or terminals disagree on its width.
int write_over_bytes(const Side& o, int from, int x, int y) {
  Screen& s = o.screen;
  int cost = 0;
  for (int col = from; col < x; ++col) {
    const Cell& c = cell_at(s, col, y);
    if (!c.known || !pen_draws(o.shown, c) || !width_agreed(c.code)) return -1;
    cost += glyph_cost(s, c.code);
  }
  return cost;
}

void write_cells(const Side& o, int from, int x, int y) {
  for (int col = from; col < x; ++col) send_glyph(o, cell_at(o.screen, col, y).code);
}

// The cursor to column x of its row by writing the cells before it again,
// where they are right and the terminal's pen draws them so, and where
// that is shorter than a move.
// No move to the right is shorter than "ESC [ C".
constexpr int shortest_move_right = 3;

void write_up_to(const Side& o, int x, int y) {
  const Shown& t = o.shown;
  if (!t.position_known || t.wrap_pending || t.y != y || t.x >= x) return;
  if (x == t.x + 1) {
    // The one cell before it, the step after each character written: no
    // move to weigh, since every move right is longer than its glyph.
    const Cell& c = cell_at(o.screen, t.x, y);
    if (c.known && pen_draws(t, c) && width_agreed(c.code) && glyph_cost(o.screen, c.code) < shortest_move_right)
      send_glyph(o, c.code);
    return;
  }
  int cost = write_over_bytes(o, t.x, x, y);
  if (cost < 0 || (cost >= shortest_move_right && cost >= move_length(o, x, y))) return;
  write_cells(o, t.x, x, y);
}

// The orders tried: the terminal's own pen first, so that its pass needs
// no colour change; the largest pass first, so that it may write over the
// cells the others draw afterwards; the passes as they first come, blanks
// and all, in reading order.
constexpr int pass_orders = 3;

// The passes in the order `way`, once the rows are planned: blanks with
// no glyphs in their background first in the first two orders, then the
// glyphs'.
int order_passes(const Shown& t, const Difference& d, int way, int* order) {
  int n = 0;
  for (int p = 0; p < d.passes; ++p) {
    bool alone = d.pens[p].blanks_only;
    for (int q = 0; q < d.passes && alone; ++q)
      alone = d.pens[q].blanks_only || d.pens[q].background != d.pens[p].background;
    if (alone && way != 2) order[n++] = p;
    if (way == 2 && (alone || !d.pens[p].blanks_only)) order[n++] = p;
  }
  if (way == 2) return n;
  int glyphs_from = n;
  for (int p = 0; p < d.passes; ++p)
    if (!d.pens[p].blanks_only) order[n++] = p;
  int* glyphs = order + glyphs_from;
  int count = n - glyphs_from;
  // Sorted in place, the earlier first among equals (no buffer, unlike
  // the standard's stable sorts).
  auto rank = [&](int p) {
    if (way == 0) return pen_draws(t, pass_cell(t, d.pens[p])) ? 0 : 1;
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

void plan_rows(const Side& o, Difference& d) {
  d.passes = 0;
  std::fill_n(d.pass_of_pen, max_passes, std::int16_t{-1});
  for (int i = 0; i < d.count; ++i) plan_row(o, d, i);
}

void send_passes(const Side& o, Difference& d, const int* order, int n) {
  merge_blank_passes(d, order, n);
  build_index(d, o.scratch.index);
  for (int k = 0; k < n; ++k) send_pass(o, d, order[k], k == n - 1);
}

// The colour changes of an order, from the terminal's pen through each
// pass's: what tells orders apart where sending each would cost too much.
std::size_t pen_changes_bytes(const Shown& shown, const Difference& d, const int* order, int n) {
  std::size_t bytes = 0;
  Pen pen = shown.pen;
  bool known = shown.pen_known && !shown.reset_owed;
  for (int k = 0; k < n; ++k) {
    const PassPen& p = d.pens[order[k]];
    if (d.cells_of[order[k]] == 0) continue;
    Pen to{p.blanks_only ? pen.text : p.text, p.background, p.blanks_only ? pen.blink : p.blink};
    bytes += static_cast<std::size_t>(known ? encode_pen_change(pen, to).n : encode_pen_from_reset(to).n);
    pen = to;
    known = true;
  }
  return bytes;
}

// Orders are tried by sending each to the sink counting only for a
// difference of a few cells in a few colours, whose trials cost no more
// than a bounded number of steps; with many colours each pass has few
// cells, and the colour changes alone tell orders apart.
constexpr int tried_cells_limit = 512;
constexpr int tried_passes_limit = 8;

// The bytes of an order, sent from the plan with a copy of the terminal's
// side into the sink turned to counting for the while: it keeps what it
// holds, and no page of its own is touched for the count. The trial uses
// the plan up: what it changed is put back from the copy set aside before
// the trials (replan()). Where each
// order leaves the cursor and the colours counts too: what follows starts
// from the screen's.
template <class Send>
std::size_t bytes_counted(const Side& o, Send&& send) {
  Sink& counter = o.sink;
  counter.counting = true;
  counter.counted = 0;
  Shown shown = o.shown;
  Side side{o.screen, shown, counter, o.group, o.scratch};
  send(side);
  counter.counting = false;
  return counter.counted;
}

// After the passes, the cursor where the screen's is, and outside a group
// the colours, as a settle brings them.
void end_as_settled(const Side& o) {
  show_position_after_difference(o);
  if (!o.group.open) show_pen(o, o.screen.pen);
}

std::size_t trial_bytes(const Side& o, Difference& d, const int* order, int n) {
  return bytes_counted(o, [&](const Side& side) {
    send_passes(side, d, order, n);
    end_as_settled(side);
  });
}

// What a trial changes of the plan (the cells' passes, the erases and the
// count of each pass's cells) is put aside before the trials in the rows
// of the plan past those in use, so that it touches pages only as the plan
// does; false where they have no room for it.
std::uint16_t* plan_aside(Difference& d) { return d.pass + d.count * d.width; }

bool save_plan(Difference& d) {
  std::size_t cells = static_cast<std::size_t>(d.count * d.width);
  std::size_t needed = cells + static_cast<std::size_t>(d.count + d.passes);
  if (cells + needed > sizeof d.pass / sizeof d.pass[0]) return false;
  std::uint16_t* aside = plan_aside(d);
  std::copy_n(d.pass, cells, aside);
  std::copy_n(d.erase, d.count, aside + cells);
  std::copy_n(d.cells_of, d.passes, aside + cells + d.count);
  return true;
}

// The plan again as it was before a trial used it up.
void replan(const Side& o, Difference& d, bool saved) {
  if (!saved) {
    plan_rows(o, d);
    return;
  }
  std::size_t cells = static_cast<std::size_t>(d.count * d.width);
  const std::uint16_t* aside = plan_aside(d);
  std::copy_n(aside, cells, d.pass);
  std::copy_n(aside + cells, d.count, d.erase);
  std::copy_n(aside + cells + d.count, d.passes, d.cells_of);
}

// The first order, the terminal's pen first, is the shortest most often:
// it is sent at once, with no trial of its own, and the others counted
// from the terminal as it was before it; where one counts fewer bytes,
// the sink is cut back to where it stood and that one sent instead. Only
// where the sink surely holds the send with no drain between: a cell
// costs far less than send_bound_per_cell (a move and a glyph), a row
// than send_bound_per_row (an erase and a move past it), a pass than
// send_bound_per_pass (its colours).
constexpr std::size_t send_bound_per_cell = 32;
constexpr std::size_t send_bound_per_row = 32;
constexpr std::size_t send_bound_per_pass = 64;
constexpr std::size_t send_bound_more = 256;  // the position and colours after

bool sink_surely_holds(const Sink& sink, const Difference& d, int cells) {
  std::size_t bound = send_bound_per_cell * static_cast<std::size_t>(cells) +
                      send_bound_per_row * static_cast<std::size_t>(d.count) +
                      send_bound_per_pass * static_cast<std::size_t>(d.passes) + send_bound_more;
  return !sink.counting && sink.len + bound <= sizeof sink.bytes;
}

bool send_first_order_unless_beaten(const Side& o, Difference& d, const int (*orders)[max_passes], int ways, int n,
                                    int cells) {
  Sink& sink = o.sink;
  if (!sink_surely_holds(sink, d, cells)) return false;
  bool saved = save_plan(d);
  Shown before = o.shown;
  std::size_t start = sink.len;
  send_passes(o, d, orders[0], n);
  std::size_t best_bytes = sink.len - start + bytes_counted(o, end_as_settled);
  int best = 0;
  Side from{o.screen, before, sink, o.group, o.scratch};
  for (int way = 1; way < ways; ++way) {
    replan(o, d, saved);
    std::size_t bytes = trial_bytes(from, d, orders[way], n);
    if (bytes < best_bytes) {
      best_bytes = bytes;
      best = way;
    }
  }
  // A drain meanwhile, which the bound rules out, would keep the first.
  if (best == 0 || sink.len < start) return true;
  sink.len = start;
  o.shown = before;
  replan(o, d, saved);
  send_passes(o, d, orders[best], n);
  return true;
}

// A stretch that cleared the picture goes out as the clear and the rows
// drawn over it, instead of its difference from the rows shown before,
// where the guess of its bytes says that is shorter: a picture of another
// background, or one drawn anew.
constexpr int screen_clear_bytes = 6 + 8;  // "ESC [ H ESC [ J" and a change of colours

bool clear_is_shorter(const Side& o) {
  const Screen& s = o.screen;
  const Group& g = o.group;
  // A terminal that erases in its own background only would be sent a
  // screenful of blanks.
  if (!s.back_colour_erase && g.cleared_background != terminal_background) return false;
  Cell blank = blank_cell(g.cleared_background, true);
  int by_clear = screen_clear_bytes;
  int by_difference = 0;
  for (int i = 0; i < g.count && by_difference <= by_clear; ++i) {
    int y = g.changed[i];
    if (y > s.height) continue;
    by_clear += guessed_bytes(o, y, nullptr, 0, blank);
    by_difference += guessed_bytes(o, y, g.cells[y - 1], g.rows[y - 1].set_up, g.rows[y - 1].rest);
  }
  return by_clear < by_difference;
}

// The clear sent, in the terminal's pen for blanks of its background: the
// rows kept are then blank rows.
void send_picture_clear(const Side& o) {
  Group& g = o.group;
  Cell blank = blank_cell(g.cleared_background, true);
  send_screen_clear_as(o, pass_cell(o.shown, {0, g.cleared_background, false, true}));
  for (int i = 0; i < g.count; ++i) g.rows[g.changed[i] - 1] = {0, blank};
}

}  // namespace

void show_position_after_difference(const Side& o) {
  const Screen& s = o.screen;
  if (s.position_known && !s.wrap_pending) write_up_to(o, s.x, s.y);
  if (s.position_known) show_position(o);
}

namespace {

// A stretch that changed a few cells of one row, as a single write does,
// goes out as they stand from left to right, with no plan; a long blank,
// which an erase may send shorter, goes to the plan.
constexpr int small_change_columns = 16;
constexpr int small_change_blanks = 5;

// The cell of row y the stretch changed, as the terminal must get it.
bool cell_changed(const Group& g, const Cell* cells, int own, const Cell& rest, int x, int y) {
  const Cell& want = wanted_cell(cells, own, rest, x);
  return want.known && differs(kept_cell(g, x, y), want);
}

// The columns first to last of row y hold every cell changed: false where
// there is none, or where a blank that the plan may erase is among them.
bool small_change_bounds(const Side& o, int y, int& first, int& last) {
  const Screen& s = o.screen;
  const Group& g = o.group;
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  int to = std::min<int>(g.changed_to[y - 1], s.width);
  first = 0;
  int blanks = 0;
  bool glyph_seen = false;
  std::uint32_t glyph_pen = 0;
  for (int x = g.changed_from[y - 1]; x <= to; ++x) {
    bool changed = cell_changed(g, cells, own, rest, x, y);
    const Cell& want = wanted_cell(cells, own, rest, x);
    blanks = changed && want.code == ' ' ? blanks + 1 : 0;
    if (blanks >= small_change_blanks) return false;
    if (!changed) continue;
    // In one pen: in more, the plan's passes may send them shorter.
    if (first != 0 && want.background != wanted_cell(cells, own, rest, first).background) return false;
    if (want.code != ' ' && glyph_seen && pen_bits(want) != glyph_pen) return false;
    if (want.code != ' ') glyph_pen = pen_bits(want);
    glyph_seen = glyph_seen || want.code != ' ';
    if (first == 0) first = x;
    last = x;
  }
  return first != 0 && !(last == s.width && blanks > 0 && terminal_is_screen(s));
}

// From the terminal's cursor to column x of row y: by its own wrap after
// the last column of the row above, by writing over the cells between
// where that is shorter, or by a move.
void reach(const Side& o, int x, int y) {
  const Shown& t = o.shown;
  if (t.position_known && !t.wrap_pending && t.x == x && t.y == y) return;
  if (x == 1 && t.position_known && t.wrap_pending && t.y + 1 == y && terminal_is_screen(o.screen)) return;
  write_up_to(o, x, y);
  if (t.position_known && t.x != x && x > 1 && x <= 4) {
    // To column 1, and the row written over from there.
    int over = write_over_bytes(o, 1, x, y);
    if (over >= 0 && move_length(o, 1, y) + over < move_length(o, x, y)) {
      move_shown(o, 1, y);
      write_cells(o, 1, x, y);
    }
  }
  move_shown(o, x, y);
}

void send_small_change(const Side& o, int y, int first, int last) {
  Screen& s = o.screen;
  const Group& g = o.group;
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  for (int x = first; x <= last; ++x) {
    if (!cell_changed(g, cells, own, rest, x, y)) continue;
    const Cell& want = wanted_cell(cells, own, rest, x);
    reach(o, x, y);
    if (!pen_draws(o.shown, want)) show_cell_pen(o, want);
    send_glyph(o, want.code);
  }
}

bool sent_as_small_change(const Side& o) {
  const Screen& s = o.screen;
  const Group& g = o.group;
  if (g.count != 1 || g.cleared || g.changed[0] > s.height) return false;
  int y = g.changed[0];
  if (g.changed_to[y - 1] - g.changed_from[y - 1] >= small_change_columns) return false;
  int first = 0;
  int last = 0;
  if (!small_change_bounds(o, y, first, last)) return first == 0 && last == 0;
  send_small_change(o, y, first, last);
  return true;
}

void send_planned_difference(const Side& o);

}  // namespace

void send_difference(const Side& o) {
  if (o.group.count == 0 || sent_as_small_change(o)) return;
  send_planned_difference(o);
}

namespace {

// Apart from the few cells' path, whose frame it would weigh down.
[[gnu::noinline]] void send_planned_difference(const Side& o) {
  Screen& s = o.screen;
  Group& g = o.group;
  if (g.cleared && s.sequences && clear_is_shorter(o)) send_picture_clear(o);
  g.cleared = false;
  send_row_shifts(o);
  send_rows_moved_sideways(o);
  Difference& d = o.scratch.plan;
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
    d.rows[at] = static_cast<std::uint8_t>(y);
  }
  // Three orders of the passes are tried, and the shortest sent; only
  // those that differ, and none when there is one order only.
  plan_rows(o, d);
  int orders[pass_orders][max_passes];
  int n = 0;
  int ways = 0;
  for (int way = 0; way < pass_orders; ++way) {
    n = order_passes(o.shown, d, way, orders[ways]);
    bool seen = false;
    for (int k = 0; k < ways && !seen; ++k) seen = std::equal(orders[k], orders[k] + n, orders[ways]);
    if (!seen) ++ways;
  }
  int cells = 0;
  for (int p = 0; p < d.passes; ++p) cells += d.cells_of[p];
  bool tried = cells <= tried_cells_limit && d.passes <= tried_passes_limit;
  int best = 0;
  std::size_t best_bytes = 0;
  if (tried && ways > 1 && send_first_order_unless_beaten(o, d, orders, ways, n, cells)) return;
  bool saved = tried && ways > 1 && save_plan(d);
  for (int way = 0; ways > 1 && way < ways; ++way) {
    if (tried && way > 0) replan(o, d, saved);
    std::size_t bytes = tried ? trial_bytes(o, d, orders[way], n) : pen_changes_bytes(o.shown, d, orders[way], n);
    if (way == 0 || bytes < best_bytes) {
      best_bytes = bytes;
      best = way;
    }
  }
  if (tried && ways > 1) replan(o, d, saved);
  send_passes(o, d, orders[best], n);
}

}  // namespace

}  // namespace quinvel::crt
