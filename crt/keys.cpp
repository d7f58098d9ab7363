// Key decoding.
//
// Sequences recognised, besides single bytes:
//   ESC alone (after the wait)          27
//   ESC ESC                             27, 27
//   ESC LF                              10
//   ESC letter/digit/-/=  (Alt+key)     0, PC scan code of Alt+key
//   ESC [ A B C D H K F G               arrows, Home, End, keypad centre
//   ESC [ n ~  and  ESC [ n ; m ~       editing and function keys
//   ESC [ 1 ; m A..D H F                the same keys with modifiers
//   ESC [ [ A..E                        F1 to F5 of the Linux console
//   ESC O P..S, ESC O A..D H F          xterm's F1 to F4, arrows, Home, End
// Taken out of the input, giving no key:
//   ESC [ row ; col R                   a cursor report, while one is expected
//   ESC ] ... BEL or ESC \              OSC, and DCS, SOS, PM, APC (ESC P, X,
//                                       ^, _) up to ESC \, never stored
//   ESC [ M and three raw bytes         an X10 mouse report
// Any other complete CSI sequence (SGR mouse, focus reports) is dropped
// whole; an unfinished one that times out or is broken by a foreign byte is
// delivered byte by byte.
#include "crt/keys.hpp"

#include <cstddef>

#include "crt/csi.hpp"

