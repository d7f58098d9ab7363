// Key decoding: bytes from the terminal in, key codes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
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
// Feeds a key decoder the byte sequences that terminals send and checks the key codes, the cursor
// reports and the waiting state that result. Most tests list steps, either bytes or the expire
// marker, and hand them to decode, which resets a new decoder, feeds it byte by byte and gathers
// the results in a Decoded. Tables of plain key cases go through expect_cases, which also requires
// that no sequence is left open. Tests that look at the state after each byte, or at a single
// report, drive the decoder directly. The modified-key tables are built by combining rows of keys
// with rows of modifiers or terminal forms.
constexpr ExpireTag expire{};

// The constructors are left implicit so that one braced list can mix literals, built strings and
// expire. The literal form stops at the first zero byte, so input holding a zero has to come in as
// a std::string.
struct Step {
  std::string bytes;
  bool expire = false;
  Step(const char* text) : bytes(text) {}
  Step(std::string text) : bytes(std::move(text)) {}
  Step(ExpireTag) : expire(true) {}
};

// The count-and-character constructor yields a string of length 1 even for the value 0, which a C
// string could not carry.
std::string byte(int value) { return std::string(1, static_cast<char>(value)); }

using Reports = std::vector<std::pair<int, int>>;  // row, column

// The codes stay in one flat list: an extended key takes two entries, so F11 is {0, 133}. The two
// counters are copied from the decoder once all the steps are done, so reports_expected is what is
// left, not what was asked for.
struct Decoded {
  Codes codes;
  bool waiting = false;  // a sequence is still open after the last step
  Reports reports;       // cursor reports kept, oldest first
  int reports_expected = 0;
  int reports_received = 0;
};

// Feeds the steps as a reader would: every code ready is taken before the
// next byte goes in.
Decoded decode(const std::vector<Step>& steps, bool utf8 = false, int reports_expected = 0) {
  crt::KeyDecoder decoder;
  crt::key_reset(decoder, utf8);
  // This count decides whether "ESC [ 12 ; 40 R" is a report. With 0 the same bytes are dropped,
  // giving neither a code nor a report.
  decoder.reports_expected = reports_expected;
  Decoded out;
  // It loops because one byte can release several codes: in "ESC [ 1" followed by Enter, nothing
  // comes out until the Enter, which then gives 0, 26, '1' and 13.
  auto take_all = [&] {
    std::uint8_t code = 0;
    while (crt::key_take(decoder, code)) out.codes.push_back(code);
  };
  for (const Step& step : steps) {
    if (step.expire) {
      // The end of the wait can release codes by itself: a lone Escape gives 27 only here, so the
      // codes are taken again before the next step.
      crt::key_expire(decoder);
      take_all();
      continue;
    }
    for (char c : step.bytes) {
      crt::key_feed(decoder, static_cast<std::uint8_t>(c));
      take_all();
    }
  }
  // The wait ends only where a step says so, so input that stops in the middle of a sequence shows
  // here as still waiting.
  out.waiting = crt::key_waiting(decoder);
  int row = 0, col = 0;
  while (crt::key_take_report(decoder, row, col)) out.reports.emplace_back(row, col);
  out.reports_expected = decoder.reports_expected;
  out.reports_received = decoder.reports_received;
  return out;
}

// The name is a borrowed pointer and must outlive the table. Literals do; names built at run time
// need storage that lasts until the cases have been run.
struct KeyCase {
  const char* name;
  std::vector<Step> input;
  Codes codes;
};

// KeyCase holds its name as a pointer: the names made up for generated
// cases live here.
const char* kept_name(std::string name) {
  static std::deque<std::string> names;
  names.push_back(std::move(name));
  return names.back().c_str();
}

// Each case runs on its own decoder, so nothing carries over from one to the next. A case whose
// bytes stop inside a sequence has to end with expire, as {"\x1b[", expire} does, or the waiting
// check fails.
void expect_cases(const std::vector<KeyCase>& cases, bool utf8 = false) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.input, utf8);
    EXPECT_EQ(d.codes, c.codes);
    EXPECT_FALSE(d.waiting) << "a sequence stays open";
  }
}

TEST(KeyDecoder, SpecialKeysGiveZeroThenTheirScanCode) {
  // The numbers before "~" have gaps (no 16, 22, 27 or 30 here), and the codes jump too: 21 gives
  // 68 but 23 gives 133. No single offset leads from one to the other. The keypad centre is the
  // exception to the leading zero: it gives 53 alone, the character '5'.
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
  // Several spellings lead to one code: "ESC O P" gives 59, as "ESC [ [ A" does. Shift+End keeps
  // the plain code 79, since End has no shifted code of its own, while Ctrl+Up changes from 72 to
  // 141.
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
      {"Ctrl+Up", {"\x1b[1;5A"}, {0, 141}},
      {"Shift+End", {"\x1b[1;2F"}, {0, 79}},
      {"Ctrl+Delete", {"\x1b[3;5~"}, {0, 147}},
      {"Ctrl+F5", {"\x1b[15;5~"}, {0, 98}},
  });
}

TEST(KeyDecoder, AltWithAKeyGivesZeroThenItsScanCode) {
  // The codes run along the keyboard rows, not the alphabet: q to p are 16 to 25, a to l 30 to 38,
  // z to m 44 to 50, and the row from 1 to = is 120 to 131.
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
    // The key is joined to the Escape at run time. In a single literal, a letter such as 'a'
    // directly after \x1b would be read as one more hexadecimal digit of the escape. No expire is
    // needed, because the second byte settles the key.
    Decoded d = decode({"\x1b" + std::string(1, key)});
    EXPECT_EQ(d.codes, (Codes{0, scan}));
    EXPECT_FALSE(d.waiting);
  }
}

// A key with Shift, Alt or Ctrl in xterm's forms: "ESC [ 1 ; m" before the
// letter, or "; m" after the number of a "~" key, with m - 1 the sum of
// Shift 1, Alt 2, Ctrl 4 and Meta 8. The PC keyboard has one code per key
// and modifier; with several held, Alt counts before Ctrl, Ctrl before
// Shift, as the PC's own keyboard routine takes them.
struct ModifiedKey {
  const char* name;
  // Kept as text because it is pasted into the sequence. For keys that end in a letter it is "1",
  // which only holds the first place so that the modifier comes second.
  const char* number;  // before ";"
  char final_byte;
  // The rows of modified_keys fill these four by position, in this order. A key with no shifted
  // code of its own repeats the plain one, as Up does with 72 and 72.
  int plain, shift, ctrl, alt;
};

