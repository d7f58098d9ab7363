// The terminal's side of output: the bytes that bring the terminal's
// cursor and colours (Screen::shown) where they are wanted, and that write
// and clear where its cursor stands. The operations (output.cpp) and the
// difference an output group sends (difference.cpp) both stand on them.
#pragma once

#include <cstdint>

#include "crt/encode.hpp"
#include "crt/screen.hpp"
#include "crt/sink.hpp"

namespace quinvel::crt {

// The terminal is the screen: nothing of it lies past the 255x255 the
// screen covers, so that its own wrap, scroll and clears may serve.
inline bool terminal_is_screen(const Screen& s) {
  return s.terminal_width == s.width && s.terminal_height == s.height;
}

void show_pen(Screen& screen, Sink& sink, const Pen& to);

// A cell's colours, the terminal's own background kept apart from a black
// one that was named.
void show_cell_pen(Screen& screen, Sink& sink, const Cell& c);

// The shortest bytes that take the terminal's cursor to column x of row y.
Bytes move_bytes(const Screen& screen, int x, int y);
void move_shown(Screen& screen, Sink& sink, int x, int y);

// What is left of a pending clear, after the text written over it, is sent
// unless all of it was blank in the clear's background already.
void resolve_clear(Screen& screen, Sink& sink);

// The next character written covers the pending clear.
bool covers_pending_clear(const Screen& screen);

// From column `from` of the terminal's cursor row to the screen's right
// edge; on a wider terminal the columns past it are left alone.
void send_clear_to_edge(const Screen& screen, Sink& sink, int from);

// Terminals agree on the width of the character: U+00AD (soft hyphen)
// takes a column in xterm and none in kitty.
inline bool width_agreed(std::uint8_t code) { return code != 0xAD; }

// A character at the terminal's cursor, which then moves on as the
// terminal moves it; after one whose width terminals disagree on, its
// position is not known, so that nothing sent next depends on it.
void send_glyph(Screen& screen, Sink& sink, std::uint8_t code);

// The terminal's cursor where the screen's is, after the last column too.
void show_position(Screen& screen, Sink& sink);

}  // namespace quinvel::crt
