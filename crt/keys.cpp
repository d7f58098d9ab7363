// Key decoding.
//
// Sequences recognised, besides single bytes:
//   ESC alone (after the wait)          TOUCHE_ECHAP
//   ESC ESC                             TOUCHE_ECHAP twice, unless a key's
//                                       sequence follows at once (below)
//   ESC LF                              10
//   ESC key  (Alt+key)                  TOUCHE_SPECIALE, PC code of Alt+key (US layout)
//   ESC [ A B C D H K F G Z             arrows, Home, End, keypad centre, Shift+Tab
//   ESC [ n ~  and  ESC [ n ; m ~       editing and function keys
//   ESC [ 1 ; m A..D H F P..S           the same keys and F1 to F4, modified
//   ESC [ [ A..E                        F1 to F5 of the Linux console
//   ESC O P..S, ESC O A..D H F          xterm's F1 to F4, arrows, Home, End
//   ESC O m P..S, ESC O m A..D H F      the same, modified (konsole's F1 to F4)
//   ESC O p..y M k m j o n              the keypad in application mode
//   ESC [ n ^, ESC [ n $, ESC [ n @     rxvt-unicode's Ctrl, Shift, Ctrl+Shift
//                                       with the editing and function keys
//   ESC O a..d, ESC [ a..d              rxvt-unicode's Ctrl and Shift arrows
//   ESC [ 4 h, P, M, 2 J, J, L, 2 K     st's Insert, Delete, Ctrl+Delete,
//                                       Shift+Home, Ctrl+End, Ctrl+Insert,
//                                       Shift+Delete
//   ESC [ 27 ; m ; k ~                  xterm's modifyOtherKeys: the key of
//                                       character k with modifiers m
//   ESC, then any key's sequence        Alt with that key (rxvt-unicode)
// Taken out of the input, giving no key:
//   ESC [ row ; col R                   a cursor report, while one is expected
//   ESC ] ... BEL or ESC \              OSC, and DCS, SOS, PM, APC (ESC P, X,
//                                       ^, _) up to ESC \, never stored
//   ESC [ M and three raw bytes         an X10 mouse report, when they come
//                                       with it; cut short by the wait, it
//                                       was Ctrl+Delete and they are keys
// Any other complete CSI sequence (SGR mouse, focus reports) is dropped
// whole. One that times out or is broken by a foreign byte was Alt with
// its first byte ("ESC [" is Alt+[, "ESC O" Alt+Shift+O); the bytes after
// it are delivered as they came. After an Escape, a sequence that is no
// key leaves that Escape a key of its own; one that times out or is broken
// gives both Escapes and the bytes after them as they came.
#include "crt/keys.hpp"

#include <cstddef>

#include "crt/csi.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

constexpr std::uint8_t esc = 27;
constexpr std::uint8_t bel = 7;
constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t del = 127;

// PC scan codes of Alt with a character key.
enum : std::uint8_t {
  scan_alt_backspace = 14,
  scan_alt_q = 16,  // then w e r t y u i o p, one apart
  scan_alt_left_bracket = 26,  // then ]
  scan_alt_enter = 28,
  scan_alt_a = 30,  // then s d f g h j k l
  scan_alt_semicolon = 39,  // then ' and `
  scan_alt_backslash = 43,
  scan_alt_z = 44,  // then x c v b n m
  scan_alt_comma = 51,  // then . and /
  scan_alt_1 = 120,  // then 2 to 9, 0, - and =
  scan_alt_tab = 165,
};

// The PC keyboard's codes of a special key, alone and with a modifier
// (the second code; the first is TOUCHE_SPECIALE).
struct SpecialKey {
  std::uint8_t plain, shift, ctrl, alt;
};

