// Another terminal library between DETACH and ATTACH: ncurses takes the
// terminal by standard output and gives it back, then the console draws
// again.
#include <ncurses.h>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

int main() {
  quinvel::INITIALISER();
  crt::WRITE("quinvel");
  crt::DETACH();
  initscr();
  cbreak();
  noecho();
  mvaddstr(2, 0, "ncurses ici");
  refresh();
  int key = getch();
  endwin();
  crt::ATTACH(0, 1);
  crt::GOTOXY(3, 6);
  quinvel::ECRIRE_TIT(key == 'x' ? "titre" : "autre touche");
  crt::WRITE("suite");
  crt::READKEY();
  quinvel::RESTAURER();
  return 0;
}
