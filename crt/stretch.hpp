// The records of a stretch and of a program's group (group.cpp).
#pragma once

#include <cstdint>

#include "crt/records.hpp"

namespace quinvel::crt {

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

}  // namespace quinvel::crt
