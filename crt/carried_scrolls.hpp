// Scrolls a stretch goes on past: a scroll of the whole screen is a side
// effect like the others, except where the rows the stretch changed are
// better sent after it, scrolled with the terminal's.
#pragma once

namespace quinvel::crt {

struct Output;
struct Sink;

// A scroll of the whole screen by a line end or a wrap on the bottom row,
// a side effect like the others, except that the stretch goes on past it
// when the row it takes off the screen is as the terminal shows it and the
// rows changed are of more than one colour: they then go out with the rows
// written after the scroll, each colour's pass serving them all.
void begin_scroll(Output& output, Sink& sink);

// The screen scrolled up one row: the rows kept of a stretch carried past
// it scroll with it.
void scroll_kept_rows(Output& output);

}  // namespace quinvel::crt
