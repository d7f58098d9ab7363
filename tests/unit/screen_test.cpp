// The screen as the console keeps it: rows in a ring, the rows and columns
// a smaller window hides kept, and nothing set up that is not in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "crt/screen.hpp"

namespace crt = quinvel::crt;

namespace {

// Gives the caller sole ownership of a freshly reset screen, which starts with blank rows and none
// hidden above the window.
std::unique_ptr<crt::Screen> screen_of(int width, int height) {
  auto s = std::make_unique<crt::Screen>();
  crt::screen_reset(*s, width, height, true, false);
  return s;
}

// Row y gets the mark 'A' + y - 1 in column 1 and in its last column.
void mark_rows(crt::Screen& s) {
  // Marks repeat after 26 rows: row 26 gets 'Z' and row 27 'A' again, so on a taller screen a mark
  // alone does not tell which row it is.
  for (int y = 1; y <= s.height; ++y) {
    auto mark = static_cast<std::uint8_t>('A' + (y - 1) % 26);
    crt::cell_at(s, 1, y).code = mark;
    crt::cell_at(s, s.width, y).code = mark;
  }
}

char mark_at(const crt::Screen& s, int x, int y) { return static_cast<char>(crt::cell_at(s, x, y).code); }

// Column 1 of every row, '.' for a blank.
std::string column_one(const crt::Screen& s) {
  std::string marks;
  for (int y = 1; y <= s.height; ++y) marks += mark_at(s, 1, y) == ' ' ? '.' : mark_at(s, 1, y);
  return marks;
}

TEST(Screen, AScrollMovesNoCells) {
  auto s = screen_of(255, 255);
  mark_rows(*s);
  std::vector<const crt::Cell*> rows;
  for (int y = 1; y <= s->height; ++y) rows.push_back(crt::screen_row(*s, y));
  crt::screen_scroll(*s, 3);
  // The vector counts from 0 and rows from 1, so rows[y] is the address row y + 1 had before the
  // scroll: the new row 1 must sit where row 2 sat. The bottom row is checked apart because
  // nothing below it moves up.
  for (int y = 1; y < s->height; ++y) EXPECT_EQ(crt::screen_row(*s, y), rows[static_cast<std::size_t>(y)]) << "row " << y;
  EXPECT_EQ(mark_at(*s, 1, 1), 'B');
  const crt::Cell& bottom = crt::cell_at(*s, 255, 255);
  EXPECT_EQ(bottom.code, ' ');
  EXPECT_EQ(bottom.background, 3);
  EXPECT_FALSE(bottom.known);
  EXPECT_EQ(s->scrolled, 1u);
}

TEST(Screen, OnlyTheCellsInUseAreSetUp) {
  auto s = screen_of(255, 255);
  crt::screen_clear(*s, 3, true);
  crt::cell_at(*s, 5, 10).code = 'x';
  crt::screen_blank(*s, 20, 1, 255, 4, true);
  for (int y = 1; y <= s->height; ++y) {
    // Starts at a value no row may report, so a call that left it unset would fail the check.
    // Writing column 5 sets up columns 1 to 5 of row 10; a row blanked over its full width needs
    // no cells of its own, only the background in `rest`.
    int own = -1;
    crt::Cell rest;
    crt::screen_row_own(*s, y, own, rest);
    EXPECT_EQ(own, y == 10 ? 5 : 0) << "row " << y;
    EXPECT_EQ(rest.background, y == 20 ? 4 : 3) << "row " << y;
  }
  EXPECT_EQ(mark_at(*s, 5, 10), 'x');
  EXPECT_EQ(mark_at(*s, 6, 10), ' ');
}

// A window 10x8, rows marked A to H, the cursor on `cursor_row`, then each
// step a new size or a scroll; afterwards column 1 of every row, the cursor
// row and the count of rows scrolled.
struct Step {
  int cols, rows;  // 0, 0: a line end on the bottom row
};

struct ResizeCase {
  const char* name;
  // Rows and cursor count from 1 at the top of the window. The cursor decides which rows a lower
  // window hides: from 8 rows to 3 with the cursor on 6, three rows go above and the cursor lands
  // on 3.
  int cursor_row;
  std::vector<Step> steps;
  std::string column_one;
  int cursor_after;
  // Rows hidden above the window count here as well as rows gone for good, so the number falls
  // again when a taller window brings hidden rows back.
  long scrolled;
};

// The line end in a lower window shows the difference between hidden and lost. From cursor row 6,
// height 3 hides A to C above; the scroll then moves the window down onto the kept row G and
// blanks it. Back at height 8 four rows return, the cursor goes from 3 to 7, and H is still there.
const std::vector<ResizeCase> resize_cases{
    {"lower_keeps_the_cursor_row", 6, {{10, 3}}, "DEF", 3, 3},
    {"lower_then_taller_again_shows_all", 6, {{10, 3}, {10, 8}}, "ABCDEFGH", 6, 0},
    {"lower_above_the_cursor_hides_below_only", 2, {{10, 3}, {10, 8}}, "ABCDEFGH", 2, 0},
    {"taller_brings_back_above_first", 6, {{10, 3}, {10, 5}}, "BCDEF", 5, 1},
    {"taller_than_ever_adds_blank_rows", 8, {{10, 10}}, "ABCDEFGH..", 8, 0},
    {"a_line_end_in_a_lower_window_goes_down_the_rows_kept", 6, {{10, 3}, {0, 0}, {10, 8}}, "ABCDEF.H", 7, 0},
    {"a_line_end_at_the_bottom_scrolls_away_for_good", 8, {{0, 0}, {10, 3}, {10, 8}}, "BCDEFGH.", 8, 1},
    {"a_line_end_at_the_bottom_of_a_lower_window_too", 8, {{10, 3}, {0, 0}, {10, 8}}, "BCDEFGH.", 8, 1},
    {"narrower_keeps_the_rows", 6, {{4, 8}, {10, 8}}, "ABCDEFGH", 6, 0},
};

class ScreenResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ScreenResize, RowsHiddenComeBack) {
  const ResizeCase& c = GetParam();
  auto s = screen_of(10, 8);
  mark_rows(*s);
  s->y = c.cursor_row;
  for (const Step& step : c.steps) {
    if (step.cols == 0) {
      // A line end scrolls only from the bottom row, so the cursor is put there first; the later
      // resize and the expected cursor row depend on it.
      s->y = s->height;
      crt::screen_scroll(*s, 3);
    } else {
      crt::screen_resize(*s, step.cols, step.rows);
    }
  }
  EXPECT_EQ(column_one(*s), c.column_one);
  EXPECT_EQ(s->y, c.cursor_after);
  EXPECT_EQ(static_cast<long>(s->scrolled), c.scrolled);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenResize, ::testing::ValuesIn(resize_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, ColumnsPastANarrowerWindowAreKept) {
  auto s = screen_of(80, 25);
  mark_rows(*s);
  crt::screen_resize(*s, 40, 25);
  EXPECT_EQ(s->width, 40);
  // Written while the window is narrow, at its last column, to show that widening keeps new text
  // as well as the hidden marks.
  crt::cell_at(*s, 40, 3).code = 'z';
  crt::screen_resize(*s, 80, 25);
  EXPECT_EQ(mark_at(*s, 80, 3), 'C');
  EXPECT_EQ(mark_at(*s, 40, 3), 'z');
}

TEST(Screen, AClearToTheEdgeReachesPastANarrowerWindow) {
  auto s = screen_of(80, 25);
  mark_rows(*s);
  crt::screen_resize(*s, 40, 25);
  // This clear ends at column 40, the window's edge, and so must also wipe the hidden columns 41
  // to 80. The next one stops at column 20, so the 'D' in column 80 must survive.
  crt::screen_blank(*s, 3, 10, 40, 3, true);
  crt::screen_blank(*s, 4, 10, 20, 3, true);
  crt::screen_resize(*s, 80, 25);
  EXPECT_EQ(mark_at(*s, 80, 3), ' ');
  EXPECT_EQ(mark_at(*s, 80, 4), 'D');
  EXPECT_EQ(mark_at(*s, 1, 3), 'C');
}

TEST(Screen, AClearOfTheScreenForgetsWhatAWindowHid) {
  auto s = screen_of(80, 25);
  mark_rows(*s);
  // With the cursor on row 7, a height of 4 hides three rows above the window, so the clear has
  // rows on both sides to forget.
  s->y = 7;
  crt::screen_resize(*s, 40, 4);
  crt::screen_clear(*s, 3, true);
  EXPECT_EQ(s->scrolled, 0u);
  crt::screen_resize(*s, 80, 25);
  EXPECT_EQ(column_one(*s), std::string(25, '.'));
  EXPECT_EQ(mark_at(*s, 80, 1), ' ');
}

// At the capacity the rows kept wrap round the ring many times over.
TEST(Screen, ManyScrollsAtTheCapacityKeepTheRowsInOrder) {
  auto s = screen_of(300, 300);
  EXPECT_EQ(s->width, 255);
  EXPECT_EQ(s->height, 255);
  EXPECT_EQ(s->terminal_width, 300);
  EXPECT_EQ(s->terminal_height, 300);
  for (int i = 0; i < 1000; ++i) {
    crt::cell_at(*s, 1, 255).code = static_cast<std::uint8_t>('a' + i % 26);
    crt::screen_scroll(*s, 3);
  }
  // Each letter is written on row 255 and moves up one row per scroll, so the last one, i = 999,
  // ends on row 254: 1000 - 255 + 254 = 999. Row 255 is blank after the final scroll and is left
  // out.
  for (int y = 1; y < 255; ++y)
    ASSERT_EQ(mark_at(*s, 1, y), static_cast<char>('a' + (1000 - 255 + y) % 26)) << "row " << y;
}

}  // namespace

