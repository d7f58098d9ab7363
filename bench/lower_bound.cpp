/*
 * Builds terminal escape strings as lists of equivalent candidates and keeps the shortest, to find
 * how few bytes a set of drawings costs. The move and pen functions each settle one change;
 * cheapest_plan chains them while tracking the cursor and pen, once per order tried. The hand_plan
 * functions write out fixed strings for the same screen, one of them with save and restore, which
 * the search does not try. Coordinates count from 1, column first in arguments but row first in
 * CUP.
 */
#include "lower_bound.hpp"

#include <algorithm>
#include <numeric>

namespace bench {
namespace {

const std::string csi = "\x1b[";

// Terminals read a missing count as 1, and a 0 as 1 too, so callers must pass at least 1.
std::string count_param(int n) { return n == 1 ? "" : std::to_string(n); }

// The result refers to one of the arguments, so it must be copied before a temporary passed in
// dies. A tie keeps a.
const std::string& shorter(const std::string& a, const std::string& b) {
  return b.size() < a.size() ? b : a;
}

std::string cup(int x, int y) {
  // The semicolon can go only with the column: (1,3) gives ESC [3H, but (17,1) needs ESC [;17H, or
  // 17 would be read as the row.
  if (x == 1) return csi + (y == 1 ? "" : std::to_string(y)) + "H";
  return csi + (y == 1 ? "" : std::to_string(y)) + ";" + std::to_string(x) + "H";
}

// Ways to change the row only (the column stays).
std::vector<std::string> vertical_moves(int y0, int y1) {
  // One empty way, not an empty list: shortest_move pairs vertical with horizontal ways, and an
  // empty list would leave no pairs.
  if (y0 == y1) return {""};
  std::vector<std::string> ways;
  ways.push_back(csi + (y1 == 1 ? "" : std::to_string(y1)) + "d");
  if (y1 < y0) ways.push_back(csi + count_param(y0 - y1) + "A");
  if (y1 > y0) {
    ways.push_back(csi + count_param(y1 - y0) + "B");
    // One byte per row: three rows cost 3 bytes against 4 for ESC [3B; from four rows on this no
    // longer wins.
    ways.push_back(std::string(static_cast<std::size_t>(y1 - y0), '\n'));
  }
  return ways;
}

// Ways to change the column only (the row stays).
std::vector<std::string> horizontal_moves(int x0, int x1) {
  if (x0 == x1) return {""};
  std::vector<std::string> ways;
  ways.push_back(csi + (x1 == 1 ? "" : std::to_string(x1)) + "G");
  if (x1 == 1) ways.push_back("\r");
  else ways.push_back("\r" + csi + count_param(x1 - 1) + "C");
  if (x1 > x0) ways.push_back(csi + count_param(x1 - x0) + "C");
  if (x1 < x0) {
    ways.push_back(csi + count_param(x0 - x1) + "D");
    ways.push_back(std::string(static_cast<std::size_t>(x0 - x1), '\b'));
  }
  return ways;
}

std::string shortest_of(const std::vector<std::string>& ways) {
  // The list must not be empty, since front() is read unconditionally.
  std::string best = ways.front();
  for (const auto& w : ways) best = shorter(best, w);
  return best;
}

std::string sgr(const std::vector<std::string>& params) {
  std::string out = csi;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ";";
    out += params[i];
  }
  return out + "m";
}

}  // namespace

std::string Plan::bytes() const {
  std::string out;
  for (const auto& s : steps) out += s.bytes;
  return out;
}

std::string shortest_move(int x0, int y0, int x1, int y1) {
  if (x0 == x1 && y0 == y1) return "";
  std::vector<std::string> ways{cup(x1, y1)};
  // From (26,6) to (17,7), LF plus ESC [9D takes 5 bytes where CUP takes 7.
  for (const auto& v : vertical_moves(y0, y1))
    for (const auto& h : horizontal_moves(x0, x1)) ways.push_back(v + h);
  // CNL lands in column 1, so the horizontal part starts from there, not from x0.
  if (y1 > y0) ways.push_back(csi + count_param(y1 - y0) + "E" + shortest_of(horizontal_moves(1, x1)));
  if (y1 < y0) ways.push_back(csi + count_param(y0 - y1) + "F" + shortest_of(horizontal_moves(1, x1)));
  return shortest_of(ways);
}

std::string shortest_pen_change(const Pen& from, const Pen& to) {
  // Without this return, equal pens would leave changes empty and produce ESC [m, a full reset
  // that wins on length.
  if (from == to) return "";
  std::vector<std::string> changes;
  if (from.bold != to.bold) changes.push_back(to.bold ? "1" : "22");
  if (from.fg != to.fg) changes.push_back("3" + std::to_string(to.fg));
  if (from.bg != to.bg) changes.push_back("4" + std::to_string(to.bg));
  // From a reset: the empty first parameter counts as 0. The pens here
  // always name their colours, since the terminal's default ones are not
  // palette entries.
  std::vector<std::string> from_reset{""};
  if (to.bold) from_reset.push_back("1");
  from_reset.push_back("3" + std::to_string(to.fg));
  from_reset.push_back("4" + std::to_string(to.bg));
  // From bold yellow on cyan to plain cyan on brown, the difference ESC [22;36;43m takes 11 bytes
  // and the reset ESC [;36;43m takes 9.
  return shorter(sgr(changes), sgr(from_reset));
}

