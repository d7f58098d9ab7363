// Sequences (ECMA-48):
//   ESC [ H, ESC [ r H, ESC [ r ; c H   CUP, cursor position
//   ESC [ n A / B / C / D               CUU, CUD, CUF, CUB
//   ESC [ n E / F, ESC [ c G            CNL, CPL, CHA
//   CR, BS, LF                          short moves (LF only in raw mode)
//   ESC [ ... m                         SGR: 30-37, 90-97, 39, 40-47, 49,
//                                       1/22 bold, 5/25 blink, 0 reset
#include "crt/encode.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quinvel::crt {
namespace {

// 1 and 4 change places, as do 3 and 6: the two numberings hold the red and blue bits the other
// way round.
constexpr std::uint8_t ansi_of_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool bold(const Pen& p) { return p.text != default_colour && p.text >= 8; }

int text_param(std::uint8_t text) {
  if (text == default_colour) return 39;
  return (text >= 8 ? 90 : 30) + ansi_colour(text % 8);
}

int background_param(std::uint8_t background) {
  return background == default_colour ? 49 : 40 + ansi_colour(background);
}

// The parameters of an SGR, at most four, each below 100.
struct SgrParams {
  int value[4];
  int n = 0;
  void add(int v) { value[n++] = v; }
  int digits() const {
    int d = 0;
    for (int k = 0; k < n; ++k) d += value[k] >= 10 ? 2 : 1;
    return d;
  }
};

SgrParams params_by_difference(const Pen& from, const Pen& to) {
  SgrParams p;
  if (bold(from) != bold(to)) p.add(bold(to) ? 1 : 22);
  if (from.blink != to.blink) p.add(to.blink ? 5 : 25);
  if (from.text != to.text) p.add(text_param(to.text));
  if (from.background != to.background) p.add(background_param(to.background));
  return p;
}

SgrParams params_from_reset(const Pen& to) {
  SgrParams p;
  if (bold(to)) p.add(1);
  if (to.blink) p.add(5);
  if (to.text != default_colour) p.add(text_param(to.text));
  if (to.background != default_colour) p.add(background_param(to.background));
  return p;
}

// "ESC [", the parameters apart by ';', "m"; from a reset, "0" first.
Bytes sgr(const SgrParams& p, bool from_reset) {
  Bytes out;
  out.add("\x1b[");
  if (from_reset) out.add('0');
  for (int k = 0; k < p.n; ++k) {
    if (from_reset || k > 0) out.add(';');
    if (p.value[k] >= 10) out.add(static_cast<char>('0' + p.value[k] / 10));
    out.add(static_cast<char>('0' + p.value[k] % 10));
  }
  out.add('m');
  return out;
}

int by_difference_length(const SgrParams& p) { return 3 + p.digits() + (p.n > 0 ? p.n - 1 : 0); }
int from_reset_length(const SgrParams& p) { return 4 + p.digits() + p.n; }

Bytes csi_count(int count, char final_byte) {
  Bytes out;
  out.add("\x1b[");
  if (count != 1) out.add_number(count);
  out.add(final_byte);
  return out;
}

// A tie keeps a. The result refers to an argument, often a temporary, so callers copy it within
// the same expression.
const Bytes& shorter(const Bytes& a, const Bytes& b) { return b.n < a.n ? b : a; }

// Up to three rows down, bare line feeds win: 3 bytes against 4 for "ESC [ 3 B". Past 48 rows
// Bytes cuts the run short, but by then the CSI form is shorter and is the one returned.
Bytes vertical_move(int dy, bool bare_line_feed) {
  Bytes out;
  if (dy < 0) return csi_count(-dy, 'A');
  if (dy == 0) return out;
  Bytes csi = csi_count(dy, 'B');
  if (!bare_line_feed) return csi;
  out.add_repeated('\n', dy);
  return shorter(csi, out);
}

// Going left, each form can win: 10 to 8 takes two backspaces, 100 to 5 takes "ESC [ 5 G", a byte
// less than "ESC [ 95 D".
Bytes horizontal_move(int x0, int x1) {
  Bytes out;
  if (x0 == x1) return out;
  if (x1 == 1) {
    out.add('\r');
    return out;
  }
  Bytes column;
  column.add("\x1b[");
  column.add_number(x1);
  column.add('G');
  if (x1 > x0) return shorter(csi_count(x1 - x0, 'C'), column);
  Bytes backspaces;
  backspaces.add_repeated('\b', x0 - x1);
  return shorter(shorter(csi_count(x0 - x1, 'D'), column), backspaces);
}

}  // namespace

void Bytes::add(char c) {
  if (n < static_cast<int>(sizeof b)) b[n++] = c;
}

void Bytes::add(std::string_view s) {
  std::size_t fits = std::min(s.size(), sizeof b - static_cast<std::size_t>(n));
  std::memcpy(b + n, s.data(), fits);
  n += static_cast<int>(fits);
}

