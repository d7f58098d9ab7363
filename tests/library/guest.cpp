// A program of someone else's that links quinvel: what it keeps of its
// own process while the library runs (its resize handler, its standard
// descriptors, its way to end).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

void wait_in(const char* routine) {
  if (std::strcmp(routine, "readkey") == 0) {
    if (crt::READKEY() != crt::TOUCHE_FIN) std::exit(4);
  } else if (std::strcmp(routine, "finir") == 0) {
    quinvel::FINIR_LIGNE();
  } else if (std::strcmp(routine, "erreur") == 0) {
    quinvel::ECRIRE_ERR("erreur");
  } else if (std::strcmp(routine, "controle") == 0) {
    if (!quinvel::CONTROLER_SAISIE(1, 9).empty()) std::exit(4);
  } else if (std::strcmp(routine, "nombre") == 0) {
    if (!quinvel::SAISIR_NOMBRE().empty()) std::exit(4);
  } else {
    library_routine("menu");
  }
}

// The console asked to hand control back when it can go on no longer: the
// routine returns, and the program ends its own way, status 3, its
// buffered file written out by its destructor.
int ends_its_own_way(const char* routine, const char* path) {
  std::ofstream log(path);
  log << "debut";
  crt::RETURN_ON_END(true);
  quinvel::INITIALISER();
  wait_in(routine);
  if (crt::INPUT_ENDED()) log << ", entree finie";
  if (crt::OUTPUT_ERROR() != 0) log << ", sortie en echec";
  return 3;
}

}  // namespace

// guest <menu | number | descriptors | end ROUTINE FILE>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "descriptors") == 0) return descriptors();
  if (std::strcmp(argv[1], "end") == 0 && argc == 4) return ends_its_own_way(argv[2], argv[3]);
  return resize_after(argv[1]);
}
