// The check of the terminal's encoding that a locale naming none (C,
// POSIX, unset) calls for: on a screen that already shows text and is not
// cleared, wherever the cursor starts and whatever the window's size, it
// leaves every cell as it was and decides right; keys typed before its
// answer are decoded as the answer says; an answer that comes late or
// never leaves nothing owed behind.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::Options;
using screentest::Session;
using screentest::under_test;
using screentest::wait_ms;

std::string program() { return under_test("ENCODING_CHECK", ENCODING_CHECK_PATH); }

// The letter a screen full of text shows at a cell.
char32_t filled(int col, int row) { return static_cast<char32_t>(U'a' + (col + 3 * row) % 26); }

// The bytes that fill every cell of a cols x rows screen, then put the
// cursor at (col, row).
std::string fill_then_go(int cols, int rows, int col, int row) {
  std::string bytes;
  for (int r = 1; r <= rows; ++r) {
    bytes += "\x1b[" + std::to_string(r) + ";1H";
    for (int c = 1; c <= cols; ++c) bytes += static_cast<char>(filled(c, r));
  }
  return bytes + "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// The program started by a shell that first fills the screen.
std::unique_ptr<Session> start_on_filled_screen(int cols, int rows, int col, int row, bool utf8,
                                                Options o = {}) {
  o.cols = cols;
  o.rows = rows;
  o.utf8 = utf8;
  o.env = {"LC_ALL=C"};
  return Session::start({"/bin/sh", "-c", "printf '%s' \"$1\"; exec \"$0\"", program(),
                         fill_then_go(cols, rows, col, row)},
                        o);
}

// The program has put the terminal in raw mode: what is typed now is no
// longer echoed by the terminal's line discipline.
bool in_raw_mode(Session& s) {
  return s.wait_until([](const Session& now) { return !screentest::same_mode(now.slave_mode(), now.initial_mode()); },
                      wait_ms);
}

struct StartCase {
  const char* name;
  int cols, rows;
  int col, row;  // where the cursor stands at start
};

struct CheckCase {
  StartCase start;
  bool utf8;  // the terminal's encoding
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) {
  return os << c.start.name << (c.utf8 ? "Utf8" : "Latin1");
}

class EncodingCheck : public ::testing::TestWithParam<CheckCase> {};

// After the first key the program writes "é" at the start position, in
// the encoding decided: a wrong decision shows as two cells ("Ã©") or as
// U+FFFD there. Every other cell keeps the text.
TEST_P(EncodingCheck, LeavesEveryCellAndDecidesRight) {
  const StartCase& c = GetParam().start;
  bool utf8 = GetParam().utf8;
  auto s = start_on_filled_screen(c.cols, c.rows, c.col, c.row, utf8);
  ASSERT_TRUE(in_raw_mode(*s));
  s->type("x");
  bool written = s->wait_until([&](const Session& now) { return now.cell(c.col, c.row).ch == U'\u00e9'; }, wait_ms);
  s->settle(100);
  EXPECT_TRUE(written) << "the start cell shows U+" << std::hex << static_cast<int>(s->cell(c.col, c.row).ch);
  int changed = 0;
  for (int row = 1; row <= c.rows; ++row)
    for (int col = 1; col <= c.cols; ++col) {
      if (col == c.col && row == c.row) continue;
      if (s->cell(col, row).ch == filled(col, row)) continue;
      if (++changed <= 4) ADD_FAILURE() << "cell " << col << "," << row << " changed";
    }
  EXPECT_EQ(changed, 0) << s->screen_text();
  s->type("q");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
}

const StartCase kStarts[] = {
    {"TopLeft", 80, 25, 1, 1},
    {"Middle", 80, 25, 40, 12},
    {"NextToLastColumn", 80, 25, 79, 12},
    {"LastColumn", 80, 25, 80, 12},
    {"BottomRow", 80, 25, 1, 25},
    {"BottomRightCorner", 80, 25, 80, 25},
    {"ThreeColumnsOneRow", 3, 1, 3, 1},
    {"TwoColumnsLastColumn", 2, 5, 2, 5},
    {"OneColumn", 1, 5, 1, 5},
};

std::vector<CheckCase> check_cases() {
  std::vector<CheckCase> cases;
  for (const StartCase& start : kStarts)
    for (bool utf8 : {false, true}) cases.push_back({start, utf8});
  // One cell cannot tell one character from two: it is taken as
  // single-byte, which is right for an ISO-8859-1 terminal.
  cases.push_back({{"OneByOne", 1, 1, 1, 1}, false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Library, EncodingCheck, ::testing::ValuesIn(check_cases()),
                         [](const auto& info) {
                           return std::string(info.param.start.name) + (info.param.utf8 ? "Utf8" : "Latin1");
                         });

// A terminal without an alternate screen (the Linux text console) has
// the check written on its screen: the start row's first two cells, and
// only they, are blank afterwards.
TEST(EncodingCheckWithoutAlternateScreen, ErasesTheStartRowsFirstTwoCellsOnly) {
  Options o;
  o.alternate_screen = false;
  auto s = start_on_filled_screen(80, 25, 40, 12, false, o);
  ASSERT_TRUE(in_raw_mode(*s));
  s->type("x");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.cell(40, 12).ch == U'\u00e9'; }, wait_ms))
      << s->screen_text();
  s->settle(100);
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      if (col == 40 && row == 12) continue;
      char32_t want = row == 12 && col <= 2 ? 0 : filled(col, row);
      EXPECT_EQ(s->cell(col, row).ch, want) << "cell " << col << "," << row;
    }
  s->type("q");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
}

