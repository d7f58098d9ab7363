#include "crt/group.hpp"

#include <algorithm>
#include <cstdint>

#include "crt/cells.hpp"
#include "crt/difference.hpp"
#include "crt/output_state.hpp"
#include "crt/screen.hpp"
#include "crt/shown.hpp"
#include "crt/sink.hpp"

namespace quinvel::crt {

void picture_cleared(Output& o, std::uint8_t background) {
  Group& g = o.group;
  if (!g.open) return;
  g.cleared = true;
  g.cleared_background = background;
}

void keep_row(Output& o, int y, int from, int to) {
  Screen& s = o.screen;
  Group& g = o.group;
  if (!s.sequences) return;
  if (g.kept[y - 1]) {
    g.changed_from[y - 1] = static_cast<std::uint8_t>(std::min<int>(g.changed_from[y - 1], from));
    g.changed_to[y - 1] = static_cast<std::uint8_t>(std::max<int>(g.changed_to[y - 1], to));
    return;
  }
  g.kept[y - 1] = true;
  g.changed_from[y - 1] = static_cast<std::uint8_t>(from);
  g.changed_to[y - 1] = static_cast<std::uint8_t>(to);
  g.changed[g.count++] = static_cast<std::uint8_t>(y);
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, y, own, rest);
  g.rows[y - 1] = {own, rest};
  std::copy(cells, cells + own, g.cells[y - 1]);
}

namespace {

void copy_row(Row& to_row, Cell* to_cells, const Row& from_row, const Cell* from_cells, int width) {
  to_row = from_row;
  std::copy_n(from_cells, std::min(from_row.set_up, width), to_cells);
  to_row.set_up = std::min(from_row.set_up, width);
}

// Window row `y` of the screen, its own cells and rest.
void take_screen_row(Output& o, int y, Row& row, Cell* cells) {
  Screen& s = o.screen;
  int own = 0;
  Cell rest;
  const Cell* from = screen_row_own(s, y, own, rest);
  copy_row(row, cells, {own, rest}, from, s.width);
}

void put_screen_row(Output& o, int y, const Row& row, const Cell* cells) {
  Screen& s = o.screen;
  int slot = screen_slot(s, y);
  copy_row(s.rows[slot], s.cells[slot], row, cells, s.width);
}

// Old row y of the group, now at row `to` after the writer's scrolls: what
// the terminal shows there is kept, and the screen wants the group's cells
// but where the writer changed what the terminal showed.
void merge_row(Output& o, int y, int to) {
  Screen& s = o.screen;
  Group& g = o.group;
  GroupAside& a = o.scratch.aside;
  Cell* screen_cells = screen_row(s, to);
  const Row wanted_row = a.rows[y - 1];
  const Row shown_row = a.shown_rows[y - 1];
  for (int x = 1; x <= s.width; ++x) {
    Cell before = x <= shown_row.set_up ? a.shown_cells[y - 1][x - 1] : shown_row.rest;
    Cell after = screen_cells[x - 1];
    const Cell& wanted = x <= wanted_row.set_up ? a.cells[y - 1][x - 1] : wanted_row.rest;
    g.cells[to - 1][x - 1] = after;
    screen_cells[x - 1] = same_cell(before, after) ? wanted : after;
  }
  g.rows[to - 1] = {s.width, screen_cells[s.width - 1]};
}

}  // namespace

// The writer's operation is a stretch of its own: the group's rows kept,
// and what the terminal showed of them, wait in the aside.
void step_out_of_group(Output& o) {
  Screen& s = o.screen;
  Group& g = o.group;
  if (!g.open) return;
  GroupAside& a = o.scratch.aside;
  a.scrolled = s.scrolled;
  std::fill(a.kept, a.kept + max_rows, false);
  for (int i = 0; i < g.count; ++i) {
    int y = g.changed[i];
    if (y > s.height) continue;
    a.kept[y - 1] = true;
    take_screen_row(o, y, a.rows[y - 1], a.cells[y - 1]);
    copy_row(a.shown_rows[y - 1], a.shown_cells[y - 1], g.rows[y - 1], g.cells[y - 1], s.width);
    put_screen_row(o, y, g.rows[y - 1], g.cells[y - 1]);
  }
  new_stretch(o);
  g.open = false;
}

// Rows are merged from the top, so that a row the writer's scrolls moved
// up lands on one merged already. The writer's stretch was sent.
void step_back_into_group(Output& o) {
  Screen& s = o.screen;
  Group& g = o.group;
  if (g.open || !s.sequences) return;
  GroupAside& a = o.scratch.aside;
  long up = std::max(0L, static_cast<long>(s.scrolled) - static_cast<long>(a.scrolled));
  new_stretch(o);
  for (int y = 1; y <= s.height; ++y) {
    if (!a.kept[y - 1]) continue;
    long to = y - up;
    if (to < 1) continue;  // scrolled away, with what the terminal showed there
    merge_row(o, y, static_cast<int>(to));
    g.kept[to - 1] = true;
    g.changed_from[to - 1] = 1;
    g.changed_to[to - 1] = static_cast<std::uint8_t>(s.width);
    g.changed[g.count++] = static_cast<std::uint8_t>(to);
  }
  g.open = true;
}

void new_stretch(Output& o) {
  Group& g = o.group;
  for (int i = 0; i < g.count; ++i) g.kept[g.changed[i] - 1] = false;
  g.count = 0;
  g.cleared = false;
  g.carried = false;
}

void begin_side_effect(Output& o, Sink& sink, bool send_changes) {
  Screen& s = o.screen;
  Group& g = o.group;
  if (!s.sequences || g.side_effects++ > 0) return;
  if (send_changes) send_difference(side_of(o, sink));
}

void end_side_effect(Output& o, Sink&) {
  Screen& s = o.screen;
  Group& g = o.group;
  if (!s.sequences || --g.side_effects > 0) return;
  if (!g.carried) {
    new_stretch(o);
    return;
  }
  // The rows the scroll's own operation kept were sent as they changed.
  g.carried = false;
  for (int i = g.kept_at_scroll; i < g.count; ++i) g.kept[g.changed[i] - 1] = false;
  g.count = std::min(g.count, g.kept_at_scroll);
}

void settle_group(Output& o, Sink& sink) {
  send_difference(side_of(o, sink));
  show_position_after_difference(side_of(o, sink));
  new_stretch(o);
}

// The stretch so far goes with the group.
void open_group(Output& o) {
  Screen& s = o.screen;
  if (!s.sequences || o.group.open) return;
  o.group.open = true;
}

void close_group(Output& o, Sink& sink) {
  if (!o.group.open) return;
  settle_group(o, sink);
  o.group.open = false;
}

void reset_group(Group& g) {
  g.open = false;
  g.side_effects = 0;
  g.count = 0;
  g.cleared = false;
  g.carried = false;
  std::fill(g.kept, g.kept + max_rows, false);
}

void give_up_group(Output& o) {
  new_stretch(o);
  o.group.side_effects = 0;
  o.group.open = false;
}

}  // namespace quinvel::crt
