// Colours set by a program, one scenario named by argv[1], for a screen
// test on terminals of other default colours and erases. Each scenario
// ends by waiting for a key, then exits with status 0 and leaves its
// screen as it is.
#include <string_view>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

namespace {

// Grey and white on black, then yellow and grey again, each named; the
// rest of the rows cleared in black.
void grey_on_black() {
  crt::TEXTBACKGROUND(crt::NOIR);
  crt::TEXTCOLOR(crt::GRIS_CLAIR);
  crt::CLRSCR();
  crt::WRITE("gris");
  crt::TEXTCOLOR(crt::BLANC);
  crt::WRITE("blanc");
  crt::WRITELN();
  crt::TEXTCOLOR(crt::JAUNE);
  crt::WRITE("jaune");
  crt::TEXTCOLOR(crt::GRIS_CLAIR);
  crt::WRITE("gris");
  crt::CLREOL();
  crt::WRITELN();
  crt::TEXTCOLOR(crt::BLANC);
  crt::WRITE("blanc");
}

// The program's normal colours, white on cyan, from the start.
void initialiser() {
  quinvel::INITIALISER();
  crt::WRITE("Bonjour");
}

// Rows written past the bottom in white on blue: the rows scrolled in are
// blue too.
void scrolled() {
  crt::TEXTBACKGROUND(crt::BLEU);
  crt::TEXTCOLOR(crt::BLANC);
  crt::CLRSCR();
  for (int i = 1; i <= 30; ++i) {
    crt::WRITE("ligne ");
    crt::WRITE_NUMBER(i);
    crt::WRITELN();
  }
  crt::WRITE("fin");
}

// No colour set: the terminal's own stand.
void no_colour() {
  crt::WRITE("rien");
  crt::WRITELN();
  crt::TEXTCOLOR(crt::ROUGE);
  crt::WRITE("rouge");
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view scenario = argc > 1 ? argv[1] : "";
  if (scenario == "grey_on_black") grey_on_black();
  else if (scenario == "initialiser") initialiser();
  else if (scenario == "scrolled") scrolled();
  else if (scenario == "no_colour") no_colour();
  else return 2;
  crt::READKEY();
  return 0;
}
