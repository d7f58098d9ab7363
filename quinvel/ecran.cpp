// Screen set-up and the line writers. Every writer leaves white on cyan in
// force when it returns.
#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"
#include "touche.hpp"

namespace quinvel {
namespace {

void couleurs_normales() { INI_COUL(BLANC, CYAN); }

// Each writer reaches the terminal in one piece.
void ecrire_ligne(const TEXTE& texte, std::int16_t couleur, std::int16_t fond) {
  crt::BEGIN_GROUP();
  INI_COUL(couleur, fond);
  crt::CLREOL();
  crt::WRITE(texte.view());
  couleurs_normales();
  crt::WRITELN();
  crt::END_GROUP();
}

// Inside a group, which each wait ends for the while: each key's answer
// goes out on its own, where the line stands.
void attendre_entree() {
  std::uint8_t touche = crt::READKEY();
  while (touche != crt::TOUCHE_ENTREE && !console_finie(touche)) {
    crt::CLREOL();
    touche = crt::READKEY();
  }
}

// The normal colours come back before the line end: on the bottom row the
// line end scrolls a new row in, which terminals fill with the background
// in force, and that row must not be a band. The band, and each answer to
// a key, reach the terminal in one piece.
void ecrire_bande(const TEXTE& texte, std::int16_t couleur, std::int16_t fond) {
  crt::BEGIN_GROUP();
  INI_COUL(couleur, fond);
  crt::CLREOL();
  crt::WRITE(texte.view());
  attendre_entree();
  couleurs_normales();
  crt::WRITELN();
  crt::END_GROUP();
}

}  // namespace

void INI_COUL(std::int16_t couleur_texte, std::int16_t couleur_fond) noexcept {
  crt::TEXTCOLOR(static_cast<std::uint8_t>(couleur_texte));
  crt::TEXTBACKGROUND(static_cast<std::uint8_t>(couleur_fond));
}

void INITIALISER() noexcept {
  crt::BEGIN_GROUP();
  couleurs_normales();
  crt::CLRSCR();
  crt::END_GROUP();
}

void RESTAURER() noexcept {
  crt::BEGIN_GROUP();
  crt::TEXTCOLOR(BLANC);
  crt::TEXTBACKGROUND(NOIR);
  crt::CLRSCR();
  crt::END_GROUP();
}

void ECRIRE_TIT(TEXTE texte) noexcept { ecrire_ligne(texte, ROUGE, CYAN); }
void ECRIRE_MEN(TEXTE texte) noexcept { ecrire_ligne(texte, JAUNE, CYAN); }
void ECRIRE_ERR(TEXTE texte) noexcept { ecrire_bande(texte, JAUNE, ROUGE); }
void ECRIRE_MSG(TEXTE texte) noexcept { ecrire_bande(texte, JAUNE, BLEU); }

void FINIR_LIGNE() noexcept {
  crt::BEGIN_GROUP();
  attendre_entree();
  crt::WRITELN();
  crt::END_GROUP();
}

void ECRIRE_PERSO(TEXTE texte, std::int16_t couleur_texte, std::int16_t couleur_fond) noexcept {
  crt::BEGIN_GROUP();
  INI_COUL(couleur_texte, couleur_fond);
  crt::WRITE(texte.view());
  couleurs_normales();
  crt::END_GROUP();
}

}  // namespace quinvel
