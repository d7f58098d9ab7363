// What the terminal is to show, as the console layer keeps it: the
// character and colours of every cell, the cursor and the current
// colours. Pure state: no bytes are made here (see output.hpp for the
// operations, shown.hpp for the terminal's side, and encode.hpp for the
// bytes).
#pragma once

#include <cstdint>

#include "crt/encode.hpp"
#include "crt/records.hpp"

namespace quinvel::crt {

// The rows kept are a ring of row slots: a scroll moves the ring's first
// slot and no cells. Besides the rows of the window, the rows kept hold
// the rows a window made lower hid above and below it, and every row
// keeps its columns up to the capacity, so that a window that grows again
// shows them. The rows kept are the screen as the tallest window since
// the last clear of the screen would show it: a line end on its bottom row
// scrolls its top row away for good.
struct Screen {
  int width = 80;              // the window, as far as the capacity goes
  int height = 25;
  int terminal_width = 80;     // the terminal's own size, which may be larger
  int terminal_height = 25;
  int x = 1;                   // 1-based column where the next character goes
  int y = 1;                   // 1-based row
  bool wrap_pending = false;   // the last character filled the last column
  bool position_known = true;  // false until the terminal has said where its cursor is
  Pen pen;                     // current colours
  bool bold_on_default = false;  // bold asked in text while the text colour is the default
  bool sequences = true;       // false: output is no terminal, text only
  bool utf8 = false;           // the terminal takes UTF-8
  bool bare_line_feed = true;  // LF moves down without a carriage return
  bool every_clear = false;    // send clears even where they change nothing
  // The terminal erases and brings rows in in its pen's background (bce);
  // otherwise in its own default background, whatever its pen.
  bool back_colour_erase = true;
  bool encoding_pending = false;  // the terminal's encoding not known yet: codes of 128 or more wait
  // The terminal shows the picture kept here, but for the cells not known:
  // false until a clear or a repaint was sent, and again once output the
  // console could not see may have changed it.
  bool picture_known = false;
  // Rows the window's top has moved down through the rows kept since the
  // start: by scrolls, and by windows made lower; a window made taller
  // brings rows back and takes from it.
  unsigned long scrolled = 0;
  int first_slot = 0;          // the ring slot of the first row kept
  int rows_kept = 25;          // rows_above + height + the rows below the window
  int rows_above = 0;          // rows kept above the window's top
  // What an operation touches first lies together, on the first pages;
  // the large array comes after it, from the start of a page.
  Row rows[max_rows];
  alignas(page_bytes) Cell cells[max_rows][max_columns];
};

void screen_reset(Screen& screen, int width, int height, bool sequences, bool utf8);

// Row y of the window (1-based); index 0 is column 1, and the columns up
// to the window's width are set up. cell_at() (below) sets a row up only as
// far as the cell it gives.
Cell* screen_row(Screen& screen, int y);
const Cell* screen_row(const Screen& screen, int y);

// cell_at() where the row's cells are not set up that far yet.
Cell& cell_to_set_up(Screen& screen, int x, int y);

// The ring slot of row y, for the accessors alone.
inline int screen_slot(const Screen& s, int y) {
  int slot = s.first_slot + s.rows_above + y - 1;
  return slot >= max_rows ? slot - max_rows : slot;
}

// Row y as it is kept, for scans that must not cost more on a wider
// window: its cells of their own from column 1 to `own` (no further than
// the width), and the cell that every column after them holds. Nothing is
// set up.
inline Cell* screen_row_own(Screen& s, int y, int& own, Cell& rest) {
  int slot = screen_slot(s, y);
  own = s.rows[slot].set_up < s.width ? s.rows[slot].set_up : s.width;
  rest = s.rows[slot].rest;
  return s.cells[slot];
}

inline const Cell* screen_row_own(const Screen& s, int y, int& own, Cell& rest) {
  int slot = screen_slot(s, y);
  own = s.rows[slot].set_up < s.width ? s.rows[slot].set_up : s.width;
  rest = s.rows[slot].rest;
  return s.cells[slot];
}

inline Cell& cell_at(Screen& s, int x, int y) {
  int slot = screen_slot(s, y);
  return s.rows[slot].set_up >= x ? s.cells[slot][x - 1] : cell_to_set_up(s, x, y);
}

inline const Cell& cell_at(const Screen& s, int x, int y) {
  int slot = screen_slot(s, y);
  return s.rows[slot].set_up >= x ? s.cells[slot][x - 1] : cell_to_set_up(const_cast<Screen&>(s), x, y);
}

// The cells past row y's own are known to the terminal as they are.
inline void screen_row_rest_known(Screen& s, int y) { s.rows[screen_slot(s, y)].rest.known = true; }

// The window's rows move up one; the new bottom row is blank in
// `background`, and not known, since terminals differ in what they fill it
// with.
void screen_scroll(Screen& screen, std::uint8_t background);

// Cells from column `from` to column `to` of a row become blanks; a `to`
// at the right edge or past it reaches the row's end beyond the window too.
void screen_blank(Screen& screen, int row, int from, int to, std::uint8_t background, bool known);

// Every cell blank, the window's and those kept beyond it: the rows kept
// are the window's rows alone.
void screen_clear(Screen& screen, std::uint8_t background, bool known);

// True when the cells from `from` to the right edge are known blanks in
// `background`.
bool screen_blank_from(const Screen& screen, int row, int from, std::uint8_t background);

// A new size of the terminal, the window being that size up to the
// capacity. A window made lower keeps the cursor row in it, the rows above
// moving up out of it as far as needed and the rows below it kept; one
// made taller brings back the rows it hid above, then those below, then
// new blank rows, unknown, in the current background. Columns past the
// width are kept and come back when it grows.
void screen_resize(Screen& screen, int width, int height);

}  // namespace quinvel::crt
