// Number entry at the cursor, and its range check.
#include "crt/crt.hpp"
#include "quinvel/quinvel.hpp"
#include "touche.hpp"

namespace quinvel {
namespace {

constexpr std::uint8_t entree = 13;
constexpr std::uint8_t retour_arriere = 8;

struct Position {
  std::uint8_t colonne;
  std::uint8_t ligne;
};

// Backspace takes back the last digit, and never goes left of where the
// entry began, so that nothing written before it on the row is erased.
void effacer_dernier(TEXTE& saisie, const Position& debut) {
  if (crt::WHEREX() > debut.colonne)
    crt::GOTOXY(static_cast<std::uint8_t>(crt::WHEREX() - 1), crt::WHEREY());
  crt::CLREOL();
  TRONQUER(saisie);
}

// One attempt: keys until Enter. The leading blank is not part of what
// was typed; it keeps the text non-empty for the number reading.
TEXTE tentative(const Position& debut) {
  TEXTE saisie = " ";
  std::uint8_t touche = crt::READKEY();
  while (touche != entree) {
    TEXTE caractere = texte_de_touche(touche);
    if (ISNUM(caractere)) {
      crt::WRITE(caractere.view());
      saisie += caractere.view();
    } else if (touche == retour_arriere) {
      effacer_dernier(saisie, debut);
    }
    touche = crt::READKEY();
  }
  return saisie;
}

}  // namespace

TEXTE SAISIR_NOMBRE() {
  Position debut{crt::WHEREX(), crt::WHEREY()};
  for (;;) {
    TEXTE saisie = tentative(debut);
    crt::GOTOXY(debut.colonne, debut.ligne);
    if (ISNUM(saisie)) {
      crt::WRITELN();
      return INT2STR(STR2INT(saisie));
    }
    crt::CLREOL();  // the digits of a refused attempt go with it
  }
}

TEXTE CONTROLER_SAISIE(std::int32_t plus_petit, std::int32_t plus_grand) {
  for (;;) {
    TEXTE saisie = SAISIR_NOMBRE();
    if (!ISNUM(saisie)) continue;
    std::int32_t valeur = STR2INT(saisie);
    if (valeur >= plus_petit && valeur <= plus_grand) return saisie;
    TEXTE message = "Le nombre doit être compris entre "_latin1;
    message += INT2STR(plus_petit).view();
    message += " et ";
    message += INT2STR(plus_grand).view();
    ECRIRE_ERR(message);
  }
}

}  // namespace quinvel
