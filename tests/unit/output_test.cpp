// Output interpretation: the bytes the terminal gets for each operation,
// and where the cursor and the colours stand afterwards; for groups, also
// what a terminal emulator fed with them shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <vterm.h>

#include "crt/output.hpp"
#include "emulator.hpp"

namespace quinvel::crt {
void PrintTo(const Pen& pen, std::ostream* os) {
  *os << "{text " << int{pen.text} << ", background " << int{pen.background}
      << (pen.blink ? ", blink}" : "}");
}
}  // namespace quinvel::crt

namespace crt = quinvel::crt;

namespace {

// A screen with a sink that keeps everything sent.
struct Terminal {
  crt::Output output;
  crt::Screen& screen = output.screen;
  crt::Sink sink;
  std::string sent;

  explicit Terminal(bool sequences = true, bool utf8 = false, int width = 80, int height = 25) {
    crt::out_reset(output, width, height, sequences, utf8);
    sink.drain = [](void* context, const char* bytes, std::size_t len) {
      static_cast<std::string*>(context)->append(bytes, len);
    };
    sink.context = &sent;
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // What the terminal has once the cursor and colours are brought along.
  std::string take() {
    crt::out_settle(output, sink);
    crt::sink_flush(sink);
    return std::exchange(sent, {});
  }
};

// One operation of the output layer.
struct Op {
  enum Kind { text, line_end, colour, background, go, clear_screen, clear_eol, encoding_known } kind;
  std::string bytes;
  int a = 0;
  int b = 0;
};

Op text(std::string bytes) { return {Op::text, std::move(bytes)}; }
Op line_end() { return {Op::line_end, {}}; }
Op colour(int c) { return {Op::colour, {}, c}; }
Op background(int c) { return {Op::background, {}, c}; }
Op go(int x, int y) { return {Op::go, {}, x, y}; }
Op clear_screen() { return {Op::clear_screen, {}}; }
Op clear_eol() { return {Op::clear_eol, {}}; }
// The terminal's encoding found: the codes that waited for it are drawn.
Op encoding_known() { return {Op::encoding_known, {}}; }

void run(Terminal& t, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::text: crt::out_text(t.output, t.sink, op.bytes); break;
      case Op::line_end: crt::out_line_end(t.output, t.sink); break;
      case Op::colour: crt::out_text_colour(t.output, t.sink, static_cast<std::uint8_t>(op.a)); break;
      case Op::background: crt::out_background(t.output, t.sink, static_cast<std::uint8_t>(op.a)); break;
      case Op::go: crt::out_goto(t.output, t.sink, op.a, op.b); break;
      case Op::clear_screen: crt::out_clear_screen(t.output, t.sink); break;
      case Op::clear_eol: crt::out_clear_to_eol(t.output, t.sink); break;
      case Op::encoding_known: crt::out_encoding_known(t.output, t.sink); break;
    }
  }
}

struct OutputCase {
  const char* name;
  std::vector<Op> setup;  // brings the screen to its starting state; its bytes are not checked
  std::vector<Op> ops;
  std::string bytes;
  int x;
  int y;
  bool wrap_pending = false;
};

void expect_cases(const std::vector<OutputCase>& cases, bool sequences = true, bool utf8 = false) {
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t(sequences, utf8);
    run(t, c.setup);
    t.take();
    run(t, c.ops);
    EXPECT_EQ(t.take(), c.bytes);
    EXPECT_EQ(t.screen.x, c.x);
    EXPECT_EQ(t.screen.y, c.y);
    EXPECT_EQ(t.screen.wrap_pending, c.wrap_pending);
  }
}

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST(Output, TextMovesTheCursor) {
  expect_cases({
      {"text advances", {}, {text("abc")}, "abc", 4, 1},
      {"text fills the last column", {go(78, 1)}, {text("xyz")}, "xyz", 80, 1, true},
      {"text wraps to the next row", {go(79, 1)}, {text("xyz")}, "xyz", 2, 2},
      {"a whole row then one more", {}, {text(repeat('a', 81))}, repeat('a', 81), 2, 2},
      {"wrap on the bottom row scrolls", {go(80, 25)}, {text("ab")}, "ab", 2, 25},
      {"line end", {go(5, 3)}, {line_end()}, "\r\n", 1, 4},
      {"newline in text", {}, {text("ab\ncd")}, "ab\r\ncd", 3, 2},
      {"line end on the bottom row scrolls", {go(10, 25)}, {text("\n")}, "\r\n", 1, 25},
      {"line end after a full row goes down once", {go(80, 2)}, {text("a\n")}, "a\r\n", 1, 3},
      {"carriage return", {go(10, 3)}, {text("\r")}, "\r", 1, 3},
      {"carriage return after a full row stays on it", {go(80, 1)}, {text("a\rb")}, "a\rb", 2, 1},
      {"backspace", {go(10, 3)}, {text("\b")}, "\b", 9, 3},
      {"backspace stops at column 1", {go(1, 3)}, {text("\b")}, "", 1, 3},
      {"backspace after a full row", {go(80, 3)}, {text("a\b")}, "a\r\x1b[78C", 79, 3},
      {"tab from column 1", {}, {text("\t")}, repeat(' ', 8), 9, 1},
      {"tab from column 9", {go(9, 1)}, {text("\t")}, repeat(' ', 8), 17, 1},
      {"tab from column 5", {}, {text("abcd\t")}, "abcd" + repeat(' ', 4), 9, 1},
      {"tab from column 16", {go(16, 2)}, {text("\t")}, " ", 17, 2},
  });
}

// U+00AD (soft hyphen) takes a column in xterm and none in kitty: what
// follows it goes where it must without counting on either.
TEST(Output, NothingAfterASoftHyphenCountsOnItsWidth) {
  expect_cases({
      {"the next character after an absolute move", {go(10, 3)}, {text("a\xad" "b")},
       "a\xad\x1b[3;12Hb", 13, 3},
      {"a move after it is absolute", {go(10, 3)}, {text("\xad"), go(5, 3)}, "\xad\x1b[3;5H", 5, 3},
      {"in the last column a line end takes the next row", {go(80, 3)}, {text("\xad" "b")},
       "\xad\x1b[4Hb", 2, 4},
      {"in the bottom-right corner the line end scrolls", {go(80, 25)}, {text("\xad" "b")},
       "\xad\x1b[25H\r\nb", 2, 25},
      {"a line end after it", {go(80, 3)}, {text("\xad\n")}, "\xad\x1b[4H", 1, 4},
  });
}

TEST(Output, ControlBytesTakeOneColumn) {
  const std::vector<int> never_sent = {5, 11, 12, 14, 15, 24, 26};
  std::vector<int> controls;
  for (int b = 1; b < 32; ++b)
    if (b != 8 && b != 9 && b != 10 && b != 13 && b != 27) controls.push_back(b);
  controls.push_back(127);
  for (int b : controls) {
    SCOPED_TRACE(b);
    Terminal t;
    std::string bytes = "a" + std::string(1, static_cast<char>(b)) + "z";
    crt::out_text(t.output, t.sink, bytes);
    bool sent = std::find(never_sent.begin(), never_sent.end(), b) == never_sent.end();
    std::string expected = sent ? "a" + std::string(1, static_cast<char>(b)) + " z" : "a z";
    // DEL takes no column in xterm and one in rxvt-unicode: its blank goes
    // after an absolute move.
    if (b == 127) expected = "a\x7f\x1b[1;2H z";
    EXPECT_EQ(t.take(), expected);
    EXPECT_EQ(t.screen.x, 4);
    EXPECT_EQ(t.screen.y, 1);
  }
}

TEST(Output, EscapeSequencesInText) {
  expect_cases({
      {"cursor position", {}, {text("\x1b[5;10H")}, "\x1b[5;10H", 10, 5},
      {"cursor position clamped to the screen", {}, {text("\x1b[99;99H")}, "\x1b[25;80H", 80, 25},
      {"cursor home", {go(10, 5)}, {text("\x1b[H")}, "\x1b[H", 1, 1},
      {"up", {go(10, 5)}, {text("\x1b[A")}, "\x1bM", 10, 4},
      {"up two", {go(10, 5)}, {text("\x1b[2A")}, "\x1b[2A", 10, 3},
      {"up at the top", {go(10, 1)}, {text("\x1b[A")}, "", 10, 1},
      {"down", {go(10, 5)}, {text("\x1b[B")}, "\n", 10, 6},
      {"right", {go(10, 5)}, {text("\x1b[C")}, "\x1b[C", 11, 5},
      {"right at the edge", {go(80, 5)}, {text("\x1b[C")}, "", 80, 5},
      {"left", {go(10, 5)}, {text("\x1b[D")}, "\b", 9, 5},
      {"column 1", {go(10, 5)}, {text("\x1b[G")}, "\r", 1, 5},
      {"column 15", {go(10, 5)}, {text("\x1b[15G")}, "\x1b[5C", 15, 5},
      {"moves then text", {}, {text("\x1b[3;4Hab")}, "\x1b[3;4Hab", 6, 3},
      {"erase screen", {go(10, 5)}, {text("\x1b[2J")}, "\x1b[2J", 10, 5},
      {"erase line", {go(10, 5)}, {text("\x1b[K")}, "\x1b[K", 10, 5},
      {"hide cursor dropped", {go(10, 5)}, {text("\x1b[?25l")}, "", 10, 5},
      {"scroll region dropped", {go(10, 5)}, {text("\x1b[1;24r")}, "", 10, 5},
      {"cursor report request dropped", {go(10, 5)}, {text("\x1b[6n")}, "", 10, 5},
      {"insert lines dropped", {go(10, 5)}, {text("\x1b[3L")}, "", 10, 5},
      {"title is not CSI", {}, {text("\x1b]0;title\a")}, "]0;title\a ", 10, 1},
      {"lone Escape takes no column", {}, {text("\x1b vaut : 27")}, " vaut : 27", 11, 1},
      {"Escape then a letter", {}, {text("\x1b" "c")}, "c", 2, 1},
      {"two Escapes then a sequence", {go(10, 5)}, {text("\x1b\x1b[A")}, "\x1bM", 10, 4},
      {"sequence split after Escape", {}, {text("\x1b"), text("[5;10H")}, "\x1b[5;10H", 10, 5},
      {"sequence split in its parameters", {}, {text("\x1b[5;"), text("10Hx")}, "\x1b[5;10Hx", 11, 5},
      {"sequence broken by a line feed", {}, {text("\x1b[5\nX")}, "\nX", 2, 2},
      {"sequence broken by a new one", {go(10, 5)}, {text("\x1b[1\x1b[A")}, "\x1bM", 10, 4},
      {"move after a full row", {go(80, 1)}, {text("a\x1b[C")}, "a\r\x1b[79C", 80, 1},
  });
}

