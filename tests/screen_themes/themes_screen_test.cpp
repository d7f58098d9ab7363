// Colours as the program set them, cell by cell, on terminals unlike the
// harness's usual one: black on white by default (a light theme), and
// erasing and scrolling in their default background, as GNU screen and
// kitty do, whose terminfo entries have no bce.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

using screentest::Cell;
using screentest::latin1;
using screentest::Options;
using screentest::printable;
using screentest::Session;
using screentest::wait_ms;

namespace {

// ---------------------------------------------------------------- the terminals

// A compiled terminfo entry (legacy format) with only `am`, no bce.
std::string entry_without_bce(const std::string& names) {
  auto add_short = [](std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  std::string out;
  for (int v : {0432, static_cast<int>(names.size() + 1), 38, 0, 0, 0}) add_short(out, v);
  out += names;
  out.push_back('\0');
  std::string booleans(38, '\0');
  booleans[1] = 1;  // am
  return out + booleans;
}

// A terminfo directory of the test's own, holding xterm-kitty's entry as
// far as bce goes, so that no package needs to bring it.
const std::string& fixture_terminfo() {
  static const std::string dir = [] {
    std::string d = std::filesystem::temp_directory_path().string() + "/themes-terminfo-" + std::to_string(getpid());
    std::filesystem::create_directories(d + "/x");
    std::ofstream(d + "/x/xterm-kitty", std::ios::binary) << entry_without_bce("xterm-kitty|fixture");
    return d;
  }();
  return dir;
}

struct Setup {
  const char* name;
  bool light;
  bool no_bce;
  std::vector<std::string> env;
};

std::vector<Setup> setups() {
  return {
      {"light_theme", true, false, {"TERM=xterm-256color"}},
      {"screen", false, true, {"TERM=screen"}},
      {"kitty_light", true, true, {"TERM=xterm-kitty", "TERMINFO=" + fixture_terminfo()}},
  };
}

Options options_of(const Setup& t) {
  Options o;
  o.cols = 80;
  o.rows = 25;
  o.utf8 = false;
  o.light_theme = t.light;
  o.erase_in_default_background = t.no_bce;
  o.env = t.env;
  o.env.push_back("LC_ALL=C");
  o.resize_clears = true;
  return o;
}

// The harness's usual terminal: grey on black, bce, xterm-256color.
Options usual() {
  Options o;
  o.utf8 = false;
  o.env = {"LC_ALL=C"};
  o.resize_clears = true;
  return o;
}

bool blank(const Cell& c) { return c.ch == 0 || c.ch == U' '; }

std::string at(int col, int row) { return "cell " + std::to_string(col) + "," + std::to_string(row); }

// A colour of 8 to 15 is bold and in its bright form (palette 8 to 15), so
// that it shows bright where bold does not brighten; 0 to 7 neither.
std::string bright_form(const Cell& c, int col, int row) {
  if (blank(c) || c.fg < 0 || (c.fg >= 8) == c.bold) return "";
  return at(col, row) + " is " + testing::PrintToString(c) + ": bold and bright go together\n";
}

// ---------------------------------------------------------------- charcodes

// Every cell of `got` as on the usual terminal, and none of them in the
// terminal's default colours: charcodes sets the colours of every cell.
std::string differences(const Session& usual_screen, const Session& got) {
  std::ostringstream out;
  int wrong = 0;
  for (int row = 1; row <= got.rows(); ++row) {
    for (int col = 1; col <= got.cols(); ++col) {
      Cell want = usual_screen.cell(col, row);
      Cell c = got.cell(col, row);
      bool same = blank(want) ? blank(c) && c.bg == want.bg
                              : c.ch == want.ch && c.bg == want.bg && c.fg == want.fg && c.bold == want.bold;
      std::string problem;
      if (c.bg < 0 || (!blank(c) && c.fg < 0)) problem = " in the terminal's default colours";
      else if (!same) problem = " instead of " + testing::PrintToString(want);
      std::string form = bright_form(want, col, row) + bright_form(c, col, row);
      if (problem.empty() && form.empty()) continue;
      if (++wrong <= 8) out << at(col, row) << " is " << testing::PrintToString(c) << problem << "\n" << form;
    }
  }
  if (wrong > 8) out << "... " << wrong << " cells in all\n";
  return out.str();
}

struct Visit {
  const char* name;
  std::vector<std::string> keys;   // typed one after the other
  std::vector<std::string> shown;  // what shows once each is taken (ISO-8859-1)
  bool resized = false;            // then the window made larger: the screen drawn again
};

const std::string prompt = " Votre choix : ";

std::vector<Visit> visits() {
  return {
      {"menu", {}, {}},
      {"code_entry_error_line", {"2\r", "256\r"}, {"code", latin1("Le nombre doit être compris entre 0 et 255")}},
      {"table_scrolled", {"3\r"}, {"254 \xfe 255 \xff"}},
      {"code_entry_error_line_after_a_resize", {"2\r", "256\r"},
       {"code", latin1("Le nombre doit être compris entre 0 et 255")}, true},
  };
}

void drive(Session& s, const Visit& v) {
  ASSERT_TRUE(s.wait_for_text(prompt.substr(0, 13), wait_ms)) << printable(s.screen_text());
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    s.settle(50);
    s.type(v.keys[i]);
    ASSERT_TRUE(s.wait_for_text(v.shown[i], wait_ms)) << printable(s.screen_text());
  }
  if (v.resized) {
    s.settle(50);
    s.resize(100, 30);
    ASSERT_TRUE(s.wait_for_text(v.shown.back(), wait_ms)) << printable(s.screen_text());
  }
  s.settle(150);
}

struct CharcodesCase {
  Setup setup;
  Visit visit;
};

void PrintTo(const CharcodesCase& c, std::ostream* os) { *os << c.setup.name << ", " << c.visit.name; }

class Charcodes : public ::testing::TestWithParam<CharcodesCase> {};

TEST_P(Charcodes, EveryCellInTheColoursTheProgramSet) {
  const CharcodesCase& c = GetParam();
  auto reference = Session::start({CHARCODES_PATH}, usual());
  auto s = Session::start({CHARCODES_PATH}, options_of(c.setup));
  drive(*reference, c.visit);
  drive(*s, c.visit);
  std::string wrong = differences(*reference, *s);
  EXPECT_TRUE(wrong.empty()) << wrong << "screen:\n" << printable(s->screen_text());
}

std::vector<CharcodesCase> charcodes_cases() {
  std::vector<CharcodesCase> out;
  for (const Setup& t : setups())
    for (const Visit& v : visits()) out.push_back({t, v});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Themes, Charcodes, ::testing::ValuesIn(charcodes_cases()), [](const auto& info) {
  return std::string(info.param.setup.name) + "_" + info.param.visit.name;
});

// ---------------------------------------------------------------- a program of the library

// A text in a palette colour (-1: the terminal's default), bold or not.
struct Text {
  int row, col;
  std::string text;
  int fg;
  bool bold;
};

struct DemoCase {
  const char* scenario;
  std::vector<Text> texts;
  int background;  // of every cell, as a palette index (-1: the terminal's own)
  const char* last;  // the last text written, waited for
};

std::string demo_mismatches(const Session& s, const DemoCase& d) {
  std::ostringstream out;
  std::vector<std::string> want(25, std::string(80, ' '));
  std::vector<std::vector<const Text*>> owner(25, std::vector<const Text*>(80, nullptr));
  for (const Text& t : d.texts)
    for (std::size_t i = 0; i < t.text.size(); ++i) {
      want[t.row - 1][t.col - 1 + i] = t.text[i];
      owner[t.row - 1][t.col - 1 + i] = &t;
    }
  int wrong = 0;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      Cell c = s.cell(col, row);
      const Text* t = owner[row - 1][col - 1];
      bool ok = c.bg == d.background &&
                (t == nullptr ? blank(c) : c.ch == static_cast<unsigned char>(want[row - 1][col - 1]) &&
                                               c.fg == t->fg && c.bold == t->bold);
      if (!ok && ++wrong <= 8) out << at(col, row) << " is " << testing::PrintToString(c) << "\n";
    }
  if (wrong > 8) out << "... " << wrong << " cells in all\n";
  return out.str();
}

