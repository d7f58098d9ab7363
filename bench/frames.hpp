// The frames that both drawing programs of the frames benchmark draw, the
// same ones from the same seed: each kind of frame as calls on a painter,
// which the quinvel program maps onto the console's operations and the
// ncurses program onto its own. A painter has:
//   begin() end()            around each frame
//   go(column, row)          1-based
//   colour(c)                text colour 0..15 (8..15 the bright ones)
//   background(c)            0..7
//   text(string_view)        never past the end of a row
//   clear_eol() clear_screen()  in the current background; clear_screen
//                            leaves the cursor at 1,1
// Colours in the text-mode numbering: 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey, +8 bright.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace frames {

enum class Kind {
  clock, list, list_down, cells, flip, insert, alternate, log, delete_line, insert_line,
  edit, half_page, dialog, hscroll, table, box
};

struct KindName {
  Kind kind;
  const char* name;
  const char* what;
};
inline constexpr KindName kinds[] = {
    {Kind::clock, "clock", "a clock on the status line"},
    {Kind::list, "list", "a list of coloured lines scrolled by one inside rows 2..H-1, redrawn"},
    {Kind::list_down, "list-down", "the same list scrolled back down by one, redrawn"},
    {Kind::cells, "cells", "10 random cells changed"},
    {Kind::flip, "flip", "every cell's background flipping between two colours"},
    {Kind::insert, "insert", "one character inserted in the middle of a line"},
    {Kind::alternate, "alternate", "two entirely different full screens alternating"},
    {Kind::log, "log", "a log appending at the bottom of the whole screen, redrawn"},
    {Kind::delete_line, "delete", "the middle line deleted, the rows below moving up, redrawn"},
    {Kind::insert_line, "insert-line", "a line inserted in the middle, the rows below moving down, redrawn"},
    {Kind::edit, "edit", "a line deleted above the middle and one inserted at the middle, redrawn"},
    {Kind::half_page, "half-page", "a list of names and sizes, long blanks between, moving 12 rows, redrawn"},
    {Kind::dialog, "dialog", "a dialog with a shadow over a full coloured background, then taken away"},
    {Kind::hscroll, "hscroll", "every row's text moved one column left, redrawn"},
    {Kind::table, "table", "a table of numbers, 30% of them changing, redrawn"},
    {Kind::box, "box", "a box that moves, drawn after a clear of the screen"},
};

inline const KindName* find_kind(std::string_view name) {
  for (const KindName& k : kinds)
    if (name == k.name) return &k;
  return nullptr;
}

