#include <cstdint>

#include "charcodes.hpp"
#include "quinvel/crt.hpp"
#include "question.hpp"

using namespace quinvel::literals;

namespace {

// Entering 0 ends the entry loop; the key variable then holds "Q".
constexpr std::uint8_t fin_de_saisie = 'Q';

void montrer_caractere(const quinvel::TEXTE& saisie) {
  crt::WRITE("Le symbole du code ascii : ");
  crt::WRITE(saisie.view());
  crt::WRITE("  correspond à : "_latin1);
  crt::WRITE_CHAR(static_cast<char>(quinvel::STR2INT(saisie)));
  crt::WRITELN();
}

}  // namespace

// Each answer to a key reaches the terminal in one piece.
void AFFICHER_CARACTERE() {
  crt::BEGIN_GROUP();
  std::uint8_t touche = ' ';
  while (!EST_OUI(touche)) {
    crt::CLRSCR();
    crt::WRITE("Saisissez le code ascii pour connaître son caractère, et 0 pour quitter"_latin1);
    crt::WRITELN();
    while (touche != fin_de_saisie) {
      quinvel::TEXTE saisie = quinvel::CONTROLER_SAISIE(0, 255);
      if (saisie == "0") {
        touche = fin_de_saisie;
      } else {
        montrer_caractere(saisie);
      }
    }
    crt::WRITELN();
    POSER_QUESTION_DE_SORTIE();
    touche = crt::READKEY();
  }
  crt::CLRSCR();
  crt::END_GROUP();
}