// F1 to F4 stand here twice, once ending in a letter and once as 11 to 14 with "~", with equal
// codes. From F1 to F10 each column rises by one per key, so F5 is four above F1: 63, 88, 98, 108.
// F11 and F12 break this and interleave: 133, 135, 137, 139 against 134, 136, 138, 140.
const ModifiedKey modified_keys[] = {
    {"F1", "1", 'P', 59, 84, 94, 104},
    {"F2", "1", 'Q', 60, 85, 95, 105},
    {"F3", "1", 'R', 61, 86, 96, 106},
    {"F4", "1", 'S', 62, 87, 97, 107},
    {"F1 ~", "11", '~', 59, 84, 94, 104},
    {"F2 ~", "12", '~', 60, 85, 95, 105},
    {"F3 ~", "13", '~', 61, 86, 96, 106},
    {"F4 ~", "14", '~', 62, 87, 97, 107},
    {"F5", "15", '~', 63, 88, 98, 108},
    {"F6", "17", '~', 64, 89, 99, 109},
    {"F7", "18", '~', 65, 90, 100, 110},
    {"F8", "19", '~', 66, 91, 101, 111},
    {"F9", "20", '~', 67, 92, 102, 112},
    {"F10", "21", '~', 68, 93, 103, 113},
    {"F11", "23", '~', 133, 135, 137, 139},
    {"F12", "24", '~', 134, 136, 138, 140},
    {"Up", "1", 'A', 72, 72, 141, 152},
    {"Down", "1", 'B', 80, 80, 145, 160},
    {"Right", "1", 'C', 77, 77, 116, 157},
    {"Left", "1", 'D', 75, 75, 115, 155},
    {"Home", "1", 'H', 71, 71, 119, 151},
    {"End", "1", 'F', 79, 79, 117, 159},
    {"End K", "1", 'K', 79, 79, 117, 159},
    {"Home ~", "1", '~', 71, 71, 119, 151},
    {"End ~", "4", '~', 79, 79, 117, 159},
    {"Home ~7", "7", '~', 71, 71, 119, 151},
    {"End ~8", "8", '~', 79, 79, 117, 159},
    {"Page Up", "5", '~', 73, 73, 132, 153},
    {"Page Down", "6", '~', 81, 81, 118, 161},
    {"Insert", "2", '~', 82, 82, 146, 162},
    {"Delete", "3", '~', 83, 83, 147, 163},
};

struct Modifier {
  const char* name;
  int m;
  // A pointer to member names the column of ModifiedKey to expect, so one loop can serve every
  // modifier: for Shift+Ctrl with F1 it picks ctrl, which is 94.
  int ModifiedKey::*code;
};

// The number sent is one more than the sum of the modifiers: Meta+Ctrl is 8 + 4 + 1 = 13. Meta
// reads the alt column, and so it too wins over Ctrl.
const Modifier modifiers[] = {
    {"none", 1, &ModifiedKey::plain},       {"Shift", 2, &ModifiedKey::shift},
    {"Alt", 3, &ModifiedKey::alt},          {"Shift+Alt", 4, &ModifiedKey::alt},
    {"Ctrl", 5, &ModifiedKey::ctrl},        {"Shift+Ctrl", 6, &ModifiedKey::ctrl},
    {"Alt+Ctrl", 7, &ModifiedKey::alt},     {"Shift+Alt+Ctrl", 8, &ModifiedKey::alt},
    {"Meta", 9, &ModifiedKey::alt},         {"Meta+Ctrl", 13, &ModifiedKey::alt},
};

std::vector<KeyCase> modified_key_cases() {
  std::vector<KeyCase> cases;
  static std::vector<std::string> names;  // KeyCase holds a pointer
  // The room is reserved before the first name goes in, because the cases keep c_str() pointers.
  // Growing the vector moves its strings, and a short string commonly holds its characters inside
  // itself, so earlier pointers would dangle. Each pairing of a key and a modifier adds one name.
  names.reserve(std::size(modified_keys) * std::size(modifiers));
  for (const ModifiedKey& key : modified_keys) {
    for (const Modifier& mod : modifiers) {
      names.push_back(std::string(mod.name) + " " + key.name);
      // For F5 with Ctrl this builds "ESC [ 15 ; 5 ~", whose expected codes are 0 and 98. The
      // modifier "none" is sent too, as ";1", and must give the plain code.
      std::string bytes = std::string("\x1b[") + key.number + ";" + std::to_string(mod.m) + key.final_byte;
      cases.push_back({names.back().c_str(), {bytes}, {0, key.*mod.code}});
    }
  }
  return cases;
}

TEST(KeyDecoder, ModifiedKeysGiveThePcKeyboardsCodes) {
  expect_cases(modified_key_cases());
  expect_cases({
      {"Shift+Tab", {"\x1b[Z"}, {0, 15}},
      {"F1 needs its modifier in the CSI form", {"\x1b[1;1P"}, {0, 59}},
      {"modifier out of range", {"\x1b[1;17A"}, {0, 72}},
  });
}

// rxvt-unicode's own forms of modified keys (its key table in urxvt(7)):
// "ESC [ n ^" with Ctrl, "ESC [ n $" with Shift, "ESC [ n @" with both;
// Ctrl+arrows "ESC O a".."d", Shift+arrows "ESC [ a".."d". Each gives what
// xterm's form of the same key and modifiers gives.
std::vector<KeyCase> rxvt_key_cases() {
  std::vector<KeyCase> cases;
  static std::vector<std::string> names;  // KeyCase holds a pointer
  // An upper bound on the names pushed below: three forms for each key, though keys ending in a
  // letter are skipped, and 16 more places for the eight shifted function keys.
  names.reserve(std::size(modified_keys) * 3 + 16);
  struct Form {
    const char* name;
    char final_byte;
    int ModifiedKey::*code;
  };
  // Ctrl+Shift reads the ctrl column because Ctrl counts before Shift: Delete sent as "ESC [ 3 @"
  // gives 147, the same as with "^".
  const Form forms[] = {
      {"Ctrl", '^', &ModifiedKey::ctrl},
      {"Shift", '$', &ModifiedKey::shift},
      {"Ctrl+Shift", '@', &ModifiedKey::ctrl},
  };
  for (const ModifiedKey& key : modified_keys) {
    // Only numbered keys have forms made by changing the last byte. The arrows use letters of
    // their own and are listed in the test that calls this function.
    if (key.final_byte != '~') continue;
    for (const Form& form : forms) {
      names.push_back(std::string("rxvt ") + form.name + " " + key.name);
      std::string bytes = std::string("\x1b[") + key.number + form.final_byte;
      cases.push_back({names.back().c_str(), {bytes}, {0, key.*form.code}});
    }
  }
  // rxvt-unicode sends Shift+F3 to Shift+F10 as F13 to F20 (the Linux
  // console's Shift+F3 to Shift+F10), and Ctrl+Shift with them as "^".
  const std::pair<const char*, int> shifted_function_keys[] = {
      {"25", 96}, {"26", 97}, {"28", 98}, {"29", 99}, {"31", 100}, {"32", 101}, {"33", 102}, {"34", 103},
  };
  // The name carries the number sent, not the key: "F25" in a failure message means F3, whose code
  // with Ctrl is 96.
  for (auto [number, ctrl] : shifted_function_keys) {
    names.push_back(std::string("rxvt Ctrl+Shift+F") + number);
    cases.push_back({names.back().c_str(), {std::string("\x1b[") + number + "^"}, {0, ctrl}});
  }
  return cases;
}

TEST(KeyDecoder, RxvtFormsGiveThePcKeyboardsCodes) {
  expect_cases(rxvt_key_cases());
  // The case of the letter matters: "ESC O A" is Up, but "ESC O a" is Ctrl+Up. The "$" completes
  // its sequence, so in "ESC [ 3 $ x" the x is left over as a separate key.
  expect_cases({
      {"rxvt Ctrl+Up", {"\x1bOa"}, {0, 141}},
      {"rxvt Ctrl+Down", {"\x1bOb"}, {0, 145}},
      {"rxvt Ctrl+Right", {"\x1bOc"}, {0, 116}},
      {"rxvt Ctrl+Left", {"\x1bOd"}, {0, 115}},
      {"rxvt Shift+Up", {"\x1b[a"}, {0, 72}},
      {"rxvt Shift+Down", {"\x1b[b"}, {0, 80}},
      {"rxvt Shift+Right", {"\x1b[c"}, {0, 77}},
      {"rxvt Shift+Left", {"\x1b[d"}, {0, 75}},
      {"rxvt Shift+F3 with Shift", {"\x1b[25$"}, {0, 86}},
      {"rxvt Shift+F10 with Shift", {"\x1b[34$"}, {0, 93}},
      {"a key after the Shift form is a key of its own", {"\x1b[3$x"}, {0, 83, 'x'}},
      {"the Ctrl form of an unknown number", {"\x1b[99^"}, {}},
  });
}

