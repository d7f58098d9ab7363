// Conversions between whole numbers and texts.
#include <charconv>
#include <cstdint>

#include "quinvel/quinvel.hpp"

namespace quinvel {
namespace {

struct Lecture {
  bool nombre = false;
  std::int32_t valeur = 0;
};

int valeur_chiffre(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  // Too large a digit gives -1 too: '2' in base 2.
  return v < base ? v : -1;
}

// Blanks, a sign, a base mark, then digits of that base up to the end.
Lecture lire_nombre(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negatif = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negatif = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') base = 16, ++i;
  else if (i < t.size() && t[i] == '%') base = 2, ++i;
  // Blanks, a sign or a mark with no digit after them are no number.
  if (i >= t.size()) return {};

  // With a base mark all 32 bits may be used, so "$FFFFFFFF" reads as -1.
  std::uint64_t limite = base != 10 ? 4294967295u : (negatif ? 2147483648u : 2147483647u);
  std::uint64_t grandeur = 0;
  for (; i < t.size(); ++i) {
    int chiffre = valeur_chiffre(t[i], base);
    if (chiffre < 0) return {};
    grandeur = grandeur * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(chiffre);
    // Checked at each digit, so the 64-bit product cannot overflow however long the text is.
    if (grandeur > limite) return {};
  }
  // Two's complement: a "-" negates the 32-bit pattern.
  auto motif = static_cast<std::uint32_t>(grandeur);
  // Unsigned, so 2147483648 negates to its own pattern, the lowest 32-bit value, without signed
  // overflow.
  if (negatif) motif = 0u - motif;
  return {true, static_cast<std::int32_t>(motif)};
}

}  // namespace

TEXTE INT2STR(std::int32_t nombre) noexcept {
  // Eleven characters hold the longest result, "-2147483648".
  char chiffres[11];
  auto fin = std::to_chars(chiffres, chiffres + sizeof chiffres, nombre).ptr;
  return TEXTE(std::string_view(chiffres, static_cast<std::size_t>(fin - chiffres)));
}

std::int32_t STR2INT(TEXTE texte) noexcept { return lire_nombre(texte.view()).valeur; }

// Tells a written 0 from the 0 that STR2INT gives for a refused text.
bool ISNUM(TEXTE texte) noexcept { return lire_nombre(texte.view()).nombre; }

void TRONQUER(TEXTE& texte) noexcept {
  // Without the test, an empty text's length would wrap from 0 to 255.
  if (texte.longueur > 0) --texte.longueur;
}

}  // namespace quinvel
