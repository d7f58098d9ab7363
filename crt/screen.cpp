#include "crt/screen.hpp"

#include <algorithm>

namespace quinvel::crt {
namespace {

void shift_rows_up(Screen& s, int rows, std::uint8_t background) {
  for (int row = 1; row <= s.height; ++row) {
    for (int col = 1; col <= s.width; ++col) {
      cell_at(s, col, row) =
          row + rows <= s.height ? cell_at(s, col, row + rows) : blank_cell(background, false);
    }
  }
  s.scrolled += static_cast<unsigned long>(rows);
}

}  // namespace

Cell blank_cell(std::uint8_t background, bool known) {
  return {' ', 7, background, false, known, true};
}

void screen_reset(Screen& screen, int width, int height, bool sequences, bool utf8) {
  screen.width = std::clamp(width, 1, max_columns);
  screen.height = std::clamp(height, 1, max_rows);
  screen.x = 1;
  screen.y = 1;
  screen.wrap_pending = false;
  screen.position_known = true;
  screen.pen = Pen{};
  screen.sequences = sequences;
  screen.utf8 = utf8;
  screen.bare_line_feed = true;
  screen.every_clear = false;
  screen.scrolled = 0;
  screen.shown = Shown{};
  screen.escape = Escape{};
  // Only the cells in use: those outside come in blank when the screen
  // grows (screen_resize), and the rest of the array is never touched.
  for (int row = 0; row < screen.height; ++row)
    std::fill(screen.cells[row], screen.cells[row] + screen.width, blank_cell(terminal_background, false));
}

Cell& cell_at(Screen& s, int x, int y) { return s.cells[y - 1][x - 1]; }
const Cell& cell_at(const Screen& s, int x, int y) { return s.cells[y - 1][x - 1]; }

void screen_scroll(Screen& s, std::uint8_t background) { shift_rows_up(s, 1, background); }

void screen_blank(Screen& s, int row, int from, int to, std::uint8_t background, bool known) {
  for (int col = from; col <= to && col <= s.width; ++col) cell_at(s, col, row) = blank_cell(background, known);
}

bool screen_blank_from(const Screen& s, int row, int from, std::uint8_t background) {
  for (int col = from; col <= s.width; ++col) {
    const Cell& c = cell_at(s, col, row);
    if (!c.known || !c.erased || c.background != background) return false;
  }
  return true;
}

void screen_resize(Screen& s, int width, int height) {
  width = std::clamp(width, 1, max_columns);
  height = std::clamp(height, 1, max_rows);
  int old_width = s.width;
  int old_height = s.height;
  if (s.y > height) {
    int rows = s.y - height;
    shift_rows_up(s, rows, s.pen.background);
    s.y = height;
  }
  for (int row = 1; row <= height; ++row) {
    for (int col = 1; col <= width; ++col) {
      if (row > old_height || col > old_width) cell_at(s, col, row) = blank_cell(s.pen.background, false);
    }
  }
  s.width = width;
  s.height = height;
  if (s.x > width) s.x = width;
  if (s.x < width) s.wrap_pending = false;
  s.shown.position_known = false;
  s.shown.pen_known = false;
}

}  // namespace quinvel::crt
