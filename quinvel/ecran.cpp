// Screen set-up and the line writers. Every writer leaves white on cyan in
// force when it returns.
#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace quinvel {
namespace {

constexpr std::int16_t blanc = 15;
constexpr std::int16_t noir = 0;
constexpr std::int16_t cyan = 3;
constexpr std::int16_t rouge = 4;
constexpr std::int16_t bleu = 1;
constexpr std::int16_t jaune = 14;
constexpr std::uint8_t entree = 13;

void couleurs_normales() { INI_COUL(blanc, cyan); }

void ecrire_ligne(const TEXTE& texte, std::int16_t couleur, std::int16_t fond) {
  INI_COUL(couleur, fond);
  crt::CLREOL();
  crt::WRITE(texte.view());
  couleurs_normales();
  crt::WRITELN();
}

void ecrire_bande(const TEXTE& texte, std::int16_t couleur, std::int16_t fond) {
  INI_COUL(couleur, fond);
  crt::CLREOL();
  crt::WRITE(texte.view());
  FINIR_LIGNE();
  couleurs_normales();
}

}  // namespace

void INI_COUL(std::int16_t couleur_texte, std::int16_t couleur_fond) noexcept {
  crt::TEXTCOLOR(static_cast<std::uint8_t>(couleur_texte));
  crt::TEXTBACKGROUND(static_cast<std::uint8_t>(couleur_fond));
}

void INITIALISER() noexcept {
  couleurs_normales();
  crt::CLRSCR();
}

void RESTAURER() noexcept {
  crt::TEXTCOLOR(blanc);
  crt::TEXTBACKGROUND(noir);
  crt::CLRSCR();
}

void ECRIRE_TIT(TEXTE texte) noexcept { ecrire_ligne(texte, rouge, cyan); }
void ECRIRE_MEN(TEXTE texte) noexcept { ecrire_ligne(texte, jaune, cyan); }
void ECRIRE_ERR(TEXTE texte) noexcept { ecrire_bande(texte, jaune, rouge); }
void ECRIRE_MSG(TEXTE texte) noexcept { ecrire_bande(texte, jaune, bleu); }

void FINIR_LIGNE() noexcept {
  std::uint8_t touche = crt::READKEY();
  while (touche != entree) {
    crt::CLREOL();
    touche = crt::READKEY();
  }
  crt::WRITELN();
}

void ECRIRE_PERSO(TEXTE texte, std::int16_t couleur_texte, std::int16_t couleur_fond) noexcept {
  INI_COUL(couleur_texte, couleur_fond);
  crt::WRITE(texte.view());
  couleurs_normales();
}

}  // namespace quinvel
