// Key decoding: bytes from the terminal in, key codes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crt/keys.hpp"

namespace crt = quinvel::crt;

namespace {

using Codes = std::vector<int>;

// One step of input: some bytes, or the end of the wait after them.
struct ExpireTag {};
constexpr ExpireTag expire{};

struct Part {
  std::string bytes;
  bool expire = false;
  Part(const char* text) : bytes(text) {}
  Part(std::string text) : bytes(std::move(text)) {}
  Part(ExpireTag) : expire(true) {}
};

std::string byte(int value) { return std::string(1, static_cast<char>(value)); }

struct Decoded {
  Codes codes;
  bool waiting = false;  // a sequence is still open after the last step
};

// Feeds the parts as a reader would: every code ready is taken before the
// next byte goes in.
Decoded decode(const std::vector<Part>& parts, bool utf8 = false) {
  crt::KeyDecoder decoder;
  crt::key_reset(decoder, utf8);
  Decoded out;
  auto take_all = [&] {
    std::uint8_t code = 0;
    while (crt::key_take(decoder, code)) out.codes.push_back(code);
  };
  for (const Part& part : parts) {
    if (part.expire) {
      crt::key_expire(decoder);
      take_all();
      continue;
    }
    for (char c : part.bytes) {
      crt::key_feed(decoder, static_cast<std::uint8_t>(c));
      take_all();
    }
  }
  out.waiting = crt::key_waiting(decoder);
  return out;
}

struct KeyCase {
  const char* name;
  std::vector<Part> input;
  Codes codes;
};

void expect_cases(const std::vector<KeyCase>& cases, bool utf8 = false) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.input, utf8);
    EXPECT_EQ(d.codes, c.codes);
    EXPECT_FALSE(d.waiting) << "a sequence stays open";
  }
}

TEST(KeyDecoder, SpecialKeysGiveZeroThenTheirScanCode) {
  expect_cases({
      {"Up", {"\x1b[A"}, {0, 72}},
      {"Down", {"\x1b[B"}, {0, 80}},
      {"Right", {"\x1b[C"}, {0, 77}},
      {"Left", {"\x1b[D"}, {0, 75}},
      {"Home ESC[H", {"\x1b[H"}, {0, 71}},
      {"Home ESC[1~", {"\x1b[1~"}, {0, 71}},
      {"End ESC[K", {"\x1b[K"}, {0, 79}},
      {"End ESC[4~", {"\x1b[4~"}, {0, 79}},
      {"Page Up", {"\x1b[5~"}, {0, 73}},
      {"Page Down", {"\x1b[6~"}, {0, 81}},
      {"Insert", {"\x1b[2~"}, {0, 82}},
      {"Delete", {"\x1b[3~"}, {0, 83}},
      {"F1 console", {"\x1b[[A"}, {0, 59}},
      {"F2 console", {"\x1b[[B"}, {0, 60}},
      {"F3 console", {"\x1b[[C"}, {0, 61}},
      {"F4 console", {"\x1b[[D"}, {0, 62}},
      {"F5 console", {"\x1b[[E"}, {0, 63}},
      {"F6", {"\x1b[17~"}, {0, 64}},
      {"F7", {"\x1b[18~"}, {0, 65}},
      {"F8", {"\x1b[19~"}, {0, 66}},
      {"F9", {"\x1b[20~"}, {0, 67}},
      {"F10", {"\x1b[21~"}, {0, 68}},
      {"F11", {"\x1b[23~"}, {0, 133}},
      {"F12", {"\x1b[24~"}, {0, 134}},
      {"Shift+F3", {"\x1b[25~"}, {0, 86}},
      {"Shift+F4", {"\x1b[26~"}, {0, 87}},
      {"Shift+F5", {"\x1b[28~"}, {0, 88}},
      {"Shift+F6", {"\x1b[29~"}, {0, 89}},
      {"Shift+F7", {"\x1b[31~"}, {0, 90}},
      {"Shift+F8", {"\x1b[32~"}, {0, 91}},
      {"Shift+F9", {"\x1b[33~"}, {0, 92}},
      {"Shift+F10", {"\x1b[34~"}, {0, 93}},
      {"keypad centre", {"\x1b[G"}, {53}},
  });
}