// konsole and qterminal send F1 to F4 with a modifier as "ESC O m" and the
// letter, m as in xterm's forms.
TEST(KeyDecoder, ModifiedF1ToF4AfterEscapeOGiveThePcKeyboardsCodes) {
  std::vector<KeyCase> cases;
  for (const ModifiedKey& key : modified_keys) {
    if (std::string_view(key.number) != "1" || key.final_byte < 'P' || key.final_byte > 'S') continue;
    for (const Modifier& mod : modifiers) {
      std::string bytes = "\x1bO" + std::to_string(mod.m) + key.final_byte;
      cases.push_back({kept_name(std::string("ESC O ") + mod.name + " " + key.name), {bytes}, {0, key.*mod.code}});
    }
  }
  expect_cases(cases);
  expect_cases({
      {"konsole Shift+F1", {"\x1bO2P"}, {0, 84}},
      {"konsole Ctrl+F1", {"\x1bO5P"}, {0, 94}},
      {"konsole Alt+F1", {"\x1bO3P"}, {0, 104}},
      {"konsole Shift+F2", {"\x1bO2Q"}, {0, 85}},
      {"konsole Shift+F3", {"\x1bO2R"}, {0, 86}},
      {"konsole Ctrl+F4", {"\x1bO5S"}, {0, 97}},
      {"the same form of Ctrl+Up", {"\x1bO5A"}, {0, 141}},
      {"the same form of Alt+End", {"\x1bO3F"}, {0, 159}},
      {"a modifier cut short by the wait", {"\x1bO2", expire}, {0, 24, '2'}},
      {"a modifier before a letter of no key", {"\x1bO2z"}, {0, 24, '2', 'z'}},
      {"a modifier cut short by Enter", {"\x1bO5\r"}, {0, 24, '5', 13}},
  });
}

// rxvt-unicode sends Alt with a special key as Escape, then the key's own
// sequence in the same burst: whatever form the key comes in, Escape
// before it is Alt.
TEST(KeyDecoder, EscapeBeforeASpecialKeysSequenceIsAltWithThatKey) {
  std::vector<KeyCase> cases;
  for (const ModifiedKey& key : modified_keys) {
    for (const Modifier& mod : modifiers) {
      std::string bytes = std::string("\x1b\x1b[") + key.number + ";" + std::to_string(mod.m) + key.final_byte;
      cases.push_back({kept_name(std::string("Escape before ") + mod.name + " " + key.name), {bytes}, {0, key.alt}});
    }
    if (key.final_byte != '~') continue;
    std::string bytes = std::string("\x1b\x1b[") + key.number + "~";
    cases.push_back({kept_name(std::string("Escape before ") + key.name), {bytes}, {0, key.alt}});
  }
  expect_cases(cases);
  expect_cases({
      {"rxvt Alt+Up", {"\x1b\x1b[A"}, {0, 152}},
      {"rxvt Alt+Left", {"\x1b\x1b[D"}, {0, 155}},
      {"rxvt Alt+Down", {"\x1b\x1b[B"}, {0, 160}},
      {"rxvt Alt+Right", {"\x1b\x1b[C"}, {0, 157}},
      {"rxvt Alt+Home", {"\x1b\x1b[7~"}, {0, 151}},
      {"rxvt Alt+End", {"\x1b\x1b[8~"}, {0, 159}},
      {"rxvt Alt+Page Up", {"\x1b\x1b[5~"}, {0, 153}},
      {"rxvt Alt+Page Down", {"\x1b\x1b[6~"}, {0, 161}},
      {"rxvt Alt+Insert", {"\x1b\x1b[2~"}, {0, 162}},
      {"rxvt Alt+Delete", {"\x1b\x1b[3~"}, {0, 163}},
      {"rxvt Alt+F1", {"\x1b\x1b[11~"}, {0, 104}},
      {"rxvt Alt+F5", {"\x1b\x1b[15~"}, {0, 108}},
      {"rxvt Alt+F12", {"\x1b\x1b[24~"}, {0, 140}},
      {"rxvt Ctrl+Alt+Up", {"\x1b\x1bOa"}, {0, 152}},
      {"rxvt Alt+Shift+Up", {"\x1b\x1b[a"}, {0, 152}},
      {"rxvt Ctrl+Alt+Delete", {"\x1b\x1b[3^"}, {0, 163}},
      {"rxvt Alt+Shift+Delete", {"\x1b\x1b[3$"}, {0, 163}},
      {"rxvt Alt+Shift+F3, sent as F13", {"\x1b\x1b[25~"}, {0, 106}},
      {"Alt+F1 of the console", {"\x1b\x1b[[A"}, {0, 104}},
      {"Alt+F1 of xterm", {"\x1b\x1bOP"}, {0, 104}},
      {"Alt+Up in application mode", {"\x1b\x1bOA"}, {0, 152}},
      {"Alt+Shift+F1 of konsole's form", {"\x1b\x1bO2P"}, {0, 104}},
      {"Alt+Shift+Tab", {"\x1b\x1b[Z"}, {0, 15}},
      {"Alt with st's Delete", {"\x1b\x1b[P"}, {0, 163}},
      {"Alt with st's Ctrl+Delete", {"\x1b\x1b[M", expire}, {0, 163}},
      // A key that gives a character is Alt with that character.
      {"Alt with keypad 5", {"\x1b\x1bOu"}, {0, 124}},
      {"Alt with the keypad's centre", {"\x1b\x1b[G"}, {0, 124}},
      {"Alt with keypad Enter", {"\x1b\x1bOM"}, {0, 28}},
      {"typed in pieces within the wait", {"\x1b", "\x1b", "[", "A"}, {0, 152}},
      {"twice in a row", {"\x1b\x1b[A\x1b\x1b[B"}, {0, 152, 0, 160}},
      {"then a key", {"\x1b\x1b[Ax"}, {0, 152, 'x'}},
  });
}

// Two Escapes that no key's whole sequence follows in the same burst are
// Escape twice, and what follows comes as it would after them.
TEST(KeyDecoder, TwoEscapesBeforeNoWholeKeyAreEscapeTwice) {
  expect_cases({
      {"two Escapes at the wait", {"\x1b\x1b", expire}, {27, 27}},
      {"two Escapes, the wait, then an arrow", {"\x1b\x1b", expire, "\x1b[A"}, {27, 27, 0, 72}},
      {"two Escapes, the wait, then the rest of an arrow", {"\x1b\x1b", expire, "[A"}, {27, 27, '[', 'A'}},
      {"then a letter", {"\x1b\x1bx"}, {27, 27, 'x'}},
      {"then Enter", {"\x1b\x1b\r"}, {27, 27, 13}},
      {"then a line feed", {"\x1b\x1b\n"}, {27, 27, 10}},
      {"then Delete", {"\x1b\x1b\x7f"}, {27, 27, 8}},
      {"then ESC [ cut short by the wait", {"\x1b\x1b[", expire}, {27, 27, '['}},
      {"then ESC [ 1 cut short by Enter", {"\x1b\x1b[1\r"}, {27, 27, '[', '1', 13}},
      {"then ESC O cut short by the wait", {"\x1b\x1bO", expire}, {27, 27, 'O'}},
      {"then ESC O and a letter of no key", {"\x1b\x1bOz"}, {27, 27, 'O', 'z'}},
      {"then a string's introducer at the wait", {"\x1b\x1b]", expire}, {27, 27, ']'}},
      {"three Escapes, then an arrow", {"\x1b\x1b\x1b[A"}, {27, 27, 0, 72}},
      {"four Escapes at the wait", {"\x1b\x1b\x1b\x1b", expire}, {27, 27, 27, 27}},
      {"four Escapes, then an arrow", {"\x1b\x1b\x1b\x1b[A"}, {27, 27, 0, 152}},
      // A whole sequence that is no key: the first Escape was typed, the
      // sequence is dropped as it is alone.
      {"then an unknown key", {"\x1b\x1b[99~"}, {27}},
      {"then a focus report", {"\x1b\x1b[I"}, {27}},
      {"then a control string", {"\x1b\x1b]0;title\a"}, {27}},
      {"then a mouse report", {"\x1b\x1b[M !!"}, {27}},
      {"then an SGR mouse report", {"\x1b\x1b[<0;12;40M"}, {27}},
  });
}

