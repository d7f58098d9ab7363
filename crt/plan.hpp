// The records of a difference's plan: which pass sends each cell changed,
// and where the cells of each pass lie (difference.cpp).
#pragma once

#include <cstdint>

#include "crt/records.hpp"

namespace quinvel::crt {

// The colours a pass draws in: a glyph's whole pen, or for blanks alone
// their background, the text colour staying what the terminal has.
struct PassPen {
  std::uint8_t text;
  std::uint8_t background;  // as a cell has it: 0..7, or terminal_background
  bool blink;
  bool blanks_only;
};

inline constexpr std::uint16_t no_pass = 0xFFFF;
inline constexpr int max_passes = 17 * 9 * 2 + 9;

// The work of one difference: for each cell of the rows changed, whether
// the terminal has yet to get it, and in which pass. The small arrays
// first, in numbers no wider than their values need, and the cells'
// passes packed at the screen's width, so that a difference of a few rows
// touches a page or two of it.
struct alignas(page_bytes) Difference {
  int count = 0;
  int passes = 0;
  int width = 0;
  std::uint8_t rows[max_rows];  // window rows changed, top to bottom
  std::uint16_t erase[max_rows];  // the pass that erases the row's tail, or no_pass
  std::uint8_t last[max_rows];    // no cell of any pass past it; at most `width`
  std::uint8_t erase_from[max_rows];
  PassPen pens[max_passes];
  std::int16_t pass_of_pen[max_passes];  // by pen_key(), -1 while no pass has the pen
  std::uint16_t cells_of[max_passes];    // at most the screen's cells
  std::uint16_t pass[max_rows * max_columns];  // by index in `rows`, then column; no_pass once right
};

// Where the cells of each pass lie, built for the order being sent: for
// each pass the rows that hold its cells, in order, each with the first
// of its columns still to look at, and for each cell the next column of
// the same pass in its row; so that finding a pass's next cell costs
// about the cells it passes over, not the width of the screen.
struct alignas(page_bytes) PassIndex {
  // Entry numbers, below max_rows * max_columns + max_rows, which a
  // 16-bit number holds: the index's head then fits a page with its first
  // entries.
  std::uint16_t from[max_passes + 1];  // pass p's entries: from[p] to from[p + 1] - 1
  std::uint16_t first_live[max_passes];  // before it, no entry of the pass holds a cell still to send
  struct Entry {
    std::uint8_t row;   // an index in Difference::rows
    std::uint8_t head;  // a column, 0 when none is left
  } entry[max_rows * max_columns + max_rows];
  std::uint8_t next[max_rows * max_columns];             // by cell, as Difference::pass; 0: none
};

}  // namespace quinvel::crt
