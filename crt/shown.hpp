// The terminal's side of output, and the one writer of the bytes the
// terminal gets: those that bring the terminal's cursor and colours
// (Shown) where they are wanted, and those that write, clear, scroll and
// pass on where its cursor stands, and the requests that are no cells.
// Cells reach it through the difference a stretch sends (difference.cpp);
// the operations' side effects (output.cpp) and the console's requests
// (attach, queries, the cursor's visibility) call it directly.
#pragma once

#include <cstdint>
#include <string_view>

#include "crt/encode.hpp"
#include "crt/screen.hpp"
#include "crt/sink.hpp"

namespace quinvel::crt {

// The terminal as one writer sees it: the screen wanted, what the terminal
// shows of its cursor and colours, and where its bytes go. An order tried
// for a difference works on a copy of `shown` and a sink that counts.
struct Group;
struct GroupScratch;

struct Side {
  Screen& screen;
  Shown& shown;
  Sink& sink;
  Group& group;          // for the difference: the stretch it sends
  GroupScratch& scratch;
};

// The terminal is the screen: nothing of it lies past the 255x255 the
// screen covers, so that its own wrap, scroll and clears may serve.
inline bool terminal_is_screen(const Screen& s) {
  return s.terminal_width == s.width && s.terminal_height == s.height;
}

void show_pen(const Side& side, const Pen& to);

// A cell's colours.
void show_cell_pen(const Side& side, const Cell& c);

// The terminal erases (and brings rows in) in its own default background
// whatever its pen, and the pen's background is another: an erase has to
// be written as blanks.
bool erases_need_blanks(const Side& side);

// Blanks from the terminal's cursor, in its pen.
void send_blanks(const Side& side, int count);

// The shortest bytes that take the terminal's cursor to column x of row y.
Bytes move_bytes(const Side& side, int x, int y);
int move_length(const Side& side, int x, int y);  // move_bytes(...).n, counted
void move_shown(const Side& side, int x, int y);

// From column `from` of the terminal's cursor row to the screen's right
// edge; on a wider terminal the columns past it are left alone.
void send_clear_to_edge(const Side& side, int from);

// Columns `from` to `to` of a row erased in the terminal's pen.
void send_erase(const Side& side, int row, int from, int to);

// Every cell of the screen cleared in `pen`, the cursor at the top left;
// on a larger terminal only the screen's rows and columns. A clear still
// held in the sink, with nothing after it, gives way to this one.
void send_screen_clear(const Side& side, const Pen& pen);
// The same in the colours that draw `blank`.
void send_screen_clear_as(const Side& side, const Cell& blank);

// Every cell of the screen cleared in the terminal's pen.
void send_clear_screen(const Side& side);

// From the terminal's cursor, on the screen's cursor row, to column 1 of
// the next row; on the bottom row the screen scrolls in the screen's pen,
// the row brought in written as blanks where the terminal would leave it
// in its own background.
void send_line_end(const Side& side);

// An erase written as text ("ESC [ n J" or "ESC [ n K"), passed on; on a
// larger terminal it keeps to the screen.
void send_erase_as_written(const Side& side, int mode, char final_byte);

// Bytes that are no sequence of the layer's: text without a terminal, and
// the control bytes passed on.
void send_raw(const Side& side, std::string_view bytes);

// Rows `top` to `bottom` of the terminal moved `by` rows, down when
// positive, up when negative; the rows they leave come in blank in the
// terminal's pen. Sent as lines deleted and inserted, or line feeds at
// the bottom of the whole screen, which every terminal in use does
// alike, and which leave no scroll region behind them to reset.
struct RowShift {
  int top = 0;
  int bottom = 0;
  int by = 0;
};

void send_row_shift(const Side& side, const RowShift& shift);

// Its bytes, from where the terminal's cursor stands.
int row_shift_bytes(const Side& side, const RowShift& shift);

// Terminals agree on the width of the character: U+00AD (soft hyphen)
// takes a column in xterm and none in kitty; DEL none in xterm and one in
// rxvt-unicode, which shows it.
inline bool width_agreed(std::uint8_t code) { return code != 0xAD && code != 0x7F; }

// A character at the terminal's cursor, which then moves on as the
// terminal moves it; after one whose width terminals disagree on, its
// position is not known, so that nothing sent next depends on it.
void send_glyph(const Side& side, std::uint8_t code);
// Plain ASCII glyphs, each as send_glyph() sends it, in one piece: from
// the cursor to no further than the row's last column.
void send_plain_glyphs(const Side& side, std::string_view glyphs);

// The terminal's cursor where the screen's is, after the last column too.
void show_position(const Side& side);

// What is sent besides the screen's cells: the cursor shown or hidden,
// the colours reset to the terminal's own (with the cursor at the top
// left, for a terminal written to without being asked anything), the
// cursor's position asked, and the check of the encoding.
inline constexpr const char* cursor_show = "\x1b[?25h";
inline constexpr const char* cursor_hide = "\x1b[?25l";
void send_cursor_visibility(const Side& side, bool visible);
void send_colours_reset(const Side& side);
void send_colours_reset_home(const Side& side);
void send_position_query(const Side& side);

// On the alternate screen, which leaves the screen's cells as they were,
// two-byte UTF-8 characters written from the start of a row and the
// cursor asked before and after; one column each tells UTF-8. From column
// 1 of its row the character cannot wrap where there are three columns;
// on a window of one or two, a row of them is written from the top.
// Without an alternate screen the row's first two cells are erased
// afterwards. The cursor is put back where it was, its position not known
// here.
void send_encoding_check(const Side& side, int columns);

}  // namespace quinvel::crt
