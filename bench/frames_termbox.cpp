// The frames benchmark's termbox program: the same frames in termbox's
// back buffer, each one tb_present(). Colours as the console sends them:
// the eight ECMA-48 colours, bold for the bright text colours. The erases
// fill the rest of the row, or the whole buffer, in the current colours.
// The program ends without tb_shutdown(), so that its last frame stays on
// the screen the driver compares.
//   frames_termbox KIND [FRAMES]
#include <termbox.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "frames.hpp"
#include "frames_report.hpp"

namespace {

// The text-mode numbering in termbox's (ECMA-48 plus one, 0 the default).
constexpr std::uint16_t termbox_of[8] = {TB_BLACK, TB_BLUE, TB_GREEN, TB_CYAN, TB_RED, TB_MAGENTA, TB_YELLOW, TB_WHITE};

struct Painter {
  int x = 0, y = 0;
  std::uint16_t fg = TB_WHITE, bg = TB_BLACK;

  void begin() {}
  void end() { tb_present(); }
  void go(int column, int row) { x = column - 1, y = row - 1; }
  void colour(int c) { fg = static_cast<std::uint16_t>(termbox_of[c & 7] | (c >= 8 ? TB_BOLD : 0)); }
  void background(int c) { bg = termbox_of[c & 7]; }
  void text(std::string_view s) {
    for (char c : s) tb_change_cell(x++, y, static_cast<unsigned char>(c), fg, bg);
  }
  void clear_eol() {
    for (int c = x; c < tb_width(); ++c) tb_change_cell(c, y, ' ', fg, bg);
  }
  void clear_screen() {
    tb_set_clear_attributes(fg, bg);
    tb_clear();
    x = y = 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  frames::Arguments a;
  if (!frames::parse(argc, argv, a)) {
    std::fputs("usage: frames_termbox KIND [FRAMES]\n", stderr);
    return 64;
  }
  if (tb_init() < 0) {
    std::fputs("frames_termbox: tb_init failed\n", stderr);
    return 1;
  }
  frames::Scene scene(a.kind->kind, tb_width(), tb_height());
  Painter painter;
  frames::draw_and_report(painter, scene, a.frames);
}
