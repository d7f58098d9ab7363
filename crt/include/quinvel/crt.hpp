// The console: screen and keyboard operations on a Linux terminal.
//
// The console attaches itself to standard input and output before main()
// runs (or at its first use, if that comes sooner): it reads the screen
// size, puts the terminal into raw mode, and routes std::cout and C stdio
// through itself so that WHEREX and WHEREY follow every write; std::cerr
// and stderr too when standard error is the same terminal. The terminal is
// asked where its cursor is when something first needs it. std::cin is
// left alone. Every operation may be called from any thread. At exit
// the terminal gets back the mode it had, with unread input discarded;
// colours and screen stay as the program left them.
//
// The console keeps what the screen shows, cell by cell, and draws it
// again when the program is continued after a stop or the window changes
// size.
//
// A failed write ends the program (status 1) with a one-line report on
// standard error; so does the end of input inside READKEY (status 2). In
// both cases the terminal mode is restored first. A program may ask for
// control back instead (RETURN_ON_END). A signal that ends the
// program restores the mode, and the terminal's own colours, before the
// program dies by it.
#pragma once

#if __cplusplus < 202002L
#error "quinvel needs C++20 or later: compile with -std=c++20 or a later standard"
#endif

// The version of quinvel these headers belong to.
#define QUINVEL_VERSION_MAJOR 1
#define QUINVEL_VERSION_MINOR 0
#define QUINVEL_VERSION_PATCH 0

#include <cstdint>
#include <string_view>

// Installed archives link only with the C++ library they were built with;
// the CMake package and the pkg-config flags define this for libstdc++.
#if defined(QUINVEL_ARCHIVES_FOR_LIBSTDCXX) && defined(_LIBCPP_VERSION)
#error "these quinvel archives are built for libstdc++, GCC's C++ library: build without -stdlib=libc++, or build quinvel itself with libc++"
#endif

// The library is built with everything hidden but what is declared here.
#pragma GCC visibility push(default)

