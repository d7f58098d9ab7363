// charcodes on a pseudo-terminal whose window changes size: the screen read
// back is blanked at each resize, so that what shows afterwards is what the
// program drew again within the new size.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

using screentest::background_colour;
using screentest::latin1;
using screentest::Options;
using screentest::printable;
using screentest::Session;
using screentest::text_colour;
using screentest::wait_ms;

namespace {

using namespace screentest::colours;
constexpr int any_colour = -1;

std::unique_ptr<Session> start_charcodes() {
  Options options;
  options.utf8 = false;
  options.env = {"LC_ALL=C"};
  options.resize_clears = true;
  return Session::start({CHARCODES_PATH}, options);
}

// A row's text (as row_text() gives it) and its colours from column 1 to
// the screen's `coloured_to`: the text in `fg` on `bg`, the rest on cyan.
struct Row {
  int row;
  std::string text;
  int fg = white, bg = cyan;
};

struct Screen {
  std::vector<Row> rows;       // rows not given are empty
  std::pair<int, int> cursor;  // {col, row}
  int coloured_to = 80;        // columns whose background is checked
};

std::string differences(const Session& s, const Screen& want) {
  std::ostringstream out;
  for (int r = 1; r <= s.rows(); ++r) {
    Row expected{r, ""};
    for (const Row& g : want.rows)
      if (g.row == r) expected = g;
    std::string got = s.row_text(r);
    if (got != expected.text)
      out << "row " << r << ": \"" << printable(got) << "\"\n   instead of \"" << printable(expected.text) << "\"\n";
    int len = static_cast<int>(expected.text.size());
    for (int c = 1; c <= want.coloured_to && c <= s.cols(); ++c) {
      // The text colour of a blank is not seen: a drawing again may leave it.
      bool shown = c <= len && expected.text[static_cast<std::size_t>(c - 1)] != ' ';
      int fg = shown ? expected.fg : any_colour;
      int bg = c <= len ? expected.bg : cyan;
      int got_fg = text_colour(s.cell(c, r));
      int got_bg = background_colour(s.cell(c, r));
      if ((fg != any_colour && got_fg != fg) || got_bg != bg) {
        out << "row " << r << " column " << c << ": colours " << got_fg << " on " << got_bg << " instead of " << fg
            << " on " << bg << "\n";
        break;
      }
    }
  }
  if (s.cursor() != want.cursor)
    out << "cursor at " << s.cursor().first << "," << s.cursor().second << " instead of " << want.cursor.first
        << "," << want.cursor.second << "\n";
  return out.str();
}

::testing::AssertionResult shows(Session& s, const Screen& want) {
  s.wait_until([&](const Session& x) { return differences(x, want).empty(); }, wait_ms);
  std::string d = differences(s, want);
  if (d.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d << "screen " << s.cols() << "x" << s.rows() << ":\n"
                                       << printable(s.screen_text());
}

// ---------------------------------------------------------------- main menu

const std::vector<std::string> entry_lines{
    "  1) Afficher le code d'une touche",
    latin1("  2) Afficher le caractère correspondant à un code."),
    "  3) Afficher la table ascii",
    "  4) Quitter le programme",
};

// The menu as first drawn on 80 columns, the colours checked on them.
Screen menu(int highlighted, const std::string& answer) {
  Screen m;
  m.rows.push_back({2, " *** --------- CODE ASCII --------- ***", red, cyan});
  for (int i = 1; i <= 4; ++i) {
    bool lit = i == highlighted;
    m.rows.push_back({i + 2, entry_lines[static_cast<std::size_t>(i - 1)], lit ? cyan : yellow, lit ? brown : cyan});
  }
  m.rows.push_back({7, " Votre choix :" + (answer.empty() ? "" : " " + answer)});
  m.cursor = {16 + static_cast<int>(answer.size()), 7};
  return m;
}

// A step of a run: a new window size, or (cols 0) keys typed.
std::string step_name(int cols, int rows, const std::string& keys) {
  return cols != 0 ? "window " + std::to_string(cols) + "x" + std::to_string(rows) : "keys " + printable(keys);
}

void take_step(Session& s, int cols, int rows, const std::string& keys) {
  if (cols != 0)
    s.resize(cols, rows);
  else
    s.type(keys);
}

// Each step: a new window size (cols 0: none) or keys, then the menu.
struct MenuStep {
  int cols, rows;
  std::string keys;
  int highlighted;
  std::string answer;
};

TEST(Resize, TheMenuIsDrawnAgainAndKeepsWorking) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu(0, "")));
  const std::vector<MenuStep> steps{
      {0, 0, "+", 1, "1"},
      {60, 15, "", 1, "1"},
      {0, 0, "+", 2, "2"},
      {100, 30, "", 2, "2"},
      {0, 0, "+", 3, "3"},
      {0, 0, "4", 4, "4"},
  };
  for (const MenuStep& step : steps) {
    SCOPED_TRACE(step_name(step.cols, step.rows, step.keys));
    take_step(*s, step.cols, step.rows, step.keys);
    Screen want = menu(step.highlighted, step.answer);
    want.coloured_to = std::min(80, s->cols());
    ASSERT_TRUE(shows(*s, want));
  }
  s->type("\r");
  int status = s->wait_exit(wait_ms);
  ASSERT_NE(status, -1) << "still running\n" << printable(s->screen_text());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  screentest::expect_mode_restored(*s);
}