// The codes that have no public name (Shift with F1, F2, F11 and F12, and
// every Ctrl and Alt code) stand here as numbers.
//                                 plain                 shift                 ctrl alt
constexpr SpecialKey key_f1{       CODE_F1,              84,                   94,  104};
constexpr SpecialKey key_f2{       CODE_F2,              85,                   95,  105};
constexpr SpecialKey key_f3{       CODE_F3,              CODE_MAJ_F3,          96,  106};
constexpr SpecialKey key_f4{       CODE_F4,              CODE_MAJ_F4,          97,  107};
constexpr SpecialKey key_f5{       CODE_F5,              CODE_MAJ_F5,          98,  108};
constexpr SpecialKey key_f6{       CODE_F6,              CODE_MAJ_F6,          99,  109};
constexpr SpecialKey key_f7{       CODE_F7,              CODE_MAJ_F7,          100, 110};
constexpr SpecialKey key_f8{       CODE_F8,              CODE_MAJ_F8,          101, 111};
constexpr SpecialKey key_f9{       CODE_F9,              CODE_MAJ_F9,          102, 112};
constexpr SpecialKey key_f10{      CODE_F10,             CODE_MAJ_F10,         103, 113};
constexpr SpecialKey key_f11{      CODE_F11,             135,                  137, 139};
constexpr SpecialKey key_f12{      CODE_F12,             136,                  138, 140};
constexpr SpecialKey key_home{     CODE_DEBUT,           CODE_DEBUT,           119, 151};
constexpr SpecialKey key_up{       CODE_HAUT,            CODE_HAUT,            141, 152};
constexpr SpecialKey key_page_up{  CODE_PAGE_PRECEDENTE, CODE_PAGE_PRECEDENTE, 132, 153};
constexpr SpecialKey key_left{     CODE_GAUCHE,          CODE_GAUCHE,          115, 155};
constexpr SpecialKey key_right{    CODE_DROITE,          CODE_DROITE,          116, 157};
constexpr SpecialKey key_end{      CODE_FIN,             CODE_FIN,             117, 159};
constexpr SpecialKey key_down{     CODE_BAS,             CODE_BAS,             145, 160};
constexpr SpecialKey key_page_down{CODE_PAGE_SUIVANTE,   CODE_PAGE_SUIVANTE,   118, 161};
constexpr SpecialKey key_insert{   CODE_INSERTION,       CODE_INSERTION,       146, 162};
constexpr SpecialKey key_delete{   CODE_SUPPRESSION,     CODE_SUPPRESSION,     147, 163};
constexpr SpecialKey key_shift_tab{15, 15, 15, 15};

// A key the terminal sends already shifted: Shift changes nothing more,
// Ctrl and Alt count before it.
constexpr SpecialKey shifted(const SpecialKey& key) { return {key.shift, key.shift, key.ctrl, key.alt}; }

// The modifier parameter m of xterm's forms is 1 + the sum of these.
constexpr int modifier_shift = 1;
constexpr int modifier_alt = 2;
constexpr int modifier_ctrl = 4;
constexpr int modifier_meta = 8;
constexpr int modifier_param_max = 16;

// rxvt-unicode's forms: the final byte after the key's number says the
// modifiers, "ESC [ n ^" Ctrl, "ESC [ n $" Shift, "ESC [ n @" both.
constexpr std::uint8_t rxvt_ctrl_final = '^';
constexpr std::uint8_t rxvt_shift_final = '$';
constexpr std::uint8_t rxvt_ctrl_shift_final = '@';

// The PC keyboard gives one code per key: with several modifiers held,
// Alt counts first, then Ctrl, then Shift. Meta is taken for Alt.
std::uint8_t modified_code(const SpecialKey& key, int modifier_param) {
  if (modifier_param < 1 || modifier_param > modifier_param_max) return key.plain;
  int held = modifier_param - 1;
  if (held & (modifier_alt | modifier_meta)) return key.alt;
  if (held & modifier_ctrl) return key.ctrl;
  if (held & modifier_shift) return key.shift;
  return key.plain;
}

// The keypad's centre key (ESC [ G) is an ordinary '5'.
constexpr std::uint8_t keypad_centre_final = 'G';
constexpr std::uint8_t keypad_centre_code = '5';

struct LetterKey {
  std::uint8_t key;  // the final letter
  SpecialKey codes;
  bool modified_only = false;  // known only as "ESC [ 1 ; m" and the letter
};

struct NumberKey {
  int key;  // the number before "~"
  SpecialKey codes;
};

struct CharacterKey {
  std::uint8_t key;   // the final letter
  std::uint8_t code;  // one ordinary code
};

struct AltRow {
  const char* keys;  // neighbours on the keyboard, scan codes one apart
  std::uint8_t first_scan;
};

// A key sent as a final byte after at most one number.
struct FinalKey {
  std::uint8_t final_byte;
  int number;  // 0 when there is none
  SpecialKey codes;
  int modifier_param;  // the modifiers it stands for, as in xterm's forms
};

