#include "crt/screen.hpp"

#include <algorithm>

namespace quinvel::crt {
namespace {

int slot_of_kept_row(const Screen& s, int kept_row) { return (s.first_slot + kept_row) % max_rows; }

int slot_of(const Screen& s, int y) { return screen_slot(s, y); }

// The row's own cells reach column `columns`, from what its rest held.
void set_up_to(Screen& s, int slot, int columns) {
  Row& r = s.rows[slot];
  if (r.set_up >= columns) return;
  std::fill(s.cells[slot] + r.set_up, s.cells[slot] + columns, r.rest);
  r.set_up = columns;
}

void blank_row(Screen& s, int slot, const Cell& blank) { s.rows[slot] = {0, blank}; }

// Row `kept_row` of the rows kept (0: the first) and every one after it up
// to `count` rows set blank.
void blank_kept_rows(Screen& s, int kept_row, int count, const Cell& blank) {
  int slot = slot_of_kept_row(s, kept_row);
  for (int i = 0; i < count; ++i) {
    blank_row(s, slot, blank);
    if (++slot == max_rows) slot = 0;
  }
}

bool same_cell(const Cell& a, const Cell& b) {
  return a.code == b.code && a.text == b.text && a.background == b.background && a.blink == b.blink &&
         a.known == b.known && a.erased == b.erased;
}

}  // namespace

Cell blank_cell(std::uint8_t background, bool known) {
  return {' ', 7, background, false, known, true};
}

void screen_reset(Screen& screen, int width, int height, bool sequences, bool utf8) {
  screen.terminal_width = std::max(width, 1);
  screen.terminal_height = std::max(height, 1);
  screen.width = std::clamp(width, 1, max_columns);
  screen.height = std::clamp(height, 1, max_rows);
  screen.x = 1;
  screen.y = 1;
  screen.wrap_pending = false;
  screen.position_known = true;
  screen.pen = Pen{};
  screen.bold_on_default = false;
  screen.sequences = sequences;
  screen.utf8 = utf8;
  screen.bare_line_feed = true;
  screen.every_clear = false;
  screen.back_colour_erase = true;
  screen.encoding_pending = false;
  screen.picture_known = false;
  screen.scrolled = 0;
  // Only the rows in use, and none of their cells: the rest of the array
  // is never touched.
  screen.first_slot = 0;
  screen.rows_kept = screen.height;
  screen.rows_above = 0;
  blank_kept_rows(screen, 0, screen.height, blank_cell(terminal_background, false));
}

Cell* screen_row(Screen& s, int y) {
  int slot = slot_of(s, y);
  set_up_to(s, slot, s.width);
  return s.cells[slot];
}

// Setting a row's cells up changes nothing it shows.
const Cell* screen_row(const Screen& s, int y) { return screen_row(const_cast<Screen&>(s), y); }

Cell& cell_to_set_up(Screen& s, int x, int y) {
  int slot = slot_of(s, y);
  set_up_to(s, slot, x);
  return s.cells[slot][x - 1];
}

// The bottom row kept scrolls the rows kept: their first row goes; a window
// above the bottom of the rows kept moves down over them, the row it takes
// in coming blank as the terminal shows it.
void screen_scroll(Screen& s, std::uint8_t background) {
  Cell blank = blank_cell(background, false);
  if (s.rows_above + s.height < s.rows_kept) {
    ++s.rows_above;
  } else {
    s.first_slot = slot_of_kept_row(s, 1);
  }
  blank_row(s, slot_of(s, s.height), blank);
  ++s.scrolled;
}

void screen_blank(Screen& s, int row, int from, int to, std::uint8_t background, bool known) {
  Cell blank = blank_cell(background, known);
  int slot = slot_of(s, row);
  if (to >= s.width) {
    if (s.rows[slot].set_up < from && same_cell(s.rows[slot].rest, blank)) return;  // so already
    set_up_to(s, slot, from - 1);
    s.rows[slot] = {from - 1, blank};
    return;
  }
  set_up_to(s, slot, to);
  for (int col = from; col <= to; ++col) s.cells[slot][col - 1] = blank;
}

void screen_clear(Screen& s, std::uint8_t background, bool known) {
  s.first_slot = slot_of(s, 1);
  s.scrolled -= static_cast<unsigned long>(s.rows_above);
  s.rows_above = 0;
  s.rows_kept = s.height;
  blank_kept_rows(s, 0, s.height, blank_cell(background, known));
}

bool screen_blank_from(const Screen& s, int row, int from, std::uint8_t background) {
  int own = 0;
  Cell rest;
  const Cell* cells = screen_row_own(s, row, own, rest);
  auto blank = [&](const Cell& c) { return c.known && c.erased && c.background == background; };
  for (int col = from; col <= own; ++col)
    if (!blank(cells[col - 1])) return false;
  return own >= s.width || blank(rest);
}

void screen_resize(Screen& s, int width, int height) {
  s.terminal_width = std::max(width, 1);
  s.terminal_height = std::max(height, 1);
  width = std::clamp(width, 1, max_columns);
  height = std::clamp(height, 1, max_rows);
  if (height < s.height && s.y > height) {
    int hidden = s.y - height;
    s.rows_above += hidden;
    s.scrolled += static_cast<unsigned long>(hidden);
    s.y = height;
  } else if (height > s.height) {
    int back = std::min(s.rows_above, height - s.height);
    s.rows_above -= back;
    s.scrolled -= static_cast<unsigned long>(back);
    s.y += back;
    int added = s.rows_above + height - s.rows_kept;
    if (added > 0) {
      blank_kept_rows(s, s.rows_kept, added, blank_cell(s.pen.background, false));
      s.rows_kept += added;
    }
  }
  s.width = width;
  s.height = height;
  if (s.x > width) s.x = width;
  if (s.x < width) s.wrap_pending = false;
}

}  // namespace quinvel::crt