// ---------------------------------------------------------------- keys typed early

// The program in its "keys" mode, in the C locale: each key's code on a
// row of its own, from the top.
std::unique_ptr<Session> start_keys(bool utf8, Options o = {}) {
  o.utf8 = utf8;
  o.env = {"LC_ALL=C"};
  auto s = Session::start({program(), "keys"}, o);
  in_raw_mode(*s);
  return s;
}

bool rows_are(const Session& s, const std::vector<std::string>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (s.row_text(static_cast<int>(i) + 1) != rows[i]) return false;
  return s.row_text(static_cast<int>(rows.size()) + 1).empty();
}

struct TypedAheadCase {
  const char* name;
  bool utf8;
  std::string keys;
  std::vector<std::string> rows;
};

std::ostream& operator<<(std::ostream& os, const TypedAheadCase& c) { return os << c.name; }

class TypedAhead : public ::testing::TestWithParam<TypedAheadCase> {};

// Typed before the terminal answers the check (it answers 200 ms late):
// decoded as the answer says.
TEST_P(TypedAhead, KeysAreDecodedAsTheAnswerSays) {
  const TypedAheadCase& c = GetParam();
  Options o;
  o.answer_delay_ms = 200;
  auto s = start_keys(c.utf8, o);
  s->type(c.keys);
  EXPECT_TRUE(s->wait_until([&](const Session& now) { return rows_are(now, c.rows); }, wait_ms)) << s->screen_text();
  s->type("q");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Library, TypedAhead,
    ::testing::Values(TypedAheadCase{"EAcuteOnAUtf8Terminal", true, "a\xC3\xA9z", {"97", "233", "122"}},
                      TypedAheadCase{"EAcuteOnALatin1Terminal", false, "a\xE9z", {"97", "233", "122"}},
                      TypedAheadCase{"EuroSignOnAUtf8Terminal", true, "\xE2\x82\xAC" "a", {"26", "97"}},
                      TypedAheadCase{"UpArrowThenEAcute", true, "\x1b[A\xC3\xA9", {"0", "72", "233"}}),
    [](const auto& info) { return std::string(info.param.name); });

// More keys typed before the answer than any store of the console's
// holds, the first of them accented: the answer is still found, and every
// key comes, decoded as it says.
struct ManyKeysCase {
  const char* name;
  bool utf8;
  const char* accented;  // the first key's bytes
  int more;              // the letters typed after it
};

