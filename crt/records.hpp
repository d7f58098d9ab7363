// The records the console keeps for a screen: its cells, where the
// terminal's own cursor and colours stand, and the output group's work.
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

// The rows of one search for rows that moved, by window row: the rows the
// group changed, what the terminal shows of them and what is wanted, and
// the bytes a row is guessed to cost drawn in place or over a blank row
// brought in (-1 until needed).
struct RowSearch {
  bool changed[max_rows + 2];
  std::uint64_t shown[max_rows + 2];
  std::uint64_t wanted[max_rows + 2];
  int in_place[max_rows + 2];
  int over_blank[max_rows + 2];
  std::uint64_t sorted[max_rows];  // the hashes of the rows shown, with their row in the low byte
  int count;
  Cell brought_in;  // a row brought in by a shift holds this cell
  bool pen_owed;    // the terminal's pen goes to brought_in's background before the first shift
};

// What the terminal showed when the current stretch began, of the window
// rows changed since; the terminal's cursor and colours are the screen's
// Shown, which only bytes sent change. Only the rows changed are copied; the
// arrays cost nothing until used. What a stretch of a few rows touches
// lies together, before the cells.
struct Group {
  // A program's group is open: its difference waits for its end. Outside
  // one, every operation is a group of its own, sent when it settles.
  bool open = false;
  int side_effects = 0;      // nested operations sent as they come
  // A scroll of the whole screen that the stretch goes on past: the rows
  // kept scroll with the terminal's, and those kept from `kept_at_scroll`
  // on were sent by the scroll's own operation.
  bool carried = false;
  int kept_at_scroll = 0;
  // The picture was cleared in this stretch, in this background: every
  // row not kept is a blank of it, and the difference may go out as an
  // erase of the screen and what was drawn after it, where that is shorter.
  bool cleared = false;
  std::uint8_t cleared_background = 0;
  int count = 0;             // rows kept, in `changed`
  bool kept[max_rows];       // by window row - 1
  std::uint8_t changed[max_rows];  // window rows, 1-based
  // The columns changed of each row kept, from and to (1-based), by
  // window row - 1.
  std::uint8_t changed_from[max_rows];
  std::uint8_t changed_to[max_rows];
  Row rows[max_rows];        // by window row - 1
  Cell cells[max_rows][max_columns];
};

// The rows a group changed as it wants them, and as the terminal showed
// them, put aside while another writer draws around the group on what the
// terminal shows, in a stretch of its own. No initial values: the aside
// costs no page until it is used.
struct GroupAside {
  unsigned long scrolled;  // the screen's scroll count when they were put aside
  bool kept[max_rows];     // the group's rows kept, by window row - 1
  Row rows[max_rows];          // wanted, by window row - 1
  Row shown_rows[max_rows];    // what the terminal showed of them
  Cell cells[max_rows][max_columns];
  Cell shown_cells[max_rows][max_columns];
};

// The work of sending a group's difference, each screen's own: the plan,
// the index of its passes, the search for rows that moved.
struct GroupScratch {
  Difference plan;
  PassIndex index;
  RowSearch search;
  GroupAside aside;
};

}  // namespace quinvel::crt
