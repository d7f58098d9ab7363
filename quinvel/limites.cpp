// A menu record used out of its limits, in a program that checks them.
#include <errno.h>

#include <cstdio>
#include <cstdlib>

#include "quinvel/quinvel.hpp"

namespace quinvel {

// Standard error goes through the console when it is the terminal, which
// then writes the accented letter as the terminal wants it; the abort
// gives the terminal its mode back before the program dies.
void detail::hors_limites(const char* quoi, int valeur) noexcept {
  const char* forme = quoi[0] == 'C' ? "%s : quinvel : %s[%d] hors de 1 \xe0 %d\n"
                                     : "%s : quinvel : %s %d au-del\xe0 de %d\n";
  std::fprintf(stderr, forme, program_invocation_short_name, quoi, valeur, MAX_CHOIX);
  std::abort();
}

}  // namespace quinvel
