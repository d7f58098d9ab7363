// charcodes on a UTF-8 terminal: the ISO-8859-1 texts and characters show as
// the same characters, one column each; UTF-8 keys give ISO-8859-1 codes;
// the locale decides between UTF-8 and single bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::Options;
using screentest::Session;
using screentest::wait_ms;

constexpr int kCols = 80;
constexpr int kRows = 25;

using screentest::utf8_of;

// A row as the characters it shows, one per cell, in UTF-8 (so that U+FFFD
// and "?" stay apart), empty cells as blanks, trailing blanks dropped.
std::string shown_row(const Session& s, int row) {
  std::string out;
  for (int col = 1; col <= s.cols(); ++col) {
    char32_t ch = s.cell(col, row).ch;
    out += utf8_of(ch == 0 ? U' ' : ch);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string shown_screen(const Session& s) {
  std::string out;
  for (int row = 1; row <= s.rows(); ++row) {
    std::string number = std::to_string(row);
    out += std::string(3 - number.size(), ' ') + number + "|" + shown_row(s, row) + "\n";
  }
  auto [col, row] = s.cursor();
  out += "cursor at column " + std::to_string(col) + ", row " + std::to_string(row) + "\n";
  return out;
}

// How a terminal departs from the width the console counts for a
// character: none, U+00AD with no width (kitty), DEL shown in a column
// (rxvt-unicode).
enum class Widths { agreed, soft_hyphen_none, del_one };

std::unique_ptr<Session> start_charcodes(std::vector<std::string> env, bool utf8,
                                         int cols = kCols, Widths widths = Widths::agreed) {
  Options options;
  options.soft_hyphen_no_width = widths == Widths::soft_hyphen_none;
  options.del_takes_a_column = widths == Widths::del_one;
  options.cols = cols;
  options.rows = kRows;
  options.utf8 = utf8;
  options.env = std::move(env);
  return Session::start({CHARCODES_PATH}, options);
}


bool menu_is_up(const Session& s) {
  return shown_row(s, 6) == "  4) Quitter le programme" && shown_row(s, 7) == " Votre choix :";
}

// ---------------------------------------------------------------- key cases

struct CellWant {
  int col, row;
  char32_t ch;
  int text = -1;        // text-mode colour, -1: not checked
  int background = -1;  // text-mode colour, -1: not checked
};

struct KeyCase {
  std::string name;
  std::string keys;  // typed once the main menu is up
  std::vector<std::pair<int, std::string>> rows;  // row number, what it shows (UTF-8)
  std::vector<CellWant> cells;
  std::optional<std::pair<int, int>> cursor;  // {col, row}
  int cols = kCols;
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.name; }

bool cell_matches(const Session& s, const CellWant& want) {
  auto cell = s.cell(want.col, want.row);
  if (cell.ch != want.ch) return false;
  if (want.text >= 0 && screentest::text_colour(cell) != want.text) return false;
  if (want.background >= 0 && screentest::background_colour(cell) != want.background) return false;
  return true;
}

bool all_met(const Session& s, const KeyCase& c) {
  for (const auto& [row, text] : c.rows)
    if (shown_row(s, row) != text) return false;
  for (const auto& want : c.cells)
    if (!cell_matches(s, want)) return false;
  return !c.cursor || s.cursor() == *c.cursor;
}

const std::string kCodePrompt =
    "Saisissez le caractère pour connaître son code ascii, \"echapp\" pour sortir";
const std::string kCharPrompt =
    "Saisissez le code ascii pour connaître son caractère, et 0 pour quitter";
const std::string kKeyLine = "Le code ascii du symbole saisi : ";
const std::string kMenuEntry2 = "  2) Afficher le caractère correspondant à un code.";

const std::vector<KeyCase> kKeyCases = {
    {"MenuAsDrawn",
     "",
     {{2, " *** --------- CODE ASCII --------- ***"}, {4, kMenuEntry2}, {7, " Votre choix :"}},
     {{24, 4, U'è', 14, 3}, {42, 4, U'à', 14, 3}, {51, 4, U'.', 14, 3}},
     std::pair{16, 7}},
    // The answer goes where the prompt ended, right after the cursor moved
    // back from the end of the highlighted entry.
    {"MenuEntry2Highlighted",
     "++",
     {{4, kMenuEntry2}, {7, " Votre choix : 2"}},
     {{24, 4, U'è', 3, 6}, {42, 4, U'à', 3, 6}, {51, 4, U'.', 3, 6}, {52, 4, 0, -1, 3},
      {16, 7, U'2', 15, 3}},
     std::pair{17, 7}},
    // An entry is cut at the right edge; the rows below stay in step only
    // if the layer counted each accented letter as one column.
    {"NarrowScreenEntryEndsAtTheEdge",
     "++",
     {{4, "  2) Afficher le caractère correspondant à un code"}, {5, "  3) Afficher la table ascii"},
      {7, " Votre choix : 2"}},
     {{49, 4, U'd', 3, 6}, {50, 4, U'e', 3, 6}, {16, 7, U'2', 15, 3}},
     std::pair{17, 7},
     50},
    {"KeyEAcuteGivesItsLatin1Code",
     "1\r\xC3\xA9",
     {{1, kCodePrompt}, {2, kKeyLine + "é vaut : 233"}},
     {{34, 2, U'é', 15, 3}},
     std::pair{1, 3}},
    // €, д, 中 and 😀 have no ISO-8859-1 code: one line each, SUB, a
    // control code that shows as a blank.
    {"KeysOfNoLatin1CodeGiveOneLineEach",
     "1\r\xE2\x82\xAC\xD0\xB4\xE4\xB8\xAD\xF0\x9F\x98\x80",
     {{2, kKeyLine + "  vaut : 26"}, {3, kKeyLine + "  vaut : 26"},
      {4, kKeyLine + "  vaut : 26"}, {5, kKeyLine + "  vaut : 26"}, {6, ""}},
     {},
     std::pair{1, 6}},
    {"KeysAtTheEdgesOfLatin1",
     "1\r\xC2\x80\xC2\xA0\xC3\xBF",
     {{2, kKeyLine + "\uFFFD vaut : 128"}, {3, kKeyLine + "\u00A0 vaut : 160"},
      {4, kKeyLine + "ÿ vaut : 255"}},
     {},
     std::pair{1, 5}},
    {"LeadByteBeforeAPlainKeyIsKept",
     "1\r\xC3" "a",
     {{2, kKeyLine + "Ã vaut : 195"}, {3, kKeyLine + "a vaut : 97"}},
     {},
     std::pair{1, 4}},
    {"LeadByteAloneIsDeliveredAfterItsWait",
     "1\r\xC3",
     {{2, kKeyLine + "Ã vaut : 195"}},
     {},
     std::pair{1, 3}},
    {"LeadByteBeforeEscapeKeepsBoth",
     "1\r\xC3\x1b",
     {{2, kKeyLine + "Ã vaut : 195"}, {3, kKeyLine + " vaut : 27"}, {4, ""},
      {5, "Voulez vous vraiment quitter cette fonction ? o)ui - n)on"}},
     {{1, 5, U'V', 14, 1}},
     std::pair{59, 5}},
    {"Code233ShowsEAcute",
     "2\r233\r",
     {{1, kCharPrompt}, {2, "233"}, {3, "Le symbole du code ascii : 233  correspond à : é"}},
     {{44, 3, U'à', 15, 3}, {48, 3, U'é', 15, 3}},
     std::pair{1, 4}},
    {"Code150ShowsThePlaceholder",
     "2\r150\r",
     {{3, "Le symbole du code ascii : 150  correspond à : \uFFFD"}},
     {{48, 3, U'\uFFFD', 15, 3}},
     std::pair{1, 4}},
    {"RefusedCodeGivesTheErrorBand",
     "2\r256\r",
     {{2, "256"}, {3, "Le nombre doit être compris entre 0 et 255"}},
     {{16, 3, U'ê', 14, 4}, {42, 3, U'5', 14, 4}, {80, 3, 0, -1, 4}},
     std::pair{43, 3}},
};

class Utf8Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Utf8Keys, ScreenShowsTheCharacters) {
  const KeyCase& c = GetParam();
  auto s = start_charcodes({"LC_ALL=C.UTF-8"}, true, c.cols);
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms)) << shown_screen(*s);
  s->type(c.keys);
  bool met = s->wait_until([&](const Session& now) { return all_met(now, c); }, wait_ms);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(shown_row(*s, row), text) << "row " << row;
  for (const auto& want : c.cells) {
    auto cell = s->cell(want.col, want.row);
    EXPECT_EQ(utf8_of(cell.ch), utf8_of(want.ch)) << "cell " << want.col << "," << want.row;
    if (want.text >= 0) {
      EXPECT_EQ(screentest::text_colour(cell), want.text) << "cell " << want.col << "," << want.row;
    }
    if (want.background >= 0) {
      EXPECT_EQ(screentest::background_colour(cell), want.background)
          << "cell " << want.col << "," << want.row;
    }
  }
  if (c.cursor) {
    EXPECT_EQ(s->cursor(), *c.cursor);
  }
  EXPECT_TRUE(met) << shown_screen(*s);
}