struct ShiftRow {
  const char* keys;
  const char* shifted;  // each key's character with Shift
};

struct ControlRow {
  const char* keys;  // their control codes one apart
  std::uint8_t first_code;
};

// ESC [ letter, and ESC [ 1 ; m letter with a modifier.
constexpr LetterKey csi_letter_keys[] = {
    {'A', key_up},
    {'B', key_down},
    {'C', key_right},
    {'D', key_left},
    {'H', key_home},
    {'K', key_end},
    {'F', key_end},
    {'Z', key_shift_tab},
    {'P', key_f1, true},
    {'Q', key_f2, true},
    {'R', key_f3, true},
    {'S', key_f4, true},
};

// ESC [ [ letter.
constexpr LetterKey console_function_keys[] = {
    {'A', key_f1},
    {'B', key_f2},
    {'C', key_f3},
    {'D', key_f4},
    {'E', key_f5},
};

// ESC O letter.
constexpr LetterKey ss3_keys[] = {
    {'P', key_f1},
    {'Q', key_f2},
    {'R', key_f3},
    {'S', key_f4},
    {'A', key_up},
    {'B', key_down},
    {'C', key_right},
    {'D', key_left},
    {'H', key_home},
    {'F', key_end},
};

// rxvt-unicode's ESC O letter (Ctrl) and ESC [ letter (Shift) for the
// arrows.
constexpr LetterKey rxvt_arrows[] = {
    {'a', key_up},
    {'b', key_down},
    {'c', key_right},
    {'d', key_left},
};

// ESC O letter from the keypad in application mode: the key's character.
constexpr CharacterKey keypad_keys[] = {
    {'p', '0'},
    {'q', '1'},
    {'r', '2'},
    {'s', '3'},
    {'t', '4'},
    {'u', '5'},
    {'v', '6'},
    {'w', '7'},
    {'x', '8'},
    {'y', '9'},
    {'M', TOUCHE_ENTREE},
    {'k', '+'},
    {'m', '-'},
    {'j', '*'},
    {'o', '/'},
    {'n', '.'},
};

// ESC [ n ~, and ESC [ n ; m ~ with a modifier.
constexpr NumberKey tilde_keys[] = {
    {1, key_home},
    {7, key_home},
    {4, key_end},
    {8, key_end},
    {5, key_page_up},
    {6, key_page_down},
    {2, key_insert},
    {3, key_delete},
    {11, key_f1},
    {12, key_f2},
    {13, key_f3},
    {14, key_f4},
    {15, key_f5},
    {17, key_f6},
    {18, key_f7},
    {19, key_f8},
    {20, key_f9},
    {21, key_f10},
    {23, key_f11},
    {24, key_f12},
    // The Linux console's Shift+F3 to Shift+F10.
    {25, shifted(key_f3)},
    {26, shifted(key_f4)},
    {28, shifted(key_f5)},
    {29, shifted(key_f6)},
    {31, shifted(key_f7)},
    {32, shifted(key_f8)},
    {33, shifted(key_f9)},
    {34, shifted(key_f10)},
};

// st's own sequences for editing keys, most of them an editing function's
// sequence. Its Ctrl+Delete, ESC [ M, is known once the wait tells it from
// a mouse report.
constexpr FinalKey st_keys[] = {
    {'h', 4, key_insert, 1},
    {'P', 0, key_delete, 1},
    {'M', 0, key_delete, 1 + modifier_ctrl},
    {'J', 2, key_home, 1 + modifier_shift},
    {'J', 0, key_end, 1 + modifier_ctrl},
    {'L', 0, key_insert, 1 + modifier_ctrl},
    {'K', 2, key_delete, 1 + modifier_shift},
};

// ESC key: Alt with the key. With Shift too, the terminal sends the shifted
// character; the PC gives Alt+key the same code either way.
constexpr AltRow alt_rows[] = {
    {"qwertyuiop", scan_alt_q},
    {"QWERTYUIOP", scan_alt_q},
    {"asdfghjkl", scan_alt_a},
    {"ASDFGHJKL", scan_alt_a},
    {"zxcvbnm", scan_alt_z},
    {"ZXCVBNM", scan_alt_z},
    {"1234567890-=", scan_alt_1},
    {"!@#$%^&*()_+", scan_alt_1},
    {"[]", scan_alt_left_bracket},
    {"{}", scan_alt_left_bracket},
    {";'`", scan_alt_semicolon},
    {":\"~", scan_alt_semicolon},
    {"\\", scan_alt_backslash},
    {"|", scan_alt_backslash},
    {",./", scan_alt_comma},
    {"<>?", scan_alt_comma},
    {"\x7f", scan_alt_backspace},
    {"\b", scan_alt_backspace},
    {"\r", scan_alt_enter},
    {"\t", scan_alt_tab},
};

