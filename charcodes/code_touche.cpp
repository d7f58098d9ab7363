#include <cstdint>
#include <iostream>

#include "charcodes.hpp"
#include "quinvel/crt.hpp"
#include "question.hpp"

using namespace quinvel::literals;

namespace {

constexpr std::uint8_t echap = 27;
constexpr std::uint8_t entree = 13;

void montrer_code(std::uint8_t touche) {
  if (touche == entree) {
    std::cout << "Le code ascii du symbole saisi :   vaut : " << int{touche} << '\n';
    return;
  }
  std::cout << "Le code ascii du symbole saisi : " << static_cast<char>(touche) << " vaut : "
            << int{touche} << '\n';
}

}  // namespace

// Each key gets its line, Escape included, before the loop looks at it.
void AFFICHER_CODE_TOUCHE() {
  std::uint8_t touche = ' ';
  while (!EST_OUI(touche)) {
    crt::CLRSCR();
    std::cout << "Saisissez le caractère pour connaître son code ascii, \"echapp\" pour sortir"_latin1
              << '\n';
    while (touche != echap) {
      touche = crt::READKEY();
      montrer_code(touche);
    }
    std::cout << '\n';
    POSER_QUESTION_DE_SORTIE();
    touche = crt::READKEY();
  }
  crt::CLRSCR();
}
