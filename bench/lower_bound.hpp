// The fewest bytes an xterm-compatible terminal needs for one "+" on
// charcodes' first menu screen: entry 4 redrawn plain, entry 1 redrawn
// highlighted, the answer "1" written after the prompt, the cursor left
// after the answer and the pen left as it was found.
#pragma once

#include <string>
#include <vector>

namespace bench {

// SGR state: bold, and the ANSI colour numbers 0..7 of text and background.
struct Pen {
  bool bold = false;
  int fg = 7;
  int bg = 0;
  bool operator==(const Pen&) const = default;
};

struct Step {
  std::string what;   // what the bytes do
  std::string bytes;
};

struct Plan {
  std::vector<Step> steps;
  std::string bytes() const;
};

// Shortest sequences for one move or one pen change, from the forms an
// xterm takes: CUP with defaults left out, CUU/CUD/CUF/CUB, CHA, VPA,
// CNL/CPL, CR, BS, LF (the terminal is in raw mode, so LF goes straight
// down), and SGR either by difference or from a reset with an empty first
// parameter.
std::string shortest_move(int x0, int y0, int x1, int y1);
std::string shortest_pen_change(const Pen& from, const Pen& to);

// A run of text drawn at a place in a pen.
struct Drawing {
  std::string what;
  int x;
  int y;
  Pen pen;
  std::string text;
};

// The cheapest plan, built from the two functions above, that ends at
// (end_x, end_y) with end_pen in force: over every order of the drawings,
// or in their given order only.
Plan cheapest_plan(const std::vector<Drawing>& drawings, int x, int y, const Pen& pen, int end_x,
                   int end_y, const Pen& end_pen, bool any_order = true);

// The situation of one "+" on charcodes' first screen.
struct PlusSituation {
  int start_x = 16, start_y = 7;
  Pen normal{true, 7, 6};      // white (bold) on cyan
  Pen entry{true, 3, 6};       // yellow (bold brown) on cyan
  Pen highlight{false, 6, 3};  // cyan on brown
  std::string entry_1 = "  1) Afficher le code d'une touche";
  std::string entry_4 = "  4) Quitter le programme";
  int entry_1_row = 3, entry_4_row = 6;
};

// The string built by hand, step by step.
Plan hand_plan_for_plus(const PlusSituation& s);
// The same with DECSC/DECRC (ESC 7 / ESC 8), which save and restore the
// cursor and the pen together.
Plan hand_plan_for_plus_with_save(const PlusSituation& s);
// Entry 4 left alone (its cells do not change): what a layer that only
// sends changed cells would need.
Plan hand_plan_for_plus_changes_only(const PlusSituation& s);

std::vector<Drawing> plus_drawings(const PlusSituation& s, bool with_entry_4);

}  // namespace bench
