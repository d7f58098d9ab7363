// What the terminal shows, as the console layer keeps it: the character
// and colours of every cell, the cursor and the current colours. Pure
// state: no bytes are made here (see output.hpp for the operations, and
// encode.hpp for the bytes).
#pragma once

#include <cstdint>

#include "crt/encode.hpp"
#include "crt/text_parser.hpp"

namespace quinvel::crt {

// The largest screen the layer follows; a larger terminal is used as if
// it had this size.
inline constexpr int max_columns = 255;
inline constexpr int max_rows = 255;

// The background of a cell cleared before any background was named: the
// terminal's own, which is counted as black but need not be.
inline constexpr std::uint8_t terminal_background = 255;

// A plain record without initial values, so that the screen's large array
// of them costs nothing until used: screen_reset() and screen_resize() set
// every cell in use (blank_cell()).
struct Cell {
  std::uint8_t code;        // the ISO-8859-1 byte shown; control bytes show as blanks
  std::uint8_t text;
  std::uint8_t background;  // 0..7, or terminal_background
  bool blink;
  bool known;   // the terminal surely shows this cell so: written or cleared by the layer
  bool erased;  // blank by a clear, not by a written blank
};

// A blank cleared in `background`.
Cell blank_cell(std::uint8_t background, bool known);

// Where the terminal's own cursor and colours stand, which may lag behind
// the screen's until the bytes that bring them along are sent.
struct Shown {
  int x = 1;
  int y = 1;
  bool wrap_pending = false;
  bool position_known = true;
  Pen pen;
  bool pen_known = true;
  bool default_background = true;  // no background named yet: the terminal's own
  // A clear to the end of a row not sent yet: text written from its first
  // column on covers part of it, and only what is left of it, where the row
  // was not blank already, is sent.
  bool clear_pending = false;
  int clear_row = 0;
  int clear_from = 0;
  int clear_covered = 0;   // the last column written over since
  Pen clear_pen;
  Cell before_clear[max_columns];  // the row as it was, from clear_from on
};

struct Screen {
  int width = 80;
  int height = 25;
  int x = 1;                   // 1-based column where the next character goes
  int y = 1;                   // 1-based row
  bool wrap_pending = false;   // the last character filled the last column
  bool position_known = true;  // false until the terminal has said where its cursor is
  Pen pen;                     // current colours
  bool sequences = true;       // false: output is no terminal, text only
  bool utf8 = false;           // the terminal takes UTF-8
  bool bare_line_feed = true;  // LF moves down without a carriage return
  bool every_clear = false;    // send clears even where they change nothing
  unsigned long scrolled = 0;  // rows scrolled up since the start
  Shown shown;
  Escape escape;
  Cell cells[max_rows][max_columns];
};

void screen_reset(Screen& screen, int width, int height, bool sequences, bool utf8);

Cell& cell_at(Screen& screen, int x, int y);
const Cell& cell_at(const Screen& screen, int x, int y);

// Rows move up one; the new bottom row is blank in `background`, and not
// known, since terminals differ in what they fill it with.
void screen_scroll(Screen& screen, std::uint8_t background);

// Cells from column `from` to column `to` of a row become blanks.
void screen_blank(Screen& screen, int row, int from, int to, std::uint8_t background, bool known);

// True when the cells from `from` to the right edge are known blanks in
// `background`.
bool screen_blank_from(const Screen& screen, int row, int from, std::uint8_t background);

// A new size: the cursor row stays on the screen, the rows above it
// moving up as far as needed; cells outside the old size come in as
// unknown blanks in the current background.
void screen_resize(Screen& screen, int width, int height);

}  // namespace quinvel::crt
