#include <cstdint>
#include <iostream>

#include "charcodes.hpp"
#include "quinvel/quinvel.hpp"

namespace {

constexpr std::int16_t cellules_par_ligne = 13;

void ecrire_caractere(std::int16_t code) {
  char octet = static_cast<char>(code);
  quinvel::ECRIRE_PERSO(std::string_view(&octet, 1), quinvel::JAUNE, quinvel::CYAN);
}

}  // namespace

// Rows of 13 cells "code character"; each row begins with the code that
// ended the row before. The table is written from where the cursor stands,
// and reaches the terminal in one piece.
void AFFICHER_TABLE() {
  crt::BEGIN_GROUP();
  const quinvel::TEXTE separateur = " ";
  std::int16_t code = 1;
  while (code < 243) {
    std::int16_t cellules = 1;
    std::cout << code << separateur.view();
    ecrire_caractere(code);
    while (cellules < cellules_par_ligne) {
      ++code;
      std::cout << separateur.view() << code << separateur.view();
      ecrire_caractere(code);
      ++cellules;
    }
    std::cout << '\n';
  }
  ++code;
  std::cout << code << separateur.view();
  ecrire_caractere(code);
  ++code;
  std::cout << separateur.view() << code << separateur.view();
  ecrire_caractere(code);
  std::cout << '\n';
  quinvel::FINIR_LIGNE();
  crt::END_GROUP();
}