// xorshift32: the same numbers on every machine.
struct Random {
  std::uint32_t state;
  explicit Random(std::uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

struct Line {
  std::string text;
  int colour = 7;
  int background = 0;
};

// Words of lower-case letters, length in [min_len, max_len], never more than width.
inline std::string words(Random& r, int min_len, int max_len) {
  int len = min_len + r.below(max_len - min_len + 1);
  std::string s;
  while (static_cast<int>(s.size()) < len) {
    int word = 1 + r.below(9);
    for (int i = 0; i < word && static_cast<int>(s.size()) < len; ++i)
      s += static_cast<char>('a' + r.below(26));
    if (static_cast<int>(s.size()) < len) s += ' ';
  }
  return s;
}

inline Line coloured_line(Random& r, int width, int number) {
  Line line;
  std::string head = std::to_string(number) + ": ";
  line.text = head + words(r, 1, width - 1 - static_cast<int>(head.size()));
  line.background = r.below(8);
  do line.colour = r.below(16);
  while ((line.colour & 7) == line.background);
  return line;
}

// 100 lines for a pane of 23 rows (80x25), as many more as the pane is
// taller, so that no line shows twice.
inline int list_length(int height) { return height <= 25 ? 100 : 100 * (height - 2) / 23; }

inline constexpr int table_numbers = 6;  // VIRT RES SHR %CPU %MEM TIME

// A name, blanks, and a size right-aligned at the end of the row.
inline Line sized_line(Random& r, int width) {
  Line line;
  line.text = words(r, 3, std::min(24, width / 3));
  char size[16];
  std::snprintf(size, sizeof size, "%9d", r.below(1000000000));
  line.text.resize(static_cast<std::size_t>(std::max(0, width - 11)), ' ');
  line.text += size;
  line.background = 0;
  line.colour = 1 + r.below(15);
  if (line.colour == 8) line.colour = 7;
  return line;
}

// Lines twice the width, for the horizontal scroll.
inline Line long_line(Random& r, int width) {
  Line line = coloured_line(r, width, 0);
  line.text = words(r, 2 * width, 2 * width);
  return line;
}

struct Scene {
  Kind kind;
  int width, height;
  Random random{12345};
  std::vector<Line> page;       // the static page under the clock, the cells, the flip, the insert
  std::vector<Line> list;       // the lines of the list; of the log and of the pane
  std::vector<Line> screens[2]; // the two alternating screens
  std::string inserted;         // the line that grows in the middle
  int next_number = 0;          // the log's next line
  std::vector<std::array<long, table_numbers>> numbers;  // the table's numbers, a row each

  Scene(Kind k, int w, int h) : kind(k), width(w), height(h) {
    for (int y = 0; y < h; ++y) page.push_back(coloured_line(random, w, y + 1));
    bool long_list = k == Kind::list || k == Kind::list_down || k == Kind::half_page;
    int count = long_list ? list_length(h) : h;
    for (int i = 0; i < count; ++i)
      list.push_back(k == Kind::half_page ? sized_line(random, w)
                     : k == Kind::hscroll ? long_line(random, w)
                                          : coloured_line(random, w, i + 1));
    if (k == Kind::table)
      for (int y = 0; y < h; ++y) {
        std::array<long, table_numbers> row{};
        for (long& n : row) n = random.below(100000);
        numbers.push_back(row);
      }
    next_number = count + 1;
    for (auto& screen : screens)
      for (int y = 0; y < h; ++y) screen.push_back(coloured_line(random, w, y + 1));
    inserted = words(random, w - 1, w - 1);
  }
};

template <class Painter>
void draw_line(Painter& p, int row, const Line& line) {
  p.go(1, row);
  p.colour(line.colour);
  p.background(line.background);
  p.text(line.text);
  p.clear_eol();
}

template <class Painter>
void draw_page(Painter& p, const Scene& s) {
  p.colour(7);
  p.background(0);
  p.clear_screen();
  for (int y = 1; y <= s.height; ++y) draw_line(p, y, s.page[static_cast<std::size_t>(y - 1)]);
}

// The status line: a name, a line number and a time that moves on each frame.
template <class Painter>
void draw_clock(Painter& p, const Scene& s, int frame) {
  int centis = 4321 * 100 + frame * 7;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%02d", centis / 360000 % 24,
                centis / 6000 % 60, centis / 100 % 60, centis % 100);
  std::string status = " notes.txt   ligne 12, colonne 7   ";
  status += clock;
  if (static_cast<int>(status.size()) > s.width - 1) status.resize(static_cast<std::size_t>(s.width - 1));
  p.go(1, s.height);
  p.colour(14);
  p.background(1);
  p.text(status);
  p.clear_eol();
}

// The list from item `top` on; `top` goes up by one a frame, or down.
template <class Painter>
void draw_list(Painter& p, const Scene& s, int frame, bool down) {
  std::size_t n = s.list.size();
  std::size_t top = down ? (n - static_cast<std::size_t>(frame) % n) % n : static_cast<std::size_t>(frame);
  p.go(1, 1);
  p.colour(15);
  p.background(4);
  p.text(" liste");
  p.clear_eol();
  for (int row = 2; row <= s.height - 1; ++row) {
    std::size_t item = (top + static_cast<std::size_t>(row - 2)) % n;
    draw_line(p, row, s.list[item]);
  }
  draw_clock(p, s, 0);
}

template <class Painter>
void draw_cells(Painter& p, Scene& s) {
  for (int i = 0; i < 10; ++i) {
    int x = 1 + s.random.below(s.width), y = 1 + s.random.below(s.height);
    if (x == s.width && y == s.height) --x;
    char c = static_cast<char>('!' + s.random.below(94));
    p.go(x, y);
    p.colour(s.random.below(16));
    p.background(s.random.below(8));
    p.text(std::string_view(&c, 1));
  }
}

// Every row written whole, the bottom one but for its last cell.
template <class Painter>
void draw_flip(Painter& p, const Scene& s, int frame) {
  int background = frame % 2 ? 2 : 1;
  std::string row;
  for (int y = 1; y <= s.height; ++y) {
    const Line& line = s.page[static_cast<std::size_t>(y - 1)];
    row.assign(line.text);
    row.resize(static_cast<std::size_t>(y == s.height ? s.width - 1 : s.width), ' ');
    p.go(1, y);
    p.colour((line.colour & 7) == background ? 15 : line.colour);
    p.background(background);
    p.text(row);
  }
}

template <class Painter>
void draw_insert(Painter& p, Scene& s, int frame) {
  std::size_t middle = s.inserted.size() / 2;
  s.inserted.insert(middle, 1, static_cast<char>('A' + frame % 26));
  s.inserted.resize(static_cast<std::size_t>(s.width - 1));
  draw_line(p, s.height / 2, Line{s.inserted, 11, 0});
}

template <class Painter>
void draw_rows(Painter& p, const std::vector<Line>& lines, std::size_t first, int from_row, int to_row) {
  for (int row = from_row; row <= to_row; ++row)
    draw_line(p, row, lines[(first + static_cast<std::size_t>(row - from_row)) % lines.size()]);
}

// The log and the pane keep their lines in s.list as a ring: the oldest at
// s.next_number % height.
template <class Painter>
void draw_log(Painter& p, Scene& s) {
  std::size_t h = static_cast<std::size_t>(s.height);
  std::size_t oldest = static_cast<std::size_t>(s.next_number) % h;
  s.list[oldest] = coloured_line(s.random, s.width, s.next_number++);
  draw_rows(p, s.list, oldest + 1, 1, s.height);
}

// The middle line leaves; the rows below it move up and a new line comes in
// at the bottom. s.list holds the rows in order.
template <class Painter>
void draw_delete(Painter& p, Scene& s) {
  std::size_t middle = static_cast<std::size_t>(s.height / 2 - 1);
  s.list.erase(s.list.begin() + static_cast<std::ptrdiff_t>(middle));
  s.list.push_back(coloured_line(s.random, s.width, s.next_number++));
  draw_rows(p, s.list, 0, 1, s.height);
}

// A new line comes in at the middle; the rows below it move down and the
// bottom one leaves.
template <class Painter>
void draw_insert_line(Painter& p, Scene& s) {
  std::size_t middle = static_cast<std::size_t>(s.height / 2 - 1);
  s.list.pop_back();
  s.list.insert(s.list.begin() + static_cast<std::ptrdiff_t>(middle), coloured_line(s.random, s.width, s.next_number++));
  draw_rows(p, s.list, 0, 1, s.height);
}

// An editor's text: a line deleted somewhere above the middle, a new one
// at the middle; the rows between move up by one, those below stay.
template <class Painter>
void draw_edit(Painter& p, Scene& s, int frame) {
  if (frame > 0) {
    int middle = s.height / 2 - 1, quarter = std::max(s.height / 4, 1);
    int gone = std::max(middle - 1 - s.random.below(quarter), 0);
    s.list.erase(s.list.begin() + gone);
    s.list.insert(s.list.begin() + middle, coloured_line(s.random, s.width, s.next_number++));
  }
  draw_rows(p, s.list, 0, 1, s.height);
}

// A title, a list of names and sizes in rows 2..H-1 moving 12 rows a
// frame, a status row.
template <class Painter>
void draw_half_page(Painter& p, const Scene& s, int frame) {
  std::size_t n = s.list.size(), top = static_cast<std::size_t>(frame) * 12 % n;
  p.go(1, 1);
  p.colour(15);
  p.background(4);
  p.text(" fichiers");
  p.clear_eol();
  for (int row = 2; row <= s.height - 1; ++row)
    draw_line(p, row, s.list[(top + static_cast<std::size_t>(row - 2)) % n]);
  draw_clock(p, s, 0);
}

// The page as a background filling every cell, cyan on blue; on odd
// frames a dialog over it with a shadow to its right and below.
template <class Painter>
void draw_background(Painter& p, const Scene& s) {
  std::string row;
  for (int y = 1; y <= s.height; ++y) {
    row.assign(s.page[static_cast<std::size_t>(y - 1)].text);
    row.resize(static_cast<std::size_t>(y == s.height ? s.width - 1 : s.width), ' ');
    p.go(1, y);
    p.colour(3);
    p.background(1);
    p.text(row);
  }
}

template <class Painter>
void draw_shadow(Painter& p, const Scene& s, int x, int y, int w) {
  p.go(x, y);
  p.colour(8);
  p.background(0);
  const std::string& under = s.page[static_cast<std::size_t>(y - 1)].text;
  std::string cells;
  for (int c = x; c < x + w; ++c)
    cells += c <= static_cast<int>(under.size()) ? under[static_cast<std::size_t>(c - 1)] : ' ';
  p.text(cells);
}

// A row of a box: its ends and what lies between.
inline std::string framed(int width, char end, char between) {
  std::string row(static_cast<std::size_t>(width), between);
  row.front() = row.back() = end;
  return row;
}

template <class Painter>
void draw_dialog(Painter& p, const Scene& s) {
  int w = std::max(s.width / 2, 12), h = std::max(s.height / 3, 5);
  int x = (s.width - w) / 2 + 1, y = (s.height - h) / 2 + 1;
  std::string edge = framed(w, '+', '-'), inside = framed(w, '|', ' ');
  p.colour(15);
  p.background(7);
  for (int r = 0; r < h; ++r) {
    p.go(x, y + r);
    p.text(r == 0 || r == h - 1 ? edge : inside);
  }
  p.go(x + 2, y + 2);
  p.colour(0);
  p.text("Enregistrer les changements ?");
  for (int r = 1; r <= h; ++r) draw_shadow(p, s, x + w, y + r, 2);
  draw_shadow(p, s, x + 2, y + h, w - 2);
}

// Every row's text from column `frame` of its long line.
template <class Painter>
void draw_hscroll(Painter& p, const Scene& s, int frame) {
  for (int y = 1; y <= s.height; ++y) {
    const Line& line = s.list[static_cast<std::size_t>(y - 1)];
    std::size_t from = static_cast<std::size_t>(frame % s.width);
    std::size_t len = static_cast<std::size_t>(y == s.height ? s.width - 1 : s.width);
    p.go(1, y);
    p.colour(line.colour);
    p.background(line.background);
    p.text(std::string_view(line.text).substr(from, len));
  }
}

// A process table: a header, then a row a process whose numbers change,
// each with a chance of 30% a frame.
template <class Painter>
void draw_table(Painter& p, Scene& s, int frame) {
  std::string header = "  PID USER        VIRT    RES    SHR  %CPU  %MEM     TIME COMMAND";
  header.resize(static_cast<std::size_t>(s.width), ' ');
  p.go(1, 1);
  p.colour(0);
  p.background(7);
  p.text(header);
  p.colour(7);
  p.background(0);
  for (int y = 2; y <= s.height; ++y) {
    auto& n = s.numbers[static_cast<std::size_t>(y - 1)];
    if (frame > 0)
      for (long& v : n)
        if (s.random.below(10) < 3) v = s.random.below(100000);
    char row[160];
    std::snprintf(row, sizeof row, "%5d %-8s %7ld %6ld %6ld %5.1f %5.1f %8ld %s", 1000 + y, y % 3 ? "root" : "www-data",
                  n[0], n[1], n[2], static_cast<double>(n[3] % 1000) / 10, static_cast<double>(n[4] % 1000) / 10, n[5],
                  s.page[static_cast<std::size_t>(y - 1)].text.c_str() + 4);
    std::string_view text(row);
    p.go(1, y);
    p.text(text.substr(0, static_cast<std::size_t>(s.width - (y == s.height ? 1 : 0))));
    if (static_cast<int>(text.size()) < s.width) p.clear_eol();
  }
}

// The screen cleared, then a box at a place that moves a frame.
template <class Painter>
void draw_box(Painter& p, const Scene& s, int frame) {
  int w = std::max(s.width / 4, 10), h = std::max(s.height / 4, 5);
  int x = 1 + frame % (s.width - w), y = 1 + frame % (s.height - h);
  p.colour(7);
  p.background(0);
  p.clear_screen();
  std::string edge = framed(w, '+', '-'), inside = framed(w, '|', ' ');
  p.colour(14);
  p.background(1);
  for (int r = 0; r < h; ++r) {
    p.go(x, y + r);
    p.text(r == 0 || r == h - 1 ? edge : inside);
  }
  p.go(x + 2, y + 1);
  p.text(std::to_string(frame));
}

// Frame 0 draws the first screen of the kind; each later frame its change.
template <class Painter>
void draw_frame(Painter& p, Scene& s, int frame) {
  p.begin();
  switch (s.kind) {
    case Kind::clock:
      if (frame == 0) draw_page(p, s);
      draw_clock(p, s, frame);
      break;
    case Kind::list: draw_list(p, s, frame, false); break;
    case Kind::list_down: draw_list(p, s, frame, true); break;
    case Kind::cells:
      if (frame == 0) draw_page(p, s);
      else draw_cells(p, s);
      break;
    case Kind::flip: draw_flip(p, s, frame); break;
    case Kind::insert:
      if (frame == 0) draw_page(p, s);
      draw_insert(p, s, frame);
      break;
    case Kind::alternate: draw_rows(p, s.screens[frame % 2], 0, 1, s.height); break;
    case Kind::log: draw_log(p, s); break;
    case Kind::delete_line: draw_delete(p, s); break;
    case Kind::insert_line: draw_insert_line(p, s); break;
    case Kind::edit: draw_edit(p, s, frame); break;
    case Kind::half_page: draw_half_page(p, s, frame); break;
    case Kind::dialog:
      draw_background(p, s);
      if (frame % 2) draw_dialog(p, s);
      break;
    case Kind::hscroll: draw_hscroll(p, s, frame); break;
    case Kind::table: draw_table(p, s, frame); break;
    case Kind::box: draw_box(p, s, frame); break;
  }
  p.end();
}

}  // namespace frames
