// The frames benchmark's quinvel program: each frame one outermost group of
// the console's operations.
//   frames_quinvel KIND [FRAMES]
#include <quinvel/crt.hpp>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "frames.hpp"
#include "frames_report.hpp"

namespace crt = quinvel::crt;

namespace {

// Keeps no state of its own: position and colours live in the console, so the order of calls
// matters.
struct Painter {
  void begin() { crt::BEGIN_GROUP(); }
  void end() { crt::END_GROUP(); }
  // Columns and rows must fit in 8 bits: 255 passes, 256 would wrap to 0.
  void go(int column, int row) { crt::GOTOXY(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)); }
  void colour(int c) { crt::TEXTCOLOR(static_cast<std::uint8_t>(c)); }
  void background(int c) { crt::TEXTBACKGROUND(static_cast<std::uint8_t>(c)); }
  void text(std::string_view s) { crt::WRITE(s); }
  void clear_eol() { crt::CLREOL(); }
  void clear_screen() { crt::CLRSCR(); }
};

}  // namespace

int main(int argc, char** argv) {
  frames::Arguments a;
  if (!frames::parse(argc, argv, a)) {
    std::fputs("usage: frames_quinvel KIND [FRAMES]\n", stderr);
    return 64;
  }
  // Sized from the console, and changed by some kinds as they draw, so one scene serves the whole
  // run, from frame 0 on.
  frames::Scene scene(a.kind->kind, crt::SCREENWIDTH(), crt::SCREENHEIGHT());
  Painter painter;
  frames::draw_and_report(painter, scene, a.frames);
}
