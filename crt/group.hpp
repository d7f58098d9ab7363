// Stretches and output groups. Every operation changes the screen alone,
// keeping first, for the current stretch, each row it changes as the
// terminal showed it; what the stretch changed goes out as one difference
// (difference.hpp) when it settles: at the end of the operation outside a
// program's group, which is then a group of one, and at the group's end,
// or a flush, inside one. What is no cell (control bytes passed on,
// scrolls, erases written as text, a clear of the screen) goes out at its
// turn as a side effect, after what the stretch changed before it. The
// stretch's records are in stretch.hpp.
#pragma once

#include <cstdint>

namespace quinvel::crt {

struct Group;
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
