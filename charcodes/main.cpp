// The console attaches itself to the terminal before main() and gives the
// terminal its mode back after it; arguments are not read.
#include "charcodes.hpp"
#include "quinvel/quinvel.hpp"

int main() {
  quinvel::INITIALISER();
  MENU_PRINCIPAL();
  quinvel::RESTAURER();
  return 0;
}
