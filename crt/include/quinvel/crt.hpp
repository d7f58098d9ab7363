// The console: screen and keyboard operations on a Linux terminal.
//
// The console attaches itself to standard input and output before main()
// runs (or at its first use, if that comes sooner): it reads the screen
// size, puts the terminal into raw mode, asks the terminal where its cursor
// is, and routes std::cout and C stdio through itself so that WHEREX and
// WHEREY follow every write. std::cin and std::cerr are left alone. At exit
// the terminal gets back the mode it had, with unread input discarded;
// colours and screen stay as the program left them.
//
// The console keeps what the screen shows, cell by cell, and draws it
// again when the program is continued after a stop or the window changes
// size.
//
// A failed write ends the program (status 1) with a one-line report on
// standard error; so does the end of input inside READKEY (status 2). In
// both cases the terminal mode is restored first. A signal that ends the
// program restores the mode before the program dies by it.
#pragma once

#include <cstdint>
#include <string_view>

namespace quinvel::crt {

inline constexpr int exit_write_failed = 1;
inline constexpr int exit_input_ended = 2;

// Colours: text 0..15 (above 15: blinking, modulo 16), background modulo 8.
void TEXTCOLOR(std::uint8_t colour) noexcept;
void TEXTBACKGROUND(std::uint8_t colour) noexcept;

void CLRSCR() noexcept;
void CLREOL() noexcept;
void GOTOXY(std::uint8_t column, std::uint8_t row) noexcept;  // ignored off the screen
std::uint8_t WHEREX() noexcept;
std::uint8_t WHEREY() noexcept;

// One key code per call: the ISO-8859-1 code of an ordinary key, 13 for
// Enter, 8 for Backspace, 27 for Escape alone; 0 then the PC scan code for
// a special key or Alt with a key. Output waiting in a group is sent first.
std::uint8_t READKEY() noexcept;

// Text at the cursor in the current colours; "\n" ends the line.
void WRITE(std::string_view text) noexcept;
void WRITE_CHAR(char c) noexcept;
void WRITE_NUMBER(std::int32_t number) noexcept;
void WRITELN() noexcept;

std::uint8_t SCREENWIDTH() noexcept;
std::uint8_t SCREENHEIGHT() noexcept;

// Rows the screen has scrolled up since the start, by line ends and wraps
// on the bottom row or by a window made lower: a caller that remembers a
// row subtracts the growth of this count to find it again.
unsigned long SCROLLED() noexcept;

// Output groups: between BEGIN_GROUP and the END_GROUP that matches it,
// the output of every operation is gathered and handed to the terminal in
// one write, at the end of the group. It also goes out before READKEY
// waits, at exit, on every way the program ends, and when the buffer is
// full. Outside a group every operation reaches the terminal before it
// returns. Groups nest.
void BEGIN_GROUP() noexcept;
void END_GROUP() noexcept;

// Attach to other descriptors instead of standard input and output, for
// programs and tests that hand in their own (a pipe, another terminal).
// The previous attachment is given up first, its terminal mode restored.
void ATTACH(int input_fd, int output_fd) noexcept;
// Give the terminal back (mode restored, output sent) before using it in
// another way, for instance std::getline on std::cin; ATTACH takes it again.
void DETACH() noexcept;

}  // namespace quinvel::crt
