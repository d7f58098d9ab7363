// A program of someone else's that links quinvel: what it keeps of its
// own process while the library runs (its resize handler, its standard
// descriptors).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

namespace {

// The handler's type says that it throws nothing: one that may throw is
// refused when the program is compiled.
void may_throw(void*) {}
static_assert(!std::is_invocable_v<decltype(crt::ON_RESIZE), decltype(&may_throw), void*>);

int calls = 0;

void mine(void*) noexcept {
  ++calls;
  crt::GOTOXY(1, 1);
  crt::WRITE("mine ");
  crt::WRITE_NUMBER(calls);
}

void library_routine(const char* which) {
  if (std::strcmp(which, "menu") == 0) {
    quinvel::TABMENU menu;
    menu.TITRE = "Essai";
    menu.NB_CHOIX = 2;
    menu.CHOIX[1] = "un";
    menu.CHOIX[2] = "deux";
    quinvel::GERE_MENU(menu);
  } else {
    crt::GOTOXY(1, 3);
    crt::WRITE("Nombre : ");
    quinvel::SAISIR_NOMBRE();
  }
}

// ON_RESIZE(mine), then the library's routine, then a wait for a key
// during which the window changes size.
int resize_after(const char* which) {
  quinvel::INITIALISER();
  crt::ON_RESIZE(mine, nullptr);
  library_routine(which);
  crt::GOTOXY(1, 10);
  crt::WRITE("apres");
  crt::READKEY();
  quinvel::RESTAURER();
  return 0;
}

// The standard descriptors as the program sees them, written with printf.
void show_descriptors(const char* when) {
  std::printf("%s %d %d %d", when, fileno(stdout), fileno(stderr), isatty(fileno(stdout)));
  std::fflush(stdout);
}

int descriptors() {
  show_descriptors("avant");
  std::printf("\n");
  crt::DETACH();
  show_descriptors("detache");
  std::printf("\n");
  crt::ATTACH(0, 1);
  std::printf("abc");
  crt::WRITE(" ");
  crt::WRITE_NUMBER(crt::WHEREX());
  crt::WRITELN();
  return 0;
}

}  // namespace

// guest <menu | number | descriptors>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "descriptors") == 0) return descriptors();
  return resize_after(argv[1]);
}