// ---------------------------------------------------------------- against a plain model

// The rows kept as a plain list of full rows, the window a view on them:
// what the ring, its slots and its set-up columns must always agree with.
struct PlainScreen {
  std::vector<std::string> kept;  // every row 255 columns
  // Rows of `kept` hidden above the window. The window must stay inside the list: above + height
  // never exceeds its size.
  int above = 0;
  int width = 0, height = 0;

  PlainScreen(int w, int h) : kept(static_cast<std::size_t>(h), std::string(255, ' ')), width(w), height(h) {}
  std::string& row(int y) { return kept[static_cast<std::size_t>(above + y - 1)]; }

  void scroll() {
    // While hidden rows remain below, the window slides down over them and nothing is lost.
    // Otherwise the oldest row is dropped and a blank one added, with `above` unchanged.
    if (above + height < static_cast<int>(kept.size())) {
      ++above;
    } else {
      kept.erase(kept.begin());
      kept.emplace_back(255, ' ');
    }
    // A row reached from below may still hold old text, so it is blanked as it becomes the bottom
    // row.
    row(height) = std::string(255, ' ');
  }
  void resize(int w, int h, int& cursor_y) {
    if (h < height && cursor_y > h) {
      above += cursor_y - h;
      cursor_y = h;
    } else if (h > height) {
      // Hidden rows above return first, and the cursor moves down with its text. Blank rows are
      // added only if these run out, which means `above` is then 0, so the list grows no longer
      // than the new height.
      int back = std::min(above, h - height);
      above -= back;
      cursor_y += back;
      while (above + h > static_cast<int>(kept.size())) kept.emplace_back(255, ' ');
    }
    // Rows stay 255 columns long whatever the width, so narrowing loses nothing.
    width = w;
    height = h;
  }
  void clear() {
    kept = std::vector<std::string>(kept.begin() + above, kept.begin() + above + height);
    for (std::string& r : kept) r = std::string(255, ' ');
    above = 0;
  }
};

