// Output interpretation: the console's operations on the screen it keeps
// (screen.hpp). An operation changes the screen at once and sends only
// what is no cell; the cells it changed, and the terminal's cursor and
// colours, go out as the stretch's difference at out_settle(), so that a
// move followed by another move, or a colour set and set back, costs
// nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "crt/encode.hpp"
#include "crt/output_state.hpp"
#include "crt/screen.hpp"
#include "crt/sink.hpp"

namespace quinvel::crt {

// A terminal of `width` by `height`, nothing of it known; `sequences`
// false for output that is no terminal.
void out_reset(Output& output, int width, int height, bool sequences, bool utf8);

// The terminal's new size (screen_resize()); where its cursor stands and
// its colours are no longer known.
void out_resize(Output& output, int width, int height);

void out_text(Output& output, Sink& sink, std::string_view text);
void out_line_end(Output& output, Sink& sink);
void out_text_colour(Output& output, Sink& sink, std::uint8_t colour);
void out_background(Output& output, Sink& sink, std::uint8_t colour);
void out_clear_screen(Output& output, Sink& sink);
void out_clear_to_eol(Output& output, Sink& sink);
void out_goto(Output& output, Sink& sink, int x, int y);

// Where a writer stands: the cursor, the colours, and a sequence begun in
// text. Inside an output group the group's thread has its own, apart from
// the other threads'.
struct Cursor {
  int x = 1;
  int y = 1;
  bool wrap_pending = false;
  Pen pen;
  Escape escape;
  unsigned long scrolled = 0;  // the screen's scroll count when it was taken
};

Cursor out_cursor(const Output& output);

// Back where it was taken: on the row it was on, which the rows scrolled
// since have taken up, and on the screen.
void out_put_cursor(Output& output, const Cursor& cursor);

// What the stretch changed is sent, as the difference between what the
// terminal shows and what the operations left, and the terminal's cursor
// brought to the screen's; outside a group its colours too, inside one
// they are left for the next thing drawn.
void out_settle(Output& output, Sink& sink);

// An output group: between these two, out_settle() is called by the
// group's own flushes alone, so that what the operations change goes out
// as one difference at the end; their side effects that are no cells
// (control bytes passed on, scrolls, erases written as text, a clear of
// the screen the picture cannot take) still go out at their turn.
void out_begin_group(Output& output, Sink& sink);
void out_end_group(Output& output, Sink& sink);

// The group closed unsent, for a process that is not to send it (a forked
// child, or a program in the background): the screen keeps its cells as
// if they were shown.
void out_give_up_group(Output& output);

// Another writer's operation around an open group, between these two: the
// terminal gets that writer's output as outside a group, once its bytes
// are sent, and nothing of the group's; the group then goes on, its cells
// drawn over the writer's where it drew them, the writer's left where it
// changed what the terminal showed.
void out_step_out_of_group(Output& output);
void out_step_back_into_group(Output& output);

// Everything drawn again, for a terminal whose contents are lost (after a
// stop, a resize, or another program's output): cleared, then every cell
// that is not a blank in the most common background, then the cursor.
void out_repaint(Output& output, Sink& sink);

// Nothing of what the terminal shows is trusted any more (after output the
// console could not see): the next clear and the next erase are sent, the
// next move is absolute and the next colours are sent from the reset
// form. The screen kept, and its cursor, stay as they are.
void out_forget_terminal(Output& output);

// While the terminal's encoding is not known (encoding_pending), a code
// of 128 or more is kept on the screen but not sent, the cell not known:
// everything else is drawn at once. Once the encoding is known, those
// cells are drawn (inside a group, with its difference).
void out_encoding_known(Output& output, Sink& sink);

// The terminal's colours are to be reset to its own, counted as text 7 on
// background 0: the reset goes out with the first colours sent, or alone
// at the next settle.
void out_reset_owed(Output& output);

// The cursor position is not known until the terminal answers; what the
// terminal says, or column 1, row 1 when it says nothing.
void out_position_unknown(Output& output);
void out_position_found(Output& output, int x, int y);

}  // namespace quinvel::crt
