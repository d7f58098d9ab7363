// Whole numbers and texts: INT2STR, STR2INT, ISNUM, TRONQUER, and the
// fixed-capacity texts they work on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "quinvel/quinvel.hpp"

namespace {

using quinvel::TEXTE;
using namespace quinvel::literals;

// Checks the conversions between texts and 32-bit integers, and the way fixed-capacity texts cut
// what they are given. Each reading case goes through both ISNUM and STR2INT, because a result of
// 0 alone does not tell a real zero from a refused text. The writing tests compare INT2STR with
// known texts, then pass its output back through the two readers. The remaining tests cover
// shortening in place, Latin-1 literals and the limits of 5 and 255 characters. The tests share no
// state and can run in any order.
struct NumberCase {
  std::string_view text;
  bool number;
  std::int32_t value;  // what STR2INT gives; 0 when the text holds no number
};

TEST(Conversions, ReadingNumbers) {
  constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  // Spaces and tabs may come before a number but not after it, and one sign may precede the digits
  // or the base mark "$" or "%". Hexadecimal and binary fill the 32-bit pattern, so "$FFFFFFFF" is
  // -1, while decimal 2147483648 is refused. Leading zeros do not count towards the width:
  // "$00000000FF" is 255, but "$100000000" needs 33 bits.
  const NumberCase cases[] = {
      {"", false, 0},
      {" ", false, 0},
      {" \t  ", false, 0},
      {"0", true, 0},
      {"42", true, 42},
      {" 42", true, 42},
      {"\t-7", true, -7},
      {" \t +3", true, 3},
      {"+0", true, 0},
      {"-0", true, 0},
      {"000", true, 0},
      {"007", true, 7},
      {"-007", true, -7},
      {"42 ", false, 0},
      {"4 2", false, 0},
      {"- 5", false, 0},
      {"--5", false, 0},
      {"+-5", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"5-", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, lowest},
      {"+2147483647", true, 2147483647},
      {"0002147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"12345678901", false, 0},
      {"99999999999999999999", false, 0},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"$aBc", true, 0xabc},
      {" $10", true, 16},
      {"-$10", true, -16},
      {"+$10", true, 16},
      {"$FFFFFFFF", true, -1},
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", true, lowest},
      {"$0", true, 0},
      {"$00000000FF", true, 255},
      {"$", false, 0},
      {"-$", false, 0},
      {"$G", false, 0},
      {"$1G", false, 0},
      {"$ 1", false, 0},
      {"$100000000", false, 0},
      {"$-1", false, 0},
      {"%101", true, 5},
      {"-%11", true, -3},
      {"%0", true, 0},
      {"%11111111111111111111111111111111", true, -1},
      {"%100000000000000000000000000000000", false, 0},
      {"%2", false, 0},
      {"%", false, 0},
      {"%1 ", false, 0},
      {"&17", false, 0},
      {"0x1F", false, 0},
      {"1.5", false, 0},
      {"1,5", false, 0},
      {"1e3", false, 0},
      {"A", false, 0},
      {"12a", false, 0},
      {"$$1", false, 0},
      {"\xb2", false, 0},
      {"4\n", false, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(quinvel::ISNUM(TEXTE(c.text)), c.number);
    EXPECT_EQ(quinvel::STR2INT(TEXTE(c.text)), c.value);
  }
}

TEST(Conversions, OnlyTheTenDigitsAreOneCharacterNumbers) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char c = static_cast<char>(b);
    // The explicit length of 1 keeps byte 0 as a one-character text instead of an empty one.
    TEXTE text(std::string_view(&c, 1));
    bool digit = b >= '0' && b <= '9';
    EXPECT_EQ(quinvel::ISNUM(text), digit);
    EXPECT_EQ(quinvel::STR2INT(text), digit ? b - '0' : 0);
  }
}

