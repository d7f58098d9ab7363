// A menu record used out of its limits, in a build that checks them
// (QUINVEL_CHECK_LIMITS 1, as without NDEBUG) or one that does not; an
// assertion of the program's, which holds whatever NDEBUG says.
#undef NDEBUG
#include <unistd.h>

#include <cassert>
#include <csignal>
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
  } else if (std::strcmp(fault, "count25") == 0 || std::strcmp(fault, "count20") == 0) {
    for (int i = 1; i <= quinvel::MAX_CHOIX; ++i) menu.CHOIX[i] = quinvel::INT2STR(i * 10);
    menu.NB_CHOIX = std::strcmp(fault, "count25") == 0 ? 25 : 20;
  } else if (std::strcmp(fault, "assert") == 0) {
    assert(menu.NB_CHOIX == 3);
  } else {
    menu.NB_CHOIX = 0;
  }
  return menu;
}

}  // namespace

// A crash reporter's: a line, then the default end.
void report_the_crash(int signal_number) {
  const char line[] = "rapport\n";
  ssize_t ignored = write(2, line, sizeof line - 1);
  (void)ignored;
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// guest_limits <index0 | index21 | count20 | count25 | empty | assert>
// [group | handler]: the menu, then its choice written below it. With
// "group", the menu record is made and used inside an output group, as
// charcodes draws its menu; with "handler", the program has a SIGABRT
// handler of its own.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* option = argc > 2 ? argv[2] : "";
  if (std::strcmp(option, "handler") == 0) std::signal(SIGABRT, report_the_crash);
  quinvel::INITIALISER();
  if (std::strcmp(option, "group") == 0) {
    crt::BEGIN_GROUP();
    crt::WRITE("dans le groupe");
    crt::WRITELN();
  }
  std::int16_t chosen = quinvel::GERE_MENU(menu_for(argv[1]));
  crt::WRITE("choix ");
  crt::WRITE_NUMBER(chosen);
  crt::READKEY();
  quinvel::RESTAURER();
  return 0;
}
