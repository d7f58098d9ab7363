// A program of a library user's, written with the public names alone: the
// colours and the key codes. argv[1] names what it shows:
//   couleurs  row 1: "A".."P" in the sixteen text colours, NOIR to BLANC,
//             on black; row 2: "a".."h" white on the eight backgrounds;
//             row 3: a blinking red "X"; row 4: "P" through ECRIRE_PERSO
//             in yellow on blue; then "fin", a key, and the end.
//   touches   one row per key: the name of the key code READKEY gives
//             (the second code's name for a special key), until "q";
//             then "fin", a key, and the end.
#include <cstdint>
#include <string_view>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

namespace {

constexpr std::uint8_t couleurs_du_texte[] = {
    crt::NOIR,       crt::BLEU,       crt::VERT,       crt::CYAN,
    crt::ROUGE,      crt::MAGENTA,    crt::MARRON,     crt::GRIS_CLAIR,
    crt::GRIS_FONCE, crt::BLEU_CLAIR, crt::VERT_CLAIR, crt::CYAN_CLAIR,
    crt::ROUGE_CLAIR, crt::MAGENTA_CLAIR, crt::JAUNE, crt::BLANC,
};
constexpr std::uint8_t couleurs_du_fond[] = {
    crt::NOIR, crt::BLEU, crt::VERT, crt::CYAN, crt::ROUGE, crt::MAGENTA, crt::MARRON, crt::GRIS_CLAIR,
};

void couleurs() {
  crt::TEXTBACKGROUND(crt::NOIR);
  crt::CLRSCR();
  char lettre = 'A';
  for (std::uint8_t couleur : couleurs_du_texte) {
    crt::TEXTCOLOR(couleur);
    crt::WRITE_CHAR(lettre++);
  }
  crt::GOTOXY(1, 2);
  crt::TEXTCOLOR(crt::BLANC);
  lettre = 'a';
  for (std::uint8_t fond : couleurs_du_fond) {
    crt::TEXTBACKGROUND(fond);
    crt::WRITE_CHAR(lettre++);
  }
  crt::GOTOXY(1, 3);
  crt::TEXTBACKGROUND(crt::NOIR);
  crt::TEXTCOLOR(crt::ROUGE + crt::CLIGNOTANT);
  crt::WRITE_CHAR('X');
  crt::GOTOXY(1, 4);
  quinvel::ECRIRE_PERSO("P", quinvel::JAUNE, quinvel::BLEU);
  crt::GOTOXY(1, 5);
  crt::WRITE("fin");
  crt::READKEY();
}

struct Nom {
  std::uint8_t code;
  std::string_view nom;
};

constexpr Nom touches_simples[] = {
    {crt::TOUCHE_ENTREE, "ENTREE"},
    {crt::TOUCHE_ECHAP, "ECHAP"},
    {crt::TOUCHE_RETOUR_ARRIERE, "RETOUR_ARRIERE"},
};

constexpr Nom touches_speciales[] = {
    {crt::CODE_HAUT, "HAUT"},
    {crt::CODE_BAS, "BAS"},
    {crt::CODE_DROITE, "DROITE"},
    {crt::CODE_GAUCHE, "GAUCHE"},
    {crt::CODE_DEBUT, "DEBUT"},
    {crt::CODE_FIN, "FIN"},
    {crt::CODE_PAGE_PRECEDENTE, "PAGE_PRECEDENTE"},
    {crt::CODE_PAGE_SUIVANTE, "PAGE_SUIVANTE"},
    {crt::CODE_INSERTION, "INSERTION"},
    {crt::CODE_SUPPRESSION, "SUPPRESSION"},
    {crt::CODE_F1, "F1"},
    {crt::CODE_F2, "F2"},
    {crt::CODE_F3, "F3"},
    {crt::CODE_F4, "F4"},
    {crt::CODE_F5, "F5"},
    {crt::CODE_F6, "F6"},
    {crt::CODE_F7, "F7"},
    {crt::CODE_F8, "F8"},
    {crt::CODE_F9, "F9"},
    {crt::CODE_F10, "F10"},
    {crt::CODE_F11, "F11"},
    {crt::CODE_F12, "F12"},
    {crt::CODE_MAJ_F3, "MAJ_F3"},
    {crt::CODE_MAJ_F4, "MAJ_F4"},
    {crt::CODE_MAJ_F5, "MAJ_F5"},
    {crt::CODE_MAJ_F6, "MAJ_F6"},
    {crt::CODE_MAJ_F7, "MAJ_F7"},
    {crt::CODE_MAJ_F8, "MAJ_F8"},
    {crt::CODE_MAJ_F9, "MAJ_F9"},
    {crt::CODE_MAJ_F10, "MAJ_F10"},
};

// The name of the code, or the code itself when it has none.
template <std::size_t N>
void ecrire_nom(std::uint8_t code, const Nom (&noms)[N]) {
  for (const Nom& n : noms) {
    if (n.code == code) {
      crt::WRITE(n.nom);
      return;
    }
  }
  crt::WRITE_NUMBER(code);
}

void touches() {
  quinvel::INITIALISER();
  std::uint8_t code = 0;
  do {
    code = crt::READKEY();
    if (code == crt::TOUCHE_SPECIALE) {
      crt::WRITE("0 ");
      ecrire_nom(crt::READKEY(), touches_speciales);
    } else {
      ecrire_nom(code, touches_simples);
    }
    crt::WRITELN();
  } while (code != 'q');
  crt::WRITE("fin");
  crt::READKEY();
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view quoi = argc > 1 ? argv[1] : "";
  if (quoi == "couleurs") couleurs();
  if (quoi == "touches") touches();
  quinvel::RESTAURER();
  return 0;
}
