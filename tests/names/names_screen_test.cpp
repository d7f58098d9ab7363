// The public colour and key names, used by a program as a library user
// writes it, seen on an 80x25 pseudo-terminal: each colour name shows as
// the colour it names, each key gives the code of its name.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

using screentest::background_colour;
using screentest::Options;
using screentest::Session;
using screentest::text_colour;
using screentest::wait_ms;
using namespace screentest::colours;

namespace {

// Starts the demo with what as its only argument, under the C locale. The caller owns the session
// and has to wait for text on the screen before it reads cells.
std::unique_ptr<Session> run_demo(const std::string& what) {
  Options o;
  o.env = {"LC_ALL=C"};
  return Session::start({NAMES_DEMO_PATH, what}, o);
}

// Call this after typing the key that the demo's last READKEY waits for, or the wait runs out. The
// -1 check comes first because -1 is no wait status for WIFEXITED to decode. A failed ASSERT_NE
// returns from this helper alone, so the calling test goes on.
void end_normally(Session& s) {
  int status = s.wait_exit(wait_ms);
  ASSERT_NE(status, -1) << "the program did not end\n" << s.screen_text();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// Meant for the eight dark colours alone: each bright one stands 8 above its dark one.
constexpr int bright(int colour) { return colour + 8; }

// The table must keep the order of couleurs_du_texte in the demo, since a cell is matched to its
// name by position alone.
TEST(ColourNames, ShowTheColoursTheyName) {
  // NOIR to BLANC, in the order the demo writes them.
  const struct {
    const char* name;
    int colour;
  } text_colours[] = {
      {"NOIR", black},         {"BLEU", blue},
      {"VERT", green},         {"CYAN", cyan},
      {"ROUGE", red},          {"MAGENTA", magenta},
      {"MARRON", brown},       {"GRIS_CLAIR", light_grey},
      {"GRIS_FONCE", bright(black)}, {"BLEU_CLAIR", bright(blue)},
      {"VERT_CLAIR", bright(green)}, {"CYAN_CLAIR", bright(cyan)},
      {"ROUGE_CLAIR", bright(red)},  {"MAGENTA_CLAIR", bright(magenta)},
      {"JAUNE", yellow},       {"BLANC", white},
  };
  auto s = run_demo("couleurs");
  ASSERT_TRUE(s->wait_for_text("fin", wait_ms)) << s->screen_text();
  // The column gives both the place and the letter: column 3 must hold 'A' + 2, so 'C', in the
  // colour of VERT.
  int col = 1;
  for (const auto& c : text_colours) {
    SCOPED_TRACE(c.name);
    screentest::Cell cell = s->cell(col, 1);
    EXPECT_EQ(cell.ch, static_cast<char32_t>('A' + col - 1));
    EXPECT_EQ(text_colour(cell), c.colour) << cell;
    EXPECT_EQ(background_colour(cell), black) << cell;
    EXPECT_FALSE(cell.blink) << cell;
    ++col;
  }
  // Backgrounds: the first eight names.
  for (col = 1; col <= 8; ++col) {
    // The demo's backgrounds follow the same order as the first eight text colours, so the table
    // serves again: column 7 is 'g' on brown, for MARRON.
    SCOPED_TRACE(text_colours[col - 1].name);
    screentest::Cell cell = s->cell(col, 2);
    EXPECT_EQ(cell.ch, static_cast<char32_t>('a' + col - 1));
    EXPECT_EQ(background_colour(cell), text_colours[col - 1].colour) << cell;
    EXPECT_EQ(text_colour(cell), white) << cell;
  }
  // Blinking is added to the colour number in the demo, so the cell must show the attribute and
  // still be plain red.
  screentest::Cell blinking = s->cell(1, 3);
  EXPECT_EQ(blinking.ch, U'X');
  EXPECT_EQ(text_colour(blinking), red) << "ROUGE + CLIGNOTANT " << blinking;
  EXPECT_TRUE(blinking.blink) << "ROUGE + CLIGNOTANT " << blinking;
  // These two names come from quinvel itself and not from crt, so this cell checks the other set
  // of constants.
  screentest::Cell library = s->cell(1, 4);
  EXPECT_EQ(library.ch, U'P');
  EXPECT_EQ(text_colour(library), yellow) << "ECRIRE_PERSO with quinvel::JAUNE " << library;
  EXPECT_EQ(background_colour(library), blue) << "ECRIRE_PERSO with quinvel::BLEU " << library;
  s->type("\r");
  end_normally(*s);
}

// One key press, sent as a single piece of input.
struct Stroke {
  std::string bytes;
  // A special key gives two codes, and the demo writes "0 " for the first, then the name of the
  // second.
  std::string shown;  // the row the demo writes for it
};

// The name ends up in the test's name, so it must be unique and made of letters, digits or
// underscores.
struct KeyGroup {
  std::string name;
  std::vector<Stroke> strokes;
};

// GoogleTest prints the parameter with this, which keeps raw escape bytes out of its messages.
std::ostream& operator<<(std::ostream& os, const KeyGroup& g) { return os << g.name; }

// Several byte sequences may lead to one name, as with 0x7f and backspace. A group can hold at
// most 24 strokes: each takes a row, and the cursor must then reach the next one on a 25-row
// screen.
std::vector<KeyGroup> key_groups() {
  return {
      {"Plain", {{"\r", "ENTREE"}, {"\x7f", "RETOUR_ARRIERE"}, {"\b", "RETOUR_ARRIERE"}, {"\x1b", "ECHAP"}}},
      {"Arrows", {{"\x1b[A", "0 HAUT"}, {"\x1b[B", "0 BAS"}, {"\x1b[C", "0 DROITE"}, {"\x1b[D", "0 GAUCHE"}}},
      {"Editing",
       {{"\x1b[H", "0 DEBUT"},
        {"\x1b[1~", "0 DEBUT"},
        {"\x1b[K", "0 FIN"},
        {"\x1b[4~", "0 FIN"},
        {"\x1b[5~", "0 PAGE_PRECEDENTE"},
        {"\x1b[6~", "0 PAGE_SUIVANTE"},
        {"\x1b[2~", "0 INSERTION"},
        {"\x1b[3~", "0 SUPPRESSION"}}},
      {"Function",
       {{"\x1b[[A", "0 F1"},
        {"\x1b[[B", "0 F2"},
        {"\x1b[[C", "0 F3"},
        {"\x1b[[D", "0 F4"},
        {"\x1b[[E", "0 F5"},
        {"\x1b[17~", "0 F6"},
        {"\x1b[18~", "0 F7"},
        {"\x1b[19~", "0 F8"},
        {"\x1b[20~", "0 F9"},
        {"\x1b[21~", "0 F10"},
        {"\x1b[23~", "0 F11"},
        {"\x1b[24~", "0 F12"}}},
      {"ShiftedFunction",
       {{"\x1b[25~", "0 MAJ_F3"},
        {"\x1b[26~", "0 MAJ_F4"},
        {"\x1b[28~", "0 MAJ_F5"},
        {"\x1b[29~", "0 MAJ_F6"},
        {"\x1b[31~", "0 MAJ_F7"},
        {"\x1b[32~", "0 MAJ_F8"},
        {"\x1b[33~", "0 MAJ_F9"},
        {"\x1b[34~", "0 MAJ_F10"}}},
  };
}

class KeyNames : public ::testing::TestWithParam<KeyGroup> {};

// Each stroke is typed once the row of the one before is written (the
// cursor has gone to the next row), so that a lone Escape stands alone.
TEST_P(KeyNames, NameTheCodesTheKeysGive) {
  auto s = run_demo("touches");
  // Raw mode is on once INITIALISER has cleared the screen.
  ASSERT_TRUE(s->wait_until(
      [](const Session& x) { return x.cursor() == std::make_pair(1, 1) && background_colour(x.cell(1, 1)) == cyan; },
      wait_ms))
      << s->screen_text();
  int row = 1;
  for (const Stroke& k : GetParam().strokes) {
    s->type(k.bytes);
    // Column 1 of the next row means that WRITELN is done, so no half-written name is compared. A
    // timeout is not checked here; the comparison below then shows what the row holds.
    s->wait_until([&](const Session& x) { return x.cursor() == std::make_pair(1, row + 1); }, wait_ms);
    EXPECT_EQ(s->row_text(row), k.shown) << "typed " << screentest::printable(k.bytes);
    ++row;
  }
  // 'q' has no entry among the names, so the demo writes its code, 113, on a row of its own before
  // it leaves the loop and writes "fin".
  s->type("q");
  EXPECT_TRUE(s->wait_for_text("fin", wait_ms)) << s->screen_text();
  s->type("\r");
  end_normally(*s);
}

// Each group becomes a test with its own demo process, such as
// Console/KeyNames.NameTheCodesTheKeysGive/Arrows.
INSTANTIATE_TEST_SUITE_P(Console, KeyNames, ::testing::ValuesIn(key_groups()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
