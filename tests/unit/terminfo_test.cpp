// What a compiled terminfo entry says of the terminal's erases, read from
// its bytes: entries built here in both formats, and the system's own
// entries where they are installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "crt/terminfo.hpp"

namespace crt = quinvel::crt;

namespace {

void add_short(std::string& out, int v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// An entry with `booleans` booleans, those listed set, and no numbers or
// strings.
std::string entry(int magic, const std::string& names, int booleans, std::initializer_list<int> set) {
  std::string out;
  add_short(out, magic);
  add_short(out, static_cast<int>(names.size() + 1));
  add_short(out, booleans);
  add_short(out, 0);
  add_short(out, 0);
  add_short(out, 0);
  out += names;
  out.push_back('\0');
  std::string flags(static_cast<std::size_t>(booleans), '\0');
  for (int i : set) flags[static_cast<std::size_t>(i)] = 1;
  return out + flags;
}

constexpr int legacy = 0432;
constexpr int wide = 01036;

TEST(Terminfo, BackColourEraseIsTheTwentyNinthBoolean) {
  struct Case {
    const char* name;
    std::string bytes;
    crt::EraseColour says;
  };
  const Case cases[] = {
      {"legacy, bce", entry(legacy, "t|with bce", 38, {0, 1, 28}), crt::EraseColour::pen_background},
      {"legacy, no bce", entry(legacy, "t|without", 43, {1, 4, 27, 29}), crt::EraseColour::default_background},
      {"32-bit numbers, bce", entry(wide, "t", 38, {28}), crt::EraseColour::pen_background},
      {"32-bit numbers, no bce", entry(wide, "t", 38, {1}), crt::EraseColour::default_background},
      {"too few booleans to have it", entry(legacy, "t", 28, {0, 27}), crt::EraseColour::default_background},
      {"no booleans", entry(legacy, "t", 0, {}), crt::EraseColour::default_background},
      {"cancelled", entry(legacy, "t", 29, {}) .replace(12 + 2 + 28, 1, "\xfe"), crt::EraseColour::default_background},
      {"another magic", entry(0x1234, "t", 38, {28}), crt::EraseColour::not_said},
      {"bytes swapped", entry(0x1A01, "t", 38, {28}), crt::EraseColour::not_said},
      {"cut in its header", entry(legacy, "t", 38, {28}).substr(0, 11), crt::EraseColour::not_said},
      {"cut in its booleans", entry(legacy, "t", 38, {28}).substr(0, 40), crt::EraseColour::not_said},
      {"names longer than the entry", entry(legacy, "t", 38, {28}).replace(2, 2, "\xff\x7f"),
       crt::EraseColour::not_said},
      {"empty", "", crt::EraseColour::not_said},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crt::terminfo_erase_colour(c.bytes), c.says);
  }
}

// The entries of the system, as tic compiled them: xterm's erases take the
// background, GNU screen's do not.
TEST(Terminfo, TheSystemsEntriesSayWhatInfocmpSays) {
  struct Case {
    const char* path;
    crt::EraseColour says;
  };
  const Case cases[] = {
      {"/usr/share/terminfo/x/xterm-256color", crt::EraseColour::pen_background},
      {"/usr/share/terminfo/x/xterm", crt::EraseColour::pen_background},
      {"/usr/share/terminfo/s/screen", crt::EraseColour::default_background},
      {"/usr/share/terminfo/l/linux", crt::EraseColour::pen_background},
      {"/usr/share/terminfo/x/xterm-kitty", crt::EraseColour::default_background},
  };
  int read = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    std::ifstream in(path, std::ios::binary);
    if (!in) in.open(path.replace(0, 10, "/lib"), std::ios::binary);  // Debian keeps the common ones in /lib
    if (!in) continue;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(crt::terminfo_erase_colour(bytes), c.says);
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "no terminfo entries installed";
}

}  // namespace
