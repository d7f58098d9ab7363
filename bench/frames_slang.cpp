// The frames benchmark's S-Lang program: the same frames through S-Lang's
// screen management, each one SLsmg_refresh(). Colours as the console
// sends them: an object a pair of the eight ECMA-48 colours, bold for the
// bright text colours. The program ends without SLsmg_reset_smg(), so that
// its last frame stays on the screen the driver compares.
//   frames_slang KIND [FRAMES]
#include <slang.h>

#include <cstdio>
#include <string_view>

#include "frames.hpp"
#include "frames_report.hpp"

namespace {

int object_of(int colour, int background) { return 1 + colour * 8 + background; }

// The text-mode numbering (1 blue, 4 red) in S-Lang's (ECMA-48: 1 red, 4 blue).
constexpr SLtt_Char_Type ecma48_of[8] = {SLSMG_COLOR_BLACK, SLSMG_COLOR_BLUE,    SLSMG_COLOR_GREEN, SLSMG_COLOR_CYAN,
                                         SLSMG_COLOR_RED,   SLSMG_COLOR_MAGENTA, SLSMG_COLOR_BROWN, SLSMG_COLOR_LGRAY};

void define_colours() {
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      SLtt_set_color_fgbg(object_of(fg, bg), ecma48_of[fg & 7], ecma48_of[bg]);
      if (fg >= 8) SLtt_add_color_attribute(object_of(fg, bg), SLTT_BOLD_MASK);
    }
}

struct Painter {
  int fg = 7, bg = 0;

  void begin() {}
  void end() { SLsmg_refresh(); }
  void go(int column, int row) { SLsmg_gotorc(row - 1, column - 1); }
  void colour(int c) { fg = c; pen(); }
  void background(int c) { bg = c & 7; pen(); }
  void pen() { SLsmg_set_color(static_cast<SLsmg_Color_Type>(object_of(fg, bg))); }
  // S-Lang takes the text as not const, and does not change it.
  void text(std::string_view s) { SLsmg_write_nchars(const_cast<char*>(s.data()), static_cast<unsigned>(s.size())); }
  void clear_eol() { SLsmg_erase_eol(); }
  void clear_screen() {
    SLsmg_cls();
    SLsmg_gotorc(0, 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  frames::Arguments a;
  if (!frames::parse(argc, argv, a)) {
    std::fputs("usage: frames_slang KIND [FRAMES]\n", stderr);
    return 64;
  }
  SLtt_get_terminfo();
  SLtt_Use_Ansi_Colors = 1;
  SLtt_get_screen_size();
  if (SLang_init_tty(-1, 0, 0) == -1 || SLsmg_init_smg() == -1) {
    std::fputs("frames_slang: the terminal could not be set up\n", stderr);
    return 1;
  }
  define_colours();
  Painter painter;
  painter.pen();
  frames::Scene scene(a.kind->kind, SLtt_Screen_Cols, SLtt_Screen_Rows);
  frames::draw_and_report(painter, scene, a.frames);
}
