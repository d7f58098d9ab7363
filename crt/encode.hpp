// The bytes a terminal gets: the shortest colour change (SGR) and cursor
// movement, and a character in the terminal's encoding. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace quinvel::crt {

// A colour not named: the terminal's own default, which may be any colour
// (light grey on black, black on white...) and is none of the numbered
// ones.
inline constexpr std::uint8_t default_colour = 255;

// Colours as the text-mode numbering has them: text 0..15, background
// 0..7, each of them default_colour until named.
struct Pen {
  std::uint8_t text = default_colour;
  std::uint8_t background = default_colour;
  bool blink = false;
  bool operator==(const Pen&) const = default;
};

// A short sequence being assembled; what does not fit is dropped.
struct Bytes {
  char b[48];
  int n = 0;
  void add(char c);
  void add(std::string_view s);
  void add_number(int v);
  void add_repeated(char c, int count);
  std::string_view view() const { return {b, static_cast<std::size_t>(n)}; }
};

// ANSI colour of a text-mode colour 0..7, and back: the table is its own
// inverse.
std::uint8_t ansi_colour(std::uint8_t colour);

// The shortest SGR from one pen to another, nothing when they are equal.
// After a reset the terminal shows its own default colours, so an SGR that
// resets names every colour of `to` that is not the default. A text colour
// of 8 to 15 goes out bold and in its bright form (90 to 97), so that a
// terminal that does not brighten bold text shows it bright all the same.
Bytes encode_pen_change(const Pen& from, const Pen& to);

// The SGR that resets the terminal's colours and names those of `to`:
// for a terminal whose colours are not known.
Bytes encode_pen_from_reset(const Pen& to);

// "ESC [ row ; column H" in its shortest form.
Bytes encode_cursor_position(int x, int y);

// The shortest movement from (x0, y0) to (x1, y1). A line feed may serve
// to go down only when the terminal adds no carriage return to it.
Bytes encode_cursor_move(int x0, int y0, int x1, int y1, bool bare_line_feed);

// The lengths of the two, counted without making the bytes: what a plan
// weighs moves by, many times for each one it sends.
int cursor_position_length(int x, int y);
int cursor_move_length(int x0, int y0, int x1, int y1, bool bare_line_feed);

// An ISO-8859-1 byte of 160 or more in UTF-8: two bytes.
void latin1_to_utf8(std::uint8_t byte, char out[2]);

// What the terminal gets for one printable character. The codes 128 to
// 159 have no character: a terminal takes them as C1 controls (CSI, DCS,
// OSC...) that lose the cursor or swallow the text after them, so a
// terminal gets a one-column placeholder instead. Without a terminal the
// byte goes out as it is.
Bytes encode_glyph(std::uint8_t byte, bool utf8, bool terminal);

// The length of encode_glyph(), counted without the bytes.
inline int glyph_length(std::uint8_t byte, bool utf8, bool terminal) {
  bool c1 = byte >= 0x80 && byte < 0xA0;
  if (byte < 0x80 || (!utf8 && !(c1 && terminal))) return 1;
  return c1 ? (utf8 ? 3 : 1) : 2;
}

}  // namespace quinvel::crt