TEST(Output, SgrInTextUpdatesThePen) {
  struct SgrCase {
    const char* name;
    std::vector<Op> setup;
    std::vector<std::string> pieces;
    std::string bytes;
    crt::Pen pen;
  };
  constexpr std::uint8_t def = crt::default_colour;
  const SgrCase cases[] = {
      {"bold yellow on blue", {}, {"\x1b[1;33;44m"}, "\x1b[1;93;44m", {14, 1, false}},
      {"split sequence", {}, {"\x1b[1;", "33;44m"}, "\x1b[1;93;44m", {14, 1, false}},
      {"same colours again", {colour(14), background(1)}, {"\x1b[1;33;44m"}, "", {14, 1, false}},
      {"reset when already plain", {}, {"\x1b[0m"}, "", {def, def, false}},
      {"reset gives the terminal's own colours", {colour(30), background(3)}, {"\x1b[m"}, "\x1b[0m",
       {def, def, false}},
      {"default text and background", {colour(4), background(3)}, {"\x1b[39;49m"}, "\x1b[0m",
       {def, def, false}},
      {"blink", {}, {"\x1b[5m"}, "\x1b[5m", {def, def, true}},
      {"bold off", {colour(12)}, {"\x1b[22m"}, "\x1b[0;31m", {4, def, false}},
      {"bright foreground", {}, {"\x1b[93m"}, "\x1b[1;93m", {14, def, false}},
      {"private SGR dropped", {}, {"\x1b[?1m"}, "", {def, def, false}},
      {"only what changes is sent", {colour(14)}, {"\x1b[1;33;44m"}, "\x1b[44m", {14, 1, false}},
      {"a reset inside is not sent", {}, {"\x1b[0;1;33;44m"}, "\x1b[1;93;44m", {14, 1, false}},
      {"several sequences in a row", {}, {"\x1b[1m\x1b[33m\x1b[44m"}, "\x1b[1;93;44m",
       {14, 1, false}},
      {"bold on the default colour alone", {}, {"\x1b[1m"}, "", {def, def, false}},
      {"256-colour text is no blink", {}, {"\x1b[38;5;196m"}, "", {def, def, false}},
      {"256-colour background is no bold", {}, {"\x1b[48;5;1m"}, "", {def, def, false}},
      {"direct colour skipped whole", {}, {"\x1b[38;2;1;5;22m"}, "", {def, def, false}},
      {"colours around a 256-colour one", {}, {"\x1b[1;38;5;4;33m"}, "\x1b[1;93m", {14, def, false}},
  };
  for (const SgrCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    run(t, c.setup);
    t.take();
    for (const std::string& piece : c.pieces) crt::out_text(t.output, t.sink, piece);
    EXPECT_EQ(t.take(), c.bytes);
    EXPECT_EQ(t.screen.pen, c.pen);
    EXPECT_EQ(t.screen.x, 1);
  }
}

TEST(Output, ColoursSendTheShortestChange) {
  struct ColourCase {
    const char* name;
    std::vector<Op> setup;
    Op op;
    std::string bytes;
    crt::Pen pen;
  };
  constexpr std::uint8_t def = crt::default_colour;
  const ColourCase cases[] = {
      {"grey is named", {}, colour(7), "\x1b[37m", {7, def, false}},
      {"black is named", {}, background(0), "\x1b[40m", {def, 0, false}},
      {"grey unchanged", {colour(7)}, colour(7), "", {7, def, false}},
      {"black unchanged", {background(0)}, background(0), "", {def, 0, false}},
      {"black", {}, colour(0), "\x1b[30m", {0, def, false}},
      {"blue", {}, colour(1), "\x1b[34m", {1, def, false}},
      {"green", {}, colour(2), "\x1b[32m", {2, def, false}},
      {"cyan", {}, colour(3), "\x1b[36m", {3, def, false}},
      {"red", {}, colour(4), "\x1b[31m", {4, def, false}},
      {"magenta", {}, colour(5), "\x1b[35m", {5, def, false}},
      {"brown", {}, colour(6), "\x1b[33m", {6, def, false}},
      {"grey", {colour(4), background(1)}, colour(7), "\x1b[37m", {7, 1, false}},
      {"blue background", {}, background(1), "\x1b[44m", {def, 1, false}},
      {"green background", {}, background(2), "\x1b[42m", {def, 2, false}},
      {"cyan background", {}, background(3), "\x1b[46m", {def, 3, false}},
      {"red background", {}, background(4), "\x1b[41m", {def, 4, false}},
      {"magenta background", {}, background(5), "\x1b[45m", {def, 5, false}},
      {"brown background", {}, background(6), "\x1b[43m", {def, 6, false}},
      {"grey background", {}, background(7), "\x1b[47m", {def, 7, false}},
      {"black background", {colour(1), background(3)}, background(0), "\x1b[40m", {1, 0, false}},
      {"background 14 is brown", {}, background(14), "\x1b[43m", {def, 6, false}},
      {"background 12 is red", {}, background(12), "\x1b[41m", {def, 4, false}},
      {"white is bold bright white", {}, colour(15), "\x1b[1;97m", {15, def, false}},
      {"white from grey", {colour(7), background(0)}, colour(15), "\x1b[1;97m", {15, 0, false}},
      {"yellow is bold bright yellow", {}, colour(14), "\x1b[1;93m", {14, def, false}},
      {"light blue", {}, colour(9), "\x1b[1;94m", {9, def, false}},
      {"dark grey", {}, colour(8), "\x1b[1;90m", {8, def, false}},
      {"blinking red", {}, colour(20), "\x1b[5;31m", {4, def, true}},
      {"blinking yellow", {}, colour(30), "\x1b[1;5;93m", {14, def, true}},
      {"blinking light red", {}, colour(28), "\x1b[1;5;91m", {12, def, true}},
      {"255 is blinking white", {}, colour(255), "\x1b[1;5;97m", {15, def, true}},
      {"blinking unchanged", {colour(20)}, colour(20), "", {4, def, true}},
      {"blink off", {colour(20)}, colour(4), "\x1b[25m", {4, def, false}},
      {"bold off", {colour(14)}, colour(6), "\x1b[0;33m", {6, def, false}},
      {"bold kept", {colour(15)}, colour(14), "\x1b[93m", {14, def, false}},
      {"back to grey by difference", {colour(31), background(0)}, colour(7), "\x1b[0;37;40m", {7, 0, false}},
      {"a reset, shorter, names the colours", {colour(30), background(1)}, colour(4),
       "\x1b[0;31;44m", {4, 1, false}},
      {"text colour keeps the background", {background(4)}, colour(14), "\x1b[1;93m",
       {14, 4, false}},
      {"background keeps bold and blink", {colour(30)}, background(2), "\x1b[42m", {14, 2, true}},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    run(t, c.setup);
    t.take();
    run(t, {c.op});
    EXPECT_EQ(t.take(), c.bytes);
    EXPECT_EQ(t.screen.pen, c.pen);
  }
}

// The forms that start from a reset, for a terminal whose colours are not
// known (after a start, a resize or a continue, and in a repaint): every
// attribute of the pen is named again, blink and bold included, and every
// colour that is not the terminal's default.
TEST(Output, PensFromResetNameEveryAttribute) {
  constexpr std::uint8_t def = crt::default_colour;
  struct ResetCase {
    crt::Pen pen;
    std::string from_reset;
  };
  const ResetCase cases[] = {
      {{7, 0, false}, "\x1b[0;37;40m"},
      {{15, 3, false}, "\x1b[0;1;97;46m"},
      {{4, 3, true}, "\x1b[0;5;31;46m"},
      {{14, 1, true}, "\x1b[0;1;5;93;44m"},
      {{0, 7, true}, "\x1b[0;5;30;47m"},
      {{def, def, false}, "\x1b[0m"},
      {{15, def, false}, "\x1b[0;1;97m"},
      {{def, 0, true}, "\x1b[0;5;40m"},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pen));
    EXPECT_EQ(crt::encode_pen_from_reset(c.pen).view(), c.from_reset);
  }
}