namespace quinvel::crt {

inline constexpr int exit_write_failed = 1;
inline constexpr int exit_input_ended = 2;

// By default the end of the keyboard input inside READKEY ends the program
// (exit_input_ended), and so does a write that fails (exit_write_failed),
// each with its line on standard error: main's destructors do not run.
// After RETURN_ON_END(true) neither ends it. From the end of the input or
// the first failed write on, READKEY gives TOUCHE_FIN at once, every time;
// after a failed write, the output is dropped. The library's dialogues
// then return (GERE_MENU 0, SAISIR_NOMBRE and CONTROLER_SAISIE an empty
// text), and the program, which learns what happened below, ends its own
// way. ATTACH starts afresh. RETURN_ON_END(false) afterwards brings the
// default back: the next READKEY, and the next write after a failed one,
// end the program as they would have.
void RETURN_ON_END(bool hand_back) noexcept;
bool INPUT_ENDED() noexcept;  // READKEY has met the end of the keyboard input
int OUTPUT_ERROR() noexcept;  // the errno of the write that failed; 0 while none has

// The 16-colour text-mode numbering. A background counts modulo 8, so that
// the bright ones show as their dark forms (JAUNE as MARRON).
inline constexpr std::uint8_t NOIR = 0;
inline constexpr std::uint8_t BLEU = 1;
inline constexpr std::uint8_t VERT = 2;
inline constexpr std::uint8_t CYAN = 3;
inline constexpr std::uint8_t ROUGE = 4;
inline constexpr std::uint8_t MAGENTA = 5;
inline constexpr std::uint8_t MARRON = 6;
inline constexpr std::uint8_t GRIS_CLAIR = 7;
inline constexpr std::uint8_t GRIS_FONCE = 8;
inline constexpr std::uint8_t BLEU_CLAIR = 9;
inline constexpr std::uint8_t VERT_CLAIR = 10;
inline constexpr std::uint8_t CYAN_CLAIR = 11;
inline constexpr std::uint8_t ROUGE_CLAIR = 12;
inline constexpr std::uint8_t MAGENTA_CLAIR = 13;
inline constexpr std::uint8_t JAUNE = 14;
inline constexpr std::uint8_t BLANC = 15;
// Added to a text colour, makes it blink: TEXTCOLOR(ROUGE + CLIGNOTANT).
inline constexpr std::uint8_t CLIGNOTANT = 16;

// Colours: text 0..15 (above 15: blinking, modulo 16), background modulo 8.
void TEXTCOLOR(std::uint8_t colour) noexcept;
void TEXTBACKGROUND(std::uint8_t colour) noexcept;

// Outside a group the terminal is sent the erase every time, to be rid of
// what others wrote; inside one it blanks the group's picture, and the
// frame drawn after it goes out as its difference (sent as an erase where
// the terminal's picture is in doubt: the first clear, after a continue,
// a fork or ATTACH).
void CLRSCR() noexcept;
void CLREOL() noexcept;
void GOTOXY(std::uint8_t column, std::uint8_t row) noexcept;  // ignored off the screen
std::uint8_t WHEREX() noexcept;
std::uint8_t WHEREY() noexcept;

// One key code per call: the ISO-8859-1 code of an ordinary key, 13 for
// Enter, 8 for Backspace, 27 for Escape alone; 0 then the PC scan code for
// a special key or Alt with a key. Output waiting in a group is sent first.
// Inside the thread's own group, the group ends for the while: the other
// threads write at once until the key comes, and the group goes on where
// its thread left the cursor and colours.
std::uint8_t READKEY() noexcept;

// The same with a deadline: the next key code (0 to 255), as READKEY gives
// it, or AUCUNE_TOUCHE once `milliseconds` have passed without one (0: only
// what has come already), or ATTENTE_INTERROMPUE when STOP_WAITING ended
// the wait. Keys typed ahead come at once, in order, however they came in.
// Output waiting in a group is sent first; inside the thread's own group
// a wait with a deadline ahead lets the other threads write, as READKEY
// does. A dashboard redrawn every 100 ms:
// for (;;) { draw(); int key = READKEY_WITHIN(100); ... }
int READKEY_WITHIN(int milliseconds) noexcept;
inline constexpr int AUCUNE_TOUCHE = -1;
inline constexpr int ATTENTE_INTERROMPUE = -2;

// A key is waiting: the next READKEY gives it without waiting. Never
// waits, takes no key, and is true at the end of the input too.
bool KEYPRESSED() noexcept;

// Ends the wait for a key under way, or the next one if none is under way,
// whichever thread waits: READKEY_WITHIN gives ATTENTE_INTERROMPUE, READKEY
// gives TOUCHE_FIN with WOKEN() true, and the library's dialogues return
// (GERE_MENU 0, SAISIR_NOMBRE and CONTROLER_SAISIE an empty text), whatever
// RETURN_ON_END says. Safe in a signal handler and from any thread: a
// SIGINT handler that calls it takes the program out of its menu.
void STOP_WAITING() noexcept;
// The calling thread's last READKEY was ended by STOP_WAITING.
bool WOKEN() noexcept;

// For a program's own event loop, beside its own descriptors: readable
// when a key may be waiting or the console has something to do (a resize
// to draw, a STOP_WAITING); READKEY_WITHIN(0) then takes what came. It is
// the console's, closed on exec: poll it, never read or close it.
//   pollfd p[2] = {{READKEY_FD(), POLLIN, 0}, {socket, POLLIN, 0}};
//   poll(p, 2, -1);
//   for (int key; (key = READKEY_WITHIN(0)) >= 0;) ...
int READKEY_FD() noexcept;

// Key codes that READKEY gives.
inline constexpr std::uint8_t TOUCHE_SPECIALE = 0;  // the next READKEY gives the key's CODE_...
inline constexpr std::uint8_t TOUCHE_RETOUR_ARRIERE = 8;  // whether the terminal sends 8 or 127
inline constexpr std::uint8_t TOUCHE_ENTREE = 13;
inline constexpr std::uint8_t TOUCHE_ECHAP = 27;  // Escape alone
// After RETURN_ON_END(true), once the console can go on no longer: EOT,
// the code of the Ctrl-D that ends a terminal's input in line mode. Ctrl-D
// gives it too; INPUT_ENDED and OUTPUT_ERROR tell them apart.
inline constexpr std::uint8_t TOUCHE_FIN = 4;
// A character with no ISO-8859-1 code (on a UTF-8 terminal: €, д, 中...):
// one key, as SUB, the code that stands for a character that cannot be
// represented. Ctrl-Z gives it too.
inline constexpr std::uint8_t TOUCHE_SANS_CODE = 26;

// The second code of a special key, after TOUCHE_SPECIALE: its PC scan code.
inline constexpr std::uint8_t CODE_F1 = 59;
inline constexpr std::uint8_t CODE_F2 = 60;
inline constexpr std::uint8_t CODE_F3 = 61;
inline constexpr std::uint8_t CODE_F4 = 62;
inline constexpr std::uint8_t CODE_F5 = 63;
inline constexpr std::uint8_t CODE_F6 = 64;
inline constexpr std::uint8_t CODE_F7 = 65;
inline constexpr std::uint8_t CODE_F8 = 66;
inline constexpr std::uint8_t CODE_F9 = 67;
inline constexpr std::uint8_t CODE_F10 = 68;
inline constexpr std::uint8_t CODE_DEBUT = 71;  // Home
inline constexpr std::uint8_t CODE_HAUT = 72;
inline constexpr std::uint8_t CODE_PAGE_PRECEDENTE = 73;
inline constexpr std::uint8_t CODE_GAUCHE = 75;
inline constexpr std::uint8_t CODE_DROITE = 77;
inline constexpr std::uint8_t CODE_FIN = 79;
inline constexpr std::uint8_t CODE_BAS = 80;
inline constexpr std::uint8_t CODE_PAGE_SUIVANTE = 81;
inline constexpr std::uint8_t CODE_INSERTION = 82;
inline constexpr std::uint8_t CODE_SUPPRESSION = 83;
inline constexpr std::uint8_t CODE_MAJ_F3 = 86;  // Shift+F3, and so on to Shift+F10
inline constexpr std::uint8_t CODE_MAJ_F4 = 87;
inline constexpr std::uint8_t CODE_MAJ_F5 = 88;
inline constexpr std::uint8_t CODE_MAJ_F6 = 89;
inline constexpr std::uint8_t CODE_MAJ_F7 = 90;
inline constexpr std::uint8_t CODE_MAJ_F8 = 91;
inline constexpr std::uint8_t CODE_MAJ_F9 = 92;
inline constexpr std::uint8_t CODE_MAJ_F10 = 93;
inline constexpr std::uint8_t CODE_F11 = 133;
inline constexpr std::uint8_t CODE_F12 = 134;

// Text at the cursor in the current colours; "\n" ends the line.
void WRITE(std::string_view text) noexcept;
void WRITE_CHAR(char c) noexcept;
void WRITE_NUMBER(std::int32_t number) noexcept;
void WRITELN() noexcept;

// Hides the terminal's cursor (false) or shows it again (true). Shown
// again on every way the terminal is given back (exit, DETACH, a stop, a
// signal that ends the program), and hidden again when it is taken back
// (the continue, ATTACH).
void CURSOR_VISIBLE(bool visible) noexcept;

std::uint8_t SCREENWIDTH() noexcept;
std::uint8_t SCREENHEIGHT() noexcept;

// Rows the screen has scrolled up since the start, by line ends and wraps
// on the bottom row or by a window made lower: a caller that remembers a
// row subtracts the growth of this count to find it again. A window made
// taller again brings back the rows it hid and takes them off the count.
unsigned long SCROLLED() noexcept;

// Called when the window has changed size and the console has drawn the
// screen again: in the thread that waits for a key if one does, at once,
// otherwise before the next operation goes on. A dialogue whose layout
// follows the width lays itself out again there. It runs without the
// console's lock, so it may use stdio as any code does. It throws
// nothing. One at a time; nullptr for none. ON_RESIZE gives back the
// handler it replaces, which a routine that sets its own for a while puts
// back when it returns, as the menu and number entry do.
using RESIZE_REDRAW = void (*)(void* context) noexcept;
struct RESIZE_HANDLER {
  RESIZE_REDRAW redraw = nullptr;
  void* context = nullptr;
};
RESIZE_HANDLER ON_RESIZE(RESIZE_REDRAW redraw, void* context) noexcept;

// Output groups: between BEGIN_GROUP and the END_GROUP that matches it,
// the output of every operation is gathered and handed to the terminal in
// one write, at the end of the group. It also goes out before READKEY
// waits, at exit, on every way the program ends, and when the buffer is
// full. Outside a group every operation reaches the terminal before it
// returns. Groups nest.
//
// Threads: a group belongs to the thread that opened it, with its cursor
// and colours, so that it writes at a position without being torn.
// Another thread's operation never lands inside it, and never waits for
// it: it goes out around it, at once and without what the group gathered,
// from the cursor the other threads left, and the group goes on.
// After the group the cursor and colours are where its thread left them:
// a thread that writes beside another's groups moves to its place itself
// (a move in its text, or a group of its own). BEGIN_GROUP waits while
// another thread's group is open, and so does a thread whose key has come
// inside its group; READKEY inside a group lets the others write until
// the key comes.
// No thread waits for a group inside a write (a thread in printf holds
// stdout's lock), and the console never waits for a lock of the
// program's while it holds one of its own: a program must not open a
// group, or wait for a key inside one, holding a lock that another
// thread's group may want.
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

#pragma GCC visibility pop
