// The output on a terminal larger than the 255x255 the console follows,
// and the repaint after a resize, replayed in a terminal emulator: the
// emulator's cursor stands where the console says, every cell the console
// knows shows as it says, and the rows past the screen keep what they had.
#include <vterm.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crt/output.hpp"
#include "emulator.hpp"

namespace crt = quinvel::crt;

namespace {

using unittest::Emulator;

// The cells the console knows, its cursor, and the marks past its screen.
std::string mismatches(const crt::Screen& s, const Emulator& vt, int terminal_rows) {
  std::ostringstream out;
  for (int row = 1; row <= s.height; ++row) {
    for (int col = 1; col <= s.width; ++col) {
      const crt::Cell& want = crt::cell_at(s, col, row);
      if (!want.known) continue;
      if (vt.character(col, row) != want.code) {
        out << "cell " << col << "," << row << ": '" << static_cast<char>(vt.character(col, row)) << "' instead of '"
            << static_cast<char>(want.code) << "'\n";
        return out.str();
      }
      VTermColor bg = vt.cell(col, row).bg;
      bool default_bg = VTERM_COLOR_IS_DEFAULT_BG(&bg);
      bool same = want.background == crt::terminal_background
                      ? default_bg
                      : !default_bg && VTERM_COLOR_IS_INDEXED(&bg) && bg.indexed.idx == crt::ansi_colour(want.background);
      if (!same) {
        out << "cell " << col << "," << row << ": another background\n";
        return out.str();
      }
    }
  }
  for (int row = crt::max_rows + 1; row <= terminal_rows; ++row)
    if (vt.character(1, row) != U'#') out << "row " << row << " past the screen lost its mark\n";
  if (vt.cursor() != std::make_pair(s.x, s.y))
    out << "cursor at " << vt.cursor().first << "," << vt.cursor().second << " instead of " << s.x << "," << s.y
        << "\n";
  return out.str();
}

struct Size {
  int cols, rows;
};

void PrintTo(const Size& size, std::ostream* os) { *os << size.cols << "x" << size.rows; }

class LargerTerminal : public ::testing::TestWithParam<Size> {};

TEST_P(LargerTerminal, EveryOperationKeepsToTheScreen) {
  const Size size = GetParam();
  auto owner = std::make_unique<crt::Output>();  // too large for the stack of a test
  crt::Output& o = *owner;
  crt::Screen& s = o.screen;
  crt::out_reset(o, size.cols, size.rows, true, false);
  std::string sent;
  crt::Sink sink;
  sink.drain = [](void* context, const char* bytes, std::size_t len) {
    static_cast<std::string*>(context)->append(bytes, len);
  };
  sink.context = &sent;
  Emulator vt(size.cols, size.rows);
  for (int row = crt::max_rows + 1; row <= size.rows; ++row) vt.feed("\x1b[" + std::to_string(row) + "H#");
  // Past column 255 too, on the screen's rows: a scroll moves them with
  // their rows, as no margins are set, and nothing else touches them.
  std::vector<bool> marked(crt::max_rows, false);
  for (int row = 1; row <= s.height && size.cols > crt::max_columns; ++row) {
    vt.feed("\x1b[" + std::to_string(row) + ";" + std::to_string(crt::max_columns + 1) + "H#");
    marked[static_cast<std::size_t>(row - 1)] = true;
  }
  vt.feed("\x1b[H");
  unsigned long scrolled = 0;

  unsigned seed = static_cast<unsigned>(size.cols * 1000 + size.rows);
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
  };
  for (int step = 0; step < 400; ++step) {
    int op = next(10);
    std::string what;
    if (op < 4) {
      std::string text(static_cast<std::size_t>(next(300)), static_cast<char>('a' + next(26)));
      crt::out_text(o, sink, text);
      what = "text of " + std::to_string(text.size());
    } else if (op < 6) {
      crt::out_line_end(o, sink);
      what = "line end";
    } else if (op == 6) {
      crt::out_background(o, sink, static_cast<std::uint8_t>(next(8)));
      crt::out_clear_to_eol(o, sink);
      what = "clear to the end of the row";
    } else if (op == 7) {
      crt::out_goto(o, sink, 1 + next(s.width), 1 + next(s.height));
      what = "move";
    } else if (op == 8) {
      crt::out_text(o, sink, next(2) == 0 ? "\x1b[K" : "\x1b[J");
      what = "erase written as text";
    } else {
      crt::out_clear_screen(o, sink);
      what = "clear";
    }
    crt::out_settle(o, sink);
    crt::sink_flush(sink);
    vt.feed(sent);
    sent.clear();
    std::string wrong = mismatches(s, vt, size.rows);
    for (; scrolled < s.scrolled; ++scrolled) {
      marked.erase(marked.begin());
      marked.resize(crt::max_rows, false);
    }
    for (int row = 1; row <= s.height; ++row)
      if (marked[static_cast<std::size_t>(row - 1)] && vt.character(crt::max_columns + 1, row) != U'#')
        wrong += "row " + std::to_string(row) + " lost its mark past column 255\n";
    ASSERT_EQ(wrong, "") << "after step " << step << ", " << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargerTerminal,
                         ::testing::Values(Size{80, 25}, Size{255, 255}, Size{300, 40}, Size{60, 300},
                                           Size{300, 300}, Size{256, 256}));

// On a terminal wider than the screen, a line end on the bottom row
// scrolls the terminal's whole rows: what lies past column 255 moves up
// with its row, and the row scrolled in is blank across the whole width
// in the current background. The README and quinvel(3) say so.
TEST(LargerTerminal, ALineEndOnTheBottomRowScrollsPastColumn255Too) {
  auto owner = std::make_unique<crt::Output>();
  crt::Output& o = *owner;
  crt::out_reset(o, 300, 100, true, false);
  std::string sent;
  crt::Sink sink;
  sink.drain = [](void* context, const char* bytes, std::size_t len) {
    static_cast<std::string*>(context)->append(bytes, len);
  };
  sink.context = &sent;
  Emulator vt(300, 100);
  for (int row = 1; row <= 100; ++row) vt.feed("\x1b[" + std::to_string(row) + ";280H" + std::string(1, static_cast<char>('a' + row % 26)));
  vt.feed("\x1b[H");
  crt::out_clear_screen(o, sink);
  crt::out_background(o, sink, 1);
  crt::out_goto(o, sink, 1, 100);
  crt::out_line_end(o, sink);
  crt::out_settle(o, sink);
  crt::sink_flush(sink);
  vt.feed(sent);
  for (int row = 1; row < 100; ++row)
    EXPECT_EQ(vt.character(280, row), static_cast<char32_t>('a' + (row + 1) % 26)) << "row " << row;
  EXPECT_EQ(vt.character(280, 100), U' ');
  VTermColor bg = vt.cell(280, 100).bg;
  EXPECT_TRUE(VTERM_COLOR_IS_INDEXED(&bg) && bg.indexed.idx == crt::ansi_colour(1));
}

// Rows that moved in a group are drawn again in place on a larger
// terminal: lines deleted and inserted would move the rows below the
// screen, and the columns past it, with them.
TEST(LargerTerminal, RowsThatMovedInAGroupLeaveWhatLiesPastTheScreen) {
  auto owner = std::make_unique<crt::Output>();
  crt::Output& o = *owner;
  crt::Screen& s = o.screen;
  crt::out_reset(o, 300, 300, true, false);
  std::string sent;
  crt::Sink sink;
  sink.drain = [](void* context, const char* bytes, std::size_t len) {
    static_cast<std::string*>(context)->append(bytes, len);
  };
  sink.context = &sent;
  Emulator vt(300, 300);
  auto line = [](int n) { return "line " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 40), 'x'); };
  auto draw_rows = [&](int from) {
    for (int row = 1; row <= s.height; ++row) {
      crt::out_goto(o, sink, 1, row);
      crt::out_text(o, sink, line(from + row));
      crt::out_clear_to_eol(o, sink);
    }
  };
  crt::out_clear_screen(o, sink);
  draw_rows(0);
  crt::out_settle(o, sink);
  crt::sink_flush(sink);
  vt.feed(sent);
  sent.clear();
  for (int row = 1; row <= 300; ++row) vt.feed("\x1b[" + std::to_string(row) + ";" + std::to_string(row <= 255 ? 256 : 1) + "H#");
  vt.feed("\x1b[" + std::to_string(s.y) + ";" + std::to_string(s.x) + "H");
  crt::out_begin_group(o, sink);
  draw_rows(1);
  crt::out_end_group(o, sink);
  crt::sink_flush(sink);
  vt.feed(sent);
  EXPECT_EQ(mismatches(s, vt, 300), "");
  for (int row = 1; row <= 255; ++row) EXPECT_EQ(vt.character(256, row), U'#') << "row " << row;
}

