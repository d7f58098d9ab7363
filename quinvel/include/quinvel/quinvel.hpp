// quinvel: coloured screens, numbered menus and checked number entry for
// full-screen console programs on Linux terminals.
//
// Texts are single-byte ISO-8859-1. Write accented literals in UTF-8 source
// with the _latin1 suffix: "être"_latin1 is four bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "quinvel/crt.hpp"

// The library is built with everything hidden but what is declared here.
#pragma GCC visibility push(default)

namespace quinvel {

// The colours, as the console names them, for INI_COUL and ECRIRE_PERSO.
using crt::NOIR, crt::BLEU, crt::VERT, crt::CYAN, crt::ROUGE, crt::MAGENTA, crt::MARRON,
    crt::GRIS_CLAIR, crt::GRIS_FONCE, crt::BLEU_CLAIR, crt::VERT_CLAIR, crt::CYAN_CLAIR,
    crt::ROUGE_CLAIR, crt::MAGENTA_CLAIR, crt::JAUNE, crt::BLANC, crt::CLIGNOTANT;

// ---------------------------------------------------------------- texts

// A text of at most N single-byte characters, held in place. Storing or
// appending more keeps the first N characters and drops the rest.
template <std::size_t N>
struct CHAINE {
  static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 characters");

  std::uint8_t longueur = 0;
  char octets[N] = {};

  constexpr CHAINE() noexcept = default;
  constexpr CHAINE(std::string_view texte) noexcept { *this += texte; }
  constexpr CHAINE(const char* texte) noexcept : CHAINE(std::string_view(texte)) {}
  // Any text that names its bytes as a std::string_view does: a
  // std::string, say.
  template <class Texte, std::enable_if_t<std::is_convertible_v<const Texte&, std::string_view>, int> = 0>
  constexpr CHAINE(const Texte& texte) noexcept : CHAINE(std::string_view(texte)) {}
  template <std::size_t M>
  constexpr CHAINE(const CHAINE<M>& autre) noexcept : CHAINE(autre.view()) {}

  constexpr std::string_view view() const noexcept { return {octets, longueur}; }
  constexpr std::size_t size() const noexcept { return longueur; }
  constexpr bool empty() const noexcept { return longueur == 0; }
  constexpr char operator[](std::size_t i) const noexcept { return octets[i]; }

  constexpr CHAINE& operator+=(std::string_view suite) noexcept {
    for (char c : suite) {
      if (longueur == N) break;
      octets[longueur++] = c;
    }
    return *this;
  }
};

template <std::size_t N, std::size_t M>
constexpr bool operator==(const CHAINE<N>& a, const CHAINE<M>& b) noexcept {
  return a.view() == b.view();
}

template <std::size_t N>
constexpr bool operator==(const CHAINE<N>& a, std::string_view b) noexcept {
  return a.view() == b;
}

using TEXTE = CHAINE<255>;

// Below C++20 crt.hpp has said what is needed; the literals, which need
// it, are left out so that its word is the only one.
#if __cplusplus >= 202002L
// UTF-8 source literals turned into ISO-8859-1 bytes while compiling.
namespace detail {
void texte_hors_de_latin1();  // never defined: reaching it stops the compilation

template <std::size_t N>
struct Latin1 {
  char octets[N] = {};
  std::size_t longueur = 0;

