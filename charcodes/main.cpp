// The console attaches itself to the terminal before main() and gives the
// terminal its mode back after it; arguments are not read.
#include "charcodes.hpp"
#include "quinvel/quinvel.hpp"

int main() {
  // The start leaves with the first menu, in one write: its clear of the
  // screen then gives way to the menu's.
  crt::BEGIN_GROUP();
  quinvel::INITIALISER();
  MENU_PRINCIPAL();
  crt::END_GROUP();
  quinvel::RESTAURER();
  return 0;
}
