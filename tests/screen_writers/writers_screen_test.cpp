// The line writers and the console layer seen on an 80x25 pseudo-terminal:
// colours cell by cell, the cursor of the terminal against the one the
// console layer keeps, key decoding, start-up, and every way of ending.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

using screentest::background_colour;
using screentest::Cell;
using screentest::expect_mode_restored;
using screentest::ms_since;
using screentest::Options;
using screentest::OutputPipe;
using screentest::Session;
using screentest::text_colour;
using screentest::wait_ms;

namespace {

const std::string demo = WRITERS_DEMO_PATH;
constexpr int cols = 80;
constexpr int rows = 25;
using namespace screentest::colours;

Options c_locale(bool answer_cursor_query = true) {
  Options o;
  o.cols = cols;
  o.rows = rows;
  o.answer_cursor_query = answer_cursor_query;
  o.env = {"LC_ALL=C"};
  return o;
}

std::unique_ptr<Session> run_demo(const std::vector<std::string>& args, const Options& o = c_locale()) {
  std::vector<std::string> argv{demo};
  argv.insert(argv.end(), args.begin(), args.end());
  return Session::start(argv, o);
}

// The script sees the demo as $0 and the arguments as $1, $2...
std::unique_ptr<Session> run_script(const std::string& script, const std::vector<std::string>& args,
                                    const Options& o = c_locale()) {
  std::vector<std::string> argv{"/bin/sh", "-c", script, demo};
  argv.insert(argv.end(), args.begin(), args.end());
  return Session::start(argv, o);
}

bool blank(const Cell& c) { return c.ch == 0 || c.ch == U' '; }

std::string cursor_text(std::pair<int, int> c) {
  return std::to_string(c.first) + "," + std::to_string(c.second);
}

std::string report(int x, int y) { return "@" + std::to_string(x) + "," + std::to_string(y); }

// ---------------------------------------------------------------- expectations

// A span of cells from (col, row): the characters of text (a blank matches an
// empty cell too) in the given colours; text colour -1 means any, as for
// blanks, whose text colour is not seen.
struct Span {
  int row, col;
  std::string text;
  int fg, bg;
  bool blink = false;
};

Span blanks(int row, int col, int count, int bg) { return {row, col, std::string(count, ' '), -1, bg}; }

std::string span_mismatch(const Session& s, const Span& r) {
  std::ostringstream out;
  for (std::size_t i = 0; i < r.text.size(); ++i) {
    int col = r.col + static_cast<int>(i);
    Cell c = s.cell(col, r.row);
    auto want = static_cast<unsigned char>(r.text[i]);
    bool ch_ok = want == ' ' ? blank(c) : c.ch == want;
    // The text colour and blink of a blank are not seen: a blank is sent without them.
    bool fg_ok = r.fg < 0 || want == ' ' || (text_colour(c) == r.fg && c.blink == r.blink);
    bool bg_ok = background_colour(c) == r.bg;
    if (!ch_ok || !fg_ok || !bg_ok) {
      out << "cell " << col << "," << r.row << " is " << c << " (text " << text_colour(c) << " on "
          << background_colour(c) << "), wanted '" << r.text[i] << "' " << r.fg << " on " << r.bg
          << (r.blink ? " blinking" : "") << "\n";
    }
  }
  return out.str();
}

std::string mismatches(const Session& s, const std::vector<Span>& spans, std::pair<int, int> cursor) {
  std::string out;
  for (const Span& r : spans) out += span_mismatch(s, r);
  if (s.cursor() != cursor)
    out += "cursor at " + cursor_text(s.cursor()) + ", wanted " + cursor_text(cursor) + "\n";
  return out;
}

// Waits until the screen shows the runs and the cursor stands there.
::testing::AssertionResult shows(Session& s, const std::vector<Span>& runs, std::pair<int, int> cursor) {
  s.wait_until([&](const Session& x) { return mismatches(x, runs, cursor).empty(); }, wait_ms);
  std::string wrong = mismatches(s, runs, cursor);
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << "screen:\n" << s.screen_text();
}

bool all_cells(const Session& s, const std::function<bool(const Cell&)>& pred) {
  for (int row = 1; row <= s.rows(); ++row)
    for (int col = 1; col <= s.cols(); ++col)
      if (!pred(s.cell(col, row))) return false;
  return true;
}

bool cyan_blank(const Cell& c) { return blank(c) && background_colour(c) == cyan; }
bool black_blank(const Cell& c) { return blank(c) && background_colour(c) == 0; }

// The demo's normal end: a key, RESTAURER, exit status 0, the terminal mode
// as it was before the program.
void end_normally(Session& s) {
  s.type("\r");
  int status = s.wait_exit(wait_ms);
  ASSERT_NE(status, -1) << "the program did not end\n" << s.screen_text();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_TRUE(all_cells(s, black_blank)) << "RESTAURER leaves a cleared black screen\n"
                                         << s.screen_text();
  EXPECT_EQ(s.cursor(), std::make_pair(1, 1));
  expect_mode_restored(s);
}

// The console layer is in raw mode once INITIALISER has cleared the screen.
void wait_ready(Session& s) {
  ASSERT_TRUE(s.wait_until(
      [](const Session& x) { return x.cursor() == std::make_pair(1, 1) && background_colour(x.cell(1, 1)) == cyan; },
      wait_ms))
      << s.screen_text();
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The screen read as one text, rows following each other as a line that
// wraps would; blanks at the end of the screen turn into a line end.
std::string flowing_text(const Session& s) {
  std::string out;
  for (int row = 1; row <= rows; ++row) {
    std::string text = s.row_text(row);
    out += text + std::string(static_cast<std::size_t>(cols) - text.size(), ' ');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\n";
}

// The screen before the program: '#' on magenta everywhere, the cursor at
// column 10 of row 5, magenta still in force.
std::string filled_screen() {
  std::string out = "\x1b[45m";
  for (int row = 1; row <= rows; ++row) out += "\x1b[" + std::to_string(row) + ";1H" + std::string(cols, '#');
  return out + "\x1b[5;10H";
}

const std::string prelude = "printf '%s' \"$2\"; ";

// ---------------------------------------------------------------- start and end of the screen

TEST(Initialiser, ClearsEveryCellCyanThenWritesWhiteOnCyan) {
  auto s = run_script(prelude + "\"$0\" \"$1\"; status=$?; printf Z; exit $status",
                      {"initialiser", filled_screen()});
  ASSERT_TRUE(shows(*s, {{1, 1, "Bonjour", white, cyan}}, {8, 1}));
  for (int row = 1; row <= rows; ++row)
    for (int col = row == 1 ? 8 : 1; col <= cols; ++col)
      ASSERT_TRUE(cyan_blank(s->cell(col, row))) << "cell " << col << "," << row << " " << s->cell(col, row);

  // RESTAURER, then what the shell writes after the program: white on black
  // stays in force, the cleared screen stays.
  s->type("\r");
  int status = s->wait_exit(wait_ms);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Cell z = s->cell(1, 1);
  EXPECT_EQ(z.ch, U'Z') << s->screen_text();
  EXPECT_EQ(text_colour(z), white) << z;
  EXPECT_EQ(background_colour(z), 0) << z;
  for (int row = 1; row <= rows; ++row)
    for (int col = row == 1 ? 2 : 1; col <= cols; ++col)
      ASSERT_TRUE(black_blank(s->cell(col, row))) << "cell " << col << "," << row << " " << s->cell(col, row);
  expect_mode_restored(*s);
}

// ---------------------------------------------------------------- line writers and console operations

struct ScreenCase {
  std::string name;
  std::string scenario;
  std::vector<Span> runs;
  std::pair<int, int> cursor;
  std::vector<std::string> raw_contains = {};
};

std::ostream& operator<<(std::ostream& os, const ScreenCase& c) { return os << c.name; }

std::vector<Span> scrolled_screen() {
  std::vector<Span> runs;
  for (int row = 1; row <= 23; ++row) runs.push_back({row, 1, "L" + std::to_string(row + 2) + " ", white, cyan});
  runs.push_back({1, 60, report(1, 25), white, cyan});
  runs.push_back({1, 70, report(3, 25), white, cyan});
  runs.push_back({24, 1, "X", white, cyan});
  runs.push_back(blanks(24, 2, 77, cyan));
  runs.push_back({24, 79, "ab", white, cyan});
  runs.push_back({25, 1, "cd", white, cyan});
  runs.push_back(blanks(25, 3, 78, cyan));
  return runs;
}

std::vector<ScreenCase> screen_cases() {
  return {
      {"TitleRedOnCyanThenNextRow",
       "titre",
       {blanks(1, 1, 80, cyan), {2, 1, "abc", red, cyan}, blanks(2, 4, 77, cyan), {3, 1, "w", white, cyan},
        {25, 60, report(1, 3), white, cyan}},
       {2, 3}},
      {"MenuEntryYellowAndEmptyEntryClearsRestOfRow",
       "menu_vide",
       {{1, 1, "un choix", yellow, cyan}, blanks(1, 9, 72, cyan), {2, 1, "zzz", 0, green},
        blanks(2, 4, 77, cyan), {3, 1, "w", white, cyan}},
       {2, 3}},
      {"FreeColoursCyanOnBrownCursorRightAfter",
       "perso",
       {blanks(6, 9, 1, cyan), {6, 10, "x", cyan, brown}, {6, 11, "w", white, cyan},
        blanks(6, 12, 1, cyan), {25, 60, report(11, 6), white, cyan}},
       {12, 6}},
      {"ColourValuesReducedAsTextModeDoes",
       "couleurs",
       {{2, 1, "A", red, cyan},
        {2, 2, "B", red, cyan},
        {2, 3, "C", yellow, blue, true},
        {2, 4, "D", white, red},
        {2, 5, "E", yellow, brown},
        {2, 6, "F", white, cyan, true},
        {2, 7, "G", white, cyan, true},
        {2, 8, "H", 0, 7},
        {2, 9, "I", 7, 0},
        {2, 10, "J", 0, 0, true},
        {2, 11, "K", yellow, green, true},
        {2, 12, "L", red, green}},
       {13, 2},
       {"AB"}},
      {"GotoxyOffTheScreenIgnored",
       "gotoxy",
       {{4, 7, "X", white, cyan}, blanks(4, 8, 1, cyan), {25, 60, report(7, 4), white, cyan}},
       {8, 4}},
      {"PromptLeavesCursorAtColumn16",
       "invite",
       {{1, 1, " Votre choix :", white, cyan}, blanks(1, 15, 1, cyan), {25, 60, report(16, 1), white, cyan}},
       {16, 1}},
      {"LineEndAndWrapOnBottomRowScroll", "defilement", scrolled_screen(), {3, 25}},
      {"LongTextContinuesOnNextRow",
       "retour",
       {{3, 75, "012345", white, cyan}, {4, 1, "6789", white, cyan}, blanks(4, 5, 1, cyan),
        {25, 60, report(5, 4), white, cyan}},
       {5, 4}},
      {"WriteEndingInLastColumn",
       "bord",
       {{6, 71, "0123456789", white, cyan}, {7, 1, "Z", white, cyan}, blanks(7, 2, 1, cyan),
        {25, 60, report(80, 6), white, cyan}},
       {2, 7}},
      {"StandardOutputStreamFollowed",
       "flux",
       {{1, 1, " Votre choix : 42c-12", white, cyan}, blanks(1, 22, 1, cyan), {2, 1, "-2147483648", white, cyan},
        {10, 1, std::string(80, 'y'), white, cyan}, {11, 1, std::string(80, 'y'), white, cyan},
        {12, 1, std::string(80, 'y'), white, cyan}, {13, 1, std::string(60, 'y') + "fin7", white, cyan},
        {24, 60, report(16, 1), white, cyan}, {25, 60, report(61, 13), white, cyan}},
       {65, 13}},
  };
}

class Screens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(Screens, ShowColoursCursorAndEndCleanly) {
  const ScreenCase& c = GetParam();
  auto s = run_demo({c.scenario});
  ASSERT_TRUE(shows(*s, c.runs, c.cursor));
  for (const std::string& bytes : c.raw_contains)
    EXPECT_NE(s->raw_output().find(bytes), std::string::npos) << "output lacks " << testing::PrintToString(bytes);
  end_normally(*s);
}

TEST(Console, ScreenSizeReadFromTheTerminal) {
  Options wide = c_locale();
  wide.cols = 100;
  wide.rows = 30;
  auto s = run_demo({"retour"}, wide);
  ASSERT_TRUE(shows(*s, {{3, 75, "0123456789", white, cyan}, blanks(3, 85, 16, cyan), blanks(4, 1, 100, cyan),
                         {25, 60, report(85, 3), white, cyan}, blanks(30, 1, 100, cyan)},
                    {85, 3}));
  end_normally(*s);
}

INSTANTIATE_TEST_SUITE_P(Writers, Screens, ::testing::ValuesIn(screen_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- error and message bands

struct BandCase {
  std::string scenario;
  int bg;
};

std::ostream& operator<<(std::ostream& os, const BandCase& c) { return os << c.scenario; }

class Bands : public ::testing::TestWithParam<BandCase> {};

TEST_P(Bands, WholeRowBandOnlyEnterGoesOn) {
  const BandCase& c = GetParam();
  auto s = run_demo({c.scenario});
  const std::vector<Span> band{{3, 1, "Erreur 42", yellow, c.bg}, blanks(3, 10, 71, c.bg), blanks(2, 1, 80, cyan),
                              blanks(4, 1, 80, cyan)};
  ASSERT_TRUE(shows(*s, band, {10, 3}));

  // Each key other than Enter only clears the rest of the band again, which
  // changes nothing: once the program has read the key, after the Escape
  // wait, the band is as it was.
  const std::vector<std::string> keys{"a", "7", "Z", "\x1b", "\x1b[A", "\x1b[D", "\x1b[3~", " ", "\x1bx"};
  for (const std::string& k : keys) {
    SCOPED_TRACE("key " + testing::PrintToString(k));
    s->type(k);
    ASSERT_TRUE(s->wait_input_taken(wait_ms));
    s->settle(30);
    EXPECT_EQ(mismatches(*s, band, {10, 3}), "");
  }

  s->type("\r");
  std::vector<Span> after = band;
  after.pop_back();
  after.push_back({4, 1, "apres", white, cyan});
  after.push_back(blanks(4, 6, 75, cyan));
  ASSERT_TRUE(shows(*s, after, {6, 4}));
  end_normally(*s);
}

INSTANTIATE_TEST_SUITE_P(Writers, Bands, ::testing::Values(BandCase{"erreur", red}, BandCase{"message", blue}),
                         [](const auto& info) { return info.param.scenario; });

// ---------------------------------------------------------------- key codes through the pty

std::vector<int> shown_codes(const Session& s) {
  std::vector<int> codes;
  for (int row = 1; row <= rows; ++row) {
    std::string text = s.row_text(row);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) break;
    codes.push_back(std::stoi(text));
  }
  return codes;
}

struct Keystroke {
  std::string bytes;
  std::vector<int> codes;
};

struct KeyCase {
  std::string name;
  std::vector<Keystroke> strokes;  // each typed once the codes before it show
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.name; }

std::vector<KeyCase> key_cases() {
  return {
      {"BackspaceAs127", {{"\x7f", {8}}}},
      {"BackspaceAs8", {{"\b", {8}}}},
      {"Delete", {{"\x1b[3~", {0, 83}}}},
      {"Up", {{"\x1b[A", {0, 72}}}},
      {"EscapeAlone", {{"\x1b", {27}}, {"a", {97}}}},
      {"AltX", {{"\x1bx", {0, 45}}}},
      {"AltDigitAndEquals", {{"\x1b" "1", {0, 120}}, {"\x1b=", {0, 131}}}},
      {"CtrlCIsAKey", {{"\x03", {3}}, {"b", {98}}}},
      {"SignalAndFlowKeysAreKeys", {{"\x1c\x1a\x13\x11\x16", {28, 26, 19, 17, 22}}}},
      {"Enter", {{"\r", {13}}}},
      {"Tab", {{"\t", {9}}}},
      {"HomeBothForms", {{"\x1b[1~\x1b[H", {0, 71, 0, 71}}}},
      {"LinuxF1AndXtermF1", {{"\x1b[[A\x1bOP", {0, 59, 0, 59}}}},
      {"F5AndF12", {{"\x1b[15~\x1b[24~", {0, 63, 0, 134}}}},
      {"CtrlUp", {{"\x1b[1;5A", {0, 141}}}},
      {"KeypadCentre", {{"\x1b[G", {53}}}},
      {"EscapeEscape", {{"\x1b\x1b", {27, 27}}}},
      {"EscapeLineFeed", {{"\x1b\n", {10}}}},
      {"EscapeThenByteStartingNothing", {{"\x1b ", {27, 32}}}},
      {"UnknownSequenceDropped", {{"\x1b[200~a", {97}}}},
      {"Latin1ByteUnchanged", {{"\xe9", {233}}}},
      {"TypedAheadInOrder", {{"ab\x1b[Bc\x1b[6~d", {97, 98, 0, 80, 99, 0, 81, 100}}}},
  };
}

// Types the strokes, then "q", and gives back every code shown before "fin".
std::vector<int> codes_for(Session& s, const std::vector<Keystroke>& strokes) {
  std::size_t expected = 0;
  for (const Keystroke& k : strokes) {
    s.type(k.bytes);
    expected += k.codes.size();
    s.wait_until([&](const Session& x) { return shown_codes(x).size() >= expected; }, wait_ms);
  }
  s.type("q");
  s.wait_for_text("fin", wait_ms);
  return shown_codes(s);
}

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, DeliverTheirCodes) {
  const KeyCase& c = GetParam();
  auto s = run_demo({"touches"});
  wait_ready(*s);
  std::vector<int> expected;
  for (const Keystroke& k : c.strokes) expected.insert(expected.end(), k.codes.begin(), k.codes.end());
  expected.push_back('q');
  EXPECT_EQ(codes_for(*s, c.strokes), expected) << s->screen_text();
  end_normally(*s);
}

INSTANTIATE_TEST_SUITE_P(Console, Keys, ::testing::ValuesIn(key_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- control bytes written as text

struct ControlCase {
  std::string name;
  std::string bytes;  // written from column 5 of row 3
  int x, y;           // where the next character goes, on both sides
  std::vector<Span> runs = {};
  std::vector<std::string> raw_contains = {};
  std::vector<std::string> raw_lacks = {};
  int report_bg = cyan;
};

std::ostream& operator<<(std::ostream& os, const ControlCase& c) { return os << c.name; }

std::vector<ControlCase> control_cases() {
  std::vector<ControlCase> cases;
  const std::string sent = "\x01\x02\x03\x04\x06\x07\x10\x11\x12\x13\x14\x15\x16\x17\x19\x1c\x1d\x1e\x1f\x7f";
  for (char b : sent) {
    std::string bytes = std::string("<") + b + ">";
    // DEL takes no column in xterm and one in rxvt-unicode: its blank
    // goes after an absolute move.
    std::string after = b == '\x7f' ? "\x1b[3;6H >" : " >";
    cases.push_back({"Sent" + std::to_string(static_cast<unsigned char>(b)), bytes, 8, 3,
                     {{3, 5, "< >", white, cyan}}, {std::string("<") + b + after}});
  }
  for (char b : std::string("\x05\x0b\x0c\x0e\x0f\x18\x1a")) {
    std::string bytes = std::string("<") + b + ">";
    cases.push_back({"Withheld" + std::to_string(static_cast<unsigned char>(b)), bytes, 8, 3,
                     {{3, 5, "< >", white, cyan}, {2, 1, std::string(80, ' '), -1, cyan}},
                     {"< >"},
                     {std::string(1, b)}});
  }
  const std::vector<ControlCase> more{
      {"TabToNextStop", "\tX", 10, 3, {blanks(3, 5, 4, cyan), {3, 9, "X", white, cyan}}},
      {"TabFromAStop", "abcd\tX", 18, 3, {{3, 5, "abcd", white, cyan}, blanks(3, 9, 8, cyan), {3, 17, "X", white, cyan}}},
      {"BackspaceMovesWithoutErasing", "ab\bc", 7, 3, {{3, 5, "ac", white, cyan}}},
      {"BackspaceStopsAtColumn1", "\r\b\bX", 2, 3, {{3, 1, "X", white, cyan}}},
      {"CarriageReturn", "abcdefgh\rX", 2, 3, {{3, 1, "X", white, cyan}, {3, 6, "bcdefgh", white, cyan}}},
      {"LineFeed", "ab\ncd", 3, 4, {{3, 5, "ab", white, cyan}, {4, 1, "cd", white, cyan}}},
      {"LoneEscapeTakesNoColumn", "x\x1b vaut : 27", 16, 3, {{3, 5, "x vaut : 27", white, cyan}}},
      {"EscapeBeforeBracketlessText", "\x1b(0q", 8, 3, {{3, 5, "(0q", white, cyan}}},
      {"OscBecomesText", "\x1b]0;t\x07", 10, 3, {{3, 5, "]0;t ", white, cyan}}},
      {"CursorForward", "\x1b[2C", 7, 3},
      {"CursorBack", "\x1b[3D", 2, 3},
      {"CursorUp", "\x1b[A", 5, 2},
      {"CursorDownClamped", "\x1b[100B", 5, 25},
      {"CursorPosition", "\x1b[10;20H", 20, 10},
      {"CursorColumn", "\x1b[12G", 12, 3},
      {"CursorRow", "\x1b[7d", 5, 7},
      {"NextLine", "\x1b[2E", 1, 5},
      {"PreviousLine", "\x1b[F", 1, 2},
      {"MoveBackThenOverwrite", "abc\x1b[2Dz", 7, 3, {{3, 5, "az", white, cyan}}},
      {"ColourSequenceApplied", "\x1b[31mR", 6, 3, {{3, 5, "R", 12, cyan}}},
      {"ColourReset", "\x1b[0mN", 6, 3, {{3, 5, "N", 7, 0}}, {}, {}, 0},
      {"ClearScreenKeepsCursor", "abc\x1b[2J", 8, 3, {blanks(3, 1, 7, cyan)}},
      {"ClearToLineStart", "abc\x1b[1K", 8, 3, {blanks(3, 1, 7, cyan)}},
      {"PrivateSequenceDropped", "\x1b[?25l", 5, 3, {}, {}, {"?25l"}},
      {"StatusRequestDropped", "\x1b[5n", 5, 3, {}, {}, {"\x1b[5n"}},
      {"ControlInsideSequenceBreaksIt", "\x1b[1\x01X", 7, 3, {{3, 5, " X", white, cyan}}},
      {"Latin1Letters", "\xe9t\xe9", 8, 3, {{3, 5, "\xe9t\xe9", white, cyan}}},
      {"EscapeAtTheEndOfTheWrite", "x\x1b", 6, 3, {{3, 5, "x", white, cyan}}},
      {"BackspaceAfterLastColumn", "\x1b[71G0123456789\b\b\b\b\b\bZ", 75, 3, {{3, 71, "012Z", white, cyan}}},
      {"CarriageReturnAfterLastColumn", "\x1b[71G0123456789\rX", 2, 3, {{3, 1, "X", white, cyan}, {3, 71, "0123456789", white, cyan}}},
      {"LineFeedAfterLastColumn", "\x1b[71G0123456789\n", 1, 4, {{3, 71, "0123456789", white, cyan}, blanks(5, 1, 80, cyan)}},
      {"ControlByteAfterLastColumn", "\x1b[71G0123456789\x01", 2, 4, {{3, 71, "0123456789", white, cyan}, blanks(4, 1, 1, cyan)}},
      {"TabAfterLastColumn", "\x1b[71G0123456789\tX", 2, 4, {{3, 71, "0123456789", white, cyan}, {4, 1, "X", white, cyan}}},
      {"TabNearTheRightEdge", "\x1b[77G\tX\x1b[70G", 70, 3, {blanks(3, 77, 3, cyan), {3, 80, "X", white, cyan}}},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

class Controls : public ::testing::TestWithParam<ControlCase> {};

// The report "@x,y" is written right after the bytes: where it lands is the
// terminal's cursor, what it says is the console layer's.
TEST_P(Controls, KeepTerminalAndTrackedCursorTogether) {
  const ControlCase& c = GetParam();
  auto s = run_demo({"controles", c.bytes});
  std::string r = report(c.x, c.y);
  std::vector<Span> runs = c.runs;
  runs.push_back({c.y, c.x, r, -1, c.report_bg});
  ASSERT_TRUE(shows(*s, runs, {c.x + static_cast<int>(r.size()), c.y}));
  for (const std::string& bytes : c.raw_contains)
    EXPECT_NE(s->raw_output().find(bytes), std::string::npos) << "output lacks " << testing::PrintToString(bytes);
  for (const std::string& bytes : c.raw_lacks)
    EXPECT_EQ(s->raw_output().find(bytes), std::string::npos) << "output has " << testing::PrintToString(bytes);
  end_normally(*s);
}

INSTANTIATE_TEST_SUITE_P(Console, Controls, ::testing::ValuesIn(control_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- start-up cursor query

TEST(Startup, FirstWriteLandsWhereTheCursorWas) {
  auto s = run_script(prelude + "exec \"$0\" \"$1\"", {"depart", filled_screen()});
  ASSERT_TRUE(shows(*s, {{5, 9, "#", -1, 5}, {5, 10, "X" + report(11, 5), 7, 0}, {5, 16, "#", -1, 5},
                         {1, 1, "#", -1, 5}, {25, 80, "#", -1, 5}},
                    {16, 5}))
      << "nothing is cleared at start, the colours are reset to the terminal's";
  end_normally(*s);
}

TEST(Startup, UnansweredQuerySendsCursorHome) {
  auto started = std::chrono::steady_clock::now();
  auto s = run_script(prelude + "exec \"$0\" \"$1\"", {"depart", filled_screen()}, c_locale(false));
  ASSERT_TRUE(shows(*s, {{1, 1, "X" + report(2, 1), 7, 0}, {1, 6, "#", -1, 5}}, {6, 1}));
  EXPECT_LT(ms_since(started), 1500) << "the query is given up after a second";
  end_normally(*s);
}

class TypedAhead : public ::testing::TestWithParam<bool> {};

TEST_P(TypedAhead, KeysTypedBeforeTheAnswerAreKept) {
  auto s = run_demo({"touches"}, c_locale(GetParam()));
  s->type("ab");
  EXPECT_EQ(codes_for(*s, {{"", {97, 98}}}), (std::vector<int>{97, 98, 'q'})) << s->screen_text();
  end_normally(*s);
}

INSTANTIATE_TEST_SUITE_P(Startup, TypedAhead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "QueryAnswered" : "QueryUnanswered"; });

// ---------------------------------------------------------------- signals and ends

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, RestoreModeThenDieBySignal) {
  const int signal_number = GetParam();
  auto s = run_script("ulimit -c 0 2>/dev/null; exec \"$0\" \"$1\"", {"initialiser"});
  ASSERT_TRUE(shows(*s, {{1, 1, "Bonjour", white, cyan}}, {8, 1}));
  ASSERT_EQ(kill(s->pid(), signal_number), 0);
  int status = s->wait_exit(wait_ms);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), signal_number);
  }
  // The line feed comes after the mode is back, which adds its own CR:
  // without that CR the mode came back too late.
  const std::string& raw = s->raw_output();
  ASSERT_NE(s->initial_mode().c_oflag & ONLCR, 0u);
  EXPECT_TRUE(ends_with(raw, "\x1b[0m\r\r\n"))
      << "output ends with " << testing::PrintToString(raw.substr(raw.size() > 20 ? raw.size() - 20 : 0));
  expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Ends, Signals, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(Ends, SignalDuringTheStartupQuery) {
  auto s = run_demo({"initialiser"}, c_locale(false));
  ASSERT_TRUE(s->wait_until([](const Session& x) { return x.raw_output().find("\x1b[6n") != std::string::npos; },
                            wait_ms));
  ASSERT_EQ(kill(s->pid(), SIGTERM), 0);
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  expect_mode_restored(*s);
}

TEST(Ends, HangupEndsTheProgramWithinASecond) {
  auto s = run_demo({"initialiser"});
  ASSERT_TRUE(shows(*s, {{1, 1, "Bonjour", white, cyan}}, {8, 1}));
  auto hung_up = std::chrono::steady_clock::now();
  s->hangup();
  while (!s->exited() && ms_since(hung_up) < 5000) usleep(5000);
  ASSERT_TRUE(s->exited()) << "still running 5 s after the hangup";
  EXPECT_LT(ms_since(hung_up), 1000);
  int status = s->wait_exit(wait_ms);
  bool by_hangup = WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP;
  bool input_ended = WIFEXITED(status) && WEXITSTATUS(status) == 2;
  EXPECT_TRUE(by_hangup || input_ended) << "wait status " << status;
}

struct InputEndCase {
  std::string name;
  std::string script;
  std::string scenario;
  std::vector<Span> before;
};

std::ostream& operator<<(std::ostream& os, const InputEndCase& c) { return os << c.name; }

class InputEnds : public ::testing::TestWithParam<InputEndCase> {};

TEST_P(InputEnds, ReportInFrenchAndExitWithStatus2) {
  const InputEndCase& c = GetParam();
  auto s = run_script(c.script, {c.scenario});
  int status = s->wait_exit(wait_ms);
  ASSERT_NE(status, -1) << "the program waits for ever\n" << s->screen_text();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "wait status " << status;
  EXPECT_TRUE(s->wait_for_text("writers_demo : fin de l'entr\xe9" "e clavier", 1000)) << s->screen_text();
  EXPECT_EQ(span_mismatch(*s, c.before[0]), "") << s->screen_text();
  expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InputEnds,
    ::testing::Values(
        InputEndCase{"InReadkey", "exec \"$0\" \"$1\" </dev/null", "initialiser", {{1, 1, "Bonjour", white, cyan}}},
        InputEndCase{"InFinirLigne", "exec \"$0\" \"$1\" </dev/null", "erreur", {{3, 1, "Erreur 42", yellow, red}}},
        InputEndCase{"AfterTheKeysLeft", "printf 'ab' | exec \"$0\" \"$1\"", "touches", {{1, 1, "97", white, cyan}}}),
    [](const auto& info) { return info.param.name; });

TEST(Ends, ClosedPipeIsAFailedWriteNotASigpipe) {
  OutputPipe out;
  ASSERT_EQ(out.write_end(), 9);
  out.close_read_end();
  auto s = run_script("exec \"$0\" \"$1\" >&9 9>&-", {"initialiser"});
  out.close_write_end();
  int status = s->wait_exit(wait_ms);
  ASSERT_NE(status, -1) << s->screen_text();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  EXPECT_NE(flowing_text(*s).find("writers_demo : \xe9" "criture sur la sortie standard impossible (tube ferm\xe9 par le lecteur)\n"),
            std::string::npos)
      << s->screen_text();
  expect_mode_restored(*s);
}

struct PipeCase {
  std::string name;
  std::vector<std::string> args;
  std::string output;
};

std::ostream& operator<<(std::ostream& os, const PipeCase& c) { return os << c.name; }

class PipeOutput : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipeOutput, PlainTextAndLineEndsOnly) {
  const PipeCase& c = GetParam();
  OutputPipe out;
  ASSERT_EQ(out.write_end(), 9);
  auto s = run_script("exec \"$0\" \"$@\" >&9 9>&-", c.args);
  out.close_write_end();
  std::string got = out.read_until([&](const std::string& g) { return g.size() >= c.output.size(); }, wait_ms);
  s->type("\r");
  int status = s->wait_exit(wait_ms);
  got += out.read_until([](const std::string&) { return false; }, 2000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(got, c.output);
  EXPECT_EQ(got.find('\x1b'), std::string::npos);
  EXPECT_EQ(s->raw_output(), "") << "nothing goes to the terminal";
  expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PipeOutput,
    ::testing::Values(PipeCase{"TitleAndLineEnds", {"titre"}, "\nabc\n@1,3w"},
                      PipeCase{"CursorCountedOn80By25", {"retour"}, "0123456789@5,4"},
                      PipeCase{"SequencesWrittenAsTextDropped",
                               {"controles", "a\x01" "bc\x1b[31m\x1b[2Cd\te"},
                               "a\x01" "bcd\te@18,3"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- output groups

TEST(Groups, AGroupIsSentBeforeAKeyIsAwaited) {
  auto s = run_demo({"groupe_touche"});
  ASSERT_TRUE(shows(*s, {{1, 1, "groupe", white, cyan}}, {7, 1})) << "the key is awaited with nothing shown";
  s->type("x");
  ASSERT_TRUE(shows(*s, {{1, 1, "groupe lu", white, cyan}}, {10, 1}));
  end_normally(*s);
}

TEST(Groups, OutsideAGroupEachWriteGoesOutAtOnce) {
  auto started = std::chrono::steady_clock::now();
  auto s = run_demo({"tout_de_suite"});
  EXPECT_TRUE(s->wait_for_text("tout de suite", 500))
      << "not shown " << ms_since(started) << " ms after the start, while the program sleeps 2 s\n"
      << s->screen_text();
  ASSERT_TRUE(shows(*s, {{1, 1, "tout de suite", white, cyan}}, {14, 1}));
  end_normally(*s);
}

// A group left open is sent when the program returns from main, before
// the mode is given back. A signal's handler gives only the terminal back:
// what the group gathered dies with the program.
struct OpenGroupCase {
  std::string name;
  std::string scenario;
  std::string text;
  int signal_number;  // 0: the program returns from main
  bool sent;
};

std::ostream& operator<<(std::ostream& os, const OpenGroupCase& c) { return os << c.name; }

class OpenGroup : public ::testing::TestWithParam<OpenGroupCase> {};

TEST_P(OpenGroup, IsSentAtTheEnd) {
  const OpenGroupCase& c = GetParam();
  auto s = run_script("ulimit -c 0 2>/dev/null; exec \"$0\" \"$1\"", {c.scenario});
  if (c.signal_number != 0) {
    wait_ready(*s);
    screentest::pump_for(*s, 300);
    EXPECT_FALSE(s->wait_for_text(c.text, 0)) << "the group went out before its end\n" << s->screen_text();
    ASSERT_EQ(kill(s->pid(), c.signal_number), 0);
  }
  int status = s->wait_exit(wait_ms);
  ASSERT_NE(status, -1) << "the program did not end\n" << s->screen_text();
  if (c.signal_number == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << "wait status " << status;
  }
  if (c.sent) EXPECT_EQ(span_mismatch(*s, {1, 1, c.text, white, cyan}), "") << s->screen_text();
  else EXPECT_FALSE(s->wait_for_text(c.text, 0)) << s->screen_text();
  expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Groups, OpenGroup,
                         ::testing::Values(OpenGroupCase{"AtTheReturnFromMain", "groupe_sortie", "sortie", 0, true},
                                           OpenGroupCase{"OnADeathBySigterm", "groupe_signal", "signal", SIGTERM,
                                                         false}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------- number entry between texts

// The entry starts at column 4 of row 5, "abc" before it and "XYZ" at
// column 30; each step is typed once the one before has been read.
struct EntryStep {
  std::string keys;
  std::string digits;  // shown from column 4
  std::pair<int, int> cursor;
};

std::vector<Span> entry_row(const std::string& digits) {
  int after = 4 + static_cast<int>(digits.size());
  std::vector<Span> runs{{5, 1, "abc", white, cyan}, blanks(5, after, 30 - after, cyan), {5, 30, "XYZ", white, cyan},
                         blanks(5, 33, 48, cyan)};
  if (!digits.empty()) runs.push_back({5, 4, digits, white, cyan});
  return runs;
}

TEST(NumberEntry, ErasesOnlyItsOwnDigits) {
  auto s = run_demo({"saisie"});
  ASSERT_TRUE(shows(*s, entry_row(""), {4, 5}));
  const std::vector<EntryStep> steps{
      {"\r", "", {4, 5}},                         // Enter alone: nothing to take back
      {"99999999999", "99999999999", {15, 5}},   // too large for a number
      {"\r", "", {4, 5}},                         // refused: its 11 digits erased
      {"12", "12", {6, 5}},
  };
  for (const EntryStep& step : steps) {
    SCOPED_TRACE("keys " + testing::PrintToString(step.keys));
    s->type(step.keys);
    ASSERT_TRUE(s->wait_input_taken(wait_ms));
    s->settle(30);
    ASSERT_TRUE(shows(*s, entry_row(step.digits), step.cursor));
  }
  s->type("\r");
  std::vector<Span> done = entry_row("12");
  done.push_back({8, 1, "nombre 12", white, cyan});
  ASSERT_TRUE(shows(*s, done, {10, 8}));
  end_normally(*s);
}

}  // namespace

// ---------------------------------------------------------------- lines as wide as the screen

// The menu on a window `cols` wide: a line that fits is shown whole, the
// line end taking no row of its own; only a longer line is cut.
struct WidthCase {
  const char* name;
  int cols;
  std::string title;
  std::vector<std::string> entries;
  std::vector<std::string> rows_shown;  // rows 2 on: title, entries
};

class MenuWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(MenuWidth, ALineThatFitsIsShownWhole) {
  const WidthCase& c = GetParam();
  Options o = c_locale();
  o.cols = c.cols;
  std::vector<std::string> args{"menu", c.title};
  args.insert(args.end(), c.entries.begin(), c.entries.end());
  auto s = run_demo(args, o);
  std::vector<Span> want{blanks(1, 1, c.cols, cyan)};
  int row = 2;
  for (const std::string& text : c.rows_shown) {
    int fg = row == 2 ? red : yellow;
    want.push_back({row, 1, text, fg, cyan});
    if (static_cast<int>(text.size()) < c.cols)
      want.push_back(blanks(row, static_cast<int>(text.size()) + 1, c.cols - static_cast<int>(text.size()), cyan));
    ++row;
  }
  want.push_back({row, 1, " Votre choix : ", white, cyan});
  ASSERT_TRUE(shows(*s, want, {16, row}));
  s->type("1\r");
  ASSERT_TRUE(shows(*s, {{row + 2, 1, "choix 1", white, cyan}}, {8, row + 2}));
  end_normally(*s);
}

const std::string thirty_one(31, 'T');
const std::string forty(40, 'e');

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuWidth,
    ::testing::Values(
        WidthCase{"title_as_wide_as_the_screen", 40, thirty_one, {"un"},
                  {" *** " + thirty_one + " ***", "  1) un"}},
        WidthCase{"title_one_longer", 39, thirty_one, {"un"},
                  {(" *** " + thirty_one + " ***").substr(0, 39), "  1) un"}},
        WidthCase{"entries_as_wide_and_longer", 45, "T", {forty, forty + "x", "trois"},
                  {" *** T ***", "  1) " + forty, "  2) " + forty, "  3) trois"}}),
    [](const auto& info) { return std::string(info.param.name); });
