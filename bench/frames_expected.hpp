// The screen the frames of a kind should leave, drawn by a painter of
// cells alone: the driver compares each library's screen, read through
// libvterm, with it.
#pragma once

#include <string_view>
#include <vector>

#include "frames.hpp"

namespace frames {

struct ExpectedCell {
  char ch = ' ';
  int colour = 7;      // 0..15, text-mode numbering
  int background = 0;  // 0..7
};

struct Expected {
  int width, height;
  std::vector<ExpectedCell> cells;
  int x = 1, y = 1, pen_colour = 7, pen_background = 0;

  Expected(int w, int h) : width(w), height(h), cells(static_cast<std::size_t>(w * h)) {}
  ExpectedCell& at(int column, int row) { return cells[static_cast<std::size_t>((row - 1) * width + column - 1)]; }
  void begin() {}
  void end() {}
  void go(int column, int row) { x = column, y = row; }
  void colour(int c) { pen_colour = c; }
  void background(int c) { pen_background = c & 7; }
  void text(std::string_view s) {
    for (char c : s)
      if (x <= width) at(x++, y) = {c, pen_colour, pen_background};
  }
  void clear_eol() {
    for (int c = x; c <= width; ++c) at(c, y) = {' ', pen_colour, pen_background};
  }
  void clear_screen() {
    for (ExpectedCell& c : cells) c = {' ', pen_colour, pen_background};
    x = y = 1;
  }
};

// The screen after the first `count` frames of a kind.
inline Expected expected_screen(Kind kind, int width, int height, int count) {
  Scene scene(kind, width, height);
  Expected e(width, height);
  for (int f = 0; f < count; ++f) draw_frame(e, scene, f);
  return e;
}

}  // namespace frames