INSTANTIATE_TEST_SUITE_P(Charcodes, Utf8Keys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- locales

struct LocaleCase {
  std::string name;
  std::vector<std::string> env;
  bool utf8;            // what the terminal speaks, and what the program must choose
  bool probed = false;  // the locale names no encoding: the terminal is asked
};

std::ostream& operator<<(std::ostream& os, const LocaleCase& c) { return os << c.name; }

// What the console sends to learn the encoding when the locale names none:
// the start position asked, then on the alternate screen a two-byte UTF-8
// character from column 1 and the cursor asked again, then erased.
const std::string kEncodingProbe =
    "\x1b[6n\x1b" "7\x1b[?1049h\r\xC3\xA9\x1b[6n\r\x1b[2X\x1b[?1049l\x1b" "8";

// Empty values count as unset, for the C library and for the fallback on
// the names alike. Only C, POSIX and C.UTF-8 are taken to be installed; a
// name that is not installed still tells its encoding. C, POSIX and no
// locale at all name no encoding, and the terminal's answer decides.
const std::vector<LocaleCase> kLocaleCases = {
    {"CLocale", {"LC_ALL=C"}, false, true},
    {"CLocaleOnAUtf8Terminal", {"LC_ALL=C"}, true, true},
    {"CLocaleOverridesLang", {"LC_ALL=C", "LANG=C.UTF-8"}, false, true},
    {"PosixOnAUtf8Terminal", {"LC_ALL=", "LC_CTYPE=", "LANG=POSIX"}, true, true},
    {"CUtf8", {"LC_ALL=C.UTF-8"}, true},
    {"LangNamesUtf8WhenNotInstalled", {"LC_ALL=", "LC_CTYPE=", "LANG=fr_FR.UTF-8"}, true},
    {"LowerCaseNameWhenNotInstalled", {"LC_ALL=", "LC_CTYPE=", "LANG=de_DE.utf8"}, true},
    {"CtypeOverridesLang", {"LC_ALL=", "LC_CTYPE=C.UTF-8", "LANG=C"}, true},
    {"Latin9NameWhenNotInstalled", {"LC_ALL=fr_FR.ISO-8859-15"}, false},
    {"NothingSet", {"LC_ALL=", "LC_CTYPE=", "LANG="}, false, true},
    {"NothingSetOnAUtf8Terminal", {"LC_ALL=", "LC_CTYPE=", "LANG="}, true, true},
};

// On a terminal that never answers, the C locale's start draws the menu at
// once; only the accented entry waits for the terminal's encoding, and not
// as long as the terminal is given to say where its cursor is (a second).
TEST(CLocaleStart, DrawsTheMenuBeforeTheTerminalAnswers) {
  Options options;
  options.cols = kCols;
  options.rows = kRows;
  options.env = {"LC_ALL=C"};
  options.answer_cursor_query = false;
  auto s = Session::start({CHARCODES_PATH}, options);
  auto started = std::chrono::steady_clock::now();
  auto ms_since_start = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  };
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms)) << shown_screen(*s);
  EXPECT_LT(ms_since_start(), 500) << "the menu waited for the terminal";
  ASSERT_TRUE(s->wait_until([](const Session& now) { return shown_row(now, 4) == kMenuEntry2; }, wait_ms))
      << shown_screen(*s);
  EXPECT_LT(ms_since_start(), 900) << "the accented entry waited as long as for the position";
  s->type("4\r");
  EXPECT_NE(s->wait_exit(wait_ms), -1);
}