// xterm's modifyOtherKeys form, ESC [ 27 ; m ; k ~, tells the character
// of the key, k, apart from its modifiers: with Shift, the character is the
// shifted one of the US layout; with Ctrl, its control code where it has
// one, as terminals send it otherwise.
constexpr int other_key_number = 27;

constexpr ShiftRow shift_rows[] = {
    {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"`1234567890-=[]\\;',./", "~!@#$%^&*()_+{}|:\"<>?"},
};

constexpr ControlRow control_rows[] = {
    {"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_", 0},
    {"abcdefghijklmnopqrstuvwxyz", 1},
    {" ", 0},
    {"2", 0},
    {"34567", 27},
    {"8", del},
    {"?", del},
    {"/", 31},
};

// The introducers of the control strings: ESC ] (OSC), ESC P (DCS),
// ESC X (SOS), ESC ^ (PM), ESC _ (APC).
constexpr std::uint8_t osc_introducer = ']';
constexpr std::uint8_t string_introducers[] = {osc_introducer, 'P', 'X', '^', '_'};
constexpr std::uint8_t string_terminator_final = '\\';  // ESC \ ends a string

constexpr std::uint8_t x10_mouse_final = 'M';
constexpr int x10_mouse_bytes = 3;
constexpr std::uint8_t cursor_report_final = 'R';

// The row of `key` in `rows`, or null when it is none of them.
template <typename Row, std::size_t n, typename Key>
const Row* row_of(const Row (&rows)[n], Key key) {
  for (const Row& row : rows)
    if (row.key == key) return &row;
  return nullptr;
}

std::uint8_t alt_scan(std::uint8_t byte) {
  for (const AltRow& row : alt_rows)
    for (int i = 0; row.keys[i] != '\0'; ++i)
      if (byte == static_cast<std::uint8_t>(row.keys[i]))
        return static_cast<std::uint8_t>(row.first_scan + i);
  return 0;
}

// The character a key gives with Shift.
std::uint8_t shifted_character(std::uint8_t c) {
  for (const ShiftRow& row : shift_rows)
    for (int i = 0; row.keys[i] != '\0'; ++i)
      if (c == static_cast<std::uint8_t>(row.keys[i])) return static_cast<std::uint8_t>(row.shifted[i]);
  return c;
}

// The code a character gives with Ctrl: its control code, or itself.
std::uint8_t control_character(std::uint8_t c) {
  for (const ControlRow& row : control_rows)
    for (int i = 0; row.keys[i] != '\0'; ++i)
      if (c == static_cast<std::uint8_t>(row.keys[i])) return static_cast<std::uint8_t>(row.first_code + i);
  return c;
}

const FinalKey* st_key_of(std::uint8_t final_byte, int number) {
  for (const FinalKey& key : st_keys)
    if (key.final_byte == final_byte && key.number == number) return &key;
  return nullptr;
}

bool starts_string(std::uint8_t byte) {
  for (std::uint8_t introducer : string_introducers)
    if (byte == introducer) return true;
  return false;
}

void push_ready(KeyDecoder& d, std::uint8_t code) {
  constexpr int room = static_cast<int>(sizeof d.ready);
  int slot = (d.ready_head + d.ready_len) % room;
  d.ready[slot] = code;
  ++d.ready_len;
}

void push_special(KeyDecoder& d, std::uint8_t scan) {
  push_ready(d, TOUCHE_SPECIALE);
  push_ready(d, scan);
}

bool take_alt_prefix(KeyDecoder& d) {
  bool held = d.alt_prefix;
  d.alt_prefix = false;
  return held;
}

// A special key whose sequence gave `code`; Alt with it after an Escape.
void push_key(KeyDecoder& d, const SpecialKey& key, std::uint8_t code) {
  push_special(d, take_alt_prefix(d) ? key.alt : code);
}