std::ostream& operator<<(std::ostream& os, const ManyKeysCase& c) { return os << c.name; }

class ManyKeysTypedAhead : public ::testing::TestWithParam<ManyKeysCase> {};

std::string screen_joined(const Session& s) {
  std::string all;
  for (int row = 1; row <= s.rows(); ++row) all += s.row_text(row);
  return all;
}

TEST_P(ManyKeysTypedAhead, AreAllDecodedAsTheAnswerSays) {
  const ManyKeysCase& c = GetParam();
  Options o;
  o.utf8 = c.utf8;
  o.env = {"LC_ALL=C"};
  o.answer_delay_ms = 200;
  o.rows = 250;  // every code on the screen
  auto s = Session::start({program(), "codes"}, o);
  ASSERT_TRUE(in_raw_mode(*s));
  std::string keys = c.accented;
  std::string codes = "233,";
  for (int i = 0; i < c.more; ++i) {
    char letter = static_cast<char>('a' + i % 16);  // never q
    keys += letter;
    codes += std::to_string(static_cast<int>(letter)) + ",";
  }
  s->type(keys);
  bool shown = s->wait_until([&](const Session& now) { return screen_joined(now) == codes; }, wait_ms);
  EXPECT_TRUE(shown) << screen_joined(*s).substr(0, 120) << "... instead of " << codes.substr(0, 40) << "...";
  s->type("q");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
}

INSTANTIATE_TEST_SUITE_P(Library, ManyKeysTypedAhead,
                         ::testing::Values(ManyKeysCase{"Utf8Terminal", true, "\xC3\xA9", 300},
                                           ManyKeysCase{"Latin1Terminal", false, "\xE9", 300},
                                           ManyKeysCase{"Utf8TerminalAPaste", true, "\xC3\xA9", 3000},
                                           ManyKeysCase{"Utf8TerminalALongerPaste", true, "\xC3\xA9", 5000},
                                           ManyKeysCase{"Latin1TerminalALongerPaste", false, "\xE9", 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal that never answers: a key of ASCII, typed as soon as the
// program reads keys, comes at once, not when the check gives up.
TEST(KeysBeforeTheAnswer, AsciiComesAtOnceFromATerminalThatNeverAnswers) {
  Options o;
  o.answer_cursor_query = false;
  auto s = start_keys(true, o);
  auto typed = std::chrono::steady_clock::now();
  s->type("+");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return rows_are(now, {"43"}); }, wait_ms)) << s->screen_text();
  EXPECT_LT(screentest::ms_since(typed), 200);
  s->type("q");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
}

// ---------------------------------------------------------------- late and never

// The check's answer comes past its bound (600 ms): the check has given
// up and taken the terminal as single-byte, and the answer gives no key.
TEST(EncodingCheckAnswer, ComingLateGivesNoKeyAndDecidesSingleByte) {
  Options o;
  o.answer_delay_ms = 600;
  auto started = std::chrono::steady_clock::now();
  auto s = start_keys(true, o);
  while (screentest::ms_since(started) < 900) screentest::pump_for(*s, 20);
  s->type("\xC3\xA9");
  EXPECT_TRUE(s->wait_until([](const Session& now) { return rows_are(now, {"195", "169"}); }, wait_ms))
      << s->screen_text();
  s->type("q");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
}

// No answer at all: once the check has given up, Escape alone comes after
// its short wait, not when the answer's time is over.
TEST(EncodingCheckAnswer, NeverComingHoldsNoEscape) {
  Options o;
  o.answer_cursor_query = false;
  auto started = std::chrono::steady_clock::now();
  auto s = start_keys(true, o);
  while (screentest::ms_since(started) < 500) screentest::pump_for(*s, 10);
  auto typed = std::chrono::steady_clock::now();
  s->type("\x1b");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return rows_are(now, {"27"}); }, wait_ms)) << s->screen_text();
  EXPECT_LT(screentest::ms_since(typed), 200);
  s->type("q");
  EXPECT_EQ(s->wait_exit(wait_ms), 0);
}

}  // namespace