// ---------------------------------------------------------------- number entry

const std::string code_prompt =
    latin1("Saisissez le code ascii pour connaître son caractère, et 0 pour quitter");

std::string result_line(const std::string& code, const std::string& shown) {
  return latin1("Le symbole du code ascii : ") + code + latin1("  correspond à : ") + shown;
}

// The lines written from row 1 on, shown so that the last `rows` of them
// fill the screen when there are more.
Screen bottom_of(const std::vector<std::string>& lines, int rows, std::pair<int, int> cursor) {
  Screen s;
  int first = std::max(0, static_cast<int>(lines.size()) - rows);
  for (int i = first; i < static_cast<int>(lines.size()); ++i)
    s.rows.push_back({i - first + 1, lines[static_cast<std::size_t>(i)]});
  s.cursor = cursor;
  return s;
}

TEST(Resize, NumberEntryGoesOnBelowAfterAWindowLowerThanTheCursor) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu(0, "")));
  s->type("2\r");
  std::vector<std::string> lines{code_prompt};
  ASSERT_TRUE(shows(*s, bottom_of(lines, 25, {1, 2})));
  for (const char* code : {"65", "66", "65", "66", "65"}) {
    s->type(std::string(code) + "\r");
    lines.push_back(code);
    lines.push_back(result_line(code, code == std::string("65") ? "A" : "B"));
    ASSERT_TRUE(shows(*s, bottom_of(lines, 25, {1, static_cast<int>(lines.size()) + 1})));
  }
  ASSERT_EQ(s->cursor(), std::make_pair(1, 12));

  // Rows 3 to 12 are left, moved up to rows 1 to 10; the cursor on row 10.
  s->resize(80, 10);
  lines.push_back("");
  ASSERT_TRUE(shows(*s, bottom_of(lines, 10, {1, 10})));

  // A refused number is erased on the row it now stands on.
  s->type("2147483648");
  lines.back() = "2147483648";
  ASSERT_TRUE(shows(*s, bottom_of(lines, 10, {11, 10})));
  s->type("\r");
  lines.back() = "";
  ASSERT_TRUE(shows(*s, bottom_of(lines, 10, {1, 10})));

  lines.back() = "678";
  s->type("678");
  ASSERT_TRUE(shows(*s, bottom_of(lines, 10, {4, 10})));
  s->type("\x7f");
  lines.back() = "67";
  ASSERT_TRUE(shows(*s, bottom_of(lines, 10, {3, 10}))) << "Backspace takes back the 8 only";

  s->type("\r");
  lines.push_back(result_line("67", "C"));
  lines.push_back("");
  EXPECT_TRUE(shows(*s, bottom_of(lines, 10, {1, 10})));
}

}  // namespace

// ---------------------------------------------------------------- what a smaller window hid

// The whole menu on 80 columns, as first drawn, whatever the window was
// made in between.
struct HiddenCase {
  const char* name;
  std::vector<std::pair<int, int>> sizes;  // the window, one size after another
};

class WindowMadeSmaller : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(WindowMadeSmaller, TheMenuComesBackWhole) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu(0, "")));
  for (auto [cols, rows] : GetParam().sizes) {
    s->resize(cols, rows);
    s->settle(50);
  }
  s->resize(80, 25);
  ASSERT_TRUE(shows(*s, menu(0, "")));
  s->type("+");
  ASSERT_TRUE(shows(*s, menu(1, "1")));
}

