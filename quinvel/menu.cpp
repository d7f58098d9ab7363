// The menu engine: a title, numbered entries, the prompt " Votre choix : "
// and a dialogue in which "+" and "-" move the highlight, digits choose by
// number and Enter confirms.
#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"
#include "touche.hpp"

namespace quinvel {
namespace {

// Where the answer to the prompt is written.
// Where the answer to the prompt is written. The row follows the screen
// when it scrolls (a window made lower).
struct Reponse {
  std::uint8_t colonne = 1;
  int ligne_dessinee = 1;
  unsigned long defilement = 0;  // SCROLLED() when the menu was drawn
  int ligne() const { return ligne_dessinee - static_cast<int>(crt::SCROLLED() - defilement); }
};

// The entries the engine may read: never past the record's 20, none when
// the count is below 1.
std::int16_t nombre_entrees(const TABMENU& menu) {
  if (menu.NB_CHOIX < 1) return 0;
  return menu.NB_CHOIX > MAX_CHOIX ? MAX_CHOIX : menu.NB_CHOIX;
}

bool entree_existe(std::int16_t i, const TABMENU& menu) {
  return i >= 1 && i <= nombre_entrees(menu);
}

// One row per line: a line longer than the row is cut at the right edge.
// One that fills the row leaves the cursor in the last column, so that its
// line end takes no row of its own.
TEXTE tenant_sur_une_ligne(TEXTE ligne) {
  std::size_t place = crt::SCREENWIDTH();
  if (ligne.longueur > place) ligne.longueur = static_cast<std::uint8_t>(place);
  return ligne;
}

TEXTE ligne_entree(std::int16_t i, const TABMENU& menu) {
  TEXTE ligne = "  ";
  ligne += INT2STR(i).view();
  ligne += ") ";
  ligne += menu.CHOIX[i].view();
  return tenant_sur_une_ligne(ligne);
}

// The entries stand directly above the prompt row, the last one just above.
int ligne_ecran(std::int16_t i, std::int16_t ligne_invite, const TABMENU& menu) {
  return ligne_invite - 1 - (nombre_entrees(menu) - i);
}

// True when the entry is in the record and its row on the screen.
bool aller_a_entree(std::int16_t i, std::int16_t ligne_invite, const TABMENU& menu) {
  if (!entree_existe(i, menu)) return false;
  int ligne = ligne_ecran(i, ligne_invite, menu);
  if (ligne < 1) return false;  // scrolled away on a screen too short
  crt::GOTOXY(1, static_cast<std::uint8_t>(ligne));
  crt::CLREOL();
  return true;
}

void CONTROLEINDICE(std::int16_t& indice, const TABMENU& menu) {
  if (indice < 1) indice = nombre_entrees(menu);
  if (indice > nombre_entrees(menu)) indice = 1;
}

void SURLIGNAGE(std::int16_t i, std::int16_t ligne_invite, const TABMENU& menu) {
  if (aller_a_entree(i, ligne_invite, menu)) ECRIRE_PERSO(ligne_entree(i, menu), CYAN, JAUNE);
}

void DESURLIGNAGE(std::int16_t i, std::int16_t ligne_invite, const TABMENU& menu) {
  if (aller_a_entree(i, ligne_invite, menu)) ECRIRE_MEN(ligne_entree(i, menu));
}

void montrer_reponse(std::int16_t courante, const Reponse& reponse) {
  if (reponse.ligne() < 1) return;
  crt::GOTOXY(reponse.colonne, static_cast<std::uint8_t>(reponse.ligne()));
  crt::CLREOL();
  crt::WRITE(INT2STR(courante).view());
}

TEXTE ligne_titre(const TABMENU& menu) {
  TEXTE titre = " *** ";
  titre += menu.TITRE.view();
  titre += " ***";
  return tenant_sur_une_ligne(titre);
}

Reponse dessiner(const TABMENU& menu) {
  crt::CLRSCR();
  crt::WRITELN();
  ECRIRE_TIT(ligne_titre(menu));
  for (std::int16_t i = 1; i <= nombre_entrees(menu); ++i) ECRIRE_MEN(ligne_entree(i, menu));
  crt::WRITE(" Votre choix : ");
  crt::CLREOL();
  return {crt::WHEREX(), crt::WHEREY(), crt::SCROLLED()};
}

void selectionner(std::int16_t n, std::int16_t& courante, const Reponse& reponse,
                  const TABMENU& menu) {
  if (courante != 0) DESURLIGNAGE(courante, static_cast<std::int16_t>(reponse.ligne()), menu);
  SURLIGNAGE(n, static_cast<std::int16_t>(reponse.ligne()), menu);
  courante = n;
  montrer_reponse(courante, reponse);
}

void avancer(std::uint8_t touche, std::int16_t& courante, const Reponse& reponse,
             const TABMENU& menu) {
  if (nombre_entrees(menu) == 0) return;
  CONTROLEINDICE(courante, menu);
  DESURLIGNAGE(courante, static_cast<std::int16_t>(reponse.ligne()), menu);
  courante = static_cast<std::int16_t>(touche == '-' ? courante - 1 : courante + 1);
  CONTROLEINDICE(courante, menu);
  SURLIGNAGE(courante, static_cast<std::int16_t>(reponse.ligne()), menu);
  montrer_reponse(courante, reponse);
}

bool est_chiffre(std::uint8_t touche) { return ISNUM(texte_de_touche(touche)); }

// Digits typed in a row: the typed number keeps its low 16 bits. Returns
// the key that ended the run.
std::uint8_t suite_de_chiffres(std::uint8_t touche, std::int16_t& courante,
                               const Reponse& reponse, const TABMENU& menu) {
  std::int16_t tape = 0;
  while (touche != crt::TOUCHE_ENTREE && est_chiffre(touche) && !console_finie(touche)) {
    auto chiffre = static_cast<std::int16_t>(STR2INT(texte_de_touche(touche)));
    tape = static_cast<std::int16_t>(tape * 10 + chiffre);
    if (entree_existe(tape, menu)) {
      selectionner(tape, courante, reponse, menu);
    } else if (entree_existe(chiffre, menu)) {
      selectionner(chiffre, courante, reponse, menu);
      tape = chiffre;
    }
    touche = crt::READKEY();
  }
  return touche;
}

// The menu being shown, as a window of another width needs it.
struct MenuMontre {
  const TABMENU& menu;
  const Reponse& reponse;
  const std::int16_t& courante;
  int largeur;
};

// The window got another width: the title and the entries are written
// again, cut to the new width, so that lines cut before show whole when
// the window grows. The console calls this after it has drawn the screen
// again.
void remettre_en_page(void* contexte) noexcept {
  MenuMontre& m = *static_cast<MenuMontre*>(contexte);
  if (crt::SCREENWIDTH() == m.largeur) return;
  m.largeur = crt::SCREENWIDTH();
  auto ligne_invite = static_cast<std::int16_t>(m.reponse.ligne());
  int ligne_du_titre = ligne_ecran(1, ligne_invite, m.menu) - 1;
  if (ligne_du_titre >= 1) {
    crt::GOTOXY(1, static_cast<std::uint8_t>(ligne_du_titre));
    ECRIRE_TIT(ligne_titre(m.menu));
  }
  for (std::int16_t i = 1; i <= nombre_entrees(m.menu); ++i) {
    if (i == m.courante) SURLIGNAGE(i, ligne_invite, m.menu);
    else DESURLIGNAGE(i, ligne_invite, m.menu);
  }
  if (m.courante != 0) {
    montrer_reponse(m.courante, m.reponse);
  } else if (m.reponse.ligne() >= 1) {
    crt::GOTOXY(m.reponse.colonne, static_cast<std::uint8_t>(m.reponse.ligne()));
  }
}

}  // namespace

// The menu and each answer to a key reach the terminal in one piece: the
// console ends the group at each wait for a key, the other threads writing
// meanwhile, and takes it up again after the key at the menu's cursor, so
// that each answer is a group of its own. A menu with no entry has no
// choice to wait for.
std::int16_t detail::gerer_menu(const TABMENU& menu) noexcept {
  crt::BEGIN_GROUP();
  Reponse reponse = dessiner(menu);
  if (nombre_entrees(menu) == 0) {
    crt::WRITELN();
    crt::WRITELN();
    crt::END_GROUP();
    return 0;
  }
  std::int16_t courante = 0;
  MenuMontre montre{menu, reponse, courante, crt::SCREENWIDTH()};
  crt::RESIZE_HANDLER celui_de_l_appelant = crt::ON_RESIZE(remettre_en_page, &montre);
  bool en_cours = true;
  std::uint8_t touche = crt::READKEY();
  while (en_cours) {
    if (console_finie(touche)) {
      courante = 0;
      break;
    }
    if (est_chiffre(touche)) {
      touche = suite_de_chiffres(touche, courante, reponse, menu);
      if (touche == crt::TOUCHE_ENTREE) en_cours = false;
      continue;
    }
    if (touche == '-' || touche == '+') avancer(touche, courante, reponse, menu);
    if (touche == crt::TOUCHE_ENTREE && entree_existe(courante, menu)) en_cours = false;
    else touche = crt::READKEY();
  }
  crt::ON_RESIZE(celui_de_l_appelant.redraw, celui_de_l_appelant.context);
  crt::WRITELN();
  crt::WRITELN();
  crt::END_GROUP();
  return courante;
}

}  // namespace quinvel
