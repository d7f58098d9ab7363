#include <cstdint>
#include <iostream>

#include "charcodes.hpp"
#include "quinvel/crt.hpp"
#include "question.hpp"

using namespace quinvel::literals;

namespace {

void montrer_code(std::uint8_t touche) {
  if (touche == crt::TOUCHE_ENTREE) {
    std::cout << "Le code ascii du symbole saisi :   vaut : " << int{touche} << '\n';
    return;
  }
  std::cout << "Le code ascii du symbole saisi : " << static_cast<char>(touche) << " vaut : "
            << int{touche} << '\n';
}

}  // namespace

// Each key gets its line, Escape included, before the loop looks at it.
// Each answer to a key reaches the terminal in one piece.
void AFFICHER_CODE_TOUCHE() {
  crt::BEGIN_GROUP();
  std::uint8_t touche = ' ';
  while (!EST_OUI(touche)) {
    crt::CLRSCR();
    std::cout << "Saisissez le caractère pour connaître son code ascii, \"echapp\" pour sortir"_latin1
              << '\n';
    while (touche != crt::TOUCHE_ECHAP) {
      touche = crt::READKEY();
      montrer_code(touche);
    }
    std::cout << '\n';
    POSER_QUESTION_DE_SORTIE();
    touche = crt::READKEY();
  }
  crt::CLRSCR();
  crt::END_GROUP();
}