TEST(KeyDecoder, XtermFormsGiveTheSameCodes) {
  expect_cases({
      {"F1 SS3", {"\x1bOP"}, {0, 59}},
      {"F2 SS3", {"\x1bOQ"}, {0, 60}},
      {"F3 SS3", {"\x1bOR"}, {0, 61}},
      {"F4 SS3", {"\x1bOS"}, {0, 62}},
      {"Up SS3", {"\x1bOA"}, {0, 72}},
      {"Down SS3", {"\x1bOB"}, {0, 80}},
      {"Right SS3", {"\x1bOC"}, {0, 77}},
      {"Left SS3", {"\x1bOD"}, {0, 75}},
      {"Home SS3", {"\x1bOH"}, {0, 71}},
      {"End SS3", {"\x1bOF"}, {0, 79}},
      {"End ESC[F", {"\x1b[F"}, {0, 79}},
      {"F5 ESC[15~", {"\x1b[15~"}, {0, 63}},
      {"Ctrl+Up", {"\x1b[1;5A"}, {0, 72}},
      {"Shift+End", {"\x1b[1;2F"}, {0, 79}},
      {"Ctrl+Delete", {"\x1b[3;5~"}, {0, 83}},
      {"Ctrl+F5", {"\x1b[15;5~"}, {0, 63}},
  });
}

TEST(KeyDecoder, AltWithAKeyGivesZeroThenItsScanCode) {
  const std::pair<char, int> alt_keys[] = {
      {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22},
      {'i', 23}, {'o', 24}, {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33},
      {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38}, {'z', 44}, {'x', 45},
      {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50}, {'1', 120}, {'2', 121},
      {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128},
      {'0', 129}, {'-', 130}, {'=', 131},
  };
  for (auto [key, scan] : alt_keys) {
    SCOPED_TRACE(std::string("Alt+") + key);
    Decoded d = decode({"\x1b" + std::string(1, key)});
    EXPECT_EQ(d.codes, (Codes{0, scan}));
    EXPECT_FALSE(d.waiting);
  }
}

TEST(KeyDecoder, SingleBytesPassUnchangedExceptEscapeAndDelete) {
  for (int b = 0; b < 256; ++b) {
    if (b == 27) continue;
    SCOPED_TRACE(b);
    Decoded d = decode({byte(b)});
    EXPECT_EQ(d.codes, (Codes{b == 127 ? 8 : b}));
    EXPECT_FALSE(d.waiting);
  }
}

TEST(KeyDecoder, Utf8ModeLeavesOtherSingleBytesUnchanged) {
  for (int b = 0; b < 256; ++b) {
    if (b == 27 || b == 0xc2 || b == 0xc3) continue;
    SCOPED_TRACE(b);
    Decoded d = decode({byte(b)}, true);
    EXPECT_EQ(d.codes, (Codes{b == 127 ? 8 : b}));
    EXPECT_FALSE(d.waiting);
  }
}

TEST(KeyDecoder, EscapeOnItsOwnAndItsCombinations) {
  expect_cases({
      {"Escape then the wait", {"\x1b", expire}, {27}},
      {"Escape twice", {"\x1b\x1b"}, {27, 27}},
      {"Escape then line feed", {"\x1b\n"}, {10}},
      {"Escape, wait, then a key", {"\x1b", expire, "a"}, {27, 'a'}},
      {"Escape, wait, then the rest of an arrow", {"\x1b", expire, "[A"}, {27, '[', 'A'}},
      {"Escape then Delete", {"\x1b\x7f"}, {27, 8}},
      {"Escape then Enter", {"\x1b\r"}, {27, 13}},
  });
}

TEST(KeyDecoder, UnknownInputIsDroppedOrDeliveredAsItCame) {
  expect_cases({
      {"Escape then a key that starts nothing", {"\x1b."}, {27, '.'}},
      {"Escape then a capital", {"\x1bQ"}, {27, 'Q'}},
      {"unknown tilde key", {"\x1b[99~"}, {}},
      {"unknown private mode", {"\x1b[?1h"}, {}},
      {"unknown final letter", {"\x1b[Z"}, {}},
      {"unknown parameters on an arrow", {"\x1b[2;5A"}, {}},
      {"mouse report", {"\x1b[<0;12;40M"}, {}},
      {"modified Enter", {"\x1b[27;5;13~"}, {}},
      {"long device answer", {"\x1b[?62;1;6;9;15;22c"}, {}},
      {"long parameters on a known key", {"\x1b[1;2;3;4;5~"}, {}},
      {"key after a long unknown sequence", {"\x1b[<0;12;40Ma"}, {'a'}},
      {"unknown key before a known one", {"\x1b[99~\x1b[A"}, {0, 72}},
      {"open CSI at the wait", {"\x1b[", expire}, {27, '['}},
      {"open CSI with a digit at the wait", {"\x1b[1", expire}, {27, '[', '1'}},
      {"open CSI with parameters at the wait", {"\x1b[1;5", expire}, {27, '[', '1', ';', '5'}},
      {"open console F-key at the wait", {"\x1b[[", expire}, {27, '[', '['}},
      {"open SS3 at the wait", {"\x1bO", expire}, {27, 'O'}},
      {"SS3 with an unknown letter", {"\x1bOx"}, {27, 'O', 'x'}},
      {"CSI broken by Enter", {"\x1b[1\r"}, {27, '[', '1', 13}},
      {"CSI broken by a tab", {"\x1b[\t"}, {27, '[', 9}},
      {"CSI broken by a new Escape", {"\x1b[2\x1b[B"}, {27, '[', '2', 0, 80}},
      {"console F-key broken by Enter", {"\x1b[[\r"}, {27, '[', '[', 13}},
      {"Escape O broken by Escape", {"\x1bO\x1b", expire}, {27, 'O', 27}},
  });
}