// st's own sequences for its editing keys.
TEST(KeyDecoder, StsFormsOfTheEditingKeysGiveThePcKeyboardsCodes) {
  expect_cases({
      {"st Insert", {"\x1b[4h"}, {0, 82}},
      {"st Delete", {"\x1b[P"}, {0, 83}},
      {"st Ctrl+Delete", {"\x1b[M", expire}, {0, 147}},
      {"st Shift+Home", {"\x1b[2J"}, {0, 71}},
      {"st Ctrl+End", {"\x1b[J"}, {0, 117}},
      {"st Ctrl+Insert", {"\x1b[L"}, {0, 146}},
      {"st Shift+Delete", {"\x1b[2K"}, {0, 83}},
      {"st keys in a row", {"\x1b[4h\x1b[P\x1b[2J"}, {0, 82, 0, 83, 0, 71}},
      {"End is End still", {"\x1b[K"}, {0, 79}},
      {"a private mode 4 is no key", {"\x1b[?4h"}, {}},
      {"another mode is no key", {"\x1b[3h"}, {}},
      {"another erase is no key", {"\x1b[3J"}, {}},
      {"another erase of a line is no key", {"\x1b[1K"}, {}},
      {"Delete with a number is no key", {"\x1b[2P"}, {}},
  });
}

// "ESC [ M" is also how an X10 mouse report begins, whose three bytes come
// with it in the same burst. Cut short by the wait, it was st's
// Ctrl+Delete, and the bytes after it are keys of their own.
TEST(KeyDecoder, EscapeBracketMIsCtrlDeleteUnlessAMouseReportFollowsAtOnce) {
  expect_cases({
      {"a whole report", {"\x1b[M !!"}, {}},
      {"X10 cut short at the wait", {"\x1b[M !", expire}, {0, 147, ' ', '!'}},
      {"X10 cut short, then a key", {"\x1b[M", expire, "a"}, {0, 147, 'a'}},
      {"Ctrl+Delete, the wait, then three keys", {"\x1b[M", expire, "abc"}, {0, 147, 'a', 'b', 'c'}},
      {"Ctrl+Delete, the wait, then a report", {"\x1b[M", expire, "\x1b[M !!"}, {0, 147}},
      {"Ctrl+Delete then Escape at the wait", {"\x1b[M\x1b", expire}, {0, 147, 27}},
      {"Ctrl+Delete then ESC [ at the wait", {"\x1b[M\x1b[", expire}, {0, 147, 0, 26}},
      {"Ctrl+Delete then Backspace at the wait", {"\x1b[M\x7f", expire}, {0, 147, 8}},
  });
  expect_cases(
      {
          {"Ctrl+Delete then a lead byte at the wait", {"\x1b[M\xc3", expire}, {0, 147, 195}},
          {"Ctrl+Delete then e acute at the wait", {"\x1b[M\xc3\xa9", expire}, {0, 147, 233}},
      },
      true);
}

// xterm's modifyOtherKeys form, "ESC [ 27 ; m ; k ~": the key whose
// character has the code k, with the modifiers of m as in xterm's other
// forms. It gives what the terminal's other forms of the same key give:
// Shift the character shifted (US layout), Ctrl its control code where it
// has one, Alt what Escape before that character gives.
TEST(KeyDecoder, ModifyOtherKeysFormGivesWhatTheKeyGivesInOtherForms) {
  expect_cases({
      {"zutty Alt+Enter", {"\x1b[27;3;13~"}, {0, 28}},
      {"Ctrl+Enter", {"\x1b[27;5;13~"}, {13}},
      {"Shift+Enter", {"\x1b[27;2;13~"}, {13}},
      {"Ctrl+Alt+Enter", {"\x1b[27;7;13~"}, {0, 28}},
      {"Meta+Enter", {"\x1b[27;9;13~"}, {0, 28}},
      {"Ctrl+a", {"\x1b[27;5;97~"}, {1}},
      {"Ctrl+z", {"\x1b[27;5;122~"}, {26}},
      {"Ctrl+Shift+a", {"\x1b[27;6;97~"}, {1}},
      {"Ctrl+Shift+A", {"\x1b[27;6;65~"}, {1}},
      {"Shift+a", {"\x1b[27;2;97~"}, {'A'}},
      {"Shift+A", {"\x1b[27;2;65~"}, {'A'}},
      {"Shift+1", {"\x1b[27;2;49~"}, {'!'}},
      {"Shift+!", {"\x1b[27;2;33~"}, {'!'}},
      {"Shift+/", {"\x1b[27;2;47~"}, {'?'}},
      {"Alt+a", {"\x1b[27;3;97~"}, {0, 30}},
      {"Alt+Shift+A", {"\x1b[27;4;65~"}, {0, 30}},
      {"Alt+Shift+1", {"\x1b[27;4;49~"}, {0, 120}},
      {"Ctrl+Alt+a", {"\x1b[27;7;97~"}, {27, 1}},
      {"Ctrl+[", {"\x1b[27;5;91~"}, {27}},
      {"Ctrl+]", {"\x1b[27;5;93~"}, {29}},
      {"Ctrl+Space", {"\x1b[27;5;32~"}, {0}},
      {"Ctrl+2", {"\x1b[27;5;50~"}, {0}},
      {"Ctrl+3", {"\x1b[27;5;51~"}, {27}},
      {"Ctrl+6", {"\x1b[27;5;54~"}, {30}},
      {"Ctrl+7", {"\x1b[27;5;55~"}, {31}},
      {"Ctrl+8", {"\x1b[27;5;56~"}, {8}},
      {"Ctrl+/", {"\x1b[27;5;47~"}, {31}},
      {"Ctrl+Shift+2", {"\x1b[27;6;50~"}, {0}},
      {"Ctrl+Shift+6", {"\x1b[27;6;54~"}, {30}},
      {"Ctrl+1, which has no control code", {"\x1b[27;5;49~"}, {'1'}},
      {"Ctrl+comma, which has none", {"\x1b[27;5;44~"}, {','}},
      {"Ctrl+Tab", {"\x1b[27;5;9~"}, {9}},
      {"Shift+Tab", {"\x1b[27;2;9~"}, {0, 15}},
      {"Ctrl+Shift+Tab", {"\x1b[27;6;9~"}, {0, 15}},
      {"Alt+Tab", {"\x1b[27;3;9~"}, {0, 165}},
      {"Ctrl+Backspace as 127", {"\x1b[27;5;127~"}, {8}},
      {"Ctrl+Backspace as 8", {"\x1b[27;5;8~"}, {8}},
      {"Alt+Backspace", {"\x1b[27;3;127~"}, {0, 14}},
      {"Ctrl+Escape", {"\x1b[27;5;27~"}, {27}},
      {"Alt+Escape", {"\x1b[27;3;27~"}, {27, 27}},
      {"Alt+Space", {"\x1b[27;3;32~"}, {27, ' '}},
      {"Ctrl+e acute", {"\x1b[27;5;233~"}, {233}},
      {"Alt+e acute", {"\x1b[27;3;233~"}, {27, 233}},
      {"a character outside ISO-8859-1", {"\x1b[27;5;8364~"}, {26}},
      {"Alt with a character outside ISO-8859-1", {"\x1b[27;3;8364~"}, {27, 26}},
      {"no modifier", {"\x1b[27;1;97~"}, {'a'}},
      {"a modifier out of range", {"\x1b[27;17;97~"}, {'a'}},
      {"Escape before it is Alt", {"\x1b\x1b[27;5;13~"}, {0, 28}},
      {"Escape before Ctrl+a", {"\x1b\x1b[27;5;97~"}, {27, 1}},
      {"a key after it", {"\x1b[27;5;97~x"}, {1, 'x'}},
  });
}