INSTANTIATE_TEST_SUITE_P(Resize, WindowMadeSmaller,
                         ::testing::Values(HiddenCase{"narrower", {{40, 25}}},
                                           HiddenCase{"lower", {{80, 4}}},
                                           HiddenCase{"lower_and_narrower", {{40, 4}}},
                                           HiddenCase{"one_row_then_larger", {{80, 1}, {100, 30}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Code entry: each step a window size or a code typed, then the lines of the
// dialogue as a window of 80x25 that was never made smaller would show them.
struct EntryStep {
  int cols, rows;    // 0, 0: type `code`
  const char* code;
};

struct EntryCase {
  const char* name;
  int codes_before;  // codes typed on 80x25 first
  std::vector<EntryStep> steps;
};

class CodeEntryInASmallerWindow : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CodeEntryInASmallerWindow, ShowsEveryLineAgain) {
  const EntryCase& c = GetParam();
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu(0, "")));
  s->type("2\r");
  std::vector<std::string> lines{code_prompt};
  auto type_code = [&](const std::string& code) {
    s->type(code + "\r");
    lines.push_back(code);
    lines.push_back(result_line(code, std::string(1, static_cast<char>(std::stoi(code)))));
  };
  auto cursor = [&] { return std::make_pair(1, std::min(static_cast<int>(lines.size()) + 1, s->rows())); };
  // The lines and the cursor's row below them, cut at the window's width.
  auto window = [&] {
    std::vector<std::string> shown = lines;
    shown.push_back("");
    for (std::string& line : shown) line = line.substr(0, static_cast<std::size_t>(s->cols()));
    Screen want = bottom_of(shown, s->rows(), cursor());
    want.coloured_to = std::min(80, s->cols());
    return want;
  };
  for (int i = 0; i < c.codes_before; ++i) type_code(std::to_string(65 + i % 26));
  ASSERT_TRUE(shows(*s, window()));
  for (const EntryStep& step : c.steps) {
    if (step.cols != 0) {
      s->resize(step.cols, step.rows);
    } else {
      type_code(step.code);
    }
    ASSERT_TRUE(shows(*s, window())) << "after " << (step.cols != 0 ? "the resize to " + std::to_string(step.cols) + "x" + std::to_string(step.rows) : std::string("the code ") + step.code);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Resize, CodeEntryInASmallerWindow,
    ::testing::Values(
        EntryCase{"lower_then_back", 5, {{80, 4, ""}, {80, 25, ""}}},
        EntryCase{"narrower_then_back", 5, {{40, 25, ""}, {80, 25, ""}}},
        EntryCase{"codes_typed_while_lower", 5, {{80, 4, ""}, {0, 0, "66"}, {0, 0, "67"}, {80, 25, ""}}},
        EntryCase{"what_scrolled_away_stays_away", 14, {{80, 4, ""}, {80, 25, ""}}},
        EntryCase{"scrolled_while_lower_and_at_the_bottom", 10, {{80, 6, ""}, {0, 0, "66"}, {0, 0, "67"}, {80, 25, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- narrow windows

// The menu on a window of `cols` columns from the start: a line that fits
// is shown whole (entry 2 is 51 columns, the title 39), a longer one cut at
// the right edge; the highlight of entry 2 the same.
class NarrowWindow : public ::testing::TestWithParam<int> {};

TEST_P(NarrowWindow, LinesThatFitAreShownWhole) {
  int cols = GetParam();
  Options options;
  options.utf8 = false;
  options.env = {"LC_ALL=C"};
  options.cols = cols;
  auto s = Session::start({CHARCODES_PATH}, options);
  auto cut = [&](Screen m) {
    for (Row& r : m.rows) r.text = r.text.substr(0, static_cast<std::size_t>(cols));
    m.coloured_to = cols;
    return m;
  };
  ASSERT_TRUE(shows(*s, cut(menu(0, ""))));
  s->type("++");
  ASSERT_TRUE(shows(*s, cut(menu(2, "2"))));
}

INSTANTIATE_TEST_SUITE_P(Resize, NarrowWindow, ::testing::Values(51, 50, 39, 38));

// ---------------------------------------------------------------- number entry across a resize

// Code entry, each step a window size or keys, then rows 2 and 3 (the
// entry and the row it wraps onto) and the cursor: what the entry holds is
// what the screen shows.
struct DigitStep {
  int cols, rows;  // 0, 0: type `keys`
  std::string keys;
  std::string row2, row3;
  std::pair<int, int> cursor;
};

TEST(Resize, NumberEntryShowsWhatItHoldsAfterAResize) {
  auto s = start_charcodes();
  ASSERT_TRUE(shows(*s, menu(0, "")));
  s->type("2\r");
  ASSERT_TRUE(shows(*s, bottom_of({code_prompt, ""}, 25, {1, 2})));
  std::string sixty;
  for (int i = 0; i < 6; ++i) sixty += "1234567890";
  const std::string forty = sixty.substr(0, 40);
  const std::vector<DigitStep> steps{
      {0, 0, sixty, sixty, "", {61, 2}},
      {40, 25, "", forty, sixty.substr(40), {21, 3}},
      {0, 0, std::string(10, '\x7f'), forty, "1234567890", {11, 3}},
      {0, 0, "7", forty, "12345678907", {12, 3}},
      {80, 25, "", sixty.substr(0, 50) + "7", "", {52, 2}},
      {0, 0, "\r", "", "", {1, 2}},  // too large: refused and erased
      {0, 0, std::string(45, '0') + "65", std::string(45, '0') + "65", "", {48, 2}},
      {30, 25, "", std::string(30, '0'), std::string(15, '0') + "65", {18, 3}},
      {0, 0, "\x7f\x7f", std::string(30, '0'), std::string(15, '0'), {16, 3}},
      {80, 25, "", std::string(45, '0'), "", {46, 2}},
      {0, 0, "66\r", std::string(45, '0') + "66", result_line("66", "B"), {1, 4}},
  };
  for (const DigitStep& step : steps) {
    SCOPED_TRACE(step_name(step.cols, step.rows, step.keys));
    take_step(*s, step.cols, step.rows, step.keys);
    Screen want;
    want.rows = {{1, code_prompt.substr(0, static_cast<std::size_t>(s->cols()))}, {2, step.row2}, {3, step.row3}};
    want.cursor = step.cursor;
    want.coloured_to = s->cols();
    ASSERT_TRUE(shows(*s, want));
  }
}

// ---------------------------------------------------------------- a terminal larger than 255x255

// charcodes on a terminal of `cols` x `rows` with marks put beyond the
// 255x255 the console uses (column 270 of rows 1 to 5, row 280 from column
// 1) before it starts: every operation keeps to the 255x255, and the marks
// stay.
constexpr int mark_column = 270;
constexpr int mark_row = 280;
const std::string mark = "#####";

std::unique_ptr<Session> start_beyond(int cols, int rows) {
  Options options;
  options.utf8 = false;
  options.env = {"LC_ALL=C"};
  options.cols = cols;
  options.rows = rows;
  std::string marks;
  for (int row = 1; row <= 5 && cols > mark_column; ++row)
    marks += "\\033[" + std::to_string(row) + ";" + std::to_string(mark_column) + "H" + mark;
  if (rows >= mark_row) marks += "\\033[" + std::to_string(mark_row) + ";1H" + mark;
  return Session::start({"/bin/sh", "-c", "printf '" + marks + "\\033[H'; exec \"$0\"", CHARCODES_PATH}, options);
}

// The text of the first 255 columns of each of the first 255 rows, and the
// cursor, as `want` has them; the marks where they were put.
std::string differences_within(const Session& s, const Screen& want) {
  std::ostringstream out;
  for (int r = 1; r <= std::min(255, s.rows()); ++r) {
    std::string expected;
    for (const Row& g : want.rows)
      if (g.row == r) expected = g.text;
    std::string got = s.row_text(r).substr(0, 255);
    while (!got.empty() && got.back() == ' ') got.pop_back();
    if (got != expected)
      out << "row " << r << ": \"" << printable(got) << "\"\n   instead of \"" << printable(expected) << "\"\n";
  }
  for (int row = 1; row <= 5 && s.cols() > mark_column; ++row) {
    std::string text = s.row_text(row);
    std::string past = text.size() > 255 ? text.substr(255) : "";
    if (past != std::string(mark_column - 256, ' ') + mark)
      out << "row " << row << " past column 255: \"" << printable(past) << "\"\n";
  }
  if (s.rows() >= mark_row && s.row_text(mark_row) != mark)
    out << "row " << mark_row << ": \"" << printable(s.row_text(mark_row)) << "\"\n";
  if (s.cursor() != want.cursor)
    out << "cursor at " << s.cursor().first << "," << s.cursor().second << " instead of " << want.cursor.first
        << "," << want.cursor.second << "\n";
  return out.str();
}

::testing::AssertionResult shows_within(Session& s, const Screen& want) {
  s.wait_until([&](const Session& x) { return differences_within(x, want).empty(); }, wait_ms);
  std::string d = differences_within(s, want);
  if (d.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d;
}

TEST(LargerTerminal, ALongEntryOnThreeHundredColumnsWrapsAt255) {
  auto s = start_beyond(300, 30);
  Screen start = menu(0, "");
  start.coloured_to = 255;
  ASSERT_TRUE(shows_within(*s, start));
  s->type("2\r");
  std::string digits;
  for (int i = 0; i < 26; ++i) digits += "1234567890";
  const std::string first_row = digits.substr(0, 255);
  struct Step {
    std::string keys, row2, row3;
    std::pair<int, int> cursor;
  };
  const std::vector<Step> steps{
      {digits, first_row, digits.substr(255), {6, 3}},
      {std::string(5, '\x7f'), first_row, "", {1, 3}},
      {"\x7f", first_row.substr(0, 254), "", {255, 2}},
      {"\r", "", "", {1, 2}},  // too large: refused and erased
      {"65\r", "65", result_line("65", "A"), {1, 4}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("keys " + printable(step.keys.substr(0, 10)));
    s->type(step.keys);
    Screen want;
    want.rows = {{1, code_prompt}, {2, step.row2}, {3, step.row3}};
    want.cursor = step.cursor;
    want.coloured_to = 255;
    ASSERT_TRUE(shows_within(*s, want));
  }
}

TEST(LargerTerminal, ARepaintOnThreeHundredRowsKeepsTo255) {
  auto s = start_beyond(300, 300);
  Screen start = menu(0, "");
  start.coloured_to = 255;
  ASSERT_TRUE(shows_within(*s, start));
  s->resize(290, 300);
  start.coloured_to = 255;
  ASSERT_TRUE(shows_within(*s, start));
  s->resize(300, 300);
  s->type("+");
  Screen lit = menu(1, "1");
  lit.coloured_to = 255;
  ASSERT_TRUE(shows_within(*s, lit));
}

// A line end scrolls whole rows of the terminal: the rows past 255 stay,
// the columns past 255 of the rows above would move with them.
TEST(LargerTerminal, ALineEndOnRow255ScrollsRows1To255Only) {
  auto s = start_beyond(255, 300);
  ASSERT_TRUE(s->wait_for_text(" Votre choix :", wait_ms));
  s->type("1\r");
  std::vector<std::string> lines{latin1("Saisissez le caractère pour connaître son code ascii, \"echapp\" pour sortir")};
  for (int i = 0; i < 260; ++i) {
    char key = static_cast<char>('a' + i % 26);
    lines.push_back(std::string("Le code ascii du symbole saisi : ") + key + " vaut : " + std::to_string(int{key}));
  }
  std::string keys;
  for (int i = 0; i < 260; ++i) keys += static_cast<char>('a' + i % 26);
  s->type(keys);
  lines.push_back("");
  Screen want = bottom_of(lines, 255, {1, 255});
  want.coloured_to = 255;
  ASSERT_TRUE(shows_within(*s, want));
  for (int row = 256; row <= 300; ++row)
    if (row != 280) {
      EXPECT_EQ(s->row_text(row), "") << "row " << row;
    }
}

// The menu first drawn on 40 columns: each window of another width gets
// its lines again, cut to it or whole, the highlight too.
TEST(Resize, TheMenuLinesFollowTheWidth) {
  Options options;
  options.utf8 = false;
  options.env = {"LC_ALL=C"};
  options.cols = 40;
  options.resize_clears = true;
  auto s = Session::start({CHARCODES_PATH}, options);
  auto cut = [&](Screen m) {
    for (Row& r : m.rows) r.text = r.text.substr(0, static_cast<std::size_t>(s->cols()));
    m.coloured_to = std::min(80, s->cols());
    return m;
  };
  ASSERT_TRUE(shows(*s, cut(menu(0, ""))));
  const std::vector<MenuStep> steps{
      {80, 25, "", 0, ""},
      {45, 25, "", 0, ""},
      {0, 0, "++", 2, "2"},
      {80, 25, "", 2, "2"},
      {30, 10, "", 2, "2"},
      {0, 0, "-", 1, "1"},
      {100, 30, "", 1, "1"},
  };
  for (const MenuStep& step : steps) {
    SCOPED_TRACE(step_name(step.cols, step.rows, step.keys));
    take_step(*s, step.cols, step.rows, step.keys);
    ASSERT_TRUE(shows(*s, cut(menu(step.highlighted, step.answer))));
  }
}
