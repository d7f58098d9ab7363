// A menu record used out of its limits, in a build that checks them
// (QUINVEL_CHECK_LIMITS 1, as without NDEBUG) or one that does not.
#include <cstring>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

namespace {

quinvel::TABMENU two_entries() {
  quinvel::TABMENU menu;
  menu.TITRE = "Essai";
  menu.NB_CHOIX = 2;
  menu.CHOIX[1] = "un";
  menu.CHOIX[2] = "deux";
  return menu;
}

quinvel::TABMENU menu_for(const char* fault) {
  quinvel::TABMENU menu = two_entries();
  if (std::strcmp(fault, "index0") == 0) {
    menu.CHOIX[0] = "zero";
  } else if (std::strcmp(fault, "index21") == 0) {
    menu.CHOIX[21] = "vingt et un";
  } else if (std::strcmp(fault, "count25") == 0) {
    for (int i = 1; i <= quinvel::MAX_CHOIX; ++i) menu.CHOIX[i] = quinvel::INT2STR(i * 10);
    menu.NB_CHOIX = 25;
  } else {
    menu.NB_CHOIX = 0;
  }
  return menu;
}

}  // namespace

// guest_limits <index0 | index21 | count25 | empty>: the menu, then its
// choice written below it.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  quinvel::INITIALISER();
  std::int16_t chosen = quinvel::GERE_MENU(menu_for(argv[1]));
  crt::WRITE("choix ");
  crt::WRITE_NUMBER(chosen);
  crt::READKEY();
  quinvel::RESTAURER();
  return 0;
}
