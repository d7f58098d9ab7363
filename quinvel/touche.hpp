// A key code as the one-character text that ISNUM and STR2INT read.
#pragma once

#include <cstdint>

#include "quinvel/quinvel.hpp"

namespace quinvel {

inline TEXTE texte_de_touche(std::uint8_t touche) {
  char c = static_cast<char>(touche);
  return TEXTE(std::string_view(&c, 1));
}

}  // namespace quinvel
