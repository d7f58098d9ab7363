// A menu of two entries: the first asks for a number from 1 to 100 and
// shows it on a message band (Enter goes on), the second leaves.
#include "quinvel/quinvel.hpp"

using namespace quinvel::literals;

int main() {
  quinvel::INITIALISER();
  quinvel::TABMENU menu;
  menu.TITRE = "Exemple";
  menu.NB_CHOIX = 2;
  menu.CHOIX[1] = "Saisir un nombre";
  menu.CHOIX[2] = "Quitter";
  while (quinvel::GERE_MENU(menu) == 1) {
    quinvel::TEXTE message = "Nombre accepté : "_latin1;
    message += quinvel::CONTROLER_SAISIE(1, 100).view();
    quinvel::ECRIRE_MSG(message);
  }
  quinvel::RESTAURER();
}