struct ProgramCase {
  Setup setup;
  DemoCase demo;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.setup.name << ", " << c.demo.scenario; }

class Program : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Program, ShowsTheColoursItSetAndTheTerminalsOwnElsewhere) {
  const ProgramCase& c = GetParam();
  Options o = options_of(c.setup);
  auto s = Session::start({THEMES_DEMO_PATH, c.demo.scenario}, o);
  ASSERT_TRUE(s->wait_for_text(c.demo.last, wait_ms)) << printable(s->screen_text());
  s->settle(100);
  std::string wrong = demo_mismatches(*s, c.demo);
  EXPECT_TRUE(wrong.empty()) << wrong << "screen:\n" << printable(s->screen_text());
  s->type("\r");
  int status = s->wait_exit(wait_ms);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Palette indices: ANSI 0 black, 1 red, 3 yellow (brown), 4 blue, 6 cyan,
// 7 grey; 8 to 15 their bright forms.
std::vector<DemoCase> demo_cases() {
  // Thirty rows and "fin" on 25: the first six have scrolled away.
  std::vector<Text> lines;
  for (int row = 1; row <= 24; ++row) lines.push_back({row, 1, "ligne " + std::to_string(row + 6), 15, true});
  lines.push_back({25, 1, "fin", 15, true});
  return {
      {"grey_on_black",
       {{1, 1, "gris", 7, false}, {1, 5, "blanc", 15, true}, {2, 1, "jaune", 11, true}, {2, 6, "gris", 7, false},
        {3, 1, "blanc", 15, true}},
       0, "blanc"},
      {"initialiser", {{1, 1, "Bonjour", 15, true}}, 6, "Bonjour"},
      {"scrolled", lines, 4, "fin"},
      {"no_colour", {{1, 1, "rien", -1, false}, {2, 1, "rouge", 1, false}}, -1, "rouge"},
  };
}

std::vector<ProgramCase> program_cases() {
  std::vector<ProgramCase> out;
  for (const Setup& t : setups())
    for (const DemoCase& d : demo_cases()) out.push_back({t, d});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Themes, Program, ::testing::ValuesIn(program_cases()), [](const auto& info) {
  return std::string(info.param.setup.name) + "_" + info.param.demo.scenario;
});

}  // namespace
