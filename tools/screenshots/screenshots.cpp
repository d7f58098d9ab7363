// Draws charcodes' screens as SVG pictures: the real program runs on an
// 80x25 UTF-8 pseudo-terminal, is driven to each screen by its keys, and the
// emulated screen is drawn cell by cell with its colours.
//
//   charcodes_screenshots <output directory>
//
// writes menu.svg, codes.svg, table.svg and caractere.svg there.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::Cell;
using screentest::Session;

// The grid and cell size fix the picture at 80 * 10 = 800 by 25 * 20 = 500 units.
constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kBaseline = 15;  // from the top of a cell
constexpr int kFontSize = 16;

// The 16 text-mode colours as a VGA adapter shows them.
constexpr const char* kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// One step: keys to type, then a text (UTF-8) that must show on some row.
struct Step {
  // May be empty: the step then only waits for its text, as the first step of each shot does until
  // the menu is up.
  std::string keys;
  // Must fit on one row, since rows are searched one at a time. It should also be new to the
  // screen: a text already there ends the wait before the keys have had any effect.
  std::string shows;
};

struct Shot {
  std::string file;
  std::string title;
  std::vector<Step> steps;
};

// Part of the menu's prompt line; the shots wait for it so that no key is typed before the program
// is ready to read it.
const std::string kMenuUp = " Votre choix :";

std::vector<Shot> shots() {
  return {
      {"menu.svg",
       "charcodes: the main menu, entry 2 highlighted",
       {{"", kMenuUp}, {"++", " Votre choix : 2"}}},
      {"codes.svg",
       "charcodes: the key code display after a, \u00e9, Up arrow and Escape",
       {{"", kMenuUp},
        {"1\r", "Saisissez le caract\u00e8re"},
        {"a", "saisi : a vaut : 97"},
        {"\xC3\xA9", "saisi : \u00e9 vaut : 233"},
        {"\x1b[A", "vaut : 72"},
        {"\x1b", "Voulez vous vraiment quitter"}}},
      {"table.svg",
       "charcodes: the table of the codes 1 to 255",
       {{"", kMenuUp}, {"3\r", "254 \u00fe 255 \u00ff"}}},
      {"caractere.svg",
       "charcodes: the character of a code, and the error for 256",
       {{"", kMenuUp},
        {"2\r", "Saisissez le code ascii"},
        {"65\r", "65  correspond \u00e0 : A"},
        {"233\r", "233  correspond \u00e0 : \u00e9"},
        {"256\r", "Le nombre doit \u00eatre compris entre 0 et 255"}}},
  };
}

// ---------------------------------------------------------------- text

void append_utf8(std::string& out, char32_t c) { out += screentest::utf8_of(c); }

// What a cell shows, as one character; empty cells and characters that XML
// cannot hold become blanks.
char32_t shown(const Cell& cell) {
  char32_t c = cell.ch;
  // An empty cell's 0 falls under the first test. The others catch the remaining control codes,
  // surrogates and values beyond Unicode, so each cell still yields exactly one character.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return U' ';
  return c;
}

// Quotes need no escape here because the result goes between tags, not into an attribute.
void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case U'&': out += "&amp;"; break;
    case U'<': out += "&lt;"; break;
    case U'>': out += "&gt;"; break;
    default: append_utf8(out, c); break;
  }
}

std::string escaped(const std::string& text) {
  std::string out;
  // Going byte by byte leaves UTF-8 intact: the bytes of a multi-byte character are all 0x80 or
  // above and cannot match these ASCII signs.
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out.push_back(c);
  }
  return out;
}

std::string row_utf8(const Session& s, int row) {
  std::string out;
  // Blanks are kept, one character per column, so a searched text must match the spacing on the
  // screen.
  for (int col = 1; col <= s.cols(); ++col) append_utf8(out, shown(s.cell(col, row)));
  return out;
}