// Colours 8 to 15 go out bold and bright (90 to 97), 0 to 7 plain; a
// change names the colour whenever it changes, bold or not, and the
// terminal's default colours by 39 and 49.
TEST(Output, PenChangesNameEachColourAsItself) {
  constexpr std::uint8_t def = crt::default_colour;
  struct ChangeCase {
    crt::Pen from;
    crt::Pen to;
    std::string bytes;
  };
  const ChangeCase cases[] = {
      {{7, 0, false}, {15, 0, false}, "\x1b[1;97m"},
      {{15, 0, false}, {7, 0, false}, "\x1b[22;37m"},
      {{14, 3, false}, {4, 3, false}, "\x1b[22;31m"},
      {{4, 3, false}, {14, 3, false}, "\x1b[1;93m"},
      {{14, 3, false}, {12, 3, false}, "\x1b[91m"},
      {{8, 0, false}, {0, 0, false}, "\x1b[22;30m"},
      {{def, def, false}, {7, 0, false}, "\x1b[37;40m"},
      {{def, def, false}, {def, 0, false}, "\x1b[40m"},
      {{7, 0, false}, {def, 0, false}, "\x1b[39m"},
      {{7, 0, false}, {7, def, false}, "\x1b[49m"},
      {{15, 3, false}, {def, def, false}, "\x1b[0m"},
      {{9, 0, false}, {def, 0, false}, "\x1b[0;40m"},
      {{9, 0, false}, {def, 4, false}, "\x1b[0;41m"},
      {{3, 1, false}, {3, 1, false}, ""},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.from) + " to " + testing::PrintToString(c.to));
    EXPECT_EQ(crt::encode_pen_change(c.from, c.to).view(), c.bytes);
  }
}

// The reset owed at start goes out with the first colours, in one SGR;
// alone when nothing is drawn before the output is settled.
TEST(Output, TheResetOwedGoesWithTheFirstColours) {
  struct OwedCase {
    const char* name;
    std::vector<Op> ops;
    std::string bytes;
  };
  const OwedCase cases[] = {
      {"nothing drawn", {}, "\x1b[0m"},
      {"text in the terminal's colours", {text("a")}, "\x1b[0ma"},
      {"white on cyan cleared", {colour(15), background(3), clear_screen()}, "\x1b[0;1;97;46m\x1b[H\x1b[J"},
      {"grey on black named", {background(0), colour(7), text("x")}, "\x1b[0;37;40mx"},
      {"blinking red text", {colour(20), text("x")}, "\x1b[0;5;31mx"},
      {"a blank on black", {text(" ")}, "\x1b[0m "},
  };
  for (const OwedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    crt::out_reset_owed(t.output);
    run(t, c.ops);
    EXPECT_EQ(t.take(), c.bytes);
    EXPECT_FALSE(t.output.shown.reset_owed);
  }
}

TEST(Output, GotoSendsTheShortestMove) {
  expect_cases({
      {"column 0 ignored", {go(10, 5)}, {go(0, 5)}, "", 10, 5},
      {"row 0 ignored", {go(10, 5)}, {go(10, 0)}, "", 10, 5},
      {"past the width ignored", {go(10, 5)}, {go(81, 5)}, "", 10, 5},
      {"past the height ignored", {go(10, 5)}, {go(10, 26)}, "", 10, 5},
      {"negative ignored", {go(10, 5)}, {go(-1, -1)}, "", 10, 5},
      {"where it is", {go(10, 5)}, {go(10, 5)}, "", 10, 5},
      {"column 1 of the row", {go(10, 5)}, {go(1, 5)}, "\r", 1, 5},
      {"one right", {go(10, 5)}, {go(11, 5)}, "\x1b[C", 11, 5},
      {"one left", {go(10, 5)}, {go(9, 5)}, "\b", 9, 5},
      {"one up", {go(10, 5)}, {go(10, 4)}, "\x1bM", 10, 4},
      {"one down", {go(10, 5)}, {go(10, 6)}, "\n", 10, 6},
      {"home", {go(10, 5)}, {go(1, 1)}, "\x1b[H", 1, 1},
      {"start of the row above", {go(16, 7)}, {go(1, 6)}, "\x1b[F", 1, 6},
      {"far away", {go(10, 5)}, {go(60, 20)}, "\x1b[20;60H", 60, 20},
      {"bottom right", {}, {go(80, 25)}, "\x1b[25;80H", 80, 25},
      {"first row, far right", {}, {go(50, 1)}, "\x1b[49C", 50, 1},
      {"after a full row, the same place", {go(79, 3)}, {text("ab"), go(80, 3)}, "ab\r\x1b[79C", 80, 3},
      {"after a full row, the next row", {go(79, 3)}, {text("ab"), go(1, 4)}, "ab\r\n", 1, 4},
      {"after a full row, the row start", {go(79, 3)}, {text("ab"), go(1, 3)}, "ab\r", 1, 3},
      {"after a full row, left", {go(79, 3)}, {text("ab"), go(78, 3)}, "ab\r\x1b[77C", 78, 3},
  });
}

// A plan weighs moves by their counted lengths: each must be the length
// of the move sent, from every place to every other, near and far, both
// kinds of line feed.
TEST(Output, MovesCountedAreAsLongAsTheMovesSent) {
  const int places[] = {1, 2, 3, 8, 9, 10, 11, 12, 98, 99, 100, 101, 102, 254, 255};
  for (bool bare_line_feed : {true, false})
    for (int x0 : places)
      for (int y0 : places)
        for (int x1 : places)
          for (int y1 : places) {
            int sent = crt::encode_cursor_move(x0, y0, x1, y1, bare_line_feed).n;
            int counted = crt::cursor_move_length(x0, y0, x1, y1, bare_line_feed);
            if (counted != sent)
              ADD_FAILURE() << x0 << "," << y0 << " to " << x1 << "," << y1 << ": " << counted << " for " << sent;
          }
  for (int x : places)
    for (int y : places) EXPECT_EQ(crt::cursor_position_length(x, y), crt::encode_cursor_position(x, y).n);
}

// A plan weighs a cell written over by the length of its glyph: that of
// the glyph sent, for every code, in either encoding, to a terminal or not.
TEST(Output, GlyphsCountedAreAsLongAsTheGlyphsSent) {
  for (bool utf8 : {true, false})
    for (bool terminal : {true, false})
      for (int code = 0; code < 256; ++code) {
        auto byte = static_cast<std::uint8_t>(code);
        EXPECT_EQ(crt::glyph_length(byte, utf8, terminal), crt::encode_glyph(byte, utf8, terminal).n)
            << "code " << code << (utf8 ? " in UTF-8" : " in ISO-8859-1") << (terminal ? " to a terminal" : "");
      }
}

TEST(Output, GoingDownWithoutBareLineFeedsUsesTheSequence) {
  Terminal t;
  t.screen.bare_line_feed = false;
  crt::out_goto(t.output, t.sink, 10, 5);
  t.take();
  crt::out_goto(t.output, t.sink, 10, 6);
  EXPECT_EQ(t.take(), "\x1b[B");
  crt::out_goto(t.output, t.sink, 10, 9);
  EXPECT_EQ(t.take(), "\x1b[3B");
  crt::out_text(t.output, t.sink, "\x1b[B");
  EXPECT_EQ(t.take(), "\x1b[B");
  EXPECT_EQ(t.screen.y, 10);
}

TEST(Output, GotoBeyondTheEdgeSendsNothingOnAnySize) {
  struct Size {
    int width;
    int height;
  };
  for (Size size : {Size{80, 25}, Size{40, 10}, Size{132, 50}}) {
    SCOPED_TRACE(size.width);
    Terminal t(true, false, size.width, size.height);
    crt::out_goto(t.output, t.sink, size.width + 1, 1);
    crt::out_goto(t.output, t.sink, 1, size.height + 1);
    EXPECT_EQ(t.take(), "");
    crt::out_goto(t.output, t.sink, size.width, size.height);
    EXPECT_EQ(t.screen.x, size.width);
    EXPECT_EQ(t.screen.y, size.height);
  }
}

TEST(Output, Clearing) {
  expect_cases({
      {"clear screen", {go(10, 5)}, {clear_screen()}, "\x1b[H\x1b[J", 1, 1},
      {"clear screen after a full row", {go(80, 25), text("a")}, {clear_screen(), text("b")},
       "\x1b[H\x1b[Jb", 2, 1},
      {"clear to the end of the line", {go(10, 5)}, {clear_eol()}, "\x1b[K", 10, 5},
  });
}

