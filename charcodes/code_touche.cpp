#include <cstdint>

#include "charcodes.hpp"
#include "quinvel/crt.hpp"
#include "question.hpp"

using namespace quinvel::literals;

namespace {

void montrer_code(std::uint8_t touche) {
  if (touche == crt::TOUCHE_ENTREE) {
    crt::WRITE("Le code ascii du symbole saisi :   vaut : ");
  } else {
    crt::WRITE("Le code ascii du symbole saisi : ");
    crt::WRITE_CHAR(static_cast<char>(touche));
    crt::WRITE(" vaut : ");
  }
  crt::WRITE_NUMBER(touche);
  crt::WRITELN();
}

}  // namespace

// Each key gets its line, Escape included, before the loop looks at it.
// Each answer to a key reaches the terminal in one piece.
void AFFICHER_CODE_TOUCHE() {
  crt::BEGIN_GROUP();
  std::uint8_t touche = ' ';
  while (!EST_OUI(touche)) {
    crt::CLRSCR();
    crt::WRITE("Saisissez le caractère pour connaître son code ascii, \"echapp\" pour sortir"_latin1);
    crt::WRITELN();
    while (touche != crt::TOUCHE_ECHAP) {
      touche = crt::READKEY();
      montrer_code(touche);
    }
    crt::WRITELN();
    POSER_QUESTION_DE_SORTIE();
    touche = crt::READKEY();
  }
  crt::CLRSCR();
  crt::END_GROUP();
}