TEST(KeyDecoder, Utf8TwoByteFormsOfLatin1BecomeOneCode) {
  expect_cases(
      {
          {"e acute", {"\xc3\xa9"}, {233}},
          {"no-break space", {"\xc2\xa0"}, {160}},
          {"y diaeresis", {"\xc3\xbf"}, {255}},
          {"lead byte at the wait", {"\xc3", expire}, {195}},
          {"lead byte then a plain key", {"\xc3x"}, {195, 'x'}},
          {"lead byte then Escape", {"\xc3\x1b", expire}, {195, 27}},
          {"lead byte twice", {"\xc3\xc3\xa9"}, {195, 233}},
          {"three-byte form", {"\xe2\x82\xac"}, {0xe2, 0x82, 0xac}},
          {"lone continuation", {"\xa9"}, {0xa9}},
          {"Alt key still", {"\x1b" "a"}, {0, 30}},
          {"arrow still", {"\x1b[A"}, {0, 72}},
      },
      true);
}

TEST(KeyDecoder, Latin1ModeKeepsUtf8BytesApart) {
  expect_cases({
      {"e acute in UTF-8", {"\xc3\xa9"}, {195, 169}},
      {"no-break space in UTF-8", {"\xc2\xa0"}, {194, 160}},
  });
}

// After each byte, whether the decoder waits: '1' open, '0' not.
TEST(KeyDecoder, WaitsExactlyWhileASequenceIsOpen) {
  struct WaitCase {
    std::string bytes;
    bool utf8;
    std::string open_after_each;
  };
  const WaitCase cases[] = {
      {"a", false, "0"},
      {"\x1b", false, "1"},
      {"\x1b[A", false, "110"},
      {"\x1b[1;5A", false, "111110"},
      {"\x1b[[E", false, "1110"},
      {"\x1bOP", false, "110"},
      {"\x1b[15~", false, "11110"},
      {"\x1bx", false, "10"},
      {"\x1b\x1b", false, "10"},
      {"\x1b[99~", false, "11110"},
      {"\x1b[1\r", false, "1110"},
      {"\xc3\xa9", true, "10"},
      {"\xc3\xa9", false, "00"},
      {"\xe2\x82\xac", true, "000"},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    crt::KeyDecoder decoder;
    crt::key_reset(decoder, c.utf8);
    std::string open;
    for (char b : c.bytes) {
      crt::key_feed(decoder, static_cast<std::uint8_t>(b));
      std::uint8_t code = 0;
      while (crt::key_take(decoder, code)) {
      }
      open += crt::key_waiting(decoder) ? '1' : '0';
    }
    EXPECT_EQ(open, c.open_after_each);
    crt::key_expire(decoder);
    EXPECT_FALSE(crt::key_waiting(decoder));
  }
}

TEST(KeyDecoder, TheWaitWithNothingOpenGivesNothing) {
  Decoded d = decode({expire, "a", expire, expire});
  EXPECT_EQ(d.codes, (Codes{'a'}));
  EXPECT_FALSE(d.waiting);
}

TEST(KeyDecoder, ResetForgetsAnOpenSequence) {
  crt::KeyDecoder decoder;
  crt::key_reset(decoder, false);
  for (char b : std::string_view("\x1b[1")) crt::key_feed(decoder, static_cast<std::uint8_t>(b));
  crt::key_reset(decoder, false);
  EXPECT_FALSE(crt::key_waiting(decoder));
  std::uint8_t code = 0;
  EXPECT_FALSE(crt::key_take(decoder, code));
}

}  // namespace
