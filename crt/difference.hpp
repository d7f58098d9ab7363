// The difference an output group sends: from what the terminal showed
// when the group's current stretch began, kept for each row before the
// group first changes it, to what the screen holds now, in as few bytes
// as the moves, colour changes, erases and cells written over allow.
#pragma once

#include "crt/screen.hpp"
#include "crt/sink.hpp"

namespace quinvel::crt {

// What the terminal shows of window row y, kept before the group's first
// change to it in this stretch.
void keep_row(Screen& screen, int y);

// The terminal shows what the screen holds: a new stretch begins.
void new_stretch(Screen& screen);

// What the stretch changed, sent from what the terminal shows: the pass
// of the terminal's own pen first, then one pass for each other pen.
void send_difference(Screen& screen, Sink& sink);

// After a difference, the terminal's cursor where the screen's is: by
// writing the cells before it on its row again where they are right and
// that is shorter than a move.
void show_position_after_difference(Screen& screen, Sink& sink);

}  // namespace quinvel::crt