// Alt with every printable character: what Escape before the character
// gives, in either encoding.
TEST(KeyDecoder, ModifyOtherKeysFormOfAltGivesWhatEscapeBeforeTheCharacterGives) {
  for (bool utf8 : {false, true}) {
    for (int k = 32; k < 127; ++k) {
      SCOPED_TRACE(k);
      Decoded d = decode({"\x1b[27;3;" + std::to_string(k) + "~"}, utf8);
      EXPECT_EQ(d.codes, decode({"\x1b" + byte(k), expire}, utf8).codes);
      EXPECT_FALSE(d.waiting);
    }
  }
}

// Ctrl with a letter: the letter's control code, as the terminal sends it
// otherwise.
TEST(KeyDecoder, ModifyOtherKeysFormOfCtrlWithALetterGivesItsControlCode) {
  for (int k = 'a'; k <= 'z'; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(decode({"\x1b[27;5;" + std::to_string(k) + "~"}).codes, (Codes{k - 'a' + 1}));
    EXPECT_EQ(decode({"\x1b[27;6;" + std::to_string(k - 'a' + 'A') + "~"}).codes, (Codes{k - 'a' + 1}));
  }
}

// The keypad in application mode ("ESC =" left on by another program)
// sends "ESC O" and a letter: its keys are the characters written on them.
TEST(KeyDecoder, ApplicationKeypadGivesItsCharacters) {
  // These keys give one code with no zero before it, unlike the arrows and function keys that also
  // begin with "ESC O". Enter on the keypad gives 13, the code of the main Enter key.
  expect_cases({
      {"keypad 0", {"\x1bOp"}, {'0'}},
      {"keypad 1", {"\x1bOq"}, {'1'}},
      {"keypad 2", {"\x1bOr"}, {'2'}},
      {"keypad 3", {"\x1bOs"}, {'3'}},
      {"keypad 4", {"\x1bOt"}, {'4'}},
      {"keypad 5", {"\x1bOu"}, {'5'}},
      {"keypad 6", {"\x1bOv"}, {'6'}},
      {"keypad 7", {"\x1bOw"}, {'7'}},
      {"keypad 8", {"\x1bOx"}, {'8'}},
      {"keypad 9", {"\x1bOy"}, {'9'}},
      {"keypad Enter", {"\x1bOM"}, {13}},
      {"keypad +", {"\x1bOk"}, {'+'}},
      {"keypad -", {"\x1bOm"}, {'-'}},
      {"keypad *", {"\x1bOj"}, {'*'}},
      {"keypad /", {"\x1bOo"}, {'/'}},
      {"keypad .", {"\x1bOn"}, {'.'}},
      {"keypad digits in a row", {"\x1bOv\x1bOu\x1bOM"}, {'6', '5', 13}},
  });
}

