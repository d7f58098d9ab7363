// The console: screen and keyboard operations on a Linux terminal.
//
// The console attaches itself to standard input and output before main()
// runs: it reads the screen size, puts the terminal into raw mode, asks the
// terminal where its cursor is, and routes std::cout through itself so that
// WHEREX and WHEREY follow every write. At exit the terminal gets back the
// mode it had; colours and screen stay as the program left them.
//
// A failed write ends the program (status 1) with a one-line report on
// standard error; so does the end of input inside READKEY (status 2). In
// both cases the terminal mode is restored first.
#pragma once

#include <cstdint>
#include <string_view>

namespace quinvel::crt {

inline constexpr int exit_write_failed = 1;
inline constexpr int exit_input_ended = 2;

// Colours: text 0..15 (above 15: blinking, modulo 16), background modulo 8.
void TEXTCOLOR(std::uint8_t colour);
void TEXTBACKGROUND(std::uint8_t colour);

void CLRSCR();
void CLREOL();
void GOTOXY(std::uint8_t column, std::uint8_t row);  // ignored off the screen
std::uint8_t WHEREX();
std::uint8_t WHEREY();

// One key code per call: the ISO-8859-1 code of an ordinary key, 13 for
// Enter, 8 for Backspace, 27 for Escape alone; 0 then the PC scan code for
// a special key or Alt with a key.
std::uint8_t READKEY();

// Text at the cursor in the current colours; "\n" ends the line.
void WRITE(std::string_view text);
void WRITE_CHAR(char c);
void WRITE_NUMBER(std::int32_t number);
void WRITELN();

std::uint8_t SCREENWIDTH();
std::uint8_t SCREENHEIGHT();

// Attach to other descriptors instead of standard input and output, for
// programs and tests that hand in their own (a pipe, another terminal).
// The previous attachment is given up first, its terminal mode restored.
void ATTACH(int input_fd, int output_fd);
void DETACH();

}  // namespace quinvel::crt