// A clear is left out when the layer knows the cells are blank already in
// the same background: cleared by it, nothing written there since.
TEST(Output, ClearsThatChangeNothingAreLeftOut) {
  expect_cases({
      {"the same clear twice", {background(3), go(10, 5), clear_eol()}, {clear_eol()}, "", 10, 5},
      {"further right on a cleared row", {background(3), go(10, 5), clear_eol()}, {go(30, 5), clear_eol()},
       "\x1b[20C", 30, 5},
      {"further left is not cleared yet", {background(3), go(10, 5), clear_eol()}, {go(5, 5), clear_eol()},
       "\x1b[5D\x1b[K", 5, 5},
      {"text on the cleared part cleared again changes nothing", {background(3), go(10, 5), clear_eol()},
       {text("ab"), go(10, 5), clear_eol()}, "", 10, 5},
      {"text left of the clear keeps it", {background(3), go(10, 5), clear_eol(), go(1, 5)},
       {text("ab"), go(10, 5), clear_eol()}, "ab\x1b[7C", 10, 5},
      {"in another background", {background(3), go(10, 5), clear_eol()}, {background(1), clear_eol()},
       "\x1b[44m\x1b[K", 10, 5},
      {"in another text colour", {background(3), go(10, 5), clear_eol()}, {colour(14), clear_eol()},
       "\x1b[1;93m", 10, 5},
      {"another row", {background(3), go(10, 5), clear_eol()}, {go(10, 6), clear_eol()}, "\n\x1b[K", 10, 6},
      {"every row after a clear screen", {background(3), clear_screen()}, {go(1, 7), clear_eol()}, "\x1b[7H", 1, 7},
      {"a second clear screen is sent too", {background(3), clear_screen(), go(5, 5)}, {clear_screen()},
       "\x1b[H\x1b[J", 1, 1},
      {"a clear screen after text", {background(3), clear_screen(), text("x")}, {clear_screen()},
       "\x1b[H\x1b[J", 1, 1},
      {"a clear written over whole by text is not sent", {background(3), clear_screen(), go(1, 5), text("abc")},
       {go(1, 5), clear_eol(), text("xyz")}, "\rxyz", 4, 5},
      {"what text leaves of a clear is sent after it", {background(3), clear_screen(), go(1, 5), text("abcdef")},
       {go(1, 5), clear_eol(), text("xy")}, "\rxy\x1b[K", 3, 5},
      {"a clear elsewhere on the row goes with the text", {background(3), clear_screen(), go(1, 5), text("abcdef")},
       {go(3, 5), clear_eol(), go(1, 5), text("xy")}, "\rxy\x1b[K", 3, 5},
      {"a row come up by scrolling is not known", {background(3), clear_screen(), go(1, 25)},
       {line_end(), clear_eol()}, "\r\n\x1b[K", 1, 25},
      {"a row moved up by the scroll stays known", {background(3), clear_screen(), go(5, 24), text("x"), go(1, 25)},
       {line_end(), go(1, 24), clear_eol()}, "\r\n\x1bM", 1, 24},
      {"and so does the text above it", {background(3), clear_screen(), go(5, 24), text("x"), go(1, 25)},
       {line_end(), go(1, 23), clear_eol()}, "\r\n\x1b[2A\x1b[K", 1, 23},
      {"a clear written as text makes nothing known", {background(3), clear_screen()},
       {text("\x1b[2J"), go(1, 3), clear_eol()}, "\x1b[2J\n\n\x1b[K", 1, 3},
      {"the terminal's own background is not black", {go(3, 3), clear_eol()},
       {background(4), go(1, 1), text("x"), background(0), go(3, 3), clear_eol()},
       "\x1b[41m\x1b[Hx\x1b[40m\n\n\x1b[C\x1b[K", 3, 3},
      {"a colour set and set back is never sent", {background(0), go(3, 3), clear_eol()},
       {background(4), colour(14), background(0), colour(7), clear_eol()}, "\x1b[37m", 3, 3},
      {"grey on black is no clear in the terminal's own colours", {go(3, 3), clear_eol()},
       {background(0), colour(7), clear_eol()}, "\x1b[37;40m\x1b[K", 3, 3},
  });
}

TEST(Output, WithoutATerminalOnlyTextGoesOut) {
  expect_cases(
      {
          {"text", {}, {text("abc")}, "abc", 4, 1},
          {"line end", {go(5, 3)}, {line_end()}, "\n", 1, 4},
          {"newline in text", {}, {text("ab\ncd")}, "ab\ncd", 3, 2},
          {"text wraps", {go(79, 1)}, {text("xyz")}, "xyz", 2, 2},
          {"goto", {}, {go(10, 5)}, "", 10, 5},
          {"goto then text", {}, {go(10, 5), text("a")}, "a", 11, 5},
          {"colours", {}, {colour(14), background(1), colour(30)}, "", 1, 1},
          {"clear screen", {go(10, 5)}, {clear_screen()}, "", 1, 1},
          {"clear to the end of the line", {go(10, 5)}, {clear_eol()}, "", 10, 5},
          {"sequences in text", {}, {text("\x1b[1;33mHi\x1b[5;10H\x1b[2J\x1b[K")}, "Hi", 10, 5},
          {"lone Escape", {}, {text("\x1b vaut : 27")}, " vaut : 27", 11, 1},
          {"title", {}, {text("\x1b]0;t\a")}, "]0;t\a", 6, 1},
          {"tab", {}, {text("\t")}, "\t", 9, 1},
      {"tab after a full row", {go(80, 1)}, {text("a\tb")}, "a\tb", 2, 2},
          {"carriage return", {go(10, 5)}, {text("\r")}, "\r", 1, 5},
          {"backspace", {go(10, 5)}, {text("\b")}, "\b", 9, 5},
      },
      false);
}

TEST(Output, WithoutATerminalNoEscapeByteEverGoesOut) {
  Terminal t(false, false);
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  run(t, {text("\x1b[1;33;44mtitle\x1b[0m"), colour(30), background(5), go(40, 12),
          text(all_bytes), clear_eol(), clear_screen(), go(80, 25), text("ab"), go(3, 3),
          line_end(), text("\x1b[?25l\x1b[6n")});
  EXPECT_EQ(t.take().find('\x1b'), std::string::npos);
  EXPECT_EQ(t.screen.pen, (crt::Pen{14, 5, true}));
}

TEST(Output, Utf8TerminalGetsEachLatin1CodeAsOneCharacter) {
  expect_cases(
      {
          {"e acute", {}, {text("\xe9")}, "\xc3\xa9", 2, 1},
          {"no-break space", {}, {text("\xa0")}, "\xc2\xa0", 2, 1},
          {"y diaeresis", {}, {text("\xff")}, "\xc3\xbf", 2, 1},
          {"C1 code", {}, {text("\x80")}, "\xef\xbf\xbd", 2, 1},
          {"ASCII", {}, {text("abc")}, "abc", 4, 1},
          {"accents wrap by columns", {go(79, 1)}, {text("\xe9\xe8\xe0")}, "\xc3\xa9\xc3\xa8\xc3\xa0", 2,
           2},
      },
      true, true);
}

TEST(Output, Utf8EveryHighCodeTakesOneColumn) {
  for (int b = 128; b < 256; ++b) {
    SCOPED_TRACE(b);
    Terminal t(true, true);
    crt::out_text(t.output, t.sink, std::string(1, static_cast<char>(b)));
    std::string expected;
    if (b < 160) {
      expected = "\xef\xbf\xbd";
    } else {
      expected += static_cast<char>(0xc0 | (b >> 6));
      expected += static_cast<char>(0x80 | (b & 0x3f));
    }
    // Terminals disagree on the soft hyphen's width: the cursor is placed.
    if (b == 0xad) expected += "\x1b[1;2H";
    EXPECT_EQ(t.take(), expected);
    EXPECT_EQ(t.screen.x, 2);
  }
}

TEST(Output, Latin1TerminalGetsHighCodesAsTheyAre) {
  Terminal t;
  crt::out_text(t.output, t.sink, "\xe9\xa0\xff");
  EXPECT_EQ(t.take(), "\xe9\xa0\xff");
  EXPECT_EQ(t.screen.x, 4);
}

TEST(Output, LongOutputPassesThroughTheSinkWhole) {
  Terminal t;
  std::string expected;
  for (int row = 0; row < 40; ++row) {
    std::string line = repeat(static_cast<char>('a' + row % 26), 70);
    crt::out_text(t.output, t.sink, line + "\n");
    expected += line + "\r\n";
  }
  EXPECT_EQ(t.take(), expected);
  EXPECT_EQ(t.screen.x, 1);
  EXPECT_EQ(t.screen.y, 25);
}

// ---------------------------------------------------------------- groups

// A group's operations, sent at its end as the difference between what the
// terminal showed before and what the group left.
std::string group_bytes(Terminal& t, const std::vector<Op>& ops) {
  crt::out_begin_group(t.output, t.sink);
  run(t, ops);
  crt::out_end_group(t.output, t.sink);
  return t.take();
}

struct GroupCase {
  const char* name;
  std::vector<Op> setup;  // outside the group; its bytes are not checked
  std::vector<Op> ops;    // inside the group
  std::string bytes;
  int x;
  int y;
};

// The setup of most cases: white on cyan, cleared, as the library's screens.
std::vector<Op> cyan_screen(std::vector<Op> then = {}) {
  std::vector<Op> ops{colour(15), background(3), clear_screen()};
  ops.insert(ops.end(), then.begin(), then.end());
  return ops;
}

