// A key code as the one-character text that ISNUM and STR2INT read.
// Private to the library: not installed.
#pragma once

#include <cstdint>
#include <string_view>

#include "quinvel/quinvel.hpp"

namespace quinvel {

inline TEXTE texte_de_touche(std::uint8_t touche) {
  char c = static_cast<char>(touche);
  return TEXTE(std::string_view(&c, 1));
}

}  // namespace quinvel
