#include <cstdint>
#include <iostream>

#include "charcodes.hpp"
#include "quinvel/crt.hpp"
#include "question.hpp"

using namespace quinvel::literals;

namespace {

// Entering 0 ends the entry loop; the key variable then holds "Q".
constexpr std::uint8_t fin_de_saisie = 'Q';

}  // namespace

// Each answer to a key reaches the terminal in one piece.
void AFFICHER_CARACTERE() {
  crt::BEGIN_GROUP();
  std::uint8_t touche = ' ';
  while (!EST_OUI(touche)) {
    crt::CLRSCR();
    std::cout << "Saisissez le code ascii pour connaître son caractère, et 0 pour quitter"_latin1
              << '\n';
    while (touche != fin_de_saisie) {
      quinvel::TEXTE saisie = quinvel::CONTROLER_SAISIE(0, 255);
      if (saisie == "0") {
        touche = fin_de_saisie;
      } else {
        std::cout << "Le symbole du code ascii : " << saisie.view()
                  << "  correspond à : "_latin1 << static_cast<char>(quinvel::STR2INT(saisie))
                  << '\n';
      }
    }
    std::cout << '\n';
    POSER_QUESTION_DE_SORTIE();
    touche = crt::READKEY();
  }
  crt::CLRSCR();
  crt::END_GROUP();
}
