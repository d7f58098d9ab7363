// The colours and keys that the library and charcodes name, in one place.
// Private: not installed.
#pragma once

#include <cstdint>

#include "quinvel/quinvel.hpp"

namespace quinvel {

// Colours of the 16-colour text-mode numbering.
inline constexpr std::int16_t noir = 0;
inline constexpr std::int16_t bleu = 1;
inline constexpr std::int16_t cyan = 3;
inline constexpr std::int16_t rouge = 4;
inline constexpr std::int16_t jaune = 14;
inline constexpr std::int16_t blanc = 15;

// Key codes as READKEY gives them.
inline constexpr std::uint8_t retour_arriere = 8;
inline constexpr std::uint8_t entree = 13;
inline constexpr std::uint8_t echap = 27;

// A key code as the one-character text that ISNUM and STR2INT read.
inline TEXTE texte_de_touche(std::uint8_t touche) {
  char c = static_cast<char>(touche);
  return TEXTE(std::string_view(&c, 1));
}

}  // namespace quinvel
