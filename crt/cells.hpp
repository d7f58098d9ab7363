// Cells compared: what the terminal showed of a row kept, against what is
// wanted, and the pens that draw them; for the difference and the search
// for rows that moved alike.
#pragma once

#include <cstdint>
#include <cstring>

#include "crt/plan.hpp"
#include "crt/records.hpp"
#include "crt/stretch.hpp"

namespace quinvel::crt {

// Cell x of window row y as keep_row() kept it.
inline const Cell& kept_cell(const Group& g, int x, int y) {
  const Row& r = g.rows[y - 1];
  return x <= r.set_up ? g.cells[y - 1][x - 1] : r.rest;
}

// What of a cell shows, from its bytes: a glyph's code, text, background
// and blink; a blank's code and background alone. The flags' byte holds
// blink, known, erased from its lowest bit.
inline std::uint32_t look_of_bytes(std::uint32_t bytes) {
  return bytes & ((bytes & 0xFF) == ' ' ? 0x00FF'00FFu : 0x01FF'FFFFu);
}

inline std::uint32_t look(const Cell& c) {
  static_assert(sizeof(Cell) == 4);
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, &c, 4);
  return look_of_bytes(bytes);
}

// The terminal gets a cell that differs from what it shows.
inline bool looks_different(const Cell& shown, const Cell& want) { return !shown.known || look(shown) != look(want); }

// The same cell, to the byte: a quick look before looks_different().
inline bool same_cell(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

inline bool differs(const Cell& shown, const Cell& want) { return !same_cell(shown, want) && looks_different(shown, want); }

// Two rows held alike, own cells and rest: every column the same.
inline bool rows_alike(const Cell* a, int a_own, const Cell& a_rest, const Cell* b, int b_own, const Cell& b_rest,
                int width) {
  a_own = std::min(a_own, width);
  b_own = std::min(b_own, width);
  return a_own == b_own && (a_own == width || same_cell(a_rest, b_rest)) &&
         std::memcmp(a, b, sizeof(Cell) * static_cast<std::size_t>(a_own)) == 0;
}

inline const Cell& wanted_cell(const Cell* cells, int own, const Cell& rest, int x) {
  return x <= own ? cells[x - 1] : rest;
}

// The pen a pass sends, from what the terminal has.
inline Cell pass_cell(const Shown& t, const PassPen& pen) {
  if (!pen.blanks_only) return {'x', pen.text, pen.background, pen.blink, true, false};
  std::uint8_t text = t.pen_known ? t.pen.text : default_colour;
  bool blink = t.pen_known && t.pen.blink;
  return {' ', text, pen.background, blink, true, true};
}

// The terminal's pen draws `c` as it is wanted.
inline bool pen_draws(const Shown& t, const Cell& c) {
  if (!t.pen_known || t.reset_owed) return false;
  if (t.pen.background != c.background) return false;
  return c.code == ' ' || (t.pen.text == c.text && t.pen.blink == c.blink);
}

}  // namespace quinvel::crt