// A window made smaller and larger again, each time drawn again: what the
// emulator shows afterwards is the screen the console keeps, every cell.
TEST(Repaint, AfterEachResizeTheEmulatorShowsTheScreen) {
  auto owner = std::make_unique<crt::Output>();  // too large for the stack of a test
  crt::Output& o = *owner;
  crt::Screen& s = o.screen;
  crt::out_reset(o, 80, 25, true, false);
  std::string sent;
  crt::Sink sink;
  sink.drain = [](void* context, const char* bytes, std::size_t len) {
    static_cast<std::string*>(context)->append(bytes, len);
  };
  sink.context = &sent;
  Emulator vt(80, 25);
  crt::out_background(o, sink, 3);
  crt::out_clear_screen(o, sink);
  for (int row = 1; row <= 24; ++row) {
    crt::out_text(o, sink, "row " + std::to_string(row) + std::string(static_cast<std::size_t>(row * 3), 'x'));
    crt::out_line_end(o, sink);
  }
  const std::vector<Size> sizes{{40, 25}, {80, 25}, {80, 4}, {80, 25}, {30, 10}, {100, 30}, {300, 300}, {80, 25}};
  for (const Size& size : sizes) {
    crt::out_resize(o, size.cols, size.rows);
    vt.resize(size.cols, size.rows);
    vt.feed("\x1b[H\x1b[2J");  // a terminal that keeps nothing of it
    for (int row = crt::max_rows + 1; row <= size.rows; ++row) vt.feed("\x1b[" + std::to_string(row) + "H#");
    crt::out_repaint(o, sink);
    crt::sink_flush(sink);
    vt.feed(sent);
    sent.clear();
    for (int row = 1; row <= s.height; ++row)
      for (int col = 1; col <= s.width; ++col) ASSERT_TRUE(crt::cell_at(s, col, row).known) << col << "," << row;
    ASSERT_EQ(mismatches(s, vt, size.rows), "") << "at " << size.cols << "x" << size.rows;
  }
  // Back at 80x25 the rows are those written first, whole.
  EXPECT_EQ(vt.character(1, 1), U'r');
  EXPECT_EQ(vt.character(5 + 24 * 3, 24), U'x');
}

}  // namespace