TEST(Conversions, WritingNumbers) {
  const std::pair<std::int32_t, std::string_view> cases[] = {
      {0, "0"},
      {-5, "-5"},
      {7, "7"},
      {10, "10"},
      {-100, "-100"},
      {2147483647, "2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (auto [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(quinvel::INT2STR(value), text);
  }
}

TEST(Conversions, WrittenNumbersReadBack) {
  const std::int32_t values[] = {
      0,          1,           -1,          9,          10,          -10,
      99,         100,         12345,       -12345,     1000000000,  -1000000000,
      2147483646, -2147483647, 2147483647,  std::numeric_limits<std::int32_t>::min(),
  };
  for (std::int32_t v : values) {
    SCOPED_TRACE(v);
    TEXTE text = quinvel::INT2STR(v);
    // std::to_string gives the expected text independently, so a writer and a reader with matching
    // mistakes would still fail here.
    EXPECT_EQ(text, std::to_string(v));
    EXPECT_TRUE(quinvel::ISNUM(text));
    EXPECT_EQ(quinvel::STR2INT(text), v);
  }
}

TEST(Conversions, TronquerDropsTheLastCharacter) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"123", "12"},
      {"12", "1"},
      {"1", ""},
      {"", ""},
  };
  for (auto [before, after] : cases) {
    SCOPED_TRACE(std::string(before));
    TEXTE text(before);
    // TRONQUER changes its argument, hence the named copy. An empty text stays empty.
    quinvel::TRONQUER(text);
    EXPECT_EQ(text, after);
  }
}

TEST(Texts, Latin1LiteralsAreSingleBytes) {
  constexpr std::string_view etre = "être"_latin1;
  // In UTF-8 the first letter takes two bytes, which would make five; a size of 4 shows it became
  // one.
  ASSERT_EQ(etre.size(), 4u);
  // Plain char may be signed, and 0xEA would then compare as -22.
  EXPECT_EQ(static_cast<unsigned char>(etre[0]), 0xEA);
  EXPECT_EQ(etre.substr(1), "tre");
  constexpr std::string_view accents = "àéÿ\u00a0"_latin1;
  EXPECT_EQ(accents, "\xe0\xe9\xff\xa0");
  EXPECT_EQ("plain"_latin1, "plain");
}

TEST(Texts, CapacityKeepsTheFirstCharacters) {
  quinvel::CHAINE<5> short_text("abcdefg");
  EXPECT_EQ(short_text, "abcde");
  EXPECT_EQ(short_text.size(), 5u);

  quinvel::CHAINE<5> grown("abc");
  grown += "de";
  EXPECT_EQ(grown, "abcde");
  // The text is already full at five characters, so the append changes nothing.
  grown += "f";
  EXPECT_EQ(grown, "abcde");

  quinvel::CHAINE<5> from_longer(TEXTE("0123456789"));
  EXPECT_EQ(from_longer, "01234");

  EXPECT_EQ(quinvel::CHAINE<255>("0"), "0");
  EXPECT_TRUE(quinvel::CHAINE<255>("").empty());

  TEXTE full(std::string(300, 'x'));
  EXPECT_EQ(full.size(), 255u);
  EXPECT_EQ(full, std::string(255, 'x'));
}

// The line writers and the menu's texts take a std::string as they take a
// std::string_view; checked while compiling, the calls are not made.
static_assert(std::is_convertible_v<std::string, TEXTE>);
static_assert(std::is_convertible_v<const std::string&, quinvel::CHAINE<50>>);
static_assert(requires(const std::string s, quinvel::TABMENU m) {
  quinvel::ECRIRE_TIT(s);
  quinvel::ECRIRE_MEN(s);
  quinvel::ECRIRE_ERR(s);
  quinvel::ECRIRE_MSG(s);
  quinvel::ECRIRE_PERSO(s, 1, 2);
  quinvel::ISNUM(s);
  m.TITRE = s;
  m.CHOIX[1] = s;
});

TEST(Texts, AStdStringIsKeptToTheCapacity) {
  std::string long_text(300, 'y');
  quinvel::TABMENU menu;
  menu.TITRE = long_text;
  menu.CHOIX.entrees[0] = long_text;  // CHOIX[1], without the check of the index linked in
  EXPECT_EQ(menu.TITRE, std::string(50, 'y'));
  EXPECT_EQ(menu.CHOIX.entrees[0], std::string(70, 'y'));
  TEXTE copied = long_text;
  EXPECT_EQ(copied, std::string(255, 'y'));
  std::string with_nul("a\0b", 3);
  EXPECT_EQ(TEXTE(with_nul).size(), 3u);
}

}  // namespace