// Alt with a key that has no row of its own: Escape then the key's byte.
// A capital or a shifted sign is Alt with the same key, as on the PC.
TEST(KeyDecoder, AltWithAnyKeyOfTheUsLayoutGivesItsPcCode) {
  // The cases that carry expire are those whose second byte may also open a longer sequence, such
  // as "[", "]" or "O". The others are settled by the second byte. Both signs on a key share one
  // code: "[" and "{" each give 26.
  std::vector<KeyCase> cases = {
      {"Alt+Backspace 127", {"\x1b\x7f"}, {0, 14}},
      {"Alt+Backspace 8", {"\x1b\b"}, {0, 14}},
      {"Alt+Enter", {"\x1b\r"}, {0, 28}},
      {"Alt+Tab", {"\x1b\t"}, {0, 165}},
      {"Alt+[ alone", {"\x1b[", expire}, {0, 26}},
      {"Alt+]", {"\x1b]", expire}, {0, 27}},
      {"Alt+;", {"\x1b;"}, {0, 39}},
      {"Alt+'", {"\x1b'"}, {0, 40}},
      {"Alt+`", {"\x1b`"}, {0, 41}},
      {"Alt+\\", {"\x1b\\"}, {0, 43}},
      {"Alt+,", {"\x1b,"}, {0, 51}},
      {"Alt+.", {"\x1b."}, {0, 52}},
      {"Alt+/", {"\x1b/"}, {0, 53}},
      {"Alt+{", {"\x1b{"}, {0, 26}},
      {"Alt+}", {"\x1b}"}, {0, 27}},
      {"Alt+:", {"\x1b:"}, {0, 39}},
      {"Alt+\"", {"\x1b\""}, {0, 40}},
      {"Alt+~", {"\x1b~"}, {0, 41}},
      {"Alt+|", {"\x1b|"}, {0, 43}},
      {"Alt+<", {"\x1b<"}, {0, 51}},
      {"Alt+>", {"\x1b>"}, {0, 52}},
      {"Alt+?", {"\x1b?"}, {0, 53}},
      {"Alt+!", {"\x1b!"}, {0, 120}},
      {"Alt+@", {"\x1b@"}, {0, 121}},
      {"Alt+#", {"\x1b#"}, {0, 122}},
      {"Alt+$", {"\x1b$"}, {0, 123}},
      {"Alt+%", {"\x1b%"}, {0, 124}},
      {"Alt+^", {"\x1b^", expire}, {0, 125}},
      {"Alt+&", {"\x1b&"}, {0, 126}},
      {"Alt+*", {"\x1b*"}, {0, 127}},
      {"Alt+(", {"\x1b("}, {0, 128}},
      {"Alt+)", {"\x1b)"}, {0, 129}},
      {"Alt+_", {"\x1b_", expire}, {0, 130}},
      {"Alt++", {"\x1b+"}, {0, 131}},
      // The same bytes begin sequences: the wait tells them apart.
      {"Alt+Shift+O alone", {"\x1bO", expire}, {0, 24}},
      {"Alt+Shift+O, wait, then a key", {"\x1bO", expire, "A"}, {0, 24, 'A'}},
      {"Alt+Shift+O then a key that ends no sequence", {"\x1bOz"}, {0, 24, 'z'}},
      {"Alt+[, wait, then a key", {"\x1b[", expire, "A"}, {0, 26, 'A'}},
      {"Alt+[ then Enter", {"\x1b[\r"}, {0, 26, 13}},
      {"Alt+Shift+P alone", {"\x1bP", expire}, {0, 25}},
      {"Alt+Shift+X alone", {"\x1bX", expire}, {0, 45}},
  };
  static const char upper[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
  // Matched by position with the letters above: Q is 16 and M is 50. Adding or moving an entry
  // means changing both arrays.
  static const int alt_letter[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                   33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  static std::vector<std::string> names;
  names.reserve(std::size(alt_letter));
  // The bound comes from the codes, not the letters: the letter array also holds the closing zero
  // of its literal and so has 27 elements, one too many.
  for (std::size_t i = 0; i < std::size(alt_letter); ++i) {
    names.push_back(std::string("Alt+Shift+") + upper[i]);
    // O, P and X open sequences and need the wait to end before they count as Alt keys. For the
    // other letters nothing is open by then, so the same expire adds no code.
    cases.push_back({names.back().c_str(), {"\x1b" + std::string(1, upper[i]), expire}, {0, alt_letter[i]}});
  }
  expect_cases(cases);
}

TEST(KeyDecoder, SingleBytesPassUnchangedExceptEscapeAndDelete) {
  for (int b = 0; b < 256; ++b) {
    // Escape is left out because it may begin a sequence and gives no code until more input or the
    // end of the wait.
    if (b == 27) continue;
    SCOPED_TRACE(b);
    Decoded d = decode({byte(b)});
    // Delete (127) is turned into Backspace (8). Byte 0 comes out as a single 0, the same value
    // that begins a two-code key.
    EXPECT_EQ(d.codes, (Codes{b == 127 ? 8 : b}));
    EXPECT_FALSE(d.waiting);
  }
}

// A lead byte of a UTF-8 form (0xC2 to 0xF4) waits for the rest of it;
// alone, once the wait is over, it is the byte it is.
TEST(KeyDecoder, Utf8ModeLeavesOtherSingleBytesUnchanged) {
  for (int b = 0; b < 256; ++b) {
    // 0xC2 and 0xC3 are lead bytes too, those of the Latin-1 characters from 160 up. The table for
    // the two-byte forms checks 0xC3 alone at the end of the wait.
    if (b == 27 || b == 0xc2 || b == 0xc3) continue;
    SCOPED_TRACE(b);
    // 0xC0, 0xC1 and the bytes from 0xF5 up cannot begin a valid UTF-8 form, so they are delivered
    // at once like other bytes.
    bool lead = b >= 0xc4 && b <= 0xf4;
    Decoded d = decode({byte(b)}, true);
    EXPECT_EQ(d.codes, lead ? Codes{} : (Codes{b == 127 ? 8 : b}));
    EXPECT_EQ(d.waiting, lead);
    if (!lead) continue;
    // This second run starts with a new decoder and shows that the byte held back above is
    // delivered, not lost, once the wait ends.
    d = decode({byte(b), expire}, true);
    EXPECT_EQ(d.codes, (Codes{b}));
    EXPECT_FALSE(d.waiting);
  }
}

TEST(KeyDecoder, EscapeOnItsOwnAndItsCombinations) {
  expect_cases({
      {"Escape then the wait", {"\x1b", expire}, {27}},
      {"Escape twice", {"\x1b\x1b", expire}, {27, 27}},
      {"Escape then line feed", {"\x1b\n"}, {10}},
      {"Escape, wait, then a key", {"\x1b", expire, "a"}, {27, 'a'}},
      {"Escape, wait, then the rest of an arrow", {"\x1b", expire, "[A"}, {27, '[', 'A'}},
      {"Escape then Delete", {"\x1b\x7f"}, {0, 14}},
      {"Escape then Enter", {"\x1b\r"}, {0, 28}},
  });
}

TEST(KeyDecoder, UnknownInputIsDroppedOrDeliveredAsItCame) {
  expect_cases({
      {"Escape then a space", {"\x1b "}, {27, ' '}},
      {"Escape then a control byte", {"\x1b\x01"}, {27, 1}},
      {"Escape then a C1 byte", {"\x1b\x85"}, {27, 0x85}},
      {"Escape then a Latin-1 letter", {"\x1b\xe9"}, {27, 0xe9}},
      {"unknown tilde key", {"\x1b[99~"}, {}},
      {"unknown private mode", {"\x1b[?1h"}, {}},
      {"unknown final letter", {"\x1b[Y"}, {}},
      {"unknown parameters on an arrow", {"\x1b[2;5A"}, {}},
      {"mouse report", {"\x1b[<0;12;40M"}, {}},
      {"modifyOtherKeys with two numbers only", {"\x1b[27;5~"}, {}},
      {"modifyOtherKeys with four numbers", {"\x1b[27;5;13;1~"}, {}},
      {"long device answer", {"\x1b[?62;1;6;9;15;22c"}, {}},
      {"long parameters on a known key", {"\x1b[1;2;3;4;5~"}, {}},
      {"key after a long unknown sequence", {"\x1b[<0;12;40Ma"}, {'a'}},
      {"unknown key before a known one", {"\x1b[99~\x1b[A"}, {0, 72}},
      {"open CSI at the wait", {"\x1b[", expire}, {0, 26}},
      {"open CSI with a digit at the wait", {"\x1b[1", expire}, {0, 26, '1'}},
      {"open CSI with parameters at the wait", {"\x1b[1;5", expire}, {0, 26, '1', ';', '5'}},
      {"open console F-key at the wait", {"\x1b[[", expire}, {0, 26, '['}},
      {"open SS3 at the wait", {"\x1bO", expire}, {0, 24}},
      {"SS3 with an unknown letter", {"\x1bOz"}, {0, 24, 'z'}},
      {"CSI broken by Enter", {"\x1b[1\r"}, {0, 26, '1', 13}},
      {"CSI broken by a tab", {"\x1b[\t"}, {0, 26, 9}},
      {"CSI broken by a new Escape", {"\x1b[2\x1b[B"}, {0, 26, '2', 0, 80}},
      {"console F-key broken by Enter", {"\x1b[[\r"}, {0, 26, '[', 13}},
      {"Escape O broken by Escape", {"\x1bO\x1b", expire}, {0, 24, 27}},
  });
}

TEST(KeyDecoder, Utf8TwoByteFormsOfLatin1BecomeOneCode) {
  // The two bytes C3 A9 carry the bits 00011 and 101001, which together make 0xE9, or 233. When
  // the second byte does not fit, the lead byte is delivered as 195 and the new byte is read on
  // its own, even if it is another lead byte or an Escape.
  expect_cases(
      {
          {"e acute", {"\xc3\xa9"}, {233}},
          {"no-break space", {"\xc2\xa0"}, {160}},
          {"y diaeresis", {"\xc3\xbf"}, {255}},
          {"lead byte at the wait", {"\xc3", expire}, {195}},
          {"lead byte then a plain key", {"\xc3x"}, {195, 'x'}},
          {"lead byte then Escape", {"\xc3\x1b", expire}, {195, 27}},
          {"lead byte twice", {"\xc3\xc3\xa9"}, {195, 233}},
          {"three-byte form", {"\xe2\x82\xac"}, {26}},
          {"lone continuation", {"\xa9"}, {0xa9}},
          {"Alt key still", {"\x1b" "a"}, {0, 30}},
          {"arrow still", {"\x1b[A"}, {0, 72}},
      },
      true);
}

// A character with no ISO-8859-1 code is one key: the one code that
// stands for no character and for a character that cannot be shown (SUB).
TEST(KeyDecoder, Utf8CharacterOutsideLatin1IsOneKeyOfNoCharacter) {
  // Alt+[ also contains 26, but after a zero. Here it stands alone, and that is how a reader tells
  // the two apart.
  constexpr int none = 26;  // TOUCHE_SANS_CODE
  // Only a complete character becomes the single code. One that is cut short is given back byte by
  // byte, so E2 82 followed by x gives three codes. C4 80 is U+0100, the first character that no
  // longer fits in one byte.
  expect_cases(
      {
          {"euro sign", {"\xe2\x82\xac"}, {none}},
          {"Cyrillic de", {"\xd0\xb4"}, {none}},
          {"CJK character", {"\xe4\xb8\xad"}, {none}},
          {"emoji", {"\xf0\x9f\x98\x80"}, {none}},
          {"Latin A with macron, the first after 255", {"\xc4\x80"}, {none}},
          {"the last code point", {"\xf4\x8f\xbf\xbf"}, {none}},
          {"typed one byte at a time", {"\xe2", "\x82", "\xac"}, {none}},
          {"two in a row, then a letter", {"\xe2\x82\xac\xd0\xb4" "a"}, {none, none, 'a'}},
          {"then e acute", {"\xe2\x82\xac\xc3\xa9"}, {none, 233}},
          {"cut short by a letter", {"\xe2\x82x"}, {0xe2, 0x82, 'x'}},
          {"cut short by the wait", {"\xf0\x9f", expire}, {0xf0, 0x9f}},
      },
      true);
}

TEST(KeyDecoder, Latin1ModeKeepsUtf8BytesApart) {
  // Without the UTF-8 flag no byte above 127 waits for another, so the same input gives one code
  // per byte.
  expect_cases({
      {"e acute in UTF-8", {"\xc3\xa9"}, {195, 169}},
      {"no-break space in UTF-8", {"\xc2\xa0"}, {194, 160}},
      {"euro sign in UTF-8", {"\xe2\x82\xac"}, {0xe2, 0x82, 0xac}},
  });
}

// Control strings arrive when an earlier program left a terminal mode on
// (or a terminal answers an old query): they are no keys.
TEST(KeyDecoder, ControlStringsAreDroppedWhole) {
  // The text is 300 characters long to show that a string is dropped as it passes, whatever its
  // length, and that its tail does not come out as keys.
  const std::string long_title = "\x1b]0;" + std::string(300, 't') + "\a";
  // BEL closes an OSC, while "ESC \" closes all five kinds. An Escape followed by something else
  // abandons the string and begins a new sequence: "ESC ] 0 ; t ESC [ B" gives only Down. At the
  // end of the wait, content already received is dropped, but an Escape still pending inside the
  // string is delivered as 27.
  expect_cases({
      {"OSC ended by BEL", {"\x1b]0;title\a"}, {}},
      {"OSC ended by ST", {"\x1b]11;rgb:0000/0000/0000\x1b\\"}, {}},
      {"DCS", {"\x1bP1$r0m\x1b\\"}, {}},
      {"SOS", {"\x1bXtext\x1b\\"}, {}},
      {"PM", {"\x1b^text\x1b\\"}, {}},
      {"APC", {"\x1b_text\x1b\\"}, {}},
      {"empty OSC", {"\x1b]\a"}, {}},
      {"empty DCS", {"\x1bP\x1b\\"}, {}},
      {"OSC far longer than any buffer", {long_title}, {}},
      {"OSC with control bytes inside", {"\x1b]0;a\rb\x7f\a"}, {}},
      {"key after an OSC", {"\x1b]0;title\ax"}, {'x'}},
      {"arrow after a DCS", {"\x1bPq#0\x1b\\\x1b[A"}, {0, 72}},
      {"BEL ends only an OSC", {"\x1bPa\ab\x1b\\z"}, {'z'}},
      // Alone, an introducer was Alt with its key.
      {"OSC introducer alone at the wait", {"\x1b]", expire}, {0, 27}},
      {"DCS introducer alone at the wait", {"\x1bP", expire}, {0, 25}},
      {"SOS introducer alone at the wait", {"\x1bX", expire}, {0, 45}},
      {"PM introducer alone at the wait", {"\x1b^", expire}, {0, 125}},
      {"APC introducer alone at the wait", {"\x1b_", expire}, {0, 130}},
      {"introducer alone, wait, then a key", {"\x1b]", expire, "a"}, {0, 27, 'a'}},
      {"OSC content at the wait", {"\x1b]0;tit", expire}, {}},
      {"OSC content at the wait, then a key", {"\x1b]0;tit", expire, "a"}, {'a'}},
      {"DCS content at the wait", {"\x1bPq", expire}, {}},
      {"string broken by a new sequence", {"\x1b]0;t\x1b[B"}, {0, 80}},
      {"Escape closing a string at the wait", {"\x1b]0;t\x1b", expire}, {27}},
  });
}

TEST(KeyDecoder, ControlStringsInUtf8ModeAreDroppedWhole) {
  // Inside a string, a lead byte must not hold on to the byte after it: in the second case that
  // byte is the Escape of the terminator, and the string would otherwise stay open. After the end,
  // UTF-8 decoding works again and C3 A9 is 233.
  expect_cases(
      {
          {"OSC with UTF-8 text", {"\x1b]0;\xc3\xa9t\xc3\xa9\a"}, {}},
          {"OSC with a lead byte last", {"\x1b]0;\xc3\x1b\\"}, {}},
          {"key after the string", {"\x1b]2;\xc3\xa9\a\xc3\xa9"}, {233}},
      },
      true);
}

TEST(KeyDecoder, MouseReportsAreDroppedWhole) {
  expect_cases({
      {"X10 press", {"\x1b[M !!"}, {}},
      {"X10 release far right", {"\x1b[M#\xff\xa0"}, {}},
      {"X10 with Escape as a coordinate", {"\x1b[M \x1b!"}, {}},
      {"X10 with 127 as a coordinate", {"\x1b[M \x7f!"}, {}},
      {"X10 with a bracket as a coordinate", {"\x1b[M [A"}, {}},
      {"key after X10", {"\x1b[M !!x"}, {'x'}},
      {"X10 twice", {"\x1b[M !!\x1b[M#!!"}, {}},
      {"X10 with ESC [ M as coordinates", {"\x1b[M\x1b[M"}, {}},
      {"SGR press", {"\x1b[<0;12;40M"}, {}},
      {"SGR release", {"\x1b[<0;12;40m"}, {}},
      {"SGR far right", {"\x1b[<35;1234;5678M"}, {}},
      {"SGR wheel then a key", {"\x1b[<64;200;300Mq"}, {'q'}},
  });
}

TEST(KeyDecoder, X10MouseBytesAreNeverTakenAsUtf8) {
  // The count of three comes before any UTF-8 reading. In the second case the third byte is the
  // first C3, so the C3 A9 after it is a separate key, 233.
  expect_cases(
      {
          {"coordinates that look like UTF-8", {"\x1b[M \xc3\xa9"}, {}},
          {"a lead byte last", {"\x1b[M!!\xc3\xc3\xa9"}, {233}},
          {"key after", {"\x1b[M\xc2\xc2\xc2x"}, {'x'}},
      },
      true);
}

TEST(KeyDecoder, FocusReportsAreDropped) {
  // The "O" here follows "ESC [" and ends the sequence. It does not open an "ESC O" key, so the
  // bytes after it are read afresh.
  expect_cases({
      {"focus in", {"\x1b[I"}, {}},
      {"focus out", {"\x1b[O"}, {}},
      {"focus out then in, then a key", {"\x1b[O\x1b[Ia"}, {'a'}},
  });
}

TEST(KeyDecoder, ExpectedCursorReportsAreTakenOutOfTheKeys) {
  struct ReportCase {
    const char* name;
    std::vector<Step> input;
    int expected;
    Codes codes;
    Reports reports;
    int expected_left;
  };
  // A report needs exactly two numbers and no private marker; anything else leaves the expectation
  // standing. "ESC [ 1 ; 2 R" is also Shift+F3, and only the expected count decides: while a
  // report is due, it is row 1, column 2. Of three reports the oldest is discarded, yet all three
  // count as received.
  const ReportCase cases[] = {
      {"a report", {"\x1b[12;40R"}, 1, {}, {{12, 40}}, 0},
      {"a report among keys", {"a\x1b[12;40Rb"}, 1, {'a', 'b'}, {{12, 40}}, 0},
      {"a report among special keys", {"\x1b[A\x1b[24;80R\x1b[B"}, 1, {0, 72, 0, 80}, {{24, 80}}, 0},
      {"two reports back to back", {"\x1b[1;2R\x1b[3;4R"}, 2, {}, {{1, 2}, {3, 4}}, 0},
      {"one report more than expected", {"\x1b[1;2R\x1b[3;4R"}, 1, {}, {{1, 2}}, 0},
      {"no report expected", {"\x1b[12;40R"}, 0, {}, {}, 0},
      {"modified F3 while a report is expected", {"\x1b[1;2R"}, 1, {}, {{1, 2}}, 0},
      {"Escape typed just before the report", {"\x1b\x1b[5;6R"}, 1, {27}, {{5, 6}}, 0},
      {"Escape typed twice before the report", {"\x1b\x1b\x1b[5;6R"}, 1, {27, 27}, {{5, 6}}, 0},
      {"Escape twice, then the wait", {"\x1b\x1b", expire}, 1, {27, 27}, {}, 1},
      {"the last two of three reports kept", {"\x1b[1;1R\x1b[2;2R\x1b[3;3R"}, 3, {}, {{2, 2}, {3, 3}}, 0},
      {"large coordinates", {"\x1b[999;65535R"}, 1, {}, {{999, 65535}}, 0},
      {"one number only", {"\x1b[12R"}, 1, {}, {}, 1},
      {"a missing number", {"\x1b[;40R"}, 1, {}, {}, 1},
      {"a private marker", {"\x1b[?12;40R"}, 1, {}, {}, 1},
      {"an arrow is still a key", {"\x1b[A"}, 1, {0, 72}, {}, 1},
      {"an Alt key is still a key", {"\x1bx"}, 1, {0, 45}, {}, 1},
      {"cut short at the wait", {"\x1b[12;4", expire}, 1, {0, 26, '1', '2', ';', '4'}, {}, 1},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.input, false, c.expected);
    EXPECT_EQ(d.codes, c.codes);
    EXPECT_EQ(d.reports, c.reports);
    EXPECT_EQ(d.reports_expected, c.expected_left);
    // Each accepted report moves one from expected to received, so the two always add up to the
    // starting count. This holds for the discarded report as well: three expected and none left
    // means three received.
    EXPECT_EQ(d.reports_received, c.expected - c.expected_left);
    EXPECT_FALSE(d.waiting);
  }
}

TEST(KeyDecoder, AReportKeptIsTakenOnce) {
  crt::KeyDecoder decoder;
  crt::key_reset(decoder, false);
  decoder.reports_expected = 1;
  // The string_view leaves out the closing zero of the literal; looping over the literal itself
  // would feed the decoder an extra byte 0.
  for (char b : std::string_view("\x1b[7;9R")) crt::key_feed(decoder, static_cast<std::uint8_t>(b));
  int row = 0, col = 0;
  ASSERT_TRUE(crt::key_take_report(decoder, row, col));
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 9);
  // Taking a report removes it, so a second call finds none, while the received count below stays
  // at 1.
  EXPECT_FALSE(crt::key_take_report(decoder, row, col));
  EXPECT_EQ(decoder.reports_received, 1);
}

