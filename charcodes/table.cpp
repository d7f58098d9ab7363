#include <cstdint>

#include "charcodes.hpp"
#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace {

constexpr std::int16_t cellules_par_ligne = 13;

void ecrire_caractere(std::int16_t code) {
  char octet = static_cast<char>(code);
  quinvel::ECRIRE_PERSO(std::string_view(&octet, 1), quinvel::JAUNE, quinvel::CYAN);
}

void ecrire_cellule(std::int16_t code, const quinvel::TEXTE& separateur) {
  crt::WRITE_NUMBER(code);
  crt::WRITE(separateur.view());
  ecrire_caractere(code);
}

void ecrire_cellule_suivante(std::int16_t code, const quinvel::TEXTE& separateur) {
  crt::WRITE(separateur.view());
  ecrire_cellule(code, separateur);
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
    ecrire_cellule(code, separateur);
    while (cellules < cellules_par_ligne) {
      ++code;
      ecrire_cellule_suivante(code, separateur);
      ++cellules;
    }
    crt::WRITELN();
  }
  ++code;
  ecrire_cellule(code, separateur);
  ++code;
  ecrire_cellule_suivante(code, separateur);
  crt::WRITELN();
  quinvel::FINIR_LIGNE();
  crt::END_GROUP();
}