// The open sequence was no key: an Escape before it was Escape alone.
void end_after_no_key(KeyDecoder& d) {
  if (take_alt_prefix(d)) push_ready(d, TOUCHE_ECHAP);
}

// What Escape before a character gives, when the character begins no
// sequence. False when the two are no Alt key: Escape has been given, and
// the character is still to come on its own.
bool push_escape_with(KeyDecoder& d, std::uint8_t c) {
  if (c == esc) {
    push_ready(d, TOUCHE_ECHAP);
    push_ready(d, TOUCHE_ECHAP);
  } else if (c == line_feed) {
    push_ready(d, line_feed);
  } else if (std::uint8_t scan = alt_scan(c)) {
    push_special(d, scan);
  } else {
    push_ready(d, TOUCHE_ECHAP);
    return false;
  }
  return true;
}

// A key that gives the character c (a code, not a byte of the input), with
// Alt as Escape before that character gives it.
void push_character(KeyDecoder& d, std::uint8_t c, bool alt) {
  if (take_alt_prefix(d)) alt = true;
  if (alt && push_escape_with(d, c)) return;
  push_ready(d, c == del ? TOUCHE_RETOUR_ARRIERE : c);
}

void keep_report(KeyDecoder& d, int row, int col) {
  if (d.reports_len == key_reports_kept) {
    d.reports_head = (d.reports_head + 1) % key_reports_kept;
    --d.reports_len;
  }
  CursorReport& slot = d.reports[(d.reports_head + d.reports_len) % key_reports_kept];
  slot.row = row;
  slot.col = col;
  ++d.reports_len;
  ++d.reports_received;
  --d.reports_expected;
}

// A CSI sequence longer than the room for it keeps its first bytes only and
// has pending_len one past the room: it is no key, and is dropped whole once
// complete.
constexpr int pending_room = static_cast<int>(sizeof KeyDecoder::pending);

int pending_kept(const KeyDecoder& d) {
  return d.pending_len < pending_room ? d.pending_len : pending_room;
}

void end_sequence(KeyDecoder& d) {
  d.pending_len = 0;
  d.stage = KeyStage::sequence;
}

void flush_pending_raw(KeyDecoder& d) {
  for (int i = 0; i < pending_kept(d); ++i) push_ready(d, d.pending[i]);
  end_sequence(d);
}

// An Escape sequence that came to nothing: its Escape and next byte were
// Alt with that key, the bytes after them come as they are. After another
// Escape, both were Escape, and the bytes come as they are.
void flush_unfinished(KeyDecoder& d) {
  if (take_alt_prefix(d)) {
    push_ready(d, TOUCHE_ECHAP);
    flush_pending_raw(d);
    return;
  }
  std::uint8_t scan = d.pending_len >= 2 && d.pending[0] == esc ? alt_scan(d.pending[1]) : 0;
  if (scan == 0) {
    flush_pending_raw(d);
    return;
  }
  push_special(d, scan);
  for (int i = 2; i < pending_kept(d); ++i) push_ready(d, d.pending[i]);
  end_sequence(d);
}

