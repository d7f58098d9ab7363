#include "charcodes.hpp"
#include "quinvel/quinvel.hpp"

using namespace quinvel::literals;

namespace {

quinvel::TABMENU menu_principal() {
  quinvel::TABMENU menu;
  menu.TITRE = "--------- CODE ASCII ---------";
  menu.NB_CHOIX = 4;
  menu.CHOIX[1] = "Afficher le code d'une touche";
  menu.CHOIX[2] = "Afficher le caractère correspondant à un code."_latin1;
  menu.CHOIX[3] = "Afficher la table ascii";
  menu.CHOIX[4] = "Quitter le programme";
  return menu;
}

}  // namespace

// The last entry quits; the others each run their function and come back.
// The answer to the Enter that chooses, the menu's last line ends and the
// function's first screen, leaves in one piece.
void MENU_PRINCIPAL() {
  const quinvel::TABMENU menu = menu_principal();
  std::int16_t choix = 0;
  do {
    crt::BEGIN_GROUP();
    choix = quinvel::GERE_MENU(menu);
    switch (choix) {
      case 1: AFFICHER_CODE_TOUCHE(); break;
      case 2: AFFICHER_CARACTERE(); break;
      case 3: AFFICHER_TABLE(); break;
      default: break;
    }
    crt::END_GROUP();
  } while (choix != menu.NB_CHOIX);
}
