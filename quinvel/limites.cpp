// A menu record used out of its limits, in a program that checks them.
#include <cstdio>

#include "quinvel/quinvel.hpp"

namespace quinvel::crt {
// The console's end at a fault of the program: the terminal given back,
// the line on standard error in the locale's encoding, then abort().
[[noreturn]] __attribute__((visibility("hidden"))) void end_at_a_fault(const char* what) noexcept;
}  // namespace quinvel::crt

namespace quinvel {

void detail::hors_limites(const char* quoi, int valeur) noexcept {
  const char* forme = quoi[0] == 'C' ? "quinvel : %s[%d] hors de 1 \xe0 %d" : "quinvel : %s %d au-del\xe0 de %d";
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, forme, quoi, valeur, MAX_CHOIX);
  crt::end_at_a_fault(ligne);
}

}  // namespace quinvel
