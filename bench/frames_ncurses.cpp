// The frames benchmark's ncurses program: the same frames, each one
// refresh(), insert and delete line allowed (idlok). Colours as the console
// sends them: pairs of the eight ECMA-48 colours, bold for the bright text
// colours. The program ends without endwin(), so that the last frame stays
// on the screen the driver compares.
//   frames_ncurses KIND [FRAMES]
#include <curses.h>

#include <cstdio>
#include <string_view>

#include "frames.hpp"
#include "frames_report.hpp"

namespace {

short pair_of(int colour, int background) { return static_cast<short>(1 + (colour & 7) * 8 + background); }

// The text-mode numbering (1 blue, 4 red) in curses' own (ECMA-48: 1 red, 4 blue).
constexpr short ecma48_of[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Painter {
  int fg = 7, bg = 0;

  void begin() {}
  void end() { refresh(); }
  void go(int column, int row) { move(row - 1, column - 1); }
  void colour(int c) { fg = c; pen(); }
  void background(int c) { bg = c & 7; pen(); }
  void pen() { attrset(COLOR_PAIR(pair_of(fg, bg)) | (fg >= 8 ? A_BOLD : A_NORMAL)); }
  void text(std::string_view s) { addnstr(s.data(), static_cast<int>(s.size())); }
  // Blanks take the window's background: made the current one for the erase.
  void clear_eol() {
    bkgdset(' ' | COLOR_PAIR(pair_of(fg, bg)));
    clrtoeol();
    bkgdset(' ');
  }
  void clear_screen() {
    bkgdset(' ' | COLOR_PAIR(pair_of(fg, bg)));
    erase();
    bkgdset(' ');
    move(0, 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  frames::Arguments a;
  if (!frames::parse(argc, argv, a)) {
    std::fputs("usage: frames_ncurses KIND [FRAMES]\n", stderr);
    return 64;
  }
  initscr();
  noecho();
  start_color();
  for (int fg = 0; fg < 8; ++fg)
    for (int bg = 0; bg < 8; ++bg) init_pair(pair_of(fg, bg), ecma48_of[fg], ecma48_of[bg]);
  idlok(stdscr, TRUE);
  frames::Scene scene(a.kind->kind, COLS, LINES);
  Painter painter;
  frames::draw_and_report(painter, scene, a.frames);
}
