// The frames benchmark's quinvel program: each frame one outermost group of
// the console's operations. With write-one or printf instead of a kind, it
// measures single calls outside any group: COUNT one-character WRITEs, or
// COUNT printf of three characters, along the second row, its CPU over the
// calls reported as after the first frame and after the last.
//   frames_quinvel KIND [FRAMES]
//   frames_quinvel write-one|printf [COUNT]
#include <quinvel/crt.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Single calls along row 2, back to its start before the row's end.
void single_calls(bool printf_calls, int count) {
  frames::Report r;
  int width = crt::SCREENWIDTH(), column = 1;
  crt::GOTOXY(1, 2);
  r.cpu_us_after_first = frames::cpu_us_so_far();
  for (int i = 0; i < count; ++i) {
    if (column + 3 > width) {
      crt::GOTOXY(1, 2);
      column = 1;
    }
    if (printf_calls) {
      std::printf("%3d", i % 1000);
      column += 3;
    } else {
      crt::WRITE(std::string_view("x", 1));
      ++column;
    }
  }
  r.cpu_us_after_last = frames::cpu_us_so_far();
  r.writes = frames::write_calls_so_far();
  frames::report(r);
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "write-one" || mode == "printf") {
    single_calls(mode == "printf", argc > 2 ? std::atoi(argv[2]) : 20000);
    return 0;
  }
  frames::Arguments a;
  if (!frames::parse(argc, argv, a)) {
    std::fputs("usage: frames_quinvel KIND [FRAMES]\n", stderr);
    return 64;
  }
  frames::Scene scene(a.kind->kind, crt::SCREENWIDTH(), crt::SCREENHEIGHT());
  Painter painter;
  frames::draw_and_report(painter, scene, a.frames);
}
