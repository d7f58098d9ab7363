// An output group: between its begin and its end, the operations change
// the screen and send nothing but their side effects that are no cells;
// what changed goes out as the difference from what the terminal showed
// when the group's current stretch began, in as few bytes as the moves,
// colour changes, erases and cells written over allow. The group's
// records, and its work, which the console keeps for each screen.
#pragma once

#include <cstdint>

#include "crt/records.hpp"

namespace quinvel::crt {

struct Screen;
struct Side;
struct Sink;

// The group opens on what the terminal shows; at its close what it
// changed goes out.
void open_group(Screen& screen);
void close_group(Screen& screen, Sink& sink);
void give_up_group(Screen& screen);

// What the terminal shows of window row y, kept before the group's first
// change to it in this stretch, columns `from` to `to` about to change.
void keep_row(Screen& screen, int y, int from, int to);

// The picture was cleared in `background` inside the group: every row
// changed is kept, and the rows not kept are blanks of it.
void picture_cleared(Screen& screen, std::uint8_t background);

// Another writer around the open group: the rows the group changed are put
// aside and the screen shows what the terminal shows, the group closed,
// for the writer's operation; afterwards the group opens again on what
// the terminal then shows, its rows back over the writer's cells except
// where the writer changed them.
void step_out_of_group(Screen& screen);
void step_back_into_group(Screen& screen);

// The terminal shows what the screen holds: a new stretch begins.
void new_stretch(Screen& screen);

// A side effect inside a group goes out at its turn: what the stretch
// changed before it first (unless the side effect covers it all), then
// its own bytes; a new stretch begins after it.
void begin_side_effect(Screen& screen, Sink& sink, bool send_changes = true);
void end_side_effect(Screen& screen, Sink& sink);

// A scroll of the whole screen by a line end or a wrap on the bottom row,
// a side effect like the others, except that the stretch goes on past it
// when the row it takes off the screen is as the terminal shows it and the
// rows changed are of more than one colour: they then go out with the rows
// written after the scroll, each colour's pass serving them all.
void begin_scroll(Screen& screen, Sink& sink);

// The screen scrolled up one row: the rows kept of a stretch carried past
// it scroll with it.
void scroll_kept_rows(Screen& screen);

// What the stretch changed, sent from what the terminal showed when it
// began, the cursor brought where the screen's is; a new stretch begins.
void settle_group(Screen& screen, Sink& sink);

// What the stretch changed, sent from what the terminal shows: the pass
// of the terminal's own pen first, then one pass for each other pen.
void send_difference(const Side& side);

// After a difference, the terminal's cursor where the screen's is: by
// writing the cells before it on its row again where they are right and
// that is shorter than a move.
void show_position_after_difference(const Side& side);

}  // namespace quinvel::crt
