// Rows that moved: found by the hashes of what the terminal shows and what
// is wanted, and sent as lines deleted and inserted, or as characters
// deleted and inserted in a row moved sideways, where that saves bytes.
#pragma once

#include <cstdint>

#include "crt/records.hpp"

namespace quinvel::crt {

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

struct Screen;
struct Side;

// Rows moved up or down inside the stretch's rows go out as lines deleted
// and inserted, where that saves bytes; the rows kept then say what the
// terminal shows after it.
void send_row_shifts(const Side& side);

// A row whose cells moved a column or two sideways goes out as characters
// deleted or inserted, where that saves bytes.
void send_rows_moved_sideways(const Side& side);

// The bytes row y is guessed to cost drawn over what the terminal shows
// there (`shown_cells`, `shown_own` and `shown_rest`, as a row is kept).
int guessed_bytes(const Side& side, int y, const Cell* shown_cells, int shown_own, const Cell& shown_rest);

}  // namespace quinvel::crt