void expect_group_cases(const std::vector<GroupCase>& cases) {
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    run(t, c.setup);
    t.take();
    EXPECT_EQ(group_bytes(t, c.ops), c.bytes);
    EXPECT_EQ(t.screen.x, c.x);
    EXPECT_EQ(t.screen.y, c.y);
  }
}

// An operation outside a group goes out as the difference of what it
// changed, as a group's does: a row written over with what it shows
// already sends only the cursor's step, blanks over text go as an erase,
// and text written twice in one write reaches the terminal once.
TEST(Output, AnOperationSendsWhatItChanged) {
  expect_cases({
      {"the same text again", cyan_screen({go(1, 5), text("abcdef")}), {go(1, 5), text("abc")}, "\b\b\b", 4, 5},
      {"blanks over a row's text", cyan_screen({go(1, 5), text(repeat('x', 30))}), {go(1, 5), text(repeat(' ', 30))},
       "\r\x1b[K\x1b[30C", 31, 5},
      {"text written over in the same write", cyan_screen({go(1, 5)}), {text("abc\rxy")}, "xyc\b", 3, 5},
  });
}

// In a group the reset owed goes with the colours of the first cell the
// difference draws; a black named there stays named, unlike the
// terminal's own background.
TEST(OutputGroup, TheResetOwedGoesWithTheFirstCellDrawn) {
  const GroupCase cases[] = {
      {"a cell on named black", {}, {background(1), text("a"), background(0), go(1, 1), text("b")},
       "\x1b[0;40mb", 2, 1},
      {"a cell on the terminal's own background", {}, {colour(14), text("a")}, "\x1b[0;1;93ma", 2, 1},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    crt::out_reset_owed(t.output);
    EXPECT_EQ(group_bytes(t, c.ops), c.bytes);
    EXPECT_EQ(t.screen.x, c.x);
    EXPECT_EQ(t.screen.y, c.y);
  }
}

TEST(OutputGroup, SendsOnlyTheCellsThatChange) {
  expect_group_cases({
      {"nothing changes", cyan_screen({text("abc")}), {go(1, 1), text("abc")}, "", 4, 1},
      {"drawn and drawn back", cyan_screen({text("abc")}),
       {go(1, 1), text("xyz"), go(1, 1), text("abc")}, "", 4, 1},
      {"one cell in the middle", cyan_screen({text("abcdef")}), {go(1, 1), text("abXdef")},
       "\rabXdef", 7, 1},
      {"a move alone", cyan_screen(), {go(10, 5), go(3, 3)}, "\x1b[3;3H", 3, 3},
      {"a colour set and set back", cyan_screen({text("a")}), {colour(4), colour(15)}, "", 2, 1},
      {"only blink differs", cyan_screen({text("a")}), {go(1, 1), colour(31), text("a")},
       "\r\x1b[5ma", 2, 1},
      {"a blank's text colour is not sent", cyan_screen(), {colour(14), go(5, 5), text("  "), colour(15)},
       "\x1b[5;7H", 7, 5},
  });
}

TEST(OutputGroup, DrawsEachColourTogether) {
  expect_group_cases({
      // Numbers first, a blank standing for a yellow character between
      // them, then the characters, nearest first.
      {"white and yellow alternating", cyan_screen(),
       {text("1 "), colour(14), text("A"), colour(15), text(" 2 "), colour(14), text("B"),
        colour(15), line_end(), text("3 "), colour(14), text("C"), colour(15), text(" 4 "),
        colour(14), text("D"), colour(15)},
       "1\r\n3   4\x1bM\b2\x1b[93m\b\b\bA\n\bC\x1b[3CD\x1bM\bB\n\x1b[97m", 8, 2},
      {"a highlight moved down a row", cyan_screen({colour(3), background(6), text("one"), colour(14),
                                                    background(3), line_end(), text("two")}),
       {go(1, 1), text("one"), colour(3), background(6), line_end(), text("two"), colour(15),
        background(3)},
       "\x1b[Hone\x1b[0;36;43m\r\ntwo\x1b[1;97;46m", 4, 2},
  });
}

TEST(OutputGroup, ErasesWhereShorter) {
  expect_group_cases({
      {"a long tail erased", cyan_screen({text("abcdefgh")}), {go(1, 1), clear_eol()}, "\r\x1b[K", 1, 1},
      {"one cell written blank", cyan_screen({text("ab")}), {go(2, 1), clear_eol()}, "\b \b", 2, 1},
      {"a blank tail after text", cyan_screen({text("abcdefgh")}), {go(1, 1), text("x"), clear_eol()},
       "\rx\x1b[K", 2, 1},
  });
}

// What is no cell goes out at its turn, once: a control byte passed on, a
// scroll, an erase written as text.
TEST(OutputGroup, SideEffectsGoOutInOrder) {
  expect_group_cases({
      {"a bell between two cells", cyan_screen(), {text("a\x07" "b")}, "a\x07 b", 4, 1},
      {"a scroll between two rows", cyan_screen({go(1, 25)}), {text("x\ny")}, "x\r\ny", 2, 25},
      {"an erase written as text", cyan_screen({text("abc")}), {go(1, 1), text("z\x1b[K")}, "\rz\x1b[K", 2, 1},
  });
}

// Inside a group, on a picture the terminal is known to show, a clear of
// the screen is a change of the picture like any other: what the group
// drew before it is needless, and the frame drawn after it goes out as
// its difference from what the terminal shows; as an erase of the screen
// and the frame where that is shorter.
TEST(OutputGroup, AClearInsideGoesOutAsTheFramesDifference) {
  expect_group_cases({
      {"a clear covers what came before", cyan_screen({text("abc")}), {text("def"), clear_screen(), text("g")},
       "\rg  \b\b", 2, 1},
      {"the same frame drawn again", cyan_screen({go(3, 3), text("box")}),
       {clear_screen(), go(3, 3), text("box")}, "", 6, 3},
      {"a box moved one column", cyan_screen({go(3, 3), text("box")}),
       {clear_screen(), go(4, 3), text("box")}, "\b\b\b box", 7, 3},
      {"another background", cyan_screen({go(3, 3), text("box")}), {background(4), clear_screen()},
       "\x1b[41m\x1b[H\x1b[J", 1, 1},
  });
}

// Where the terminal's picture is in doubt, the clear is sent even inside
// a group: the first one, and the first after the terminal was forgotten
// (a continue, a fork).
TEST(OutputGroup, AClearInsideIsSentWhereThePictureIsInDoubt) {
  const std::string erase = "\x1b[H\x1b[J";
  Terminal fresh;
  EXPECT_EQ(group_bytes(fresh, {clear_screen()}), erase);
  EXPECT_EQ(group_bytes(fresh, {clear_screen()}), "");
  crt::out_forget_terminal(fresh.output);
  std::string after_forgetting = group_bytes(fresh, {clear_screen()});
  EXPECT_EQ(after_forgetting.substr(after_forgetting.size() - erase.size()), erase) << after_forgetting;
  EXPECT_EQ(group_bytes(fresh, {clear_screen()}), "");
  // Outside a group, where a program clears to be rid of what others wrote.
  run(fresh, {clear_screen()});
  EXPECT_EQ(fresh.take(), erase);
}

// A clear of the screen whose bytes still wait in the sink, with nothing
// sent after them, is seen by no other writer when a second clear follows:
// only the second goes out. One already handed to the terminal stays. On
// a terminal whose picture is in doubt, as at the start, the first clear
// inside a group is sent, and the second one's frame goes out as a clear
// where that is shorter.
TEST(OutputGroup, AClearNotHandedOverYieldsToTheNextOne) {
  struct ClearsCase {
    const char* name;
    std::vector<std::vector<Op>> writes;  // each flushed to the terminal after it
    std::string bytes;
  };
  const std::string erase = "\x1b[H\x1b[J";
  const ClearsCase cases[] = {
      {"two clears in one group", {{clear_screen(), clear_screen()}}, erase},
      {"two clears in one group, text drawn between", {{clear_screen(), text("ab"), clear_screen()}}, erase},
      {"two clears in one group, each in its colours",
       {{clear_screen(), background(4), clear_screen()}}, "\x1b[41m" + erase},
      {"two clears in two writes", {{clear_screen()}, {clear_screen()}}, erase},
      {"a bell sent between two clears", {{clear_screen(), text("\x07"), clear_screen()}},
       erase + "\x07 \r"},
      {"a clear handed over, then text and a clear", {{clear_screen()}, {text("ab"), clear_screen()}}, erase},
      {"a clear handed over, then a clear in other colours", {{clear_screen()}, {background(4), clear_screen()}},
       erase + "\x1b[41m" + erase},
  };
  for (const ClearsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    std::string sent;
    for (const std::vector<Op>& write : c.writes) sent += group_bytes(t, write);
    EXPECT_EQ(sent, c.bytes);
    EXPECT_EQ(t.screen.x, 1);
    EXPECT_EQ(t.screen.y, 1);
  }
}

// Rows `first` to `last`, each "line NN" from number `from` on.
std::vector<Op> numbered_lines(int first, int last, int from) {
  std::vector<Op> ops;
  for (int row = first; row <= last; ++row) {
    char line[16];
    std::snprintf(line, sizeof line, "line %02d", from + row - first);
    ops.push_back(go(1, row));
    ops.push_back(text(line));
  }
  return ops;
}

