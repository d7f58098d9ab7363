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

// The digits shown, as many as the largest screen holds, so that they can
// be laid out again when the width changes.
constexpr int chiffres_max = 255 * 255;
char chiffres_montres[chiffres_max];

int chiffres_gardes(const Tentative& t) { return t.saisie.longueur > 0 ? t.saisie.longueur - 1 : 0; }

// The entry being typed, as a window of another width needs it.
struct Saisie {
  Position debut;
  Tentative t;
  int largeur = 80;  // the width its digits are laid out in
};

// The digits run on from the start position and wrap at the right edge.
int colonne_du_chiffre(int rang, const Position& debut, int largeur) {
  return (debut.colonne - 1 + rang - 1) % largeur + 1;
}

int rangees_suivantes(int montres, const Position& debut, int largeur) {
  return montres > 0 ? (debut.colonne - 1 + montres - 1) / largeur : 0;
}

// Backspace takes back the last digit, and never goes left of where the
// entry began, so that nothing written before it on the row is erased. The
// last digit may fill the last column, the cursor staying on it, or end
// the row above the cursor. A digit shown past the text's capacity was
// never kept: the text loses a digit only when its last one goes.
void effacer_dernier(Saisie& e) {
  Tentative& t = e.t;
  bool garde = t.montres <= chiffres_gardes(t);
  if (t.montres > 0) {
    int colonne = colonne_du_chiffre(t.montres, e.debut, e.largeur);
    int ligne = crt::WHEREY();
    if (colonne > crt::WHEREX()) --ligne;
    aller_a(colonne, ligne);
    --t.montres;
  }
  crt::CLREOL();
  if (garde) TRONQUER(t.saisie);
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

// The start position when its row has scrolled away above the screen: the
// top left.
void debut_sur_l_ecran(Position& debut) {
  if (debut.ligne() < 1) debut = {1, 1, crt::SCROLLED()};
}

// A refused attempt's digits go with it, on every row they reached, and
// only they. The next attempt starts where this one did, or at the top left
// when that row has scrolled away.
void effacer_tentative(Saisie& e) {
  const Tentative& t = e.t;
  int derniere_rangee = rangees_suivantes(t.montres, e.debut, e.largeur);
  for (int r = derniere_rangee; r >= 0 && t.montres > 0; --r) {
    int premiere = r == 0 ? e.debut.colonne : 1;
    int derniere = r == derniere_rangee ? colonne_du_chiffre(t.montres, e.debut, e.largeur) : e.largeur;
    effacer_cellules(e.debut.ligne() + r, premiere, derniere);
  }
  debut_sur_l_ecran(e.debut);
  aller_a(e.debut.colonne, e.debut.ligne());
}

// The window got another width: the digits are laid out again from the
// start position, so that the screen shows every digit the entry holds,
// and the rows they took before are cleared. The console calls this after
// it has drawn the screen again.
void remettre_en_page(void* contexte) noexcept {
  Saisie& e = *static_cast<Saisie*>(contexte);
  int largeur = crt::SCREENWIDTH();
  if (largeur == e.largeur) return;
  int rangees = rangees_suivantes(e.t.montres, e.debut, e.largeur);
  for (int r = 0; r <= rangees && e.t.montres > 0; ++r)
    effacer_cellules(e.debut.ligne() + r, r == 0 ? e.debut.colonne : 1, largeur);
  e.largeur = largeur;
  if (e.debut.colonne > largeur) e.debut.colonne = largeur;
  debut_sur_l_ecran(e.debut);
  aller_a(e.debut.colonne, e.debut.ligne());
  crt::WRITE(std::string_view(chiffres_montres, static_cast<std::size_t>(e.t.montres)));
}

// Keys until Enter.
void tentative(Saisie& e) {
  e.t = Tentative{};
  std::uint8_t touche = crt::READKEY();
  while (touche != crt::TOUCHE_ENTREE && !console_finie(touche)) {
    TEXTE caractere = texte_de_touche(touche);
    if (ISNUM(caractere) && e.t.montres < chiffres_max) {
      crt::WRITE(caractere.view());
      e.t.saisie += caractere.view();
      chiffres_montres[e.t.montres++] = static_cast<char>(touche);
    } else if (touche == crt::TOUCHE_RETOUR_ARRIERE) {
      effacer_dernier(e);
    }
    touche = crt::READKEY();
  }
}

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

}  // namespace

// Each answer to a key reaches the terminal in one piece: the console ends
// the group at each wait, the other threads writing meanwhile, and takes
// it up again after the key where the entry stands.
TEXTE SAISIR_NOMBRE() noexcept {
  crt::BEGIN_GROUP();
  Saisie e;
  e.debut = position_du_curseur();
  e.largeur = crt::SCREENWIDTH();
  crt::RESIZE_HANDLER celui_de_l_appelant = crt::ON_RESIZE(remettre_en_page, &e);
  for (;;) {
    tentative(e);
    if (console_finie(crt::TOUCHE_FIN)) {
      crt::ON_RESIZE(celui_de_l_appelant.redraw, celui_de_l_appelant.context);
      crt::END_GROUP();
      return TEXTE{};
    }
    if (ISNUM(e.t.saisie)) {
      crt::ON_RESIZE(celui_de_l_appelant.redraw, celui_de_l_appelant.context);
      finir_la_ligne(e.debut);
      crt::END_GROUP();
      return INT2STR(STR2INT(e.t.saisie));
    }
    effacer_tentative(e);
  }
}

TEXTE CONTROLER_SAISIE(std::int32_t plus_petit, std::int32_t plus_grand) noexcept {
  for (;;) {
    TEXTE saisie = SAISIR_NOMBRE();
    if (saisie.empty()) return saisie;  // the console has ended
    if (!ISNUM(saisie)) continue;
    std::int32_t valeur = STR2INT(saisie);
    if (valeur >= plus_petit && valeur <= plus_grand) return saisie;
    TEXTE message = "Le nombre doit être compris entre "_latin1;
    message += INT2STR(plus_petit).view();
    message += " et ";
    message += INT2STR(plus_grand).view();
    ECRIRE_ERR(message);
    if (console_finie(crt::TOUCHE_FIN)) return TEXTE{};
  }
}

}  // namespace quinvel