// Where the report stands in the bytes (`at`, `len`): those bytes and no
// others are taken out, the rest decodes as it would without the report.
TEST(CursorReport, FindsTheReportAmongOtherBytes) {
  struct ReportCase {
    std::string bytes;
    int at;
    int len;
    int row;
    int col;
  };
  // In the fifth case "ESC [ 12 R" is five bytes with only one number, so it is dropped and the
  // report starts at 5. Leading zeros do not change the base: "007;010" is row 7, column 10.
  const ReportCase cases[] = {
      {"\x1b[12;40R", 0, 8, 12, 40},
      {"ab\x1b[12;40Rcd", 2, 8, 12, 40},
      {"\x1b[A\x1b[3;7R", 3, 6, 3, 7},
      {"\x1b\x1b[1;1R", 1, 6, 1, 1},
      {"\x1b[12R\x1b[3;4R", 5, 6, 3, 4},
      {"\x1b[;5R\x1b[9;9R", 5, 6, 9, 9},
      {"\x1b[255;255R", 0, 10, 255, 255},
      {"\x1b[007;010R", 0, 10, 7, 10},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Decoded with_report = decode({c.bytes, expire}, false, 1);
    // This has to stop the test on failure, because the next check reads the first element.
    ASSERT_EQ(with_report.reports.size(), 1u);
    EXPECT_EQ(with_report.reports[0], std::make_pair(c.row, c.col));
    // For "ab", a report of 8 bytes at position 2 and "cd", this leaves "abcd". The decoder gives
    // no positions itself, so equal codes from both runs are what proves that just those bytes
    // were taken out.
    std::string around = c.bytes.substr(0, static_cast<std::size_t>(c.at)) +
                         c.bytes.substr(static_cast<std::size_t>(c.at + c.len));
    EXPECT_EQ(with_report.codes, decode({around, expire}).codes);
  }
}