Plan cheapest_plan(const std::vector<Drawing>& drawings, int x, int y, const Pen& pen, int end_x,
                   int end_y, const Pen& end_pen, bool any_order) {
  std::vector<std::size_t> order(drawings.size());
  // Ascending order is the first permutation, so next_permutation visits them all before returning
  // false; n drawings cost n! rounds.
  std::iota(order.begin(), order.end(), 0);
  Plan best;
  bool have = false;
  do {
    Plan plan;
    int cx = x, cy = y;
    Pen cp = pen;
    for (std::size_t i : order) {
      const Drawing& d = drawings[i];
      plan.steps.push_back({"move to " + d.what, shortest_move(cx, cy, d.x, d.y)});
      plan.steps.push_back({"pen for " + d.what, shortest_pen_change(cp, d.pen)});
      plan.steps.push_back({d.what, d.text});
      // Assumes one column per byte and no wrap at the right edge.
      cx = d.x + static_cast<int>(d.text.size());
      cy = d.y;
      cp = d.pen;
    }
    plan.steps.push_back({"cursor back after the answer", shortest_move(cx, cy, end_x, end_y)});
    plan.steps.push_back({"pen back to normal", shortest_pen_change(cp, end_pen)});
    if (!have || plan.bytes().size() < best.bytes().size()) {
      best = plan;
      have = true;
    }
  } while (any_order && std::next_permutation(order.begin(), order.end()));
  // Empty steps add no bytes, so dropping them after the search leaves the total unchanged.
  std::erase_if(best.steps, [](const Step& s) { return s.bytes.empty(); });
  return best;
}

std::vector<Drawing> plus_drawings(const PlusSituation& s, bool with_entry_4) {
  std::vector<Drawing> d;
  if (with_entry_4) d.push_back({"entry 4 plain", 1, s.entry_4_row, s.entry, s.entry_4});
  d.push_back({"entry 1 highlighted", 1, s.entry_1_row, s.highlight, s.entry_1});
  d.push_back({"answer", s.start_x, s.start_y, s.normal, "1"});
  return d;
}

// Built by hand: the answer first, where the cursor already stands in the
// right pen; then entry 1, whose pen is cheapest reached from a reset; then
// entry 4, which ends one row above the answer, so a bare LF and a short
// CUB bring the cursor back, and only the text colour needs changing back.
Plan hand_plan_for_plus(const PlusSituation& s) {
  // Only the entry texts come from s; positions and colours are literals matching the
  // PlusSituation defaults, and must be rewritten if those change.
  Plan p;
  p.steps.push_back({"answer \"1\" at (16,7), pen already white on cyan", "1"});
  p.steps.push_back({"CUP to (1,3)", "\x1b[3H"});
  p.steps.push_back({"SGR reset (empty parameter), cyan on brown", "\x1b[;36;43m"});
  p.steps.push_back({"entry 1 text", s.entry_1});
  p.steps.push_back({"CUP to (1,6)", "\x1b[6H"});
  p.steps.push_back({"SGR bold, yellow on cyan", "\x1b[1;33;46m"});
  p.steps.push_back({"entry 4 text", s.entry_4});
  p.steps.push_back({"LF (raw mode: straight down) and CUB 9: (26,6) to (17,7)", "\n\x1b[9D"});
  p.steps.push_back({"SGR white (bold and cyan stay)", "\x1b[37m"});
  return p;
}

// Entry 4 goes first, while the pen is still bold on cyan, and the answer last, so that writing it
// moves the restored cursor to (17,7). With the default texts this takes 86 bytes, against 97 for
// hand_plan_for_plus.
Plan hand_plan_for_plus_with_save(const PlusSituation& s) {
  Plan p;
  // The literal is split because \x1b7 would be read as one longer hex escape.
  p.steps.push_back({"DECSC: save (16,7) and the pen", "\x1b" "7"});
  p.steps.push_back({"CUP to (1,6)", "\x1b[6H"});
  p.steps.push_back({"SGR yellow (bold and cyan stay)", "\x1b[33m"});
  p.steps.push_back({"entry 4 text", s.entry_4});
  p.steps.push_back({"CUP to (1,3)", "\x1b[3H"});
  p.steps.push_back({"SGR reset (empty parameter), cyan on brown", "\x1b[;36;43m"});
  p.steps.push_back({"entry 1 text", s.entry_1});
  p.steps.push_back({"DECRC: back to (16,7), white on cyan", "\x1b" "8"});
  p.steps.push_back({"answer", "1"});
  return p;
}

Plan hand_plan_for_plus_changes_only(const PlusSituation& s) {
  Plan p;
  p.steps.push_back({"answer \"1\" at (16,7)", "1"});
  p.steps.push_back({"CUP to (1,3)", "\x1b[3H"});
  p.steps.push_back({"SGR reset (empty parameter), cyan on brown", "\x1b[;36;43m"});
  p.steps.push_back({"entry 1 text", s.entry_1});
  p.steps.push_back({"CUP to (17,7)", "\x1b[7;17H"});
  // Entry 1 changed all three pen attributes, so all three are set back.
  p.steps.push_back({"SGR bold, white on cyan", "\x1b[1;37;46m"});
  return p;
}

}  // namespace bench
