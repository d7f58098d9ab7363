// The records every layer of output shares: a cell, a row, and where the
// terminal's own cursor and colours stand. Each layer's own records are
// in its header: the group's in group.hpp, the difference's plan in
// difference.hpp, the search for rows that moved in moved_rows.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crt/encode.hpp"
#include "crt/sink.hpp"

namespace quinvel::crt {

// The largest screen the layer follows; a larger terminal is used as if
// it had this size.
inline constexpr int max_columns = 255;
inline constexpr int max_rows = 255;

// The large arrays each begin a page, so that a screen of a few rows
// touches the first page or two of each, however the records before them
// fall.
inline constexpr std::size_t page_bytes = 4096;

// The background of a cell written or cleared while no background was
// named: the terminal's own, whatever colour that is.
inline constexpr std::uint8_t terminal_background = default_colour;

// A plain record without initial values, so that the screen's large array
// of them costs nothing until used: a row's cells are set when the row is
// first written (Row). Four bytes, the flags in the last: a row of the
// largest screen then takes a quarter of a page.
struct Cell {
  std::uint8_t code;        // the ISO-8859-1 byte shown; control bytes show as blanks
  std::uint8_t text;        // 0..15, or default_colour
  std::uint8_t background;  // 0..7, or terminal_background
  bool blink : 1;
  bool known : 1;   // the terminal surely shows this cell so: written or cleared by the layer
  bool erased : 1;  // blank by a clear, not by a written blank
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
  bool reset_owed = false;  // the colours' reset not sent yet: it goes with the first colours
};

// A row of the screen: the columns up to `set_up` hold cells of their own,
// every column past them holds `rest`. A clear to the end of a row, and a
// row scrolled in, only change `rest`; a row's cells are set when it is
// first written (screen_row()).
struct Row {
  int set_up;
  Cell rest;
};

}  // namespace quinvel::crt