TEST(Screen, RandomOperationsAgreeWithAPlainModel) {
  // A fixed seed repeats the same operations on each run, so the round and step in a failure
  // message can be reached again.
  unsigned seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    // Drops the low 8 bits, which repeat after short cycles in a generator of this kind; the
    // result runs from 0 to n - 1.
    return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
  };
  for (int round = 0; round < 10; ++round) {
    int w = 1 + next(255);
    int h = 1 + next(255);
    auto s = screen_of(w, h);
    PlainScreen plain(w, h);
    for (int step = 0; step < 1000; ++step) {
      int op = next(100);
      if (op < 50) {
        int x = 1 + next(s->width);
        int y = 1 + next(s->height);
        auto c = static_cast<std::uint8_t>('a' + next(26));
        crt::cell_at(*s, x, y).code = c;
        plain.row(y)[static_cast<std::size_t>(x - 1)] = static_cast<char>(c);
      } else if (op < 65) {
        int y = 1 + next(s->height);
        int from = 1 + next(s->width);
        crt::screen_blank(*s, y, from, s->width, 3, true);
        // The model blanks up to column 255, not just to the window's edge: from column 250, 256 -
        // 250 = 6 blanks.
        plain.row(y).replace(static_cast<std::size_t>(from - 1), std::string::npos, std::string(256 - from, ' '));
      } else if (op < 85) {
        crt::screen_scroll(*s, 3);
        plain.scroll();
      } else if (op < 99) {
        int nw = 1 + next(255);
        int nh = 1 + next(255);
        s->y = 1 + next(s->height);
        // Copied before the call, because screen_resize moves s->y itself and the model must start
        // from the same row.
        int cursor = s->y;
        crt::screen_resize(*s, nw, nh);
        plain.resize(nw, nh, cursor);
        ASSERT_EQ(s->y, cursor);
      } else {
        crt::screen_clear(*s, 3, true);
        plain.clear();
      }
      ASSERT_EQ(s->rows_kept, static_cast<int>(plain.kept.size())) << "round " << round << " step " << step;
      ASSERT_EQ(s->rows_above, plain.above) << "round " << round << " step " << step;
      std::vector<const crt::Cell*> seen;
      for (int y = 1; y <= s->height; ++y) {
        std::string got;
        const crt::Cell* cells = crt::screen_row(*s, y);
        // Each row its own slot of the array.
        ASSERT_TRUE(cells >= &s->cells[0][0] && cells < &s->cells[crt::max_rows - 1][0] + 1) << "row " << y;
        ASSERT_EQ(std::count(seen.begin(), seen.end(), cells), 0) << "row " << y;
        seen.push_back(cells);
        for (int x = 1; x <= s->width; ++x) got += static_cast<char>(cells[x - 1].code);
        // Only visible columns are compared; a mistake in hidden cells comes to light when a later
        // resize uncovers them.
        ASSERT_EQ(got, plain.row(y).substr(0, static_cast<std::size_t>(s->width)))
            << "round " << round << " step " << step << " row " << y;
      }
    }
  }
}