bool is_csi_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_csi_middle(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

void feed_idle(KeyDecoder& d, std::uint8_t byte);

// The number of a key's SS3 or CSI sequence up to its final byte: pending
// from `from` holds digits only; 0 when it holds none.
int pending_number(const KeyDecoder& d, int from) {
  CsiParams p = csi_parse(d.pending + from, pending_kept(d) - from);
  return p.count == 1 ? p.values[0] : 0;
}

bool take_cursor_report(KeyDecoder& d, const CsiParams& p) {
  if (d.reports_expected <= 0 || p.count != 2) return false;
  if (p.values[0] == csi_missing || p.values[1] == csi_missing) return false;
  keep_report(d, p.values[0], p.values[1]);
  return true;
}

void finish_letter_key(KeyDecoder& d, const CsiParams& p, std::uint8_t final_byte) {
  bool bare = p.count == 0;
  if (final_byte == keypad_centre_final) {
    if (bare) push_character(d, keypad_centre_code, false);
    return;
  }
  if (const LetterKey* key = row_of(rxvt_arrows, final_byte)) {
    if (bare) push_key(d, key->codes, key->codes.shift);
    return;
  }
  if (p.count <= 1) {
    if (const FinalKey* key = st_key_of(final_byte, bare ? 0 : p.values[0])) {
      push_key(d, key->codes, modified_code(key->codes, key->modifier_param));
      return;
    }
  }
  bool modified = p.count == 2 && p.values[0] == 1;
  if (!bare && !modified) return;
  const LetterKey* key = row_of(csi_letter_keys, final_byte);
  if (key == nullptr || (bare && key->modified_only)) return;
  push_key(d, key->codes, modified ? modified_code(key->codes, p.values[1]) : key->codes.plain);
}

// The modifier parameter of xterm's forms that an rxvt-unicode final byte
// stands for; 0 when it is none.
int rxvt_modifier_param(std::uint8_t final_byte) {
  if (final_byte == rxvt_ctrl_final) return 1 + modifier_ctrl;
  if (final_byte == rxvt_shift_final) return 1 + modifier_shift;
  if (final_byte == rxvt_ctrl_shift_final) return 1 + modifier_ctrl + modifier_shift;
  return 0;
}

void finish_numbered_key(KeyDecoder& d, const CsiParams& p, std::uint8_t final_byte) {
  const NumberKey* key = row_of(tilde_keys, csi_value(p, 0));
  if (key == nullptr) return;
  if (final_byte != '~') {
    if (p.count == 1) push_key(d, key->codes, modified_code(key->codes, rxvt_modifier_param(final_byte)));
    return;
  }
  push_key(d, key->codes, p.count == 2 ? modified_code(key->codes, p.values[1]) : key->codes.plain);
}

// ESC [ 27 ; m ; k ~: the key of character k with the modifiers of m.
void finish_other_key(KeyDecoder& d, int modifier_param, int character) {
  if (character < 0) return;
  bool known = modifier_param >= 1 && modifier_param <= modifier_param_max;
  int held = known ? modifier_param - 1 : 0;
  if (character == '\t' && (held & modifier_shift)) {
    push_key(d, key_shift_tab, key_shift_tab.shift);
    return;
  }
  bool alt = (held & (modifier_alt | modifier_meta)) != 0;
  if (character > 0xFF) {
    push_character(d, TOUCHE_SANS_CODE, alt);
    return;
  }
  auto c = static_cast<std::uint8_t>(character);
  if (held & modifier_shift) c = shifted_character(c);
  if (held & modifier_ctrl) c = control_character(c);
  push_character(d, c, alt);
}

void finish_csi_key(KeyDecoder& d, const CsiParams& p, std::uint8_t final_byte) {
  if (final_byte == cursor_report_final && take_cursor_report(d, p)) return;
  if (final_byte == '~' && p.count == 3 && p.values[0] == other_key_number) {
    finish_other_key(d, p.values[1], p.values[2]);
    return;
  }
  if (final_byte == '~' || rxvt_modifier_param(final_byte) != 0) {
    if (p.count >= 1 && p.count <= 2) finish_numbered_key(d, p, final_byte);
    return;
  }
  finish_letter_key(d, p, final_byte);
}

void finish_csi(KeyDecoder& d, std::uint8_t final_byte) {
  bool too_long = d.pending_len > pending_room;
  CsiParams p = csi_parse(d.pending + 2, pending_kept(d) - 2);
  end_sequence(d);
  if (!too_long && p.plain && p.leader == 0) finish_csi_key(d, p, final_byte);
  end_after_no_key(d);
}

void open_string(KeyDecoder& d, std::uint8_t introducer) {
  d.pending[1] = introducer;
  d.pending_len = 2;
  d.stage = KeyStage::string;
  d.string_content = false;
}

void feed_after_esc(KeyDecoder& d, std::uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    d.pending[d.pending_len++] = byte;
    return;
  }
  if (starts_string(byte)) {
    open_string(d, byte);
    return;
  }
  if (take_alt_prefix(d)) {
    // Two Escapes and no sequence after them.
    end_sequence(d);
    push_ready(d, TOUCHE_ECHAP);
    push_ready(d, TOUCHE_ECHAP);
    feed_idle(d, byte);
    return;
  }
  if (byte == esc) {
    // Alt with the key whose sequence may follow; the second Escape opens it.
    d.alt_prefix = true;
    return;
  }
  end_sequence(d);
  if (!push_escape_with(d, byte)) feed_idle(d, byte);
}

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// ESC O m and a letter: the key of that letter with a modifier, as
// konsole and qterminal send F1 to F4.
void feed_ss3_modified(KeyDecoder& d, std::uint8_t byte) {
  if (is_digit(byte) && d.pending_len < pending_room) {
    d.pending[d.pending_len++] = byte;
    return;
  }
  const LetterKey* key = row_of(ss3_keys, byte);
  if (key == nullptr) {
    flush_unfinished(d);
    feed_idle(d, byte);
    return;
  }
  int modifier_param = pending_number(d, 2);
  end_sequence(d);
  push_key(d, key->codes, modified_code(key->codes, modifier_param));
}

