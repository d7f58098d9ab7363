// A library program that shows the screen's size as the console knows it
// after every key, until q.
#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

int main() {
  for (;;) {
    crt::CLRSCR();
    crt::WRITE("taille ");
    crt::WRITE_NUMBER(crt::SCREENWIDTH());
    crt::WRITE("x");
    crt::WRITE_NUMBER(crt::SCREENHEIGHT());
    if (crt::READKEY() == 'q') return 0;
  }
}
