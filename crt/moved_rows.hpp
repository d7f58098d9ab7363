// Rows that moved: found by the hashes of what the terminal shows and what
// is wanted, and sent as lines deleted and inserted, or as characters
// deleted and inserted in a row moved sideways, where that saves bytes.
// The search's record is in row_search.hpp.
#pragma once

#include "crt/records.hpp"

namespace quinvel::crt {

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