void feed_ss3(KeyDecoder& d, std::uint8_t byte) {
  if (d.pending_len > 2 || is_digit(byte)) {
    feed_ss3_modified(d, byte);
    return;
  }
  if (const LetterKey* key = row_of(ss3_keys, byte)) {
    end_sequence(d);
    push_key(d, key->codes, key->codes.plain);
    return;
  }
  if (const LetterKey* key = row_of(rxvt_arrows, byte)) {
    end_sequence(d);
    push_key(d, key->codes, key->codes.ctrl);
    return;
  }
  if (const CharacterKey* key = row_of(keypad_keys, byte)) {
    end_sequence(d);
    push_character(d, key->code, false);
    return;
  }
  flush_unfinished(d);
  feed_idle(d, byte);
}

void feed_console_function_key(KeyDecoder& d, std::uint8_t byte) {
  if (const LetterKey* key = row_of(console_function_keys, byte)) {
    end_sequence(d);
    push_key(d, key->codes, key->codes.plain);
    return;
  }
  flush_unfinished(d);
  feed_idle(d, byte);
}

void open_x10_mouse(KeyDecoder& d) {
  d.pending[d.pending_len++] = x10_mouse_final;
  d.stage = KeyStage::mouse;
}

// "ESC [" and digits alone: a "$" after them ends rxvt-unicode's Shift
// form, where elsewhere it would be an intermediate byte.
bool rxvt_number_only(const KeyDecoder& d) {
  if (d.pending_len < 3 || d.pending_len > pending_room) return false;
  for (int i = 2; i < d.pending_len; ++i)
    if (d.pending[i] < '0' || d.pending[i] > '9') return false;
  return true;
}

void feed_csi(KeyDecoder& d, std::uint8_t byte) {
  if (d.pending_len == 2 && byte == '[') {
    d.pending[d.pending_len++] = byte;
    return;
  }
  if (d.pending_len == 3 && d.pending[2] == '[') {
    feed_console_function_key(d, byte);
    return;
  }
  if (d.pending_len == 2 && byte == x10_mouse_final) {
    open_x10_mouse(d);
    return;
  }
  if (is_csi_final(byte) || (byte == rxvt_shift_final && rxvt_number_only(d))) {
    finish_csi(d, byte);
    return;
  }
  if (is_csi_middle(byte)) {
    if (d.pending_len < pending_room) d.pending[d.pending_len++] = byte;
    else d.pending_len = pending_room + 1;
    return;
  }
  flush_unfinished(d);
  feed_idle(d, byte);
}

void feed_string(KeyDecoder& d, std::uint8_t byte) {
  if (byte == esc) {
    d.pending_len = 1;
    d.stage = KeyStage::string_escape;
    return;
  }
  if (byte == bel && d.pending[1] == osc_introducer) {
    end_sequence(d);
    end_after_no_key(d);
    return;
  }
  d.string_content = true;
}

// An Escape inside a string ends it: with "\" as its terminator, or else
// as the start of the next sequence.
void feed_string_escape(KeyDecoder& d, std::uint8_t byte) {
  d.stage = KeyStage::sequence;
  end_after_no_key(d);
  if (byte == string_terminator_final) {
    end_sequence(d);
    return;
  }
  feed_after_esc(d, byte);
}

constexpr int x10_mouse_length = 3 + x10_mouse_bytes;  // ESC [ M and its bytes

void feed_mouse(KeyDecoder& d, std::uint8_t byte) {
  d.pending[d.pending_len++] = byte;
  if (d.pending_len < x10_mouse_length) return;
  end_sequence(d);
  end_after_no_key(d);
}