std::vector<Op> joined(std::vector<Op> a, const std::vector<Op>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rows the terminal shows, wanted higher or lower: deleted and inserted
// where that is shorter than drawing them again, the rows the move brings
// in then drawn. Rows brought in on a named background are not known
// blank, since terminals differ in what they fill them with.
const std::vector<Op> page = numbered_lines(1, 25, 1);
const std::vector<Op> new_line_at_24{go(1, 24), text("line 99")};

std::vector<GroupCase> row_move_cases() {
  return {
      {"a list scrolled up inside rows 2 to 24", page,
       joined(numbered_lines(2, 23, 3), new_line_at_24), "\x1b[2H\x1b[M\x1b[24H\x1b[Lline 99", 8, 24},
      {"a log scrolled up on the whole screen", page,
       joined(numbered_lines(1, 24, 2), {go(1, 25), text("line 99")}), "\r\nline 99", 8, 25},
      {"a list scrolled down by two", page,
       joined(numbered_lines(4, 25, 2), {go(1, 3), text("line 98"), go(1, 2), text("line 99")}),
       "\x1b[2H\x1b[2Lline 99\r\nline 98\x1bM", 8, 2},
      {"a line inserted in the middle", page,
       joined(numbered_lines(10, 25, 9), {go(1, 9), text("line 99")}), "\x1b[9H\x1b[Lline 99", 8, 9},
      {"the middle line deleted", page,
       joined(numbered_lines(12, 24, 13), {go(1, 25), text("line 99")}), "\x1b[12H\x1b[M\x1b[25Hline 99", 8, 25},
      // The terminal erases in its pen's background: the row brought in is
      // cyan already.
      {"a list scrolled up on a named background", cyan_screen(page),
       joined(numbered_lines(2, 23, 3), new_line_at_24), "\x1b[2H\x1b[M\x1b[24H\x1b[Lline 99", 8, 24},
      {"rows too short to be worth a move", {text("a\r\nb\r\nc")},
       {go(1, 1), text("b"), go(1, 2), text("c"), go(1, 3), text("d")}, "\rd\x1b[Hb\r\nc\n", 2, 3},
  };
}

TEST(OutputGroup, RowsThatMovedAreSentAsAMove) { expect_group_cases(row_move_cases()); }

// Rows of two colours written on the bottom row, each scrolled up by the
// next line end: the scrolls go out at their turn, the rows after them,
// together, each colour once; the row that leaves the screen is sent before.
std::vector<Op> two_colour_row(const char* first, const char* second) {
  return {text(first), colour(14), text("A"), colour(15), text(" "), text(second), colour(14), text("B"),
          colour(15), line_end()};
}

std::vector<GroupCase> scrolled_row_cases() {
  std::vector<Op> two_rows = joined(two_colour_row("1 ", "2 "), two_colour_row("3 ", "4 "));
  return {
      {"two rows of two colours, each scrolled up", cyan_screen({go(1, 25)}), two_rows,
       "\r\n\r\n\x1bM3   4 \x1b[F1   2\x1b[93m\b\b\bA\n\bA\x1b[3CB\x1bM\bB\r\n\n\x1b[97m", 1, 25},
      {"the top row changed, then scrolled off", cyan_screen({go(1, 25)}),
       joined({go(1, 1), text("top"), go(1, 25)}, two_rows),
       "1\x1b[Htop\x1b[25;5H2\x1b[93m\b\b\bA\x1b[3CB\x1b[97m\r\n\r\n\x1bM3   4 \x1b[93mB\x1b[5DA\r\n\x1b[97m",
       1, 25},
  };
}

TEST(OutputGroup, RowsOfTwoColoursGoOnPastAScroll) { expect_group_cases(scrolled_row_cases()); }

// The output's records hold every cell of the largest screen, twice, and
// the group's work on a difference of all of them: near a megabyte. A
// program's first screen, a few rows in a few colours drawn in a group,
// touches only a few of its pages, as a guest that costs its process
// little memory should.
TEST(OutputGroup, AFirstScreenTouchesFewPagesOfTheScreensRecord) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (page != crt::page_bytes) GTEST_SKIP() << "the records are laid out for pages of " << crt::page_bytes << " bytes";
  const std::size_t bytes = (sizeof(Terminal) + page - 1) / page * page;
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(at, MAP_FAILED);
  Terminal* t = new (at) Terminal(true, true);
  std::vector<Op> ops = {background(4), clear_screen(), colour(14), go(25, 2), text("--------- CODE ---------")};
  for (int row = 4; row <= 7; ++row) {
    ops.push_back(colour(row == 4 ? 15 : 7));
    ops.push_back(go(20, row));
    ops.push_back(text(std::to_string(row - 3) + " - une entree du menu, en quelques mots"));
  }
  ops.push_back(colour(11));
  ops.push_back(go(20, 9));
  ops.push_back(text("Votre choix : "));
  EXPECT_FALSE(group_bytes(*t, ops).empty());

  const std::size_t screen_pages = (sizeof(crt::Output) + page - 1) / page;
  std::vector<unsigned char> resident(bytes / page);
  ASSERT_EQ(mincore(at, bytes, resident.data()), 0);
  std::size_t touched = 0;
  for (std::size_t i = 0; i < screen_pages; ++i) touched += resident[i] & 1;
  // Two for the small state, three for the nine rows' cells, two for the
  // plan of the difference and two for the index of its passes.
  EXPECT_LE(touched, 9u) << "of the screen record's " << screen_pages << " pages";
  t->~Terminal();
  munmap(at, bytes);
}

TEST(OutputGroup, ASettleInsideSendsAndTheGroupGoesOn) {
  Terminal t;
  run(t, cyan_screen());
  t.take();
  crt::out_begin_group(t.output, t.sink);
  run(t, {text("ab"), colour(14)});
  crt::out_settle(t.output, t.sink);
  crt::sink_flush(t.sink);
  // The cells and the cursor, but the colour waits for what is drawn in it.
  EXPECT_EQ(std::exchange(t.sent, {}), "ab");
  run(t, {text("c")});
  crt::out_end_group(t.output, t.sink);
  EXPECT_EQ(t.take(), "\x1b[93mc");
}

// ---------------------------------------------------------------- groups seen on a terminal

// A terminal emulator fed with what was sent, its bright colours apart
// from bold, as the console counts them.
struct Emulator : unittest::Emulator {
  Emulator(int w, int h) : unittest::Emulator(w, h, false) {}

  // What a user sees of a cell: its character, a cleared cell and a
  // written blank alike; its background, the terminal's own apart from a
  // named black (a terminal's own need not be black); and for a cell that
  // is not blank, its text colour (the terminal's own counted as 7, as the
  // console counts it), bold and blink.
  std::string seen(int col, int row) const {
    VTermScreenCell c = cell(col, row);
    std::uint32_t ch = c.chars[0] == 0 ? ' ' : c.chars[0];
    std::ostringstream out;
    out << "U+" << std::hex << ch << std::dec << " on " << colour_name(c.bg, false);
    if (ch != ' ')
      out << ", text " << colour_name(c.fg, true) << (c.attrs.bold ? " bold" : "") << (c.attrs.blink ? " blink" : "");
    return out.str();
  }
  static std::string colour_name(const VTermColor& c, bool fg) {
    if (fg && VTERM_COLOR_IS_DEFAULT_FG(&c)) return "7";
    if (!fg && VTERM_COLOR_IS_DEFAULT_BG(&c)) return "the terminal's own";
    return VTERM_COLOR_IS_INDEXED(&c) ? std::to_string(c.indexed.idx) : "rgb";
  }
};

// The first cell that two terminals show differently; "" when none. The
// cells where the second shows a soft hyphen are left out when the first
// gives it no width.
std::string first_difference(const Emulator& grouped, const Emulator& one_by_one) {
  for (int row = 1; row <= grouped.height; ++row)
    for (int col = 1; col <= grouped.width; ++col)
      if (grouped.seen(col, row) != one_by_one.seen(col, row) &&
          !(grouped.soft_hyphen_no_width && one_by_one.character(col, row) == U'\u00AD'))
        return "cell " + std::to_string(col) + "," + std::to_string(row) + ": " + grouped.seen(col, row) +
               " instead of " + one_by_one.seen(col, row);
  return "";
}

// Steps of operations, each one group on one terminal and the same
// operations one by one on another: after each step both show the same.
struct SeenCase {
  const char* name;
  std::vector<std::vector<Op>> steps;
  bool encoding_pending = false;  // codes of 128 or more wait for encoding_known()
  // The terminals give U+00AD no width; each shows what a terminal that
  // gives it one shows of the operations one by one, but for its cell.
  bool soft_hyphen_no_width = false;
};

void expect_seen_alike(const std::vector<SeenCase>& cases) {
  for (const SeenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal grouped(true, true), one_by_one(true, true);
    grouped.screen.encoding_pending = one_by_one.screen.encoding_pending = c.encoding_pending;
    Emulator grouped_vt(80, 25), one_by_one_vt(80, 25), no_width_vt(80, 25);
    grouped_vt.soft_hyphen_no_width = no_width_vt.soft_hyphen_no_width = c.soft_hyphen_no_width;
    for (std::size_t step = 0; step < c.steps.size(); ++step) {
      grouped_vt.feed(group_bytes(grouped, c.steps[step]));
      run(one_by_one, c.steps[step]);
      std::string bytes = one_by_one.take();
      one_by_one_vt.feed(bytes);
      no_width_vt.feed(bytes);
      std::string differs = first_difference(grouped_vt, one_by_one_vt);
      if (differs.empty() && c.soft_hyphen_no_width) differs = first_difference(no_width_vt, one_by_one_vt);
      if (differs.empty()) continue;
      ADD_FAILURE() << "after step " << step + 1 << ", " << differs;
      break;
    }
  }
}

