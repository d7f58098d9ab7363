// Number entry at the cursor, and its range check.
#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"
#include "touche.hpp"

namespace quinvel {
namespace {

// Where the entry began. Its row follows the screen when it scrolls: a
// long entry on the bottom rows, or a window made lower.
struct Position {
  int colonne = 1;
  int ligne_ecrite = 1;
  unsigned long defilement = 0;  // SCROLLED() when the row was taken
  int ligne() const { return ligne_ecrite - static_cast<int>(crt::SCROLLED() - defilement); }
};

Position position_du_curseur() { return {crt::WHEREX(), crt::WHEREY(), crt::SCROLLED()}; }

void aller_a(int colonne, int ligne) {
  crt::GOTOXY(static_cast<std::uint8_t>(colonne), static_cast<std::uint8_t>(ligne));
}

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
    aller_a(colonne, ligne);
    --t.montres;
  }
  crt::CLREOL();
  TRONQUER(t.saisie);
}

// The cells from `premiere` to `derniere` of a row become blanks again:
// to the right edge with a clear, short of it with blanks, so that nothing
// beside them is touched.
void effacer_cellules(int ligne, int premiere, int derniere) {
  if (ligne < 1 || ligne > crt::SCREENHEIGHT()) return;
  aller_a(premiere, ligne);
  if (derniere >= crt::SCREENWIDTH()) {
    crt::CLREOL();
    return;
  }
  for (int colonne = premiere; colonne <= derniere; ++colonne) crt::WRITE(" ");
}

// A refused attempt's digits go with it, on every row they reached, and
// only they. The next attempt starts where this one did, or at the top left
// when that row has scrolled away.
void effacer_tentative(const Tentative& t, Position& debut) {
  int derniere_rangee = rangees_suivantes(t.montres, debut);
  for (int r = derniere_rangee; r >= 0 && t.montres > 0; --r) {
    int premiere = r == 0 ? debut.colonne : 1;
    int derniere = r == derniere_rangee ? colonne_du_chiffre(t.montres, debut) : crt::SCREENWIDTH();
    effacer_cellules(debut.ligne() + r, premiere, derniere);
  }
  if (debut.ligne() < 1) debut = {1, 1, crt::SCROLLED()};
  aller_a(debut.colonne, debut.ligne());
}

// Keys until Enter.
Tentative tentative(const Position& debut) {
  Tentative t;
  std::uint8_t touche = crt::READKEY();
  while (touche != crt::TOUCHE_ENTREE) {
    TEXTE caractere = texte_de_touche(touche);
    if (ISNUM(caractere)) {
      crt::WRITE(caractere.view());
      t.saisie += caractere.view();
      ++t.montres;
    } else if (touche == crt::TOUCHE_RETOUR_ARRIERE) {
      effacer_dernier(t, debut);
    }
    touche = crt::READKEY();
  }
  return t;
}

}  // namespace

// The line is ended from the start position; when that row has scrolled
// away, the cursor goes to the top left, the row below it.
void finir_la_ligne(const Position& debut) {
  if (debut.ligne() < 1) {
    aller_a(1, 1);
    return;
  }
  aller_a(debut.colonne, debut.ligne());
  crt::WRITELN();
}

// Each answer to a key reaches the terminal in one piece.
TEXTE SAISIR_NOMBRE() noexcept {
  crt::BEGIN_GROUP();
  Position debut = position_du_curseur();
  for (;;) {
    Tentative t = tentative(debut);
    if (ISNUM(t.saisie)) {
      finir_la_ligne(debut);
      crt::END_GROUP();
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