// ESC [ M without the bytes of a mouse report at once: st's Ctrl+Delete,
// and the bytes that came after it are keys, whose wait is over too.
void expire_ctrl_delete(KeyDecoder& d) {
  std::uint8_t after[x10_mouse_bytes] = {};
  int count = d.pending_len - 3;
  for (int i = 0; i < count; ++i) after[i] = d.pending[3 + i];
  end_sequence(d);
  if (const FinalKey* key = st_key_of(x10_mouse_final, 0))
    push_key(d, key->codes, modified_code(key->codes, key->modifier_param));
  for (int i = 0; i < count; ++i) key_feed(d, after[i]);
  if (key_waiting(d)) key_expire(d);
}

// The length of the UTF-8 form a lead byte opens; 0 for any other byte.
int utf8_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// UTF-8: a two-byte form of U+0080..U+00FF becomes its single code, the
// form of any other character the one code of a character that has none.
// A form cut short gives its bytes as they came.
void feed_utf8_continuation(KeyDecoder& d, std::uint8_t byte) {
  std::uint8_t lead = d.pending[0];
  if (byte < 0x80 || byte > 0xBF) {
    flush_pending_raw(d);
    feed_idle(d, byte);
    return;
  }
  d.pending[d.pending_len++] = byte;
  if (d.pending_len < utf8_length(lead)) return;
  end_sequence(d);
  if (lead == 0xC2 || lead == 0xC3) push_ready(d, static_cast<std::uint8_t>(((lead & 0x03) << 6) | (byte & 0x3F)));
  else push_ready(d, TOUCHE_SANS_CODE);
}

void feed_idle(KeyDecoder& d, std::uint8_t byte) {
  if (byte == esc || (d.utf8 && utf8_length(byte) > 0)) {
    d.pending[0] = byte;
    d.pending_len = 1;
  } else if (byte == del) {
    push_ready(d, TOUCHE_RETOUR_ARRIERE);
  } else {
    push_ready(d, byte);
  }
}

void feed_sequence(KeyDecoder& d, std::uint8_t byte) {
  if (d.pending_len == 0) {
    feed_idle(d, byte);
  } else if (d.pending[0] != esc) {
    feed_utf8_continuation(d, byte);
  } else if (d.pending_len == 1) {
    feed_after_esc(d, byte);
  } else if (d.pending[1] == 'O') {
    feed_ss3(d, byte);
  } else {
    feed_csi(d, byte);
  }
}

}  // namespace

void key_reset(KeyDecoder& decoder, bool utf8) {
  decoder = KeyDecoder{};
  decoder.utf8 = utf8;
}

void key_feed(KeyDecoder& d, std::uint8_t byte) {
  switch (d.stage) {
    case KeyStage::sequence: feed_sequence(d, byte); break;
    case KeyStage::string: feed_string(d, byte); break;
    case KeyStage::string_escape: feed_string_escape(d, byte); break;
    case KeyStage::mouse: feed_mouse(d, byte); break;
  }
}

void key_expire(KeyDecoder& d) {
  switch (d.stage) {
    case KeyStage::string:
      if (!d.string_content) {
        flush_unfinished(d);
        return;
      }
      end_sequence(d);
      end_after_no_key(d);
      return;
    case KeyStage::mouse:
      expire_ctrl_delete(d);
      return;
    case KeyStage::string_escape:  // the string is over; the Escape stands alone
    case KeyStage::sequence:
      break;
  }
  if (d.pending_len == 1 && d.pending[0] == esc) {
    end_sequence(d);
    end_after_no_key(d);
    push_ready(d, TOUCHE_ECHAP);
    return;
  }
  flush_unfinished(d);
}

bool key_waiting(const KeyDecoder& d) { return d.pending_len > 0; }

bool key_escape_open(const KeyDecoder& d) { return d.pending_len > 0 && d.pending[0] == esc; }

bool key_take(KeyDecoder& d, std::uint8_t& code) {
  if (d.ready_len == 0) return false;
  code = d.ready[d.ready_head];
  d.ready_head = (d.ready_head + 1) % static_cast<int>(sizeof d.ready);
  --d.ready_len;
  return true;
}

bool key_take_report(KeyDecoder& d, int& row, int& col) {
  if (d.reports_len == 0) return false;
  const CursorReport& report = d.reports[d.reports_head];
  row = report.row;
  col = report.col;
  d.reports_head = (d.reports_head + 1) % key_reports_kept;
  --d.reports_len;
  return true;
}

}  // namespace quinvel::crt
