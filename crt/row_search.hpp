// The record of a search for rows that moved (moved_rows.cpp).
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

}  // namespace quinvel::crt