// A key of ASCII needs no encoding: on a terminal that never answers, "+"
// typed as soon as the menu shows moves the highlight at once, not when
// the check gives up.
TEST(CLocaleStart, AnAsciiKeyRightAfterTheMenuComesAtOnce) {
  Options options;
  options.env = {"LC_ALL=C"};
  options.answer_cursor_query = false;
  auto s = Session::start({CHARCODES_PATH}, options);
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms)) << shown_screen(*s);
  auto typed = std::chrono::steady_clock::now();
  s->type("+");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return shown_row(now, 7) == " Votre choix : 1"; }, wait_ms))
      << shown_screen(*s);
  double waited_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count();
  EXPECT_LT(waited_ms, 150);
  s->type("4\r");
  EXPECT_NE(s->wait_exit(wait_ms), -1);
}

class LocaleChoice : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleChoice, DecidesTheEncodingOfTextsAndKeys) {
  const LocaleCase& c = GetParam();
  auto s = start_charcodes(c.env, c.utf8);
  ASSERT_TRUE(s->wait_until(menu_is_up, wait_ms)) << shown_screen(*s);
  // The accented entry may follow the rest, once the terminal has answered.
  s->wait_until([](const Session& now) { return shown_row(now, 4) == kMenuEntry2; }, wait_ms);
  EXPECT_EQ(shown_row(*s, 4), kMenuEntry2);
  std::string raw = s->raw_output();
  std::size_t probe = raw.find(kEncodingProbe);
  EXPECT_EQ(probe != std::string::npos, c.probed);
  if (probe != std::string::npos) raw.erase(probe, kEncodingProbe.size());
  // The accented character in the encoding chosen; while the terminal is
  // asked, it follows the rest of the screen.
  if (c.utf8) {
    EXPECT_NE(raw.find("\xC3\xA8"), std::string::npos);
    EXPECT_EQ(raw.find('\xE8'), std::string::npos);
  } else {
    EXPECT_NE(raw.find('\xE8'), std::string::npos);
    EXPECT_EQ(raw.find('\xC3'), std::string::npos);
  }