void Bytes::add_number(int v) {
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, v);
  add(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void Bytes::add_repeated(char c, int count) {
  int fits = std::clamp(count, 0, static_cast<int>(sizeof b) - n);
  std::memset(b + n, c, static_cast<std::size_t>(fits));
  n += fits;
}

std::uint8_t ansi_colour(std::uint8_t colour) { return ansi_of_colour[colour % 8]; }

// The change by difference, or from a reset where that is shorter: the
// lengths told first, and the shorter alone written.
Bytes encode_pen_change(const Pen& from, const Pen& to) {
  if (from == to) return {};
  SgrParams by_difference = params_by_difference(from, to);
  SgrParams from_reset = params_from_reset(to);
  if (from_reset_length(from_reset) < by_difference_length(by_difference)) return sgr(from_reset, true);
  return sgr(by_difference, false);
}

Bytes encode_pen_from_reset(const Pen& to) { return sgr(params_from_reset(to), true); }

// A row or column left out counts as 1: (1, 1) is "ESC [ H", column 1 of row 5 is "ESC [ 5 H".
Bytes encode_cursor_position(int x, int y) {
  Bytes out;
  out.add("\x1b[");
  if (x != 1 || y != 1) out.add_number(y);
  if (x != 1) {
    out.add(';');
    out.add_number(x);
  }
  out.add('H');
  return out;
}

namespace {

int digits(int v) {
  if (v < 10) return 1;
  if (v < 100) return 2;
  int n = 3;
  for (v /= 1000; v > 0; v /= 10) ++n;
  return n;
}

int csi_count_length(int count) { return 3 + (count != 1 ? digits(count) : 0); }

int vertical_move_length(int dy, bool bare_line_feed) {
  if (dy <= 0) return dy == 0 ? 0 : csi_count_length(-dy);
  return bare_line_feed ? std::min(csi_count_length(dy), dy) : csi_count_length(dy);
}

int horizontal_move_length(int x0, int x1) {
  if (x0 == x1) return 0;
  if (x1 == 1) return 1;
  int column = 3 + digits(x1);
  if (x1 > x0) return std::min(csi_count_length(x1 - x0), column);
  return std::min({csi_count_length(x0 - x1), column, x0 - x1});
}

}  // namespace

int cursor_position_length(int x, int y) {
  return 3 + (x != 1 || y != 1 ? digits(y) : 0) + (x != 1 ? 1 + digits(x) : 0);
}

int cursor_move_length(int x0, int y0, int x1, int y1, bool bare_line_feed) {
  if (y0 == y1) return x0 == x1 ? 0 : std::min(horizontal_move_length(x0, x1), cursor_position_length(x1, y1));
  int horizontal = horizontal_move_length(x0, x1);
  int best = std::min(cursor_position_length(x1, y1), vertical_move_length(y1 - y0, bare_line_feed) + horizontal);
  if (x1 == 1) best = std::min(best, csi_count_length(y1 < y0 ? y0 - y1 : y1 - y0));
  if (y1 == y0 - 1) best = std::min(best, 2 + horizontal);
  return best;
}

// The shortest of the moves, chosen by their lengths and the one chosen
// alone encoded; among moves as short, the first in this order: the
// position, the relative move, the line up or down, the reverse index.
Bytes encode_cursor_move(int x0, int y0, int x1, int y1, bool bare_line_feed) {
  if (x0 == x1 && y0 == y1) return {};
  enum class Way { position, relative, line, reverse_index } way = Way::position;
  int horizontal = horizontal_move_length(x0, x1);
  int best = cursor_position_length(x1, y1);
  int rows = y1 < y0 ? y0 - y1 : y1 - y0;
  if (int relative = vertical_move_length(y1 - y0, bare_line_feed) + horizontal; relative < best)
    best = relative, way = Way::relative;
  // Up or down to column 1 in one sequence (CPL, CNL).
  if (x1 == 1 && y1 != y0 && csi_count_length(rows) < best) best = csi_count_length(rows), way = Way::line;
  // One row up by a reverse index, which scrolls only on the top row,
  // where no move up starts; where it is shorter only.
  if (y1 == y0 - 1 && 2 + horizontal < best) way = Way::reverse_index;
  Bytes out;
  switch (way) {
    case Way::position: return encode_cursor_position(x1, y1);
    case Way::relative:
      // To column 1 the carriage return first: CR LF, as a line end.
      if (x1 == 1) {
        out = horizontal_move(x0, x1);
        out.add(vertical_move(y1 - y0, bare_line_feed).view());
        return out;
      }
      out = vertical_move(y1 - y0, bare_line_feed);
      break;
    case Way::line: return csi_count(rows, y1 < y0 ? 'F' : 'E');
    case Way::reverse_index: out.add("\x1bM"); break;
  }
  out.add(horizontal_move(x0, x1).view());
  return out;
}

// 0xE9 becomes 0xC3 0xA9: its top two bits go in the first byte, its low six in the second.
void latin1_to_utf8(std::uint8_t byte, char out[2]) {
  out[0] = static_cast<char>(0xC0 | (byte >> 6));
  out[1] = static_cast<char>(0x80 | (byte & 0x3F));
}

Bytes encode_glyph(std::uint8_t byte, bool utf8, bool terminal) {
  Bytes out;
  bool c1 = byte >= 0x80 && byte < 0xA0;
  // ASCII is the same in both encodings; in a single-byte one, only a C1 code bound for a terminal
  // is held back.
  if (byte < 0x80 || (!utf8 && !(c1 && terminal))) {
    out.add(static_cast<char>(byte));
  } else if (c1) {
    out.add(utf8 ? "\xEF\xBF\xBD" : "?");  // U+FFFD in UTF-8
  } else {
    // Only 0xA0 and up in UTF-8 get here, the range latin1_to_utf8() is meant for.
    char two[2];
    latin1_to_utf8(byte, two);
    out.add(std::string_view(two, 2));
  }
  return out;
}

}  // namespace quinvel::crt
