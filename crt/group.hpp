// Stretches and output groups. Every operation changes the screen alone,
// keeping first, for the current stretch, each row it changes as the
// terminal showed it; what the stretch changed goes out as one difference
// (difference.hpp) when it settles: at the end of the operation outside a
// program's group, which is then a group of one, and at the group's end,
// or a flush, inside one. What is no cell (control bytes passed on,
// scrolls, erases written as text, a clear of the screen) goes out at its
// turn as a side effect, after what the stretch changed before it.
#pragma once

#include <cstdint>

#include "crt/difference.hpp"
#include "crt/moved_rows.hpp"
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

// The work of sending a group's difference, each screen's own: the plan,
// the index of its passes, the search for rows that moved.
struct GroupScratch {
  Difference plan;
  PassIndex index;
  RowSearch search;
  GroupAside aside;
};

struct Output;
struct Side;
struct Sink;

// The group opens on what the terminal shows; at its close what it
// changed goes out.
// No stretch and no program's group, as at start.
void reset_group(Group& group);

void open_group(Output& output);
void close_group(Output& output, Sink& sink);
void give_up_group(Output& output);

// What the terminal shows of window row y, kept before the group's first
// change to it in this stretch, columns `from` to `to` about to change.
void keep_row(Output& output, int y, int from, int to);

// The picture was cleared in `background` inside the group: every row
// changed is kept, and the rows not kept are blanks of it.
void picture_cleared(Output& output, std::uint8_t background);

// Another writer around the open group: the rows the group changed are put
// aside and the screen shows what the terminal shows, the group closed,
// for the writer's operation; afterwards the group opens again on what
// the terminal then shows, its rows back over the writer's cells except
// where the writer changed them.
void step_out_of_group(Output& output);
void step_back_into_group(Output& output);

// The terminal shows what the screen holds: a new stretch begins.
void new_stretch(Output& output);

// A side effect inside a group goes out at its turn: what the stretch
// changed before it first (unless the side effect covers it all), then
// its own bytes; a new stretch begins after it.
void begin_side_effect(Output& output, Sink& sink, bool send_changes = true);
void end_side_effect(Output& output, Sink& sink);

// What the stretch changed, sent from what the terminal showed when it
// began, the cursor brought where the screen's is; a new stretch begins.
void settle_group(Output& output, Sink& sink);

}  // namespace quinvel::crt
