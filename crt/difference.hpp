// The difference a stretch sends: what it changed, from what the terminal
// showed when it began, in as few bytes as the moves, colour changes,
// erases and cells written over allow. Its records, the plan and the
// index of its passes, are in plan.hpp.
#pragma once

namespace quinvel::crt {

struct Side;

// What the stretch changed, sent from what the terminal shows: a few
// cells of one row as they stand, more by the plan: the pass of the
// terminal's own pen first, then one pass for each other pen.
void send_difference(const Side& side);

// After a difference, the terminal's cursor where the screen's is: by
// writing the cells before it on its row again where they are right and
// that is shorter than a move.
void show_position_after_difference(const Side& side);

}  // namespace quinvel::crt
