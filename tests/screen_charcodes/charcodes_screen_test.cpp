// charcodes run on a pseudo-terminal (single-byte locale) and read back
// cell by cell: texts, colours and the cursor of each screen.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

using screentest::background_colour;
using screentest::Cell;
using screentest::latin1;
using screentest::occurrences;
using screentest::Options;
using screentest::printable;
using screentest::Session;
using screentest::text_colour;
using screentest::wait_ms;

namespace {

using namespace screentest::colours;
// For the text colour of a Run only; differences() compares the background in every run.
constexpr int any_colour = -1;

// ---------------------------------------------------------------- expected screens

struct Run {
  int from, to;  // columns, both included
  int fg, bg;    // text-mode colours; fg any_colour: not checked
};

// Columns that no run covers have their text compared but not their colours.
struct Row {
  int row;
  std::string text;  // as row_text() gives it: ISO-8859-1, right-trimmed
  std::vector<Run> runs;
};

// Rows that are not listed are not compared at all, which lets a test look at part of a screen.
// Use page() to require the others to be empty.
struct Screen {
  std::vector<Row> rows;
  std::pair<int, int> cursor{0, 0};  // {0, 0}: not checked
};

int width_of(const Session& s) { return s.cols(); }

// A row written in one colour pair, the rest of it cleared in `rest_bg`.
Row painted(int row, std::string text, int fg, int bg, int rest_bg = cyan, int cols = 80) {
  // Bytes count as columns, which holds because the texts are ISO-8859-1. The length is taken
  // before `text` is moved into the row.
  int len = static_cast<int>(text.size());
  std::vector<Run> runs;
  if (len > 0) runs.push_back({1, len, fg, bg});
  // A text as wide as the terminal leaves no rest, and an empty one has no first run, so no run is
  // ever reversed.
  if (len < cols) runs.push_back({len + 1, cols, any_colour, rest_bg});
  return {row, std::move(text), runs};
}

Row plain(int row, std::string text) { return painted(row, std::move(text), white, cyan); }
Row empty_row(int row, int cols = 80) { return {row, "", {{1, cols, any_colour, cyan}}}; }

// The question ends in a blank, which makes it 58 columns long and puts the cursor in column 59.
const std::string leave_question = "Voulez vous vraiment quitter cette fonction ? o)ui - n)on ";
constexpr int after_question = 59;
Row question(int row) {
  // The text lacks the final blank because row_text() trims it, yet column 58 was written in blue
  // and is part of the first run.
  return {row, "Voulez vous vraiment quitter cette fonction ? o)ui - n)on",
          {{1, 58, yellow, blue}, {59, 80, any_colour, cyan}}};
}

const std::string range_error = latin1("Le nombre doit être compris entre 0 et 255");
// The 42 columns of the message are yellow on red, and the rest of the row is red as well, unlike
// other rows, whose rest is cyan.
Row error_band(int row) {
  return {row, range_error, {{1, 42, yellow, red}, {43, 80, any_colour, red}}};
}

// Rows 1 to `rows`; those not given are empty on cyan.
Screen page(std::vector<Row> given, std::pair<int, int> cursor, int rows = 25) {
  // The given rows may come in any order. One with a number outside 1 to `rows` is left out
  // without notice, so a test on a taller screen has to pass its height.
  Screen s;
  for (int r = 1; r <= rows; ++r) {
    bool found = false;
    for (const auto& g : given) {
      if (g.row == r) {
        s.rows.push_back(g);
        found = true;
      }
    }
    if (!found) s.rows.push_back(empty_row(r));
  }
  s.cursor = cursor;
  return s;
}

// An empty string means that the screen matches. shows() calls this again and again while it
// waits, so it must not change the session.
std::string differences(const Session& s, const Screen& want) {
  std::ostringstream out;
  for (const auto& r : want.rows) {
    std::string got = s.row_text(r.row);
    if (got != r.text)
      out << "row " << r.row << ": \"" << printable(got) << "\"\n   instead of \"" << printable(r.text)
          << "\"\n";
    for (const auto& run : r.runs) {
      // Runs are written for 80 columns; on a narrower session the part beyond the edge is
      // skipped.
      for (int c = run.from; c <= run.to && c <= width_of(s); ++c) {
        Cell cell = s.cell(c, r.row);
        int fg = text_colour(cell);
        int bg = background_colour(cell);
        // The text colour of a blank is not seen: a blank is sent without it.
        bool blank = cell.ch == 0 || cell.ch == ' ';
        // The background counts even under a blank, since it is visible there.
        if ((run.fg != any_colour && !blank && fg != run.fg) || bg != run.bg) {
          out << "row " << r.row << " column " << c << ": colours " << fg << " on " << bg
              << " instead of " << run.fg << " on " << run.bg << "\n";
          // Reports the first wrong column of a run and goes on with the next run, so that one
          // wrong row does not fill the report.
          break;
        }
      }
    }
  }
  // A cursor column of 0 turns the check off, as columns count from 1.
  if (want.cursor.first != 0 && s.cursor() != want.cursor)
    out << "cursor at " << s.cursor().first << "," << s.cursor().second << " instead of "
        << want.cursor.first << "," << want.cursor.second << "\n";
  return out.str();
}

// Waits until the screen is the one wanted, then tells what differs.
::testing::AssertionResult shows(Session& s, const Screen& want) {
  // The result of the wait is not used: the comparison below decides and supplies the message. As
  // the wait ends on the first match, a screen that is already right passes at once, even with
  // keys still unread.
  s.wait_until([&](const Session& x) { return differences(x, want).empty(); }, wait_ms);
  std::string d = differences(s, want);
  if (d.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d << "screen:\n" << printable(s.screen_text());
}

// ---------------------------------------------------------------- the program's screens

const std::string title = " *** --------- CODE ASCII --------- ***";
// Indexed by entry number minus 1. These are the lines before any cut at the right edge.
const std::vector<std::string> entry_lines{
    "  1) Afficher le code d'une touche",
    latin1("  2) Afficher le caractère correspondant à un code."),
    "  3) Afficher la table ascii",
    "  4) Quitter le programme",
};
// 15 columns with the final blank, so the answer starts in column 16.
const std::string prompt = " Votre choix : ";

Row entry_row(int entry, int row, bool highlighted, int cols = 80) {
  // The program does not wrap a long entry but cuts it at the terminal's width. At 40 columns,
  // entry 2 ends just after "correspondant".
  std::string line = entry_lines[entry - 1].substr(0, static_cast<std::size_t>(cols));
  // The highlight, cyan on brown, covers the text of the entry; the rest of the row keeps the cyan
  // background.
  return highlighted ? painted(row, line, cyan, brown, cyan, cols) : painted(row, line, yellow, cyan, cyan, cols);
}

// The main menu on a cleared screen; `highlighted` 0 for none.
Screen menu_screen(int highlighted = 0, const std::string& answer = "") {
  // Title in row 2, entries 1 to 4 in rows 3 to 6, prompt in row 7.
  std::vector<Row> rows{empty_row(1), painted(2, title, red, cyan)};
  for (int i = 1; i <= 4; ++i) rows.push_back(entry_row(i, i + 2, i == highlighted));
  rows.push_back(plain(7, prompt + answer));
  // plain() has set the colour runs from the full prompt, final blank included. The text alone is
  // replaced, because row_text() gives the row without that blank when no answer follows.
  rows.back().text = prompt.substr(0, prompt.size() - 1) + (answer.empty() ? "" : " " + answer);
  return page(rows, {16 + static_cast<int>(answer.size()), 7});
}

const std::string key_prompt =
    latin1("Saisissez le caractère pour connaître son code ascii, \"echapp\" pour sortir");
const std::string code_prompt =
    latin1("Saisissez le code ascii pour connaître son caractère, et 0 pour quitter");
// 33 columns long, so the character typed appears in column 34. A tab there moves to column 41,
// which is why its case expects seven blanks.
const std::string key_said = "Le code ascii du symbole saisi : ";

// `shown` is what the terminal displays for the key, not the byte itself: a blank for most control
// codes, "?" for 128 to 159.
std::string key_line(const std::string& shown, int code) {
  return key_said + shown + " vaut : " + std::to_string(code);
}

std::string result_line(const std::string& code, const std::string& shown) {
  // The trailing blanks go because row_text() trims the row: code 1 displays a blank, and its line
  // then ends at the colon.
  std::string line = latin1("Le symbole du code ascii : ") + code + latin1("  correspond à : ") + shown;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Key lines from row 2 under the key prompt, the cursor below them.
Screen key_screen(const std::vector<std::string>& lines) {
  std::vector<Row> rows{plain(1, key_prompt)};
  // Counts up with the lines, so that after the loop it is the row below the last one, where the
  // cursor waits. Without lines that is row 2.
  int r = 2;
  for (const auto& l : lines) rows.push_back(plain(r++, l));
  return page(rows, {1, r});
}

// One row of the table: 13 cells from `first`, each "code blank character",
// one blank between cells; characters yellow, the rest white, all on cyan.
Row table_row(int row, int first, int cells) {
  // For first 254 and 2 cells, "254 " takes columns 1 to 4, its character column 5, " 255 "
  // columns 6 to 10 and its character column 11; the rest starts at 12. A full row of 13
  // three-digit cells ends in column 77.
  Row r{row, "", {}};
  int col = 1;
  for (int code = first; code < first + cells; ++code) {
    // The blank between cells is counted with the number that follows it, so it falls in the white
    // run.
    std::string number = (code == first ? "" : " ") + std::to_string(code) + " ";
    r.text += number;
    int len = static_cast<int>(number.size());
    r.runs.push_back({col, col + len - 1, white, cyan});
    col += len;
    // 127 takes a blank column; 128 to 159, which have no character, a
    // placeholder.
    char shown = code == 127 ? ' ' : (code >= 128 && code < 160 ? '?' : static_cast<char>(code));
    r.text += shown;
    r.runs.push_back({col, col, yellow, cyan});
    ++col;
  }
  r.runs.push_back({col, 80, any_colour, cyan});
  return r;
}

std::unique_ptr<Session> start_charcodes(const std::vector<std::string>& args = {}, int cols = 80,
                                         int rows = 25) {
  // `args` come after the program path, as command-line arguments; the path is a macro set outside
  // this code.
  std::vector<std::string> argv{CHARCODES_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Options options;
  options.cols = cols;
  options.rows = rows;
  // Together with LC_ALL=C this keeps one byte per column, on which the column arithmetic of the
  // expected rows depends.
  options.utf8 = false;
  options.env = {"LC_ALL=C"};
  return Session::start(argv, options);
}

// The program has read every key typed, and the Escape wait is over.
bool keys_taken(Session& s) {
  if (!s.wait_input_taken(wait_ms)) return false;
  s.settle(30);
  return true;
}

// The menu engine clears the screen and draws the whole menu once per call.
// The title as it goes out: its first column is blank already on the
// cleared screen, and is not sent. Drawn over another screen, the menu
// sends its title again; drawn over itself, only what differs, the
// cursor's way back to the prompt: the line ends that closed the menu
// before have gone, the cursor being back after the prompt.
const std::string title_sent = title.substr(1);

bool menu_drawn_again(Session& s) {
  if (!keys_taken(s)) return false;
  return s.wait_until([](const Session& x) {
    return occurrences(x.raw_output(), title_sent) == 2u || x.cursor() == std::pair<int, int>{16, 7};
  }, wait_ms);
}

// Typed on its own, Escape is a key once the decoder's 10 ms wait for the
// rest of a sequence is over: types it, then pumps the output for 40 ms, so
// that the next key typed comes after that wait and cannot make Alt+key.
void type_escape_alone(Session& s) {
  // The byte goes out by itself; a caller that types the next key straight after s.type() would
  // risk both being read as one Alt+key.
  s.type("\x1b");
  screentest::pump_for(s, 40);
}

// ---------------------------------------------------------------- main menu

TEST(MainMenu, FirstScreenHasNoHighlightAndCursorAfterPrompt) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  // These two rows are spelled out byte by byte, independent of the constants above and of
  // latin1(), so a mistake shared by expected rows would still show.
  EXPECT_EQ(s->row_text(2), " *** --------- CODE ASCII --------- ***");
  EXPECT_EQ(s->row_text(4), "  2) Afficher le caract\xe8re correspondant \xe0 un code.");
}

// `highlighted` is 0 when no entry is current. The same name in the other test program causes no
// clash, both being in unnamed namespaces.
struct MenuCase {
  const char* name;
  std::string keys;
  int highlighted;
  std::string answer;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuKeys : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuKeys, MoveTheHighlightAndTheAnswer) {
  const MenuCase& c = GetParam();
  auto s = start_charcodes();
  // The first screen must be there before typing, so that a later mismatch comes from the keys.
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type(c.keys);
  EXPECT_TRUE(shows(*s, menu_screen(c.highlighted, c.answer)));
  // One title in the output means that the moves repainted parts of the menu instead of drawing it
  // whole again.
  EXPECT_EQ(occurrences(s->raw_output(), title_sent), 1u) << "the menu was drawn again";
}

// Keys that change nothing are followed by one that does, so that the wait cannot end on the first
// screen: in "9-" the 9 selects nothing and minus, acting as the first move, goes to 3. In "24"
// the 2 is selected, 24 names no entry, and 4 is taken by itself. In "+-" plus goes to 1 and minus
// wraps to 4.
INSTANTIATE_TEST_SUITE_P(
    Charcodes, MenuKeys,
    ::testing::Values(MenuCase{"plus_first_goes_to_1", "+", 1, "1"},
                      MenuCase{"plus_twice", "++", 2, "2"},
                      MenuCase{"plus_three_times", "+++", 3, "3"},
                      MenuCase{"plus_four_times", "++++", 4, "4"},
                      MenuCase{"plus_wraps_from_last_to_1", "+++++", 1, "1"},
                      MenuCase{"minus_first_goes_to_3", "-", 3, "3"},
                      MenuCase{"minus_twice", "--", 2, "2"},
                      MenuCase{"minus_from_1_wraps_to_4", "+-", 4, "4"},
                      MenuCase{"nine_selects_nothing", "9-", 3, "3"},
                      MenuCase{"enter_alone_is_ignored", "\r-", 3, "3"},
                      MenuCase{"digit_selects", "2", 2, "2"},
                      MenuCase{"second_digit_naming_no_entry_selects_by_itself", "24", 4, "4"},
                      MenuCase{"seven_keeps_entry_1", "+7", 1, "1"},
                      MenuCase{"plus_after_digit", "2+", 3, "3"},
                      MenuCase{"minus_after_digit", "4-", 3, "3"},
                      MenuCase{"zero_then_three", "03", 3, "3"},
                      MenuCase{"digits_after_highlight", "++1", 1, "1"},
                      MenuCase{"other_keys_are_ignored", "x \x1b[A\x1bOP+", 1, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where Enter leads: one of the three functions, a fresh menu when the digits name no entry, or
// the end of the program.
enum class Reached { key_codes, character, table, menu_again, end };

struct ChoiceCase {
  const char* name;
  std::string keys;
  Reached reached;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class MenuChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(MenuChoice, EnterRunsTheEntry) {
  const ChoiceCase& c = GetParam();
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type(c.keys);
  switch (c.reached) {
    case Reached::key_codes: EXPECT_TRUE(shows(*s, page({plain(1, key_prompt)}, {1, 2}))); break;
    case Reached::character: EXPECT_TRUE(shows(*s, page({plain(1, code_prompt)}, {1, 2}))); break;
    case Reached::table:
      // The last two cells are enough to show that the table ran to its end; its layout is checked
      // by the Table tests.
      EXPECT_TRUE(s->wait_for_text("254 \xfe 255 \xff", wait_ms)) << printable(s->screen_text());
      break;
    case Reached::menu_again:
      // The count comes first: after "9" the old menu already looks like the wanted screen, and
      // shows() alone would pass before Enter had any effect.
      EXPECT_TRUE(menu_drawn_again(*s));
      EXPECT_TRUE(shows(*s, menu_screen()));
      break;
    case Reached::end: {
      int status = s->wait_exit(wait_ms);
      // The entry must end the program normally with status 0; a signal or another status fails.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
      break;
    }
  }
}

// "--" goes to 3, then to 2. A leading 0 does not spoil "03", but 0 alone names no entry and
// brings the menu back. The last case uses the application-keypad sequences for 2 and Enter.
INSTANTIATE_TEST_SUITE_P(
    Charcodes, MenuChoice,
    ::testing::Values(ChoiceCase{"three_enter_runs_the_table", "3\r", Reached::table},
                      ChoiceCase{"one_enter_runs_key_codes", "1\r", Reached::key_codes},
                      ChoiceCase{"two_enter_runs_character", "2\r", Reached::character},
                      ChoiceCase{"plus_enter_runs_entry_1", "+\r", Reached::key_codes},
                      ChoiceCase{"minus_minus_enter_runs_entry_2", "--\r", Reached::character},
                      ChoiceCase{"plus_seven_enter_runs_entry_1", "+7\r", Reached::key_codes},
                      ChoiceCase{"two_plus_enter_runs_entry_3", "2+\r", Reached::table},
                      ChoiceCase{"zero_three_enter_runs_entry_3", "03\r", Reached::table},
                      ChoiceCase{"nine_enter_draws_the_menu_again", "9\r", Reached::menu_again},
                      ChoiceCase{"zero_enter_draws_the_menu_again", "0\r", Reached::menu_again},
                      ChoiceCase{"four_enter_ends", "4\r", Reached::end},
                      ChoiceCase{"plus_four_times_enter_ends", "++++\r", Reached::end},
                      ChoiceCase{"keypad_two_keypad_enter_runs_entry_2", "\x1bOr\x1bOM", Reached::character}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainMenu, NineAloneChangesNothingOnTheScreen) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  // Output bytes are compared as well as the screen, because repainting the same content would
  // leave the screen unchanged.
  std::size_t before = s->raw_output().size();
  s->type("9");
  s->settle(300, 3000);
  EXPECT_EQ(s->raw_output().size(), before) << "9 names no entry and must draw nothing";
  EXPECT_TRUE(shows(*s, menu_screen()));
}

TEST(MainMenu, EntriesAreCutAtTheRightEdgeOnANarrowTerminal) {
  constexpr int cols = 40;
  auto s = start_charcodes({}, cols, 25);
  // The title is 39 columns wide and still fits in 40.
  std::vector<Row> rows{empty_row(1, cols), painted(2, title, red, cyan, cyan, cols)};
  for (int i = 1; i <= 4; ++i) rows.push_back(entry_row(i, i + 2, false, cols));
  // Built by hand, since plain() assumes 80 columns.
  rows.push_back({7, " Votre choix :", {{1, 15, white, cyan}, {16, cols, any_colour, cyan}}});
  Screen first;
  // `rows` holds rows 1 to 7 in order, so row r is at index r - 1; the remaining rows are empty.
  for (int r = 1; r <= 25; ++r) first.rows.push_back(r <= 7 ? rows[static_cast<std::size_t>(r - 1)] : empty_row(r, cols));
  first.cursor = {16, 7};
  ASSERT_TRUE(shows(*s, first));
  // Entry 2 must fill the row to its last column, which shows that it was cut by the edge and not
  // shortened earlier.
  EXPECT_EQ(s->row_text(4).size(), static_cast<std::size_t>(cols));

  // Moves to entry 2, the one that is cut: its repainting has to stop at the edge too and must not
  // run over into row 5.
  s->type("++");
  Screen second = first;
  // Index 3 is row 4, where entry 2 stands, and index 6 is the prompt in row 7.
  second.rows[3] = entry_row(2, 4, true, cols);
  second.rows[6].text = " Votre choix : 2";
  second.cursor = {17, 7};
  EXPECT_TRUE(shows(*s, second));
}

TEST(MainMenu, AnEntryScrolledOffAShortTerminalIsNotRedrawn) {
  auto s = start_charcodes({}, 80, 4);
  // The menu is 7 rows high, so on 4 rows the first 3 scroll away. Entry i, normally in row i + 2,
  // is now in row i - 1; entry 1 is gone and the prompt is in row 4.
  auto short_menu = [](int highlighted, const std::string& answer) {
    Screen m;
    for (int i = 2; i <= 4; ++i) m.rows.push_back(entry_row(i, i - 1, i == highlighted));
    m.rows.push_back({4, " Votre choix :" + (answer.empty() ? "" : " " + answer),
                      {{1, 15, white, cyan}, {16, 80, any_colour, cyan}}});
    m.cursor = {16 + static_cast<int>(answer.size()), 4};
    return m;
  };
  ASSERT_TRUE(shows(*s, short_menu(0, "")));
  s->type("+");
  // Entry 1 is current but off the screen: the answer changes to 1 and no visible row may be
  // highlighted.
  EXPECT_TRUE(shows(*s, short_menu(1, "1")));
  s->type("+");
  EXPECT_TRUE(shows(*s, short_menu(2, "2")));
  s->type("-");
  // Going back from 2 has to remove the highlight of entry 2 in row 1, without painting entry 1
  // over something that is still visible.
  EXPECT_TRUE(shows(*s, short_menu(1, "1")));
}

// ---------------------------------------------------------------- key codes

struct KeyCase {
  const char* name;
  std::string typed;
  // One line for each code read, not for each key: a special key sends two codes, 0 and then its
  // own, and so gets two lines.
  std::vector<std::string> lines;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyCodes : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyCodes, EachKeyGetsItsLine) {
  const KeyCase& c = GetParam();
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("1\r");
  // Waiting for the empty key screen makes sure that the keys typed next are read by this function
  // and not by the menu.
  ASSERT_TRUE(shows(*s, key_screen({})));
  s->type(c.typed);
  EXPECT_TRUE(shows(*s, key_screen(c.lines)));
}

// A control byte shows as one blank column; the 0 of a special key too.
INSTANTIATE_TEST_SUITE_P(
    Charcodes, KeyCodes,
    ::testing::Values(
        KeyCase{"letter", "a", {key_line("a", 97)}},
        KeyCase{"enter", "\r", {"Le code ascii du symbole saisi :   vaut : 13"}},
        KeyCase{"arrow_up", "\x1b[A", {key_line(" ", 0), key_line("H", 72)}},
        KeyCase{"f1", "\x1bOP", {key_line(" ", 0), key_line(";", 59)}},
        KeyCase{"delete", "\x1b[3~", {key_line(" ", 0), key_line("S", 83)}},
        KeyCase{"alt_x", "\x1bx", {key_line(" ", 0), key_line("-", 45)}},
        // The BS written steps back over the blank after the colon.
        KeyCase{"backspace_127", "\x7f", {"Le code ascii du symbole saisi : vaut : 8"}},
        KeyCase{"backspace_8", "\b", {"Le code ascii du symbole saisi : vaut : 8"}},
        KeyCase{"ctrl_c_then_a", "\x03" "a", {key_line(" ", 3), key_line("a", 97)}},
        KeyCase{"tab_to_column_41", "\t", {key_said + "       " + " vaut : 9"}},
        KeyCase{"line_feed_breaks_the_line", "\n", {"Le code ascii du symbole saisi :", " vaut : 10"}},
        KeyCase{"latin1_byte", "\xe9", {key_line("\xe9", 233)}},
        KeyCase{"digit_then_space", "5 ", {key_line("5", 53), key_line(" ", 32)}},
        // Ctrl+Up, Ctrl+F5, Shift+F1, Alt+Left; a C1 code shows as "?".
        KeyCase{"keys_with_modifiers", "\x1b[1;5A\x1b[15;5~\x1b[1;2P\x1b[1;3D",
                {key_line(" ", 0), key_line("?", 141), key_line(" ", 0), key_line("b", 98),
                 key_line(" ", 0), key_line("T", 84), key_line(" ", 0), key_line("?", 155)}},
        // rxvt-unicode's Ctrl+Up, Ctrl+Delete, Shift+Up, Shift+Home.
        KeyCase{"rxvt_keys_with_modifiers", "\x1bOa\x1b[3^\x1b[a\x1b[7$",
                {key_line(" ", 0), key_line("?", 141), key_line(" ", 0), key_line("?", 147),
                 key_line(" ", 0), key_line("H", 72), key_line(" ", 0), key_line("G", 71)}},
        KeyCase{"application_keypad", "\x1bOv\x1bOu\x1bOk\x1bOM",
                {key_line("6", 54), key_line("5", 53), key_line("+", 43),
                 "Le code ascii du symbole saisi :   vaut : 13"}},
        // Alt with Shift+A, ".", Enter and Tab.
        KeyCase{"alt_with_keys_of_no_sequence", "\x1b" "A\x1b.\x1b\r\x1b\t",
                {key_line(" ", 0), key_line(" ", 30), key_line(" ", 0), key_line("4", 52),
                 key_line(" ", 0), key_line(" ", 28), key_line(" ", 0), key_line("\xa5", 165)}},
        KeyCase{"alt_shift_o_alone", "\x1bO", {key_line(" ", 0), key_line(" ", 24)}},
        KeyCase{"alt_bracket_alone", "\x1b[", {key_line(" ", 0), key_line(" ", 26)}},
        // konsole's Shift+F1, Ctrl+F1, Alt+F1, Shift+F2, Shift+F3, Ctrl+F4.
        KeyCase{"konsole_modified_f1_to_f4", "\x1bO2P\x1bO5P\x1bO3P\x1bO2Q\x1bO2R\x1bO5S",
                {key_line(" ", 0), key_line("T", 84), key_line(" ", 0), key_line("^", 94),
                 key_line(" ", 0), key_line("h", 104), key_line(" ", 0), key_line("U", 85),
                 key_line(" ", 0), key_line("V", 86), key_line(" ", 0), key_line("a", 97)}},
        // rxvt-unicode's Alt with Up, Left, Down, Home, End, Page Up, Page Down.
        KeyCase{"rxvt_alt_with_moving_keys", "\x1b\x1b[A\x1b\x1b[D\x1b\x1b[B\x1b\x1b[7~\x1b\x1b[8~\x1b\x1b[5~\x1b\x1b[6~",
                {key_line(" ", 0), key_line("?", 152), key_line(" ", 0), key_line("?", 155),
                 key_line(" ", 0), key_line("\xa0", 160), key_line(" ", 0), key_line("?", 151),
                 key_line(" ", 0), key_line("?", 159), key_line(" ", 0), key_line("?", 153),
                 key_line(" ", 0), key_line("\xa1", 161)}},
        // rxvt-unicode's Alt with Insert, Delete, F1, F5, F12, and Ctrl+Alt+Up.
        KeyCase{"rxvt_alt_with_editing_and_function_keys", "\x1b\x1b[2~\x1b\x1b[3~\x1b\x1b[11~\x1b\x1b[15~\x1b\x1b[24~\x1b\x1bOa",
                {key_line(" ", 0), key_line("\xa2", 162), key_line(" ", 0), key_line("\xa3", 163),
                 key_line(" ", 0), key_line("h", 104), key_line(" ", 0), key_line("l", 108),
                 key_line(" ", 0), key_line("?", 140), key_line(" ", 0), key_line("?", 152)}},
        // st's Insert, Delete, Shift+Home, Ctrl+End, Ctrl+Insert, Shift+Delete,
        // and Ctrl+Delete last, since a mouse report would begin as it does.
        KeyCase{"st_editing_keys", "\x1b[4h\x1b[P\x1b[2J\x1b[J\x1b[L\x1b[2K\x1b[M",
                {key_line(" ", 0), key_line("R", 82), key_line(" ", 0), key_line("S", 83),
                 key_line(" ", 0), key_line("G", 71), key_line(" ", 0), key_line("u", 117),
                 key_line(" ", 0), key_line("?", 146), key_line(" ", 0), key_line("S", 83),
                 key_line(" ", 0), key_line("?", 147)}},
        KeyCase{"mouse_report_then_a_key", "\x1b[M !!x", {key_line("x", 120)}},
        // zutty's Alt+Enter, then Ctrl+a, Shift+a and Ctrl+Enter in the same form.
        KeyCase{"modify_other_keys", "\x1b[27;3;13~\x1b[27;5;97~\x1b[27;2;97~\x1b[27;5;13~",
                {key_line(" ", 0), key_line(" ", 28), key_line(" ", 1), key_line("A", 65),
                 "Le code ascii du symbole saisi :   vaut : 13"}}),
    [](const auto& info) { return std::string(info.param.name); });

// st's Ctrl+Delete is "ESC [ M", with which a mouse report begins: the keys
// typed after it are keys of their own.
TEST(KeyCodes, KeysTypedAfterCtrlDeleteGetTheirLines) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("1\r");
  ASSERT_TRUE(shows(*s, key_screen({})));
  s->type("\x1b[M");
  screentest::pump_for(*s, 40);
  s->type("ab");
  EXPECT_TRUE(shows(*s, key_screen({key_line(" ", 0), key_line("?", 147), key_line("a", 97), key_line("b", 98)})));
}

// Two Escapes in one burst with no key's sequence after them: Escape
// brings the question up, the second Escape answers it, and it is asked
// again.
TEST(KeyCodes, TwoEscapesInOneBurstAreEscapeTwice) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("1\r");
  ASSERT_TRUE(shows(*s, key_screen({})));
  s->type("\x1b\x1b");
  EXPECT_TRUE(shows(*s, page({plain(1, key_prompt), empty_row(2), question(3)}, {after_question, 3})));
}

// "a", then Escape: its line (the Escape itself takes no column), an empty
// line and the question in yellow on blue, the cursor just after it.
Screen key_question_screen() {
  // After "a" in row 2 and the Escape in row 3, the program leaves row 4 empty and asks in row 5.
  // The two blanks before "vaut" are the ones on either side of the missing character.
  return page({plain(1, key_prompt), plain(2, key_line("a", 97)),
               plain(3, "Le code ascii du symbole saisi :  vaut : 27"), empty_row(4), question(5)},
              {after_question, 5});
}

TEST(KeyCodes, EscapeAsksTheLeavingQuestion) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("1\ra");
  ASSERT_TRUE(shows(*s, key_screen({key_line("a", 97)})));
  type_escape_alone(*s);
  EXPECT_TRUE(shows(*s, key_question_screen()));
}

// Where the answer to the question leads: back to the main menu, or to the key prompt on a cleared
// screen.
enum class After { menu, prompt };

// With `after` menu, `then` and `expected` are not used.
struct AnswerCase {
  const char* name;
  std::string answer;
  After after;
  std::string then;  // typed next, to see where the dialogue stands
  Screen expected;   // with `after` prompt: the screen once `then` is handled
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class KeyCodesAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(KeyCodesAnswer, LeavesOrStartsAgain) {
  const AnswerCase& c = GetParam();
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  // The Enter after 1 runs the entry, and the "a" is then the first key of the function.
  s->type("1\ra");
  ASSERT_TRUE(shows(*s, key_screen({key_line("a", 97)})));
  type_escape_alone(*s);
  ASSERT_TRUE(shows(*s, key_question_screen()));
  s->type(c.answer);
  if (c.after == After::menu) {
    // The second title in the output shows that the function has returned to the menu.
    EXPECT_TRUE(menu_drawn_again(*s));
    EXPECT_TRUE(shows(*s, menu_screen()));
    return;
  }
  // Typed without waiting for the new prompt; the screen compared below is the one after both the
  // answer and this key.
  if (!c.then.empty()) s->type(c.then);
  EXPECT_TRUE(shows(*s, c.expected));
}

// Answers other than "o" and "O" start again on a cleared screen. The arrow key arrives as 0 and
// 72: the 0 is taken as the answer, and 72 is then read as the first key, giving the line of "H".
// An Escape as answer brings the question back in row 3, with no line of its own.
INSTANTIATE_TEST_SUITE_P(
    Charcodes, KeyCodesAnswer,
    ::testing::Values(
        AnswerCase{"o_back_to_menu", "o", After::menu, "", {}},
        AnswerCase{"capital_o_back_to_menu", "O", After::menu, "", {}},
        AnswerCase{"n_starts_again", "n", After::prompt, "", key_screen({})},
        AnswerCase{"n_gets_no_line_of_its_own", "n", After::prompt, "b", key_screen({key_line("b", 98)})},
        AnswerCase{"capital_n_starts_again", "N", After::prompt, "b", key_screen({key_line("b", 98)})},
        AnswerCase{"enter_starts_again", "\r", After::prompt, "b", key_screen({key_line("b", 98)})},
        AnswerCase{"escape_asks_again_at_once", "\x1b", After::prompt, "",
                   page({plain(1, key_prompt), empty_row(2), question(3)}, {after_question, 3})},
        AnswerCase{"special_key_counts_as_no_and_its_code_is_shown", "\x1b[A", After::prompt, "",
                   key_screen({key_line("H", 72)})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyCodes, EscapeAnswerThenOLeaves) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("1\r");
  ASSERT_TRUE(shows(*s, key_screen({})));
  type_escape_alone(*s);
  // Escape is the first key here, so its line is in row 2 and the question in row 4, one row
  // higher than after an "a".
  Screen asked = page({plain(1, key_prompt), plain(2, "Le code ascii du symbole saisi :  vaut : 27"),
                       empty_row(3), question(4)},
                      {after_question, 4});
  ASSERT_TRUE(shows(*s, asked));
  // Sent alone because "o" follows; typed too soon, the two would be read as Alt+o.
  type_escape_alone(*s);
  ASSERT_TRUE(shows(*s, page({plain(1, key_prompt), empty_row(2), question(3)}, {after_question, 3})));
  s->type("o");
  EXPECT_TRUE(menu_drawn_again(*s));
  EXPECT_TRUE(shows(*s, menu_screen()));
}

// ---------------------------------------------------------------- character of a code

struct CodeCase {
  const char* name;
  std::string typed;
  // The prompt in row 1 is added by the test, and rows not given must be empty.
  std::vector<Row> rows;  // below the prompt
  std::pair<int, int> cursor;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class CharacterOfCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CharacterOfCode, Dialogue) {
  const CodeCase& c = GetParam();
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("2\r");
  ASSERT_TRUE(shows(*s, page({plain(1, code_prompt)}, {1, 2})));
  s->type(c.typed);
  // The prompt goes first, then the rows of the case, which count from row 2.
  std::vector<Row> rows{plain(1, code_prompt)};
  rows.insert(rows.end(), c.rows.begin(), c.rows.end());
  EXPECT_TRUE(shows(*s, page(rows, c.cursor)));
}

// Each case ends on a screen unlike any it passes through, so that waiting
// for it also waits for the last key.
const std::vector<Row> code_65{plain(2, "65"), plain(3, result_line("65", "A"))};

// Of 85 nines, 80 fill row 2 and 5 go on in row 3; the refusal erases both rows, and 7 lands in
// row 2 again. After 80 zeros a 6 is in row 3: two backspaces take back the 6 and the last zero,
// and 4 is written in column 80. In "256\r\r65\r" the second Enter ends the error band, and the
// new entry starts below it in row 4. Answering the question with n, Enter or q clears the screen
// for a new entry.
INSTANTIATE_TEST_SUITE_P(
    Charcodes, CharacterOfCode,
    ::testing::Values(
        CodeCase{"code_65", "65\r", code_65, {1, 4}},
        CodeCase{"letters_signs_and_special_keys_are_ignored", "a+- .\x1b[A65\r", code_65, {1, 4}},
        CodeCase{"enter_alone_waits_in_place", "\r\r65\r", code_65, {1, 4}},
        CodeCase{"keypad_digits_and_keypad_enter", "\x1bOv\x1bOu\x1bOM", code_65, {1, 4}},
        CodeCase{"backspace_takes_back_a_digit", "12\x7f\r", {plain(2, "1"), plain(3, result_line("1", ""))}, {1, 4}},
        CodeCase{"backspace_at_column_1", "\x7f" "65\r", code_65, {1, 4}},
        CodeCase{"leading_zeros_stay_on_screen", "007\r", {plain(2, "007"), plain(3, result_line("7", ""))}, {1, 4}},
        CodeCase{"code_255_shows_its_byte", "255\r", {plain(2, "255"), plain(3, result_line("255", "\xff"))}, {1, 4}},
        CodeCase{"code_233", "233\r", {plain(2, "233"), plain(3, result_line("233", "\xe9"))}, {1, 4}},
        CodeCase{"above_2147483647_is_erased_and_typed_again", "2147483648\r65\r", code_65, {1, 4}},
        CodeCase{"eleven_digits_are_erased_and_typed_again", "99999999999\r65\r", code_65, {1, 4}},
        CodeCase{"erased_digits_then_enter_waits", "2147483648\r\r65\r", code_65, {1, 4}},
        CodeCase{"backspace_after_a_digit_in_the_last_column", std::string(79, '0') + "7\x7f" "5\r",
                 {plain(2, std::string(79, '0') + "5"), plain(3, result_line("5", ""))}, {1, 4}},
        CodeCase{"backspace_back_over_a_wrapped_row", std::string(80, '0') + "6\x7f\x7f" "4\r",
                 {plain(2, std::string(79, '0') + "4"), plain(3, result_line("4", ""))}, {1, 4}},
        CodeCase{"refused_digits_are_erased_on_every_row", std::string(85, '9') + "\r7", {plain(2, "7")}, {2, 2}},
        CodeCase{"256_shows_the_error_band", "256\r", {plain(2, "256"), error_band(3)}, {43, 3}},
        CodeCase{"2147483647_shows_the_error_band", "2147483647\r",
                 {plain(2, "2147483647"), error_band(3)}, {43, 3}},
        CodeCase{"after_the_band_a_new_entry_below", "256\r\r65\r",
                 {plain(2, "256"), error_band(3), plain(4, "65"), plain(5, result_line("65", "A"))}, {1, 6}},
        CodeCase{"the_band_ignores_other_keys", "256\rxy\r65\r",
                 {plain(2, "256"), error_band(3), plain(4, "65"), plain(5, result_line("65", "A"))}, {1, 6}},
        CodeCase{"zero_ends_the_entry", "0\r", {plain(2, "0"), empty_row(3), question(4)}, {after_question, 4}},
        CodeCase{"three_zeros_end_the_entry", "000\r", {plain(2, "000"), empty_row(3), question(4)},
                 {after_question, 4}},
        CodeCase{"zero_after_a_code", "65\r0\r",
                 {plain(2, "65"), plain(3, result_line("65", "A")), plain(4, "0"), empty_row(5), question(6)},
                 {after_question, 6}},
        CodeCase{"answer_n_new_entry", "0\rn5", {plain(2, "5")}, {2, 2}},
        CodeCase{"answer_enter_new_entry", "0\r\r5", {plain(2, "5")}, {2, 2}},
        CodeCase{"answer_q_new_entry", "0\rq65\r", code_65, {1, 4}},
        CodeCase{"answer_capital_q_asks_again_at_once", "0\rQ", {empty_row(2), question(3)},
                 {after_question, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

class CharacterOfCodeLeaves : public ::testing::TestWithParam<const char*> {};

TEST_P(CharacterOfCodeLeaves, BackToTheMenu) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("2\r65\r0\r");
  // Waits for the first 20 characters of the question, "Voulez vous vraiment", before the answer
  // is typed. The rest of the screen is covered by the cases above.
  ASSERT_TRUE(s->wait_for_text(leave_question.substr(0, 20), wait_ms));
  s->type(GetParam());
  EXPECT_TRUE(menu_drawn_again(*s));
  EXPECT_TRUE(shows(*s, menu_screen()));
}

// The parameter is a char pointer, so it is made a string first: == on the pointers would compare
// addresses, not letters.
INSTANTIATE_TEST_SUITE_P(Charcodes, CharacterOfCodeLeaves, ::testing::Values("o", "O"),
                         [](const auto& info) { return std::string(info.param) == "o" ? "o" : "capital_o"; });

// Bytes 128 to 159 would reach a single-byte terminal as C1 controls: 141
// is a reverse index, which would move the terminal's cursor up behind the
// console's back, so that the next entry is typed over the result line.
TEST(CharacterOfCode, C1ControlKeepsTheResultLine) {
  // If code 141 reached the terminal as it is, the 65 typed next would land on row 3. The expected
  // screen has the result line whole, with "?" for the character, and the new entry below it.
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("2\r141\r65\r");
  EXPECT_TRUE(shows(*s, page({plain(1, code_prompt), plain(2, "141"), plain(3, result_line("141", "?")),
                              plain(4, "65"), plain(5, result_line("65", "A"))},
                             {1, 6})));
}

// ---------------------------------------------------------------- table

// What the control codes of the first rows do: 8 steps back over the blank
// before it, 9 goes to column 41, 10 ends the line, 13 returns to column 1
// (the next row then writes over "13 "), 27 takes no column, the other
// controls take one blank column.
const std::vector<std::string> first_table_rows{
    "1   2   3   4   5   6   7   8 9          10",
    " 11   12   13",
    " 14   15   16   17   18   19   20   21   22   23   24   25",
    "25   26   27  28   29   30   31   32   33 ! 34 \" 35 # 36 $ 37 %",
};

TEST(Table, WrittenBelowTheMenu) {
  // Tall enough for the menu and the whole table, so nothing scrolls and the first rows can be
  // compared.
  constexpr int rows = 50;
  auto s = start_charcodes({}, 80, rows);
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("3\r");
  // Also covers the cells 254 and 255, which are not among the expected rows below.
  ASSERT_TRUE(s->wait_for_text("254 \xfe 255 \xff", wait_ms)) << printable(s->screen_text());
  Screen want;
  // The table does not clear the screen, so the menu stays above it with entry 3 highlighted and
  // the answer 3 after the prompt.
  Screen menu = menu_screen(3, "3");
  for (int r = 1; r <= 7; ++r) want.rows.push_back(menu.rows[static_cast<std::size_t>(r - 1)]);
  want.rows.push_back(empty_row(8));
  // The text colours are left open, since control codes shift or overwrite the cells in these
  // rows; three cells are checked one by one at the end.
  for (int i = 0; i < 4; ++i)
    want.rows.push_back({9 + i, first_table_rows[static_cast<std::size_t>(i)], {{1, 80, any_colour, cyan}}});
  // From 37-49 on, the rows are not broken by control codes: 37-49 to 241-253.
  for (int i = 0; i < 18; ++i) want.rows.push_back(table_row(13 + i, 37 + 12 * i, 13));
  EXPECT_TRUE(shows(*s, want));
  // find() counts from 0 and columns from 1. The row reads "33 !", so two columns to the left of
  // the exclamation mark is the last digit of the number.
  int exclamation = static_cast<int>(first_table_rows[3].find('!')) + 1;
  EXPECT_EQ(text_colour(s->cell(exclamation, 12)), yellow) << "the character of 33";
  EXPECT_EQ(text_colour(s->cell(exclamation - 2, 12)), white) << "the number 33";
  EXPECT_EQ(text_colour(s->cell(1, 9)), white) << "the number 1";
}

// On 25 rows the screen scrolls: the last rows of the table stay.
Screen table_end_screen() {
  // Filled without page(), so rows 1 to 16 are not compared.
  std::vector<Row> rows;
  // Each row starts with the code that ended the row before: 169 to 181, then 181 to 193, up to
  // 241 to 253 in row 23.
  for (int i = 0; i < 7; ++i) rows.push_back(table_row(17 + i, 169 + 12 * i, 13));
  Row last = table_row(24, 254, 2);
  rows.push_back(last);
  rows.push_back(empty_row(25));
  Screen s;
  s.rows = rows;
  s.cursor = {1, 25};
  return s;
}

TEST(Table, EndsWithTheLastFullRowAnd254And255) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("3\r");
  ASSERT_TRUE(shows(*s, table_end_screen()));
  // These two rows are written out in full, as a check that does not rely on table_row().
  EXPECT_EQ(s->row_text(23), "241 \xf1 242 \xf2 243 \xf3 244 \xf4 245 \xf5 246 \xf6 247 \xf7 248 \xf8 249 \xf9 250 \xfa "
                             "251 \xfb 252 \xfc 253 \xfd");
  EXPECT_EQ(s->row_text(24), "254 \xfe 255 \xff");
}

TEST(Table, OtherKeysChangeNothingAndEnterGoesBackToTheMenu) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("3\r");
  ASSERT_TRUE(shows(*s, table_end_screen()));
  // Kept for an exact comparison: table_end_screen() leaves the upper rows out, this text does
  // not.
  std::string before = s->screen_text();
  for (const char* key : {"x", "+", "\x1b[A", "9"}) {
    s->type(key);
    // The keys should change nothing, so shows() would succeed before the program had read them.
    // Waiting until they are taken gives the comparison its meaning.
    ASSERT_TRUE(keys_taken(*s)) << printable(key) << " never read";
    EXPECT_TRUE(shows(*s, table_end_screen())) << "after " << printable(key);
    EXPECT_EQ(s->screen_text(), before);
  }
  s->type("\r");
  EXPECT_TRUE(menu_drawn_again(*s));
  EXPECT_TRUE(shows(*s, menu_screen()));
}

TEST(Table, RunsAgainFromItsBeginning) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type("3\r\r3\r");
  // The menu must have come back between the two tables. As it clears the screen, the table found
  // below belongs to the second run.
  ASSERT_TRUE(menu_drawn_again(*s));
  EXPECT_TRUE(shows(*s, table_end_screen()));
}

// ---------------------------------------------------------------- quitting

struct QuitCase {
  const char* name;
  std::vector<std::string> args;
  // Typed in one go once the menu is up; the keys lead from there to the end of the program,
  // through another function in two of the cases.
  std::string keys;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class Quit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(Quit, WhiteOnBlackClearedStatusZeroModeRestored) {
  const QuitCase& c = GetParam();
  auto s = start_charcodes(c.args);
  ASSERT_TRUE(shows(*s, menu_screen()));
  s->type(c.keys);
  int status = s->wait_exit(wait_ms);
  // A status of -1 means that the program did not end in time; the screen is then printed to show
  // where it stands.
  ASSERT_NE(status, -1) << "still running\n" << printable(s->screen_text());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  int wrong = 0;
  for (int r = 1; r <= 25; ++r) {
    for (int col = 1; col <= 80; ++col) {
      Cell cell = s->cell(col, r);
      // 0 marks a cell with nothing written in it, so a written blank counts as wrong here, as
      // does a colour other than white on black.
      if (cell.ch != 0 || text_colour(cell) != white || background_colour(cell) != black) {
        // Reports the first wrong cell and just counts the others, since an uncleared screen could
        // give 2000 failures.
        if (++wrong == 1) ADD_FAILURE() << "cell " << col << "," << r << ": " << cell;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(s->cursor(), std::make_pair(1, 1));
  screentest::expect_mode_restored(*s);
}

// "-+" goes to 3 and then to 4, and Enter ends the program. In the last case 0 ends the entry of
// codes, "o" answers the question, and "4\r" is read by the menu that follows.
INSTANTIATE_TEST_SUITE_P(
    Charcodes, Quit,
    ::testing::Values(QuitCase{"as_first_action", {}, "4\r"},
                      QuitCase{"arguments_change_nothing", {"-h", "--version", "3", "x"}, "4\r"},
                      QuitCase{"by_minus_then_plus", {}, "-+\r"},
                      QuitCase{"after_the_table", {}, "3\r\r4\r"},
                      QuitCase{"after_character_of_a_code", {}, "2\r65\r0\ro4\r"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
