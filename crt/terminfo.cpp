// A compiled terminfo entry (term(5)): a header of six little-endian
// 16-bit numbers (magic, size of the names, count of booleans, of
// numbers, of strings, size of the string table), the names, then one
// byte for each boolean in the standard order.
#include "crt/terminfo.hpp"

#include <cstddef>
#include <cstdint>

namespace quinvel::crt {
namespace {

constexpr int legacy_magic = 0432;
constexpr int wide_numbers_magic = 01036;
constexpr std::size_t header_bytes = 12;
constexpr int back_color_erase = 28;  // "bce" in the standard order of the booleans

int header_number(std::string_view entry, int index) {
  auto low = static_cast<std::uint8_t>(entry[2 * static_cast<std::size_t>(index)]);
  auto high = static_cast<std::uint8_t>(entry[2 * static_cast<std::size_t>(index) + 1]);
  return static_cast<std::int16_t>(low | (high << 8));
}

}  // namespace

EraseColour terminfo_erase_colour(std::string_view entry) {
  if (entry.size() < header_bytes) return EraseColour::not_said;
  int magic = header_number(entry, 0);
  if (magic != legacy_magic && magic != wide_numbers_magic) return EraseColour::not_said;
  int names = header_number(entry, 1);
  int booleans = header_number(entry, 2);
  if (names < 0 || booleans < 0) return EraseColour::not_said;
  std::size_t first = header_bytes + static_cast<std::size_t>(names);
  if (first + static_cast<std::size_t>(booleans) > entry.size()) return EraseColour::not_said;
  bool bce = booleans > back_color_erase && entry[first + back_color_erase] == 1;
  return bce ? EraseColour::pen_background : EraseColour::default_background;
}

}  // namespace quinvel::crt
