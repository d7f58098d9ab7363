// A terminal emulator (libvterm) fed with what the console sent, for the
// unit tests that look at the cells a terminal would show.
#pragma once

#include <vterm.h>

#include <string>
#include <utility>

namespace unittest {

struct Emulator {
  VTerm* vt;
  VTermState* state;
  VTermScreen* screen;
  int width, height;
  // bold_is_bright: whether bold draws its text in the bright colours, as
  // libvterm does by default; the console names bright colours itself.
  Emulator(int cols, int rows, bool bold_is_bright = true)
      : vt(vterm_new(rows, cols)), width(cols), height(rows) {
    vterm_set_utf8(vt, 1);
    state = vterm_obtain_state(vt);
    if (!bold_is_bright) vterm_state_set_bold_highbright(state, 0);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;
  // A terminal that gives U+00AD (soft hyphen) no width, as kitty does:
  // the character never reaches the cells, so the cursor stays.
  bool soft_hyphen_no_width = false;
  void feed(const std::string& bytes) {
    if (!soft_hyphen_no_width) {
      vterm_input_write(vt, bytes.data(), bytes.size());
      return;
    }
    std::string kept;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\xc2' && i + 1 < bytes.size() && bytes[i + 1] == '\xad') ++i;
      else kept += bytes[i];
    }
    vterm_input_write(vt, kept.data(), kept.size());
  }
  void resize(int cols, int rows) {
    vterm_set_size(vt, rows, cols);
    width = cols;
    height = rows;
  }
  std::pair<int, int> cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    return {pos.col + 1, pos.row + 1};
  }
  VTermScreenCell cell(int col, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen, {row - 1, col - 1}, &c);
    return c;
  }
  char32_t character(int col, int row) const {
    char32_t c = cell(col, row).chars[0];
    return c == 0 ? U' ' : c;
  }
};

}  // namespace unittest