// The erase of a row's tail takes the whole tail into its background: it
// may start only where every cell after it is a blank of that background.
TEST(OutputGroupSeen, AnEraseToTheRowsEndLeavesBlanksOfAnotherBackground) {
  const std::vector<Op> three_blue_blanks_at_60{go(60, 1), background(1), text("   "), background(3)};
  expect_seen_alike({
      {"blue blanks in the tail of a row blanked in cyan",
       {cyan_screen({text("abcdefgh")}), three_blue_blanks_at_60, {go(2, 1), text("       ")}}},
      {"a row's tail cleared in blue, its start blanked in cyan",
       {cyan_screen({text("abcdefgh")}), {go(60, 1), background(1), clear_eol(), background(3)},
        {go(2, 1), text("       ")}}},
      {"the terminal's own blanks in the tail of a row blanked in named black",
       {{clear_screen(), text("abcdefgh")}, {go(1, 2), background(1), text("x")},
        {go(2, 1), background(0), text("       ")}}},
  });
}

// A pen on the terminal's own background does not draw a named black, nor
// a named black the terminal's own: the cursor goes over such cells by a
// move, not by writing them again.
TEST(OutputGroupSeen, AMoveAcrossCellsOfTheOtherBlackKeepsTheirBackground) {
  expect_seen_alike({
      {"named-black cells crossed while the pen is on the terminal's own background",
       {{text("\xe9")},
        {go(10, 1), background(1), text("x")},
        {go(2, 1), background(0), text("cd")},
        {encoding_known(), go(2, 1)},
        {go(4, 1), text("Z")}},
       true},
      {"the terminal's own cells crossed while the pen is on a named black",
       {{text("abcd")}, {go(1, 2), background(1), text("x")}, {go(1, 1), background(0), text("A"), go(4, 1), text("D")}}},
  });
}

// A scroll the group goes on past writes the bottom row's last cell
// again, to take the terminal's cursor past it: the terminal then shows
// that cell, whatever the group believed it showed before.
TEST(OutputGroupSeen, TheCellAScrollWritesAgainIsWhatTheTerminalShowsAfter) {
  const std::vector<Op> two_colours_and_a_full_bottom_row{go(1, 2), colour(14), text("x"), colour(15),
                                                          go(79, 25), text("ab")};
  expect_seen_alike({
      {"the row scrolled up blanked again",
       {{clear_screen()}, joined(two_colours_and_a_full_bottom_row, {text("c"), go(1, 24), clear_eol()})}},
      {"a line end from past the last column",
       {{clear_screen()}, joined(two_colours_and_a_full_bottom_row, {line_end(), go(1, 24), clear_eol()})}},
  });
}

// U+00AD (soft hyphen) takes a column in xterm and none in kitty: on a
// terminal that gives it none, what a group draws after it or over the
// cells past it lands where the operations one by one put it.
TEST(OutputGroupSeen, CellsPastASoftHyphenLandInTheirColumnsWhateverItsWidth) {
  const std::vector<Op> soft_hyphened{go(10, 3), text("a\xad" "bcd")};
  std::vector<SeenCase> cases = {
      {"a run of text that goes on past it", {{clear_screen()}, soft_hyphened}},
      {"a run past it on a row of another colour", {{clear_screen()}, joined({colour(14)}, soft_hyphened)}},
      {"a run past it that ends the row", {{clear_screen()}, {go(76, 3), text("a\xad" "bcd")}}},
      {"a cell changed after it", {{clear_screen(), go(10, 3), text("a\xad" "bcd")}, {go(13, 3), text("X")}}},
      {"the cell right after it changed", {{clear_screen(), go(10, 3), text("a\xad" "bcd")}, {go(12, 3), text("X")}}},
      {"cells on both sides of it changed",
       {{clear_screen(), go(10, 3), text("a\xad" "bcd")}, {go(10, 3), text("Z"), go(12, 3), text("Y")}}},
      {"cells after it changed in another colour",
       {{clear_screen(), go(10, 3), text("a\xad" "bcd")}, {go(12, 3), colour(14), text("XY")}}},
  };
  for (SeenCase& c : cases) c.soft_hyphen_no_width = true;
  expect_seen_alike(cases);
}

// Of the orders of its passes, a difference sends the one that counts the
// fewest bytes. Where the sink holds it, the first order goes out at once
// and the sink is cut back when another is shorter: the bytes are those of
// a sink too full for that, where every order is only counted first, and
// the screen is the one the operations draw one by one. Here the terminal
// pen's pass first (red) would go to row 20, back to row 1 and to row 20
// again.
TEST(OutputGroupSeen, AnOrderSentAtOnceGivesWayToAShorterOne) {
  const std::vector<Op> setup = cyan_screen({colour(4), go(5, 5), text("x"), go(1, 1)});
  const std::vector<Op> ops = {colour(15), text("A"), colour(4), go(40, 20), text("B")};
  Terminal at_once(true, true), counted(true, true), one_by_one(true, true);
  Emulator at_once_vt(80, 25), counted_vt(80, 25), one_by_one_vt(80, 25);
  for (Terminal* t : {&at_once, &counted, &one_by_one}) run(*t, setup);
  at_once_vt.feed(at_once.take());
  counted_vt.feed(counted.take());
  one_by_one_vt.feed(one_by_one.take());
  const std::string nearly_full(sizeof counted.sink.bytes - 64, '\0');
  crt::sink_put(counted.sink, nearly_full);
  std::string sent = group_bytes(at_once, ops);
  std::string sent_counted = group_bytes(counted, ops).substr(nearly_full.size());
  EXPECT_EQ(sent, sent_counted);
  EXPECT_EQ(sent.find("\x1b[H"), std::string::npos) << "row 1 reached by a move: " << sent;
  at_once_vt.feed(sent);
  run(one_by_one, ops);
  one_by_one_vt.feed(one_by_one.take());
  EXPECT_EQ(first_difference(at_once_vt, one_by_one_vt), "");
}

TEST(OutputGroupSeen, RowsScrolledInsideAGroupLookAsDrawnOneByOne) {
  std::vector<SeenCase> cases;
  for (const GroupCase& c : scrolled_row_cases()) cases.push_back({c.name, {c.setup, c.ops, c.ops}});
  expect_seen_alike(cases);
}

TEST(OutputGroupSeen, RowsThatMovedLookAsDrawnOneByOne) {
  std::vector<SeenCase> cases;
  for (const GroupCase& c : row_move_cases()) cases.push_back({c.name, {c.setup, c.ops, c.ops}});
  expect_seen_alike(cases);
}

// A row's text moved a column or two sideways, as a horizontal scroll
// draws it again: the text of 70 columns from `from` on, at column 1.
std::string lorem_from(int from, int length) {
  const std::string lorem = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt";
  return lorem.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
}

std::vector<Op> scrolled_text(int row, int from, std::vector<Op> before = {}) {
  before.push_back(go(1, row));
  before.push_back(text(lorem_from(from, 70)));
  before.push_back(clear_eol());
  return before;
}

TEST(OutputGroupSeen, RowsMovedSidewaysLookAsDrawnOneByOne) {
  expect_seen_alike({
      {"one column left", {cyan_screen(scrolled_text(3, 2)), scrolled_text(3, 3)}},
      {"two columns left", {cyan_screen(scrolled_text(3, 2)), scrolled_text(3, 4)}},
      {"one column right", {cyan_screen(scrolled_text(3, 2)), scrolled_text(3, 1)}},
      {"two columns right", {cyan_screen(scrolled_text(3, 2)), scrolled_text(3, 0)}},
      {"on the bottom row", {cyan_screen(scrolled_text(25, 2)), scrolled_text(25, 3)}},
      {"in another colour than the rest of the screen",
       {cyan_screen({colour(14), background(1)}), scrolled_text(7, 2), scrolled_text(7, 3, {colour(12)})}},
      {"rows of a block, each one column left",
       {cyan_screen(joined(scrolled_text(3, 2), scrolled_text(4, 5))), joined(scrolled_text(3, 3), scrolled_text(4, 6))}},
      {"moved left, then its first cells changed",
       {cyan_screen(scrolled_text(3, 2)), joined(scrolled_text(3, 3), {go(1, 3), text("XY")})}},
      // The cells past the text were never written: nothing may show there.
      {"on rows of which the last cells were never written, in a colour",
       {{background(1), go(1, 25), text(lorem_from(2, 79)), go(1, 2), text(lorem_from(2, 75))},
        {go(1, 25), text(lorem_from(3, 79)), go(1, 2), text(lorem_from(1, 75))}}},
  });
}

