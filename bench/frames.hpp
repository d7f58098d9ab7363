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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace frames {

enum class Kind { clock, list, list_down, cells, flip, insert, alternate, log, delete_line, insert_line };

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

struct Scene {
  Kind kind;
  int width, height;
  Random random{12345};
  std::vector<Line> page;       // the static page under the clock, the cells, the flip, the insert
  std::vector<Line> list;       // the lines of the list; of the log and of the pane
  std::vector<Line> screens[2]; // the two alternating screens
  std::string inserted;         // the line that grows in the middle
  int next_number = 0;          // the log's next line

  Scene(Kind k, int w, int h) : kind(k), width(w), height(h) {
    for (int y = 0; y < h; ++y) page.push_back(coloured_line(random, w, y + 1));
    int count = k == Kind::list || k == Kind::list_down ? list_length(h) : h;
    for (int i = 0; i < count; ++i) list.push_back(coloured_line(random, w, i + 1));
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
  }
  p.end();
}

}  // namespace frames
