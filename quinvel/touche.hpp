// A key code as the one-character text that ISNUM and STR2INT read, and
// the key that says the console has ended.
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

// The key READKEY gives once the console can go on no longer, where the
// program asked to get control back, or when the program stopped the
// wait: the dialogues return.
inline bool console_finie(std::uint8_t touche) {
  return touche == crt::TOUCHE_FIN && (crt::INPUT_ENDED() || crt::OUTPUT_ERROR() != 0 || crt::WOKEN());
}

}  // namespace quinvel