  consteval Latin1(const char (&utf8)[N]) {
    for (std::size_t i = 0; i + 1 < N;) {
      auto c = static_cast<unsigned char>(utf8[i]);
      auto suite = i + 2 < N ? static_cast<unsigned char>(utf8[i + 1]) : 0;
      if (c < 0x80) {
        octets[longueur++] = static_cast<char>(c);
        i += 1;
      } else if ((c == 0xC2 || c == 0xC3) && (suite & 0xC0) == 0x80) {
        octets[longueur++] = static_cast<char>(((c & 0x03) << 6) | (suite & 0x3F));
        i += 2;
      } else {
        texte_hors_de_latin1();
      }
    }
  }
};
}  // namespace detail

inline namespace literals {
template <detail::Latin1 texte>
consteval std::string_view operator""_latin1() noexcept {
  return {texte.octets, texte.longueur};
}
}  // namespace literals
#endif

// ---------------------------------------------------------------- screen

void INI_COUL(std::int16_t couleur_texte, std::int16_t couleur_fond) noexcept;
void INITIALISER() noexcept;  // white on cyan, screen cleared
void RESTAURER() noexcept;    // white on black, screen cleared

// Title (red on cyan) and menu entry (yellow on cyan): the rest of the row
// cleared in the role's background, the text, then a line end.
void ECRIRE_TIT(TEXTE texte) noexcept;
void ECRIRE_MEN(TEXTE texte) noexcept;

// Error (yellow on red) and message (yellow on blue) bands: the rest of the
// row in the role's background, the text, then a wait for Enter, which
// crt::STOP_WAITING ends too.
void ECRIRE_ERR(TEXTE texte) noexcept;
void ECRIRE_MSG(TEXTE texte) noexcept;

// Wait for Enter; any other key only clears the rest of the row.
void FINIR_LIGNE() noexcept;

// The text in the given colours, no clearing and no line end.
void ECRIRE_PERSO(TEXTE texte, std::int16_t couleur_texte, std::int16_t couleur_fond) noexcept;

// ---------------------------------------------------------------- numbers

// Number texts: blanks (space, tab), an optional sign, an optional base
// mark ("$" hexadecimal, "%" binary), then digits up to the end.
TEXTE INT2STR(std::int32_t nombre) noexcept;
std::int32_t STR2INT(TEXTE texte) noexcept;  // 0 for a text that holds no number
bool ISNUM(TEXTE texte) noexcept;
void TRONQUER(TEXTE& texte) noexcept;  // drops the last character

// ---------------------------------------------------------------- menu

// An entry index outside 1 to MAX_CHOIX, or a count above MAX_CHOIX, stops
// the program where QUINVEL_CHECK_LIMITS is 1, as assert() does: the
// terminal given back, a line on standard error, then abort(). It is 1
// unless NDEBUG is defined; a program may set it either way itself. Where
// it is 0, the results below the declarations hold.
#ifndef QUINVEL_CHECK_LIMITS
#ifdef NDEBUG
#define QUINVEL_CHECK_LIMITS 0
#else
#define QUINVEL_CHECK_LIMITS 1
#endif
#endif

inline constexpr std::int16_t MAX_CHOIX = 20;

namespace detail {
[[noreturn]] void hors_limites(const char* quoi, int valeur) noexcept;
inline constexpr CHAINE<70> choix_vide{};
}  // namespace detail

// Entry texts, numbered 1 to MAX_CHOIX. Unchecked, an index outside them
// gives a spare entry that the menu never reads (an empty one when the
// list is read only).
struct LISTE_CHOIX {
  CHAINE<70> entrees[MAX_CHOIX];
  CHAINE<70> hors_limites;

  constexpr CHAINE<70>& operator[](int i) noexcept {
    if (i >= 1 && i <= MAX_CHOIX) return entrees[i - 1];
    if (QUINVEL_CHECK_LIMITS) detail::hors_limites("CHOIX", i);
    return hors_limites;
  }
  constexpr const CHAINE<70>& operator[](int i) const noexcept {
    if (i >= 1 && i <= MAX_CHOIX) return entrees[i - 1];
    if (QUINVEL_CHECK_LIMITS) detail::hors_limites("CHOIX", i);
    return detail::choix_vide;
  }
};

struct TABMENU {
  CHAINE<50> TITRE;
  std::int16_t NB_CHOIX = 0;  // entries in use, 1 to MAX_CHOIX
  LISTE_CHOIX CHOIX;
};

namespace detail {
std::int16_t gerer_menu(const TABMENU& menu) noexcept;
}  // namespace detail

// Draws the menu on a cleared screen and returns the entry chosen with
// "+", "-" or its number, confirmed with Enter; 0 when Enter ends digits
// that named no entry while none was highlighted. A menu with no entry
// (NB_CHOIX 0 or less) is drawn, title and prompt, and returns 0 without
// waiting for a key. Unchecked, a count above MAX_CHOIX gives the first
// MAX_CHOIX entries. crt::STOP_WAITING (from a signal handler, or another
// thread) makes it return 0 at once, as the end of the console does.
inline std::int16_t GERE_MENU(TABMENU menu) noexcept {
  if (QUINVEL_CHECK_LIMITS && menu.NB_CHOIX > MAX_CHOIX) detail::hors_limites("NB_CHOIX", menu.NB_CHOIX);
  return detail::gerer_menu(menu);
}

// ---------------------------------------------------------------- entry

// A whole number typed at the cursor (digits, Backspace, Enter), given
// back in normal form: "007" comes back as "7". An empty text once the
// console has ended or crt::STOP_WAITING has stopped the wait.
TEXTE SAISIR_NOMBRE() noexcept;

// SAISIR_NOMBRE until the number lies in [plus_petit, plus_grand]; each
// refusal is explained on an error band. An empty text as SAISIR_NOMBRE
// gives one, during the error band's wait too.
TEXTE CONTROLER_SAISIE(std::int32_t plus_petit, std::int32_t plus_grand) noexcept;

}  // namespace quinvel

#pragma GCC visibility pop