bool screen_shows(const Session& s, const std::string& text) {
  for (int row = 1; row <= s.rows(); ++row)
    if (row_utf8(s, row).find(text) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------- colours

struct Colours {
  int text;
  int background;
};

Colours colours_of(const Cell& cell) {
  int text = screentest::text_colour(cell);
  int background = screentest::background_colour(cell);
  // A negative colour means the cell has none set, and light grey on black stands in. This comes
  // before the swap for reverse, so a reversed cell with no colours shows black on light grey; it
  // also keeps negative values from indexing kPalette.
  if (text < 0) text = 7;
  if (background < 0) background = 0;
  if (cell.reverse) return {background, text};
  return {text, background};
}

// ---------------------------------------------------------------- SVG

void draw_backgrounds(std::ostringstream& svg, const Session& s, int row) {
  int start = 1;
  while (start <= s.cols()) {
    // Neighbouring cells of one background share a rectangle, with `end` as its last column.
    // Columns 3 to 5 give x = 20 and width = 30. Blank cells count too, so the rectangles cover
    // the whole row.
    int colour = colours_of(s.cell(start, row)).background;
    int end = start;
    while (end < s.cols() && colours_of(s.cell(end + 1, row)).background == colour) ++end;
    svg << "<rect x=\"" << (start - 1) * kCellWidth << "\" y=\"" << (row - 1) * kCellHeight
        << "\" width=\"" << (end - start + 1) * kCellWidth << "\" height=\"" << kCellHeight
        << "\" fill=\"" << kPalette[colour] << "\"/>\n";
    start = end + 1;
  }
}

// Runs of one text colour, blanks left out; each character gets its own x
// so that the grid holds whatever the font's widths.
void draw_texts(std::ostringstream& svg, const Session& s, int row) {
  int col = 1;
  while (col <= s.cols()) {
    if (shown(s.cell(col, row)) == U' ') {
      ++col;
      continue;
    }
    int colour = colours_of(s.cell(col, row)).text;
    std::string xs;
    std::string text;
    // The first cell is known to be non-blank and of this colour, so at least one character is
    // taken and the outer loop moves on. A blank or another colour ends the run and is looked at
    // again by the outer loop.
    while (col <= s.cols()) {
      Cell cell = s.cell(col, row);
      char32_t c = shown(cell);
      if (c == U' ' || colours_of(cell).text != colour) break;
      if (!xs.empty()) xs += ' ';
      // One x for each character, in the same order as `text`. An escape such as &amp; is a single
      // character once parsed, so it takes a single x.
      xs += std::to_string((col - 1) * kCellWidth);
      append_escaped(text, c);
      ++col;
    }
    svg << "<text x=\"" << xs << "\" y=\"" << (row - 1) * kCellHeight + kBaseline << "\" fill=\""
        << kPalette[colour] << "\">" << text << "</text>\n";
  }
}

void draw_cursor(std::ostringstream& svg, const Session& s) {
  auto [col, row] = s.cursor();
  int colour = colours_of(s.cell(col, row)).text;
  // A bar 2 high that ends 1 above the cell's lower edge: on row 1 it starts at 20 - 3 = 17. It
  // takes the text colour of the cell under it.
  svg << "<rect x=\"" << (col - 1) * kCellWidth << "\" y=\"" << row * kCellHeight - 3
      << "\" width=\"" << kCellWidth << "\" height=\"2\" fill=\"" << kPalette[colour] << "\"/>\n";
}

std::string svg_of(const Session& s, const std::string& title) {
  int width = s.cols() * kCellWidth;
  int height = s.rows() * kCellHeight;
  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
      << "<title>" << escaped(title) << "</title>\n"
      << "<g shape-rendering=\"crispEdges\">\n";
  // SVG paints in document order, so all backgrounds come first, then the cursor, then the texts;
  // a background drawn later would cover them.
  for (int row = 1; row <= s.rows(); ++row) draw_backgrounds(svg, s, row);
  draw_cursor(svg, s);
  svg << "</g>\n"
      << "<g font-family=\"DejaVu Sans Mono, Liberation Mono, Consolas, monospace\" font-size=\""
      << kFontSize << "\">\n";
  for (int row = 1; row <= s.rows(); ++row) draw_texts(svg, s, row);
  svg << "</g>\n</svg>\n";
  return svg.str();
}

// ---------------------------------------------------------------- runs

std::string screen_dump(const Session& s) {
  std::string out;
  for (int row = 1; row <= s.rows(); ++row) out += row_utf8(s, row) + "\n";
  return out;
}

// Each shot runs its own session, so nothing typed for one picture carries over to the next. A
// step that fails ends the shot before any file is opened.
bool take(const Shot& shot, const std::string& directory) {
  screentest::Options options;
  options.cols = kCols;
  options.rows = kRows;
  options.utf8 = true;
  options.env = {"LC_ALL=C.UTF-8"};
  auto s = Session::start({CHARCODES_PATH}, options);
  for (const Step& step : shot.steps) {
    s->type(step.keys);
    if (!s->wait_until([&](const Session& now) { return screen_shows(now, step.shows); }, screentest::wait_ms)) {
      // The dump shows where the program stopped, which the missing text alone would not tell.
      std::cerr << shot.file << ": \"" << step.shows << "\" did not show; the screen:\n"
                << screen_dump(*s);
      return false;
    }
    // The awaited text can appear before the rest of the screen is drawn, so the output is left to
    // come to rest before the next keys or the picture.
    s->settle(150, 3000);
  }
  std::string path = directory + "/" + shot.file;
  std::ofstream out(path, std::ios::binary);
  out << svg_of(*s, shot.title);
  // Closing flushes the buffer, so the one test after it catches a failed open, a failed write and
  // a failed flush alike.
  out.close();
  if (!out) {
    std::cerr << path << ": cannot be written\n";
    return false;
  }
  std::cout << path << "\n";
  return true;
}

}  // namespace

// Exit status 2 stands for wrong usage, 1 for a shot that failed or an exception, 0 for all
// pictures written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <output directory>\n";
    return 2;
  }
  bool all_taken = true;
  try {
    // take stands on the left of && so that it still runs after an earlier failure; the other way
    // round, the first failed shot would skip the rest. An exception does end the loop.
    for (const Shot& shot : shots()) all_taken = take(shot, argv[1]) && all_taken;
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return all_taken ? 0 : 1;
}