// A long stretch of blanks inside a row goes as an erase of its columns
// and a move past it, on a terminal that erases in its pen's background;
// on one that erases in its own, blanks of another background are written.
TEST(OutputGroup, ALongStretchOfBlanksGoesAsAnEraseWhereTheTerminalErasesInThePen) {
  for (bool back_colour_erase : {true, false}) {
    SCOPED_TRACE(back_colour_erase);
    Terminal t;
    t.screen.back_colour_erase = back_colour_erase;
    run(t, cyan_screen({go(1, 3), text(lorem_from(0, 70))}));
    t.take();
    std::string bytes = group_bytes(t, {go(1, 3), text("ab" + repeat(' ', 40) + "cd")});
    bool erased = bytes.find("\x1b[40X") != std::string::npos;
    EXPECT_EQ(erased, back_colour_erase) << bytes;
    if (back_colour_erase) {
      EXPECT_LT(bytes.size(), 30u) << bytes;
    }
  }
}

// ---------------------------------------------------------------- another writer around a group

std::string row_shown(const Emulator& vt, int row) {
  std::string text;
  for (int col = 1; col <= vt.width; ++col) text += static_cast<char>(vt.character(col, row));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A group's operations, another writer's in the middle of them from a
// cursor of its own, as another thread's go around a group: the other
// writer's output reaches the terminal at once and nothing of the group
// with it; the group then goes on from its own cursor, and at its end the
// terminal shows its cells over the other writer's where it drew them
// last, the other writer's where they changed what the terminal showed.
TEST(OutputGroupSeen, AnotherWritersOutputGoesAroundTheGroup) {
  struct AroundCase {
    const char* name;
    std::vector<Op> group_before, other, group_after;
    std::vector<std::pair<int, std::string>> after_other, after_group;  // rows shown
  };
  const AroundCase cases[] = {
      {"rows apart", {go(1, 3), text("group")}, {go(1, 5), text("other")}, {text("!")},
       {{1, "abc"}, {3, ""}, {5, "other"}}, {{1, "abc"}, {3, "group!"}, {5, "other"}}},
      {"the same row", {go(1, 3), text("group")}, {go(10, 3), text("xyz")}, {text("!")},
       {{3, "         xyz"}}, {{3, "group!   xyz"}}},
      {"over the group's cells, then drawn over", {go(1, 3), text("group")}, {go(1, 3), text("ZZ")},
       {text("!"), go(1, 3), text("G")},
       {{3, "ZZ"}}, {{3, "GZoup!"}}},
      {"a scroll", {go(1, 3), text("group")}, {go(1, 25), text("bottom\n")}, {text("!")},
       {{3, ""}, {24, "bottom"}}, {{2, "group!"}, {3, ""}, {24, "bottom"}}},
  };
  for (const AroundCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t(true, true);
    Emulator vt(80, 25);
    run(t, cyan_screen({text("abc")}));
    vt.feed(t.take());
    crt::Cursor other = crt::out_cursor(t.output);
    crt::out_begin_group(t.output, t.sink);
    run(t, c.group_before);
    crt::out_step_out_of_group(t.output);
    crt::Cursor group = crt::out_cursor(t.output);
    crt::out_put_cursor(t.output, other);
    run(t, c.other);
    vt.feed(t.take());
    for (const auto& [row, text] : c.after_other) EXPECT_EQ(row_shown(vt, row), text) << "row " << row;
    crt::out_put_cursor(t.output, group);
    crt::out_step_back_into_group(t.output);
    run(t, c.group_after);
    crt::out_end_group(t.output, t.sink);
    vt.feed(t.take());
    for (const auto& [row, text] : c.after_group) EXPECT_EQ(row_shown(vt, row), text) << "row " << row;
    EXPECT_EQ(vt.cursor(), std::make_pair(t.screen.x, t.screen.y));
  }
}

// ---------------------------------------------------------------- frames after a clear

// One frame of a dashboard: a title, a box of yellow on blue at column
// `x`, a table of ten rows of which one changes, a counter on the bottom
// row; drawn after a clear of the screen, or row by row with each row's
// rest cleared, as a program without a clear would.
std::vector<Op> box_frame(int x, int frame, bool after_clear) {
  std::vector<Op> ops{colour(15), background(3)};
  if (after_clear) ops.push_back(clear_screen());
  auto row = [&](int y, std::vector<Op> cells) {
    ops.push_back(go(1, y));
    ops.insert(ops.end(), cells.begin(), cells.end());
    if (!after_clear) ops.push_back(clear_eol());
  };
  row(1, {text(" Tableau de bord")});
  for (int y = 5; y <= 9; ++y) {
    std::string line = y == 5 || y == 9 ? "+--------+" : "|        |";
    if (y == 7) line = "| " + std::to_string(frame % 10) + " tour |";
    std::vector<Op> cells{go(x, y), colour(14), background(1), text(line), colour(15), background(3)};
    if (!after_clear) cells.insert(cells.begin(), clear_eol());
    row(y, cells);
  }
  for (int line = 0; line < 10; ++line) {
    char sensor[64];
    int value = line == frame % 10 ? frame : line * 7;
    std::snprintf(sensor, sizeof sensor, " capteur %02d   temperature %4d   etat normal", line, value);
    row(12 + line, {text(sensor)});
  }
  char counter[32];
  std::snprintf(counter, sizeof counter, " image %03d", frame);
  row(25, {text(counter)});
  return ops;
}

// A box that moves over a dashboard, each frame after a clear of the
// screen in a group: each frame costs no more than the same frame drawn
// row by row with the rows' ends cleared, and the terminal shows what the
// operations one by one show.
// On a terminal that erases in its own background only, blanks stand for
// the erases; the frames still cost no more than drawn row by row.
TEST(OutputGroupSeen, FramesAfterAClearCostTheirChange) {
  for (bool erases_in_pen : {true, false}) {
    SCOPED_TRACE(erases_in_pen ? "erases in the pen's background" : "erases in the terminal's own");
    Terminal after_clear(true, true), by_rows(true, true), one_by_one(true, true);
    for (Terminal* t : {&after_clear, &by_rows, &one_by_one}) t->screen.back_colour_erase = erases_in_pen;
    Emulator after_clear_vt(80, 25), one_by_one_vt(80, 25);
    after_clear_vt.feed(group_bytes(after_clear, box_frame(2, 0, true)));
    group_bytes(by_rows, box_frame(2, 0, false));
    run(one_by_one, box_frame(2, 0, true));
    one_by_one_vt.feed(one_by_one.take());
    for (int frame = 1; frame <= 40; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      int x = 2 + (frame * 3) % 60;
      std::string sent = group_bytes(after_clear, box_frame(x, frame, true));
      std::string drawn_by_rows = group_bytes(by_rows, box_frame(x, frame, false));
      EXPECT_LE(sent.size(), drawn_by_rows.size() + 8) << "by rows: " << drawn_by_rows.size() << " bytes";
      if (erases_in_pen) {
        EXPECT_LE(sent.size(), 160u);
      }
      after_clear_vt.feed(sent);
      run(one_by_one, box_frame(x, frame, true));
      one_by_one_vt.feed(one_by_one.take());
      std::string differs = first_difference(after_clear_vt, one_by_one_vt);
      ASSERT_EQ(differs, "");
      EXPECT_EQ(after_clear_vt.cursor(), one_by_one_vt.cursor());
    }
  }
}

// Where most of a row moved sideways, the group sends a move of its cells
// and the few brought in, not the row again.
TEST(OutputGroup, ARowMovedSidewaysGoesAsAMoveOfItsCells) {
  for (int from : {1, 3, 4}) {
    SCOPED_TRACE(from);
    Terminal t;
    run(t, cyan_screen(scrolled_text(3, 2)));
    t.take();
    std::string bytes = group_bytes(t, scrolled_text(3, from));
    EXPECT_LT(bytes.size(), 30u) << bytes;  // the row again takes more than 70
  }
}

}  // namespace

// After output the console could not see, nothing the terminal was
// believed to show is trusted: a clear over cells believed blank is sent,
// the next move is absolute and the next colours come from the reset form.
TEST(Output, AfterForgettingTheTerminalNothingIsTakenAsShown) {
  struct ForgetCase {
    const char* name;
    std::vector<Op> setup;
    std::vector<Op> ops;
    std::vector<std::string> sent;  // each of them, whatever else goes with them
  };
  const ForgetCase cases[] = {
      {"a clear to the row's end over blanks", {background(3), clear_screen(), go(10, 5)}, {clear_eol()},
       {"\x1b[0;", "\x1b[5;10H", "\x1b[K"}},
      {"a move one row down", {background(3), clear_screen(), go(1, 5)}, {go(1, 6), text("x")},
       {"\x1b[0;", "\x1b[6H", "x"}},
      {"text where the cursor was", {background(3), clear_screen(), go(4, 2), text("ab")}, {text("c")},
       {"\x1b[0;", "\x1b[2;6H", "c"}},
      {"a clear of the screen", {background(3), clear_screen()}, {clear_screen()}, {"\x1b[0;", "\x1b[H\x1b[J"}},
  };
  for (const ForgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal t;
    run(t, c.setup);
    t.take();
    crt::out_forget_terminal(t.output);
    run(t, c.ops);
    std::string sent = t.take();
    for (const std::string& piece : c.sent)
      if (sent.find(piece) == std::string::npos) ADD_FAILURE() << "not sent: " << piece << " in " << sent;
  }
}