namespace quinvel::crt {
namespace {

constexpr std::uint8_t esc = 27;
constexpr std::uint8_t bel = 7;
constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t del = 127;
constexpr std::uint8_t backspace = 8;

// PC scan codes of the special keys.
enum : std::uint8_t {
  scan_alt_q = 16,  // then w e r t y u i o p, one apart
  scan_alt_a = 30,  // then s d f g h j k l
  scan_alt_z = 44,  // then x c v b n m
  scan_f1 = 59, scan_f2 = 60, scan_f3 = 61, scan_f4 = 62, scan_f5 = 63,
  scan_f6 = 64, scan_f7 = 65, scan_f8 = 66, scan_f9 = 67, scan_f10 = 68,
  scan_home = 71, scan_up = 72, scan_page_up = 73, scan_left = 75,
  scan_right = 77, scan_end = 79, scan_down = 80, scan_page_down = 81,
  scan_insert = 82, scan_delete = 83,
  scan_shift_f3 = 86, scan_shift_f4 = 87, scan_shift_f5 = 88, scan_shift_f6 = 89,
  scan_shift_f7 = 90, scan_shift_f8 = 91, scan_shift_f9 = 92, scan_shift_f10 = 93,
  scan_alt_1 = 120,  // then 2 to 9
  scan_alt_0 = 129, scan_alt_minus = 130, scan_alt_equals = 131,
  scan_f11 = 133, scan_f12 = 134,
};

// The keypad's centre key (ESC [ G) is an ordinary '5'.
constexpr std::uint8_t keypad_centre_final = 'G';
constexpr std::uint8_t keypad_centre_code = '5';

struct LetterKey {
  std::uint8_t key;  // the final letter
  std::uint8_t scan;
};

struct NumberKey {
  int key;  // the number before "~"
  std::uint8_t scan;
};

struct AltRow {
  const char* keys;  // neighbours on the keyboard, scan codes one apart
  std::uint8_t first_scan;
};

// ESC [ letter, and ESC [ 1 ; m letter with a modifier.
constexpr LetterKey csi_letter_keys[] = {
    {'A', scan_up},
    {'B', scan_down},
    {'C', scan_right},
    {'D', scan_left},
    {'H', scan_home},
    {'K', scan_end},
    {'F', scan_end},
};

// ESC [ [ letter.
constexpr LetterKey console_function_keys[] = {
    {'A', scan_f1},
    {'B', scan_f2},
    {'C', scan_f3},
    {'D', scan_f4},
    {'E', scan_f5},
};

// ESC O letter.
constexpr LetterKey ss3_keys[] = {
    {'P', scan_f1},
    {'Q', scan_f2},
    {'R', scan_f3},
    {'S', scan_f4},
    {'A', scan_up},
    {'B', scan_down},
    {'C', scan_right},
    {'D', scan_left},
    {'H', scan_home},
    {'F', scan_end},
};

// ESC [ n ~, and ESC [ n ; m ~ with a modifier.
constexpr NumberKey tilde_keys[] = {
    {1, scan_home},
    {7, scan_home},
    {4, scan_end},
    {8, scan_end},
    {5, scan_page_up},
    {6, scan_page_down},
    {2, scan_insert},
    {3, scan_delete},
    {11, scan_f1},
    {12, scan_f2},
    {13, scan_f3},
    {14, scan_f4},
    {15, scan_f5},
    {17, scan_f6},
    {18, scan_f7},
    {19, scan_f8},
    {20, scan_f9},
    {21, scan_f10},
    {23, scan_f11},
    {24, scan_f12},
    {25, scan_shift_f3},
    {26, scan_shift_f4},
    {28, scan_shift_f5},
    {29, scan_shift_f6},
    {31, scan_shift_f7},
    {32, scan_shift_f8},
    {33, scan_shift_f9},
    {34, scan_shift_f10},
};

// ESC key: Alt with the key.
constexpr AltRow alt_rows[] = {
    {"qwertyuiop", scan_alt_q},
    {"asdfghjkl", scan_alt_a},
    {"zxcvbnm", scan_alt_z},
    {"123456789", scan_alt_1},
    {"0", scan_alt_0},
    {"-", scan_alt_minus},
    {"=", scan_alt_equals},
};

// The introducers of the control strings: ESC ] (OSC), ESC P (DCS),
// ESC X (SOS), ESC ^ (PM), ESC _ (APC).
constexpr std::uint8_t osc_introducer = ']';
constexpr std::uint8_t string_introducers[] = {osc_introducer, 'P', 'X', '^', '_'};
constexpr std::uint8_t string_terminator_final = '\\';  // ESC \ ends a string

constexpr std::uint8_t x10_mouse_final = 'M';
constexpr int x10_mouse_bytes = 3;
constexpr std::uint8_t cursor_report_final = 'R';

// The scan code of `key` in `rows`, or 0 when it is none of them.
template <typename Row, std::size_t n, typename Key>
std::uint8_t scan_of(const Row (&rows)[n], Key key) {
  for (const Row& row : rows)
    if (row.key == key) return row.scan;
  return 0;
}

std::uint8_t alt_scan(std::uint8_t byte) {
  for (const AltRow& row : alt_rows)
    for (int i = 0; row.keys[i] != '\0'; ++i)
      if (byte == static_cast<std::uint8_t>(row.keys[i]))
        return static_cast<std::uint8_t>(row.first_scan + i);
  return 0;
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
  push_ready(d, 0);
  push_ready(d, scan);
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

bool is_csi_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_csi_middle(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

void feed_idle(KeyDecoder& d, std::uint8_t byte);

bool take_cursor_report(KeyDecoder& d, const CsiParams& p) {
  if (d.reports_expected <= 0 || p.count != 2) return false;
  if (p.values[0] == csi_missing || p.values[1] == csi_missing) return false;
  keep_report(d, p.values[0], p.values[1]);
  return true;
}

void finish_letter_key(KeyDecoder& d, const CsiParams& p, std::uint8_t final_byte) {
  bool bare = p.count == 0;
  if (final_byte == keypad_centre_final) {
    if (bare) push_ready(d, keypad_centre_code);
    return;
  }
  bool modified = p.count == 2 && p.values[0] == 1;
  if (!bare && !modified) return;
  if (std::uint8_t scan = scan_of(csi_letter_keys, final_byte)) push_special(d, scan);
}

void finish_csi(KeyDecoder& d, std::uint8_t final_byte) {
  bool too_long = d.pending_len > pending_room;
  CsiParams p = csi_parse(d.pending + 2, pending_kept(d) - 2);
  end_sequence(d);
  if (too_long || !p.plain || p.leader != 0) return;
  if (final_byte == cursor_report_final && take_cursor_report(d, p)) return;
  if (final_byte == '~') {
    if (p.count > 2) return;
    if (std::uint8_t scan = scan_of(tilde_keys, csi_value(p, 0))) push_special(d, scan);
    return;
  }
  finish_letter_key(d, p, final_byte);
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
  if (byte == esc && d.reports_expected > 0) {
    // A report may follow at once: the second Escape opens it.
    push_ready(d, esc);
    return;
  }
  end_sequence(d);
  if (byte == esc) {
    push_ready(d, esc);
    push_ready(d, esc);
  } else if (byte == line_feed) {
    push_ready(d, line_feed);
  } else if (std::uint8_t scan = alt_scan(byte)) {
    push_special(d, scan);
  } else {
    push_ready(d, esc);
    feed_idle(d, byte);
  }
}

void feed_ss3(KeyDecoder& d, std::uint8_t byte) {
  if (std::uint8_t scan = scan_of(ss3_keys, byte)) {
    end_sequence(d);
    push_special(d, scan);
    return;
  }
  flush_pending_raw(d);
  feed_idle(d, byte);
}

void feed_console_function_key(KeyDecoder& d, std::uint8_t byte) {
  if (std::uint8_t scan = scan_of(console_function_keys, byte)) {
    end_sequence(d);
    push_special(d, scan);
    return;
  }
  flush_pending_raw(d);
  feed_idle(d, byte);
}

void open_x10_mouse(KeyDecoder& d) {
  d.pending[d.pending_len++] = x10_mouse_final;
  d.stage = KeyStage::mouse;
  d.mouse_bytes_left = x10_mouse_bytes;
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
  if (is_csi_final(byte)) {
    finish_csi(d, byte);
    return;
  }
  if (is_csi_middle(byte)) {
    if (d.pending_len < pending_room) d.pending[d.pending_len++] = byte;
    else d.pending_len = pending_room + 1;
    return;
  }
  flush_pending_raw(d);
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
    return;
  }
  d.string_content = true;
}

// An Escape inside a string ends it: with "\" as its terminator, or else
// as the start of the next sequence.
void feed_string_escape(KeyDecoder& d, std::uint8_t byte) {
  d.stage = KeyStage::sequence;
  if (byte == string_terminator_final) {
    end_sequence(d);
    return;
  }
  feed_after_esc(d, byte);
}

void feed_mouse(KeyDecoder& d) {
  if (--d.mouse_bytes_left == 0) end_sequence(d);
}

// UTF-8: a two-byte form of U+0080..U+00FF becomes its single code.
void feed_utf8_continuation(KeyDecoder& d, std::uint8_t byte) {
  std::uint8_t lead = d.pending[0];
  if (byte >= 0x80 && byte <= 0xBF) {
    end_sequence(d);
    push_ready(d, static_cast<std::uint8_t>(((lead & 0x03) << 6) | (byte & 0x3F)));
    return;
  }
  flush_pending_raw(d);
  feed_idle(d, byte);
}

void feed_idle(KeyDecoder& d, std::uint8_t byte) {
  if (byte == esc || (d.utf8 && (byte == 0xC2 || byte == 0xC3))) {
    d.pending[0] = byte;
    d.pending_len = 1;
  } else if (byte == del) {
    push_ready(d, backspace);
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
    case KeyStage::mouse: feed_mouse(d); break;
  }
}

void key_expire(KeyDecoder& d) {
  switch (d.stage) {
    case KeyStage::string:
      if (d.string_content) end_sequence(d);
      else flush_pending_raw(d);
      return;
    case KeyStage::mouse:
      end_sequence(d);
      return;
    case KeyStage::string_escape:  // the string is over; the Escape stands alone
    case KeyStage::sequence:
      break;
  }
  if (d.pending_len == 1 && d.pending[0] == esc) {
    end_sequence(d);
    push_ready(d, esc);
    return;
  }
  flush_pending_raw(d);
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
