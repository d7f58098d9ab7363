#include "crt/carried_scrolls.hpp"

#include <algorithm>
#include <cstdint>

#include "crt/cells.hpp"
#include "crt/group.hpp"
#include "crt/output_state.hpp"
#include "crt/screen.hpp"
#include "crt/shown.hpp"

namespace quinvel::crt {
namespace {

// A stretch goes on past a scroll while the rows it moves stay few.
constexpr int carried_rows_limit = 32;

// The rows the stretch changed draw glyphs in more than one colour.
bool changed_in_two_colours(const Output& o) {
  const Screen& s = o.screen;
  const Group& g = o.group;
  bool seen = false;
  Cell first{};
  for (int i = 0; i < g.count; ++i) {
    int y = g.changed[i];
    int own = 0;
    Cell rest;
    const Cell* cells = screen_row_own(s, y, own, rest);
    int to = std::min(std::max(own, g.rows[y - 1].set_up), s.width);
    for (int x = 1; x <= to; ++x) {
      const Cell& want = wanted_cell(cells, own, rest, x);
      if (!want.known || want.code == ' ' || !differs(kept_cell(g, x, y), want)) continue;
      if (!seen) {
        first = want;
        seen = true;
      } else if (want.text != first.text || want.blink != first.blink) {
        return true;
      }
    }
  }
  return false;
}

// A scroll from past the last column writes the bottom row's last cell
// again first, to take the terminal's cursor past it; the rows kept then
// no longer say what the terminal shows, unless it showed that cell so
// already.
bool scroll_writes_a_kept_cell(const Output& o) {
  const Screen& s = o.screen;
  const Group& g = o.group;
  if (!s.wrap_pending || !g.kept[s.height - 1]) return false;
  return differs(kept_cell(g, s.width, s.height), cell_at(s, s.width, s.height));
}

// The row the scroll takes off the screen goes into the terminal's
// scrollback as the terminal shows it: it must be unchanged.
bool worth_carrying(const Output& o) {
  const Screen& s = o.screen;
  const Group& g = o.group;
  return terminal_is_screen(s) && s.sequences && !g.kept[0] && g.count > 0 && g.count <= carried_rows_limit &&
         !scroll_writes_a_kept_cell(o) && changed_in_two_colours(o);
}

}  // namespace

void begin_scroll(Output& o, Sink& sink) {
  Screen& s = o.screen;
  Group& g = o.group;
  if (!s.sequences || g.side_effects > 0 || !worth_carrying(o)) {
    begin_side_effect(o, sink);
    return;
  }
  ++g.side_effects;
  g.carried = true;
  g.cleared = false;  // the row scrolled in is no blank of the clear's
  g.kept_at_scroll = g.count;
}

void scroll_kept_rows(Output& o) {
  Screen& s = o.screen;
  Group& g = o.group;
  if (!s.sequences || !g.carried) return;
  // The top row is not kept: the scroll is carried only then.
  for (int y = 2; y <= s.height; ++y) {
    g.kept[y - 2] = g.kept[y - 1];
    if (!g.kept[y - 1]) continue;
    g.changed_from[y - 2] = g.changed_from[y - 1];
    g.changed_to[y - 2] = g.changed_to[y - 1];
    g.rows[y - 2] = g.rows[y - 1];
    std::copy_n(g.cells[y - 1], std::min(g.rows[y - 1].set_up, s.width), g.cells[y - 2]);
  }
  g.kept[s.height - 1] = false;
  g.count = 0;
  for (int y = 1; y <= s.height; ++y)
    if (g.kept[y - 1]) g.changed[g.count++] = static_cast<std::uint8_t>(y);
  g.kept_at_scroll = g.count;
}

}  // namespace quinvel::crt
