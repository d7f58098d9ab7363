// Output the console did not make, then console operations: standard
// error on the same terminal, or a child run between DETACH and ATTACH.
// The clear, the erase and the move that follow must not trust a picture
// of the screen that this output made wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

namespace {

void error_text(const char* path) {
  if (std::strcmp(path, "cerr") == 0) {
    std::cerr << "ERREUR";
  } else if (std::strcmp(path, "stderr") == 0) {
    std::fputs("ERREUR", stderr);
  } else {
    crt::DETACH();
    if (std::system("printf ERREUR") != 0) std::exit(3);
    crt::ATTACH(0, 1);
  }
}

}  // namespace

// other_writers <cerr | stderr | child> <clrscr | clreol | goto>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  quinvel::INITIALISER();
  crt::GOTOXY(1, 5);
  error_text(argv[1]);
  if (std::strcmp(argv[2], "clrscr") == 0) {
    crt::CLRSCR();
    crt::GOTOXY(1, 3);
  } else if (std::strcmp(argv[2], "clreol") == 0) {
    crt::GOTOXY(1, 5);
    crt::CLREOL();
    crt::GOTOXY(1, 3);
  } else {
    crt::GOTOXY(1, 12);
  }
  std::cout << "abc";
  crt::GOTOXY(1, 20);
  crt::WRITE("fin");
  crt::READKEY();
  quinvel::RESTAURER();
  return 0;
}
