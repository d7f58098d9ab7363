// Number entry at the cursor, and its range check.
#include "quinvel/crt.hpp"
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

// One attempt: the text typed and the number of digits it shows on the
// screen, those kept beyond the text's capacity included. The leading blank
// is not part of what was typed; it keeps the text non-empty for the number
// reading.
struct Tentative {
  TEXTE saisie = " ";
  int montres = 0;
};

// The digits run on from the start position and wrap at the right edge.
int colonne_du_chiffre(int rang, const Position& debut) {
  return (debut.colonne - 1 + rang - 1) % crt::SCREENWIDTH() + 1;
}

int rangees_suivantes(int montres, const Position& debut) {
  return montres > 0 ? (debut.colonne - 1 + montres - 1) / crt::SCREENWIDTH() : 0;
}

// Backspace takes back the last digit, and never goes left of where the
// entry began, so that nothing written before it on the row is erased. The
// last digit may fill the last column, the cursor staying on it, or end
// the row above the cursor.
void effacer_dernier(Tentative& t, const Position& debut) {
  if (t.montres > 0) {
    int colonne = colonne_du_chiffre(t.montres, debut);
    int ligne = crt::WHEREY();
    if (colonne > crt::WHEREX()) --ligne;
    crt::GOTOXY(static_cast<std::uint8_t>(colonne), static_cast<std::uint8_t>(ligne));
    --t.montres;
  }
  crt::CLREOL();
  TRONQUER(t.saisie);
}

// A refused attempt's digits go with it, on every row they reached.
void effacer_tentative(const Tentative& t, const Position& debut) {
  for (int r = rangees_suivantes(t.montres, debut); r >= 1; --r) {
    int ligne = debut.ligne + r;
    if (ligne > crt::SCREENHEIGHT()) continue;
    crt::GOTOXY(1, static_cast<std::uint8_t>(ligne));
    crt::CLREOL();
  }
  crt::GOTOXY(debut.colonne, debut.ligne);
  crt::CLREOL();
}

// Keys until Enter.
Tentative tentative(const Position& debut) {
  Tentative t;
  std::uint8_t touche = crt::READKEY();
  while (touche != entree) {
    TEXTE caractere = texte_de_touche(touche);
    if (ISNUM(caractere)) {
      crt::WRITE(caractere.view());
      t.saisie += caractere.view();
      ++t.montres;
    } else if (touche == retour_arriere) {
      effacer_dernier(t, debut);
    }
    touche = crt::READKEY();
  }
  return t;
}

}  // namespace

TEXTE SAISIR_NOMBRE() noexcept {
  Position debut{crt::WHEREX(), crt::WHEREY()};
  for (;;) {
    Tentative t = tentative(debut);
    if (ISNUM(t.saisie)) {
      crt::GOTOXY(debut.colonne, debut.ligne);
      crt::WRITELN();
      return INT2STR(STR2INT(t.saisie));
    }
    effacer_tentative(t, debut);
  }
}

TEXTE CONTROLER_SAISIE(std::int32_t plus_petit, std::int32_t plus_grand) noexcept {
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