TEST(CursorReport, RejectsWhatIsNoReport) {
  const std::string cases[] = {
      "",
      "\x1b",
      "\x1b[",
      "\x1b[12R",
      "\x1b[;5R",
      "\x1b[5;R",
      "\x1b[;R",
      "\x1b[12;40",
      "\x1b[12;40r",
      "\x1b[12;40~",
      "\x1b[1;2;3R",
      "\x1b[a;5R",
      "\x1b[1 ;5R",
      "\x1b" "12;40R",
      "[12;40R",
      "\x1bO12;40R",
      "abc",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    // The closing expire also settles the inputs that stop halfway, so a report that lacks only
    // its final letter is refused as well.
    Decoded d = decode({bytes, expire}, false, 1);
    EXPECT_TRUE(d.reports.empty());
    // Input that is no report must not use up the expectation, or the real answer arriving later
    // would be missed.
    EXPECT_EQ(d.reports_expected, 1);
  }
}

TEST(CursorReport, LooksNoFurtherThanTheBytesGiven) {
  const std::string bytes = "\x1b[12;40R";
  // Everything but the final "R", and no expire: two complete numbers are not enough, and the
  // decoder goes on waiting for the letter.
  Decoded d = decode({bytes.substr(0, bytes.size() - 1)}, false, 1);
  EXPECT_TRUE(d.reports.empty());
  EXPECT_EQ(d.reports_expected, 1);
  EXPECT_TRUE(d.waiting);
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
      {"\x1b\x1b", false, "11"},
      {"\x1b\x1b[A", false, "1110"},
      {"\x1bO2P", false, "1110"},
      {"\x1b[M !!", false, "111110"},
      {"\x1b[99~", false, "11110"},
      {"\x1b[1\r", false, "1110"},
      {"\xc3\xa9", true, "10"},
      {"\xc3\xa9", false, "00"},
      {"\xe2\x82\xac", true, "110"},
      {"\xf0\x9f\x98\x80", true, "1110"},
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
  // The marker comes before any input, after a finished key and twice in a row, and adds no code
  // in any of these places.
  Decoded d = decode({expire, "a", expire, expire});
  EXPECT_EQ(d.codes, (Codes{'a'}));
  EXPECT_FALSE(d.waiting);
}

TEST(KeyDecoder, ResetForgetsAnOpenSequence) {
  crt::KeyDecoder decoder;
  crt::key_reset(decoder, false);
  for (char b : std::string_view("\x1b[1")) crt::key_feed(decoder, static_cast<std::uint8_t>(b));
  // Ending the wait here would give the bytes back as 0, 26 and '1'. A reset throws them away
  // instead, so there is neither an open sequence nor a code to take.
  crt::key_reset(decoder, false);
  EXPECT_FALSE(crt::key_waiting(decoder));
  std::uint8_t code = 0;
  EXPECT_FALSE(crt::key_take(decoder, code));
}

}  // namespace