  // The same two bytes are one key in UTF-8 and two keys otherwise.
  s->type("1\r\xC3\xA9");
  std::vector<std::pair<int, std::string>> rows;
  if (c.utf8) {
    rows = {{2, kKeyLine + "é vaut : 233"}, {3, ""}};
  } else {
    rows = {{2, kKeyLine + "Ã vaut : 195"}, {3, kKeyLine + "© vaut : 169"}};
  }
  bool met = s->wait_until(
      [&](const Session& now) {
        for (const auto& [row, text] : rows)
          if (shown_row(now, row) != text) return false;
        return now.cursor() == std::pair{1, c.utf8 ? 3 : 4};
      },
      wait_ms);
  for (const auto& [row, text] : rows) EXPECT_EQ(shown_row(*s, row), text) << "row " << row;
  EXPECT_TRUE(met) << shown_screen(*s);
}

INSTANTIATE_TEST_SUITE_P(Charcodes, LocaleChoice, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- table

// What a table cell's character looks like on a UTF-8 screen.
char32_t shown_character(int code) {
  if (code == 127) return U' ';       // a control byte: a blank in its column
  if (code < 0xA0 && code >= 0x80) return U'\uFFFD';
  return static_cast<char32_t>(code);
}

// A line of the table from its first code: 13 cells, or the last two.
struct TableLine {
  std::string text;
  std::vector<std::pair<int, int>> character_columns;  // code, column of its character
};

TableLine table_line(int first) {
  int last = first == 254 ? 255 : first + 12;
  TableLine line;
  int col = 1;
  for (int code = first; code <= last; ++code) {
    std::string number = std::to_string(code);
    std::string cell = (code == first ? "" : " ") + number + " ";
    line.text += cell;
    col += static_cast<int>(cell.size());
    line.character_columns.push_back({code, col});
    line.text += utf8_of(shown_character(code));
    ++col;
  }
  while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
  return line;
}

// The table's last line stands just above the cursor on the bottom row; the
// lines that begin with 37, 49, ..., 241 and then 254 take the rows above.
std::vector<std::pair<int, TableLine>> lines_from(int first_code) {
  std::vector<std::pair<int, TableLine>> lines;
  int row = kRows - 1;
  lines.push_back({row, table_line(254)});
  for (int first = 241; first >= first_code; first -= 12) lines.push_back({--row, table_line(first)});
  return lines;
}

// Every byte of 128 or more is part of a well-formed UTF-8 character.
bool well_formed_utf8(const std::string& raw) {
  for (std::size_t i = 0; i < raw.size();) {
    auto b = static_cast<unsigned char>(raw[i]);
    std::size_t more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 9;
    if (more == 9 || i + more >= raw.size()) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(raw[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// A byte from 128 to 159, a C1 control to a single-byte terminal.
bool has_c1_byte(const std::string& raw) {
  return std::any_of(raw.begin(), raw.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b < 0xA0;
  });
}

bool table_is_done(const Session& s) {
  return shown_row(s, kRows - 1) == "254 þ 255 ÿ" && s.cursor() == std::pair{1, kRows};
}

std::unique_ptr<Session> table_run(std::vector<std::string> env, bool utf8,
                                   Widths widths = Widths::agreed) {
  auto s = start_charcodes(std::move(env), utf8, kCols, widths);
  if (!s->wait_until(menu_is_up, wait_ms)) return s;
  s->type("3\r");
  s->wait_until(table_is_done, wait_ms);
  s->settle(100, 2000);
  return s;
}

TEST(Utf8Table, CharactersShowOneColumnEachInYellow) {
  auto s = table_run({"LC_ALL=C.UTF-8"}, true);
  ASSERT_TRUE(table_is_done(*s)) << shown_screen(*s);
  for (const auto& [row, line] : lines_from(37)) {
    EXPECT_EQ(shown_row(*s, row), line.text) << "row " << row;
    for (const auto& [code, col] : line.character_columns) {
      auto cell = s->cell(col, row);
      EXPECT_EQ(utf8_of(cell.ch), utf8_of(shown_character(code)))
          << "code " << code << " at " << col << "," << row;
      if (code == 127) continue;
      EXPECT_EQ(screentest::text_colour(cell), 14) << "code " << code;
      EXPECT_EQ(screentest::background_colour(cell), 3) << "code " << code;
      EXPECT_EQ(screentest::text_colour(s->cell(col - 2, row)), 15) << "digit before " << code;
    }
  }
  // The characters go out in UTF-8, and the codes 128 to 159 as U+FFFD;
  // where each one stands is the screen's affair, checked above.
  const std::string& raw = s->raw_output();
  EXPECT_TRUE(well_formed_utf8(raw));
  EXPECT_NE(raw.find("\xC3\xA9"), std::string::npos);
  EXPECT_NE(raw.find("\xEF\xBF\xBD"), std::string::npos);
  if (HasFailure()) ADD_FAILURE() << shown_screen(*s);
}

TEST(Utf8Table, RowsStandWhereTheSingleByteRunPutsThem) {
  auto utf8 = table_run({"LC_ALL=C.UTF-8"}, true);
  auto single = table_run({"LC_ALL=C"}, false);
  ASSERT_TRUE(table_is_done(*utf8)) << shown_screen(*utf8);
  ASSERT_TRUE(table_is_done(*single)) << shown_screen(*single);
  // The rows from 169 on hold no code from 128 to 159, whose placeholder
  // differs between the two runs; there both runs must show the same rows.
  for (const auto& [row, line] : lines_from(169)) {
    EXPECT_EQ(shown_row(*single, row), line.text) << "single-byte, row " << row;
    EXPECT_EQ(shown_row(*utf8, row), shown_row(*single, row)) << "row " << row;
  }
  EXPECT_NE(single->raw_output().find('\xE9'), std::string::npos);
  // 128 to 159 would be C1 controls to a single-byte terminal.
  EXPECT_FALSE(has_c1_byte(single->raw_output()));
  if (HasFailure()) ADD_FAILURE() << shown_screen(*utf8) << shown_screen(*single);
}

// Terminals differ on the width of U+00AD (soft hyphen): xterm gives it a
// column, kitty none; and on DEL, which xterm ignores and rxvt-unicode
// shows in a column. What is drawn after them must not depend on which.
struct WidthCase {
  const char* name;
  bool utf8;
  Widths widths;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class DisputedWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DisputedWidth, TableIsTheSameWhateverTheTerminalGivesIt) {
  const WidthCase& c = GetParam();
  std::vector<std::string> env{c.utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C"};
  auto agreed = table_run(env, c.utf8);
  auto other = table_run(env, c.utf8, c.widths);
  ASSERT_TRUE(table_is_done(*agreed)) << shown_screen(*agreed);
  ASSERT_TRUE(table_is_done(*other)) << shown_screen(*other);
  int differing = 0;
  for (int row = 1; row <= kRows; ++row)
    for (int col = 1; col <= kCols; ++col) {
      auto want = agreed->cell(col, row);
      // The disputed character's own cell.
      if (want.ch == U'\u00AD' || other->cell(col, row).ch == U'\u2421') continue;
      if (other->cell(col, row) == want) continue;
      if (++differing <= 5) ADD_FAILURE() << "cell " << col << "," << row;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(other->cursor(), agreed->cursor());
  if (HasFailure()) ADD_FAILURE() << shown_screen(*agreed) << shown_screen(*other);
}

INSTANTIATE_TEST_SUITE_P(
    Charcodes, DisputedWidth,
    ::testing::Values(WidthCase{"SoftHyphenNoWidthUtf8", true, Widths::soft_hyphen_none},
                      WidthCase{"SoftHyphenNoWidthSingleByte", false, Widths::soft_hyphen_none},
                      WidthCase{"DelOneColumnUtf8", true, Widths::del_one},
                      WidthCase{"DelOneColumnSingleByte", false, Widths::del_one}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
