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
// Any other complete CSI sequence is dropped whole; an unfinished one that
// times out or is broken by a foreign byte is delivered byte by byte.
#include "crt/keys.hpp"

namespace quinvel::crt {
namespace {

constexpr std::uint8_t esc = 27;

// PC scan codes of the special keys.
enum : std::uint8_t {
  scan_f1 = 59, scan_f2 = 60, scan_f3 = 61, scan_f4 = 62, scan_f5 = 63,
  scan_f6 = 64, scan_f7 = 65, scan_f8 = 66, scan_f9 = 67, scan_f10 = 68,
  scan_home = 71, scan_up = 72, scan_page_up = 73, scan_left = 75,
  scan_right = 77, scan_end = 79, scan_down = 80, scan_page_down = 81,
  scan_insert = 82, scan_delete = 83, scan_f11 = 133, scan_f12 = 134,
};

void push_ready(KeyDecoder& d, std::uint8_t code) {
  int slot = (d.ready_head + d.ready_len) % 16;
  d.ready[slot] = code;
  ++d.ready_len;
}

void push_special(KeyDecoder& d, std::uint8_t scan) {
  push_ready(d, 0);
  push_ready(d, scan);
}

// A CSI sequence longer than the room for it keeps its first bytes only and
// has pending_len one past the room: it is no key, and is dropped whole once
// complete.
constexpr int pending_room = static_cast<int>(sizeof KeyDecoder::pending);

int pending_kept(const KeyDecoder& d) {
  return d.pending_len < pending_room ? d.pending_len : pending_room;
}

void flush_pending_raw(KeyDecoder& d) {
  for (int i = 0; i < pending_kept(d); ++i) push_ready(d, d.pending[i]);
  d.pending_len = 0;
}

// Alt with a key: the PC scan code, or 0 when the key has none.
std::uint8_t alt_scan(std::uint8_t byte) {
  static constexpr char rows[3][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t row_start[3] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i] != '\0'; ++i)
      if (byte == static_cast<std::uint8_t>(rows[r][i]))
        return static_cast<std::uint8_t>(row_start[r] + i);
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(120 + (byte - '1'));
  if (byte == '0') return 129;
  if (byte == '-') return 130;
  if (byte == '=') return 131;
  return 0;
}

// Keys that end in a letter: ESC [ letter, ESC [ 1 ; m letter, ESC O letter.
std::uint8_t letter_scan(std::uint8_t letter) {
  switch (letter) {
    case 'A': return scan_up;
    case 'B': return scan_down;
    case 'C': return scan_right;
    case 'D': return scan_left;
    case 'H': return scan_home;
    case 'F': return scan_end;
    case 'K': return scan_end;
    default: return 0;
  }
}

// Keys that end in "~": ESC [ n ~.
std::uint8_t tilde_scan(int n) {
  switch (n) {
    case 1: case 7: return scan_home;
    case 2: return scan_insert;
    case 3: return scan_delete;
    case 4: case 8: return scan_end;
    case 5: return scan_page_up;
    case 6: return scan_page_down;
    case 11: return scan_f1;
    case 12: return scan_f2;
    case 13: return scan_f3;
    case 14: return scan_f4;
    case 15: return scan_f5;
    case 17: return scan_f6;
    case 18: return scan_f7;
    case 19: return scan_f8;
    case 20: return scan_f9;
    case 21: return scan_f10;
    case 23: return scan_f11;
    case 24: return scan_f12;
    case 25: return 86;
    case 26: return 87;
    case 28: return 88;
    case 29: return 89;
    case 31: return 90;
    case 32: return 91;
    case 33: return 92;
    case 34: return 93;
    default: return 0;
  }
}

bool is_csi_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_csi_middle(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// Parameters of the open CSI sequence (after "ESC ["): the first number and
// whether anything other than digits and one ";"-separated number follows.
struct CsiParams {
  int first = -1;
  int count = 0;
  bool plain = true;  // only digits and ";"
};

CsiParams csi_params(const KeyDecoder& d) {
  CsiParams p;
  int value = -1;
  if (d.pending_len > pending_room) p.plain = false;
  for (int i = 2; i < pending_kept(d); ++i) {
    std::uint8_t b = d.pending[i];
    if (b >= '0' && b <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (b - '0');
    } else if (b == ';') {
      if (p.count == 0) p.first = value;
      ++p.count;
      value = -1;
    } else {
      p.plain = false;
    }
  }
  if (p.count == 0) p.first = value;
  ++p.count;
  return p;
}

void feed_idle(KeyDecoder& d, std::uint8_t byte);

void finish_csi(KeyDecoder& d, std::uint8_t final_byte) {
  CsiParams p = csi_params(d);
  d.pending_len = 0;
  if (!p.plain) return;
  if (final_byte == '~') {
    if (std::uint8_t scan = tilde_scan(p.first)) push_special(d, scan);
    return;
  }
  if (final_byte == 'G' && p.count == 1 && p.first < 0) {
    push_ready(d, '5');
    return;
  }
  bool bare = p.count == 1 && p.first < 0;
  bool modified = p.count == 2 && p.first == 1;
  if (!bare && !modified) return;
  if (std::uint8_t scan = letter_scan(final_byte)) push_special(d, scan);
}

void feed_after_esc(KeyDecoder& d, std::uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    d.pending[d.pending_len++] = byte;
    return;
  }
  d.pending_len = 0;
  if (byte == esc) {
    push_ready(d, esc);
    push_ready(d, esc);
  } else if (byte == '\n') {
    push_ready(d, '\n');
  } else if (std::uint8_t scan = alt_scan(byte)) {
    push_special(d, scan);
  } else {
    push_ready(d, esc);
    feed_idle(d, byte);
  }
}

void feed_ss3(KeyDecoder& d, std::uint8_t byte) {
  std::uint8_t scan = 0;
  if (byte >= 'P' && byte <= 'S') scan = static_cast<std::uint8_t>(scan_f1 + (byte - 'P'));
  else if (byte != 'K') scan = letter_scan(byte);
  if (scan != 0) {
    d.pending_len = 0;
    push_special(d, scan);
    return;
  }
  flush_pending_raw(d);
  feed_idle(d, byte);
}

void feed_linux_function_key(KeyDecoder& d, std::uint8_t byte) {
  if (byte >= 'A' && byte <= 'E') {
    d.pending_len = 0;
    push_special(d, static_cast<std::uint8_t>(scan_f1 + (byte - 'A')));
    return;
  }
  flush_pending_raw(d);
  feed_idle(d, byte);
}

void feed_csi(KeyDecoder& d, std::uint8_t byte) {
  if (d.pending_len == 2 && byte == '[') {
    d.pending[d.pending_len++] = byte;
    return;
  }
  if (d.pending_len == 3 && d.pending[2] == '[') {
    feed_linux_function_key(d, byte);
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

// UTF-8: a two-byte form of U+0080..U+00FF becomes its single code.
void feed_utf8_continuation(KeyDecoder& d, std::uint8_t byte) {
  std::uint8_t lead = d.pending[0];
  if (byte >= 0x80 && byte <= 0xBF) {
    d.pending_len = 0;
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
  } else if (byte == 127) {
    push_ready(d, 8);
  } else {
    push_ready(d, byte);
  }
}

}  // namespace

void key_reset(KeyDecoder& decoder, bool utf8) {
  decoder = KeyDecoder{};
  decoder.utf8 = utf8;
}

void key_feed(KeyDecoder& d, std::uint8_t byte) {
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

void key_expire(KeyDecoder& d) {
  if (d.pending_len == 1 && d.pending[0] == esc) {
    d.pending_len = 0;
    push_ready(d, esc);
    return;
  }
  flush_pending_raw(d);
}

bool key_waiting(const KeyDecoder& d) { return d.pending_len > 0; }

bool key_take(KeyDecoder& d, std::uint8_t& code) {
  if (d.ready_len == 0) return false;
  code = d.ready[d.ready_head];
  d.ready_head = (d.ready_head + 1) % 16;
  --d.ready_len;
  return true;
}

}  // namespace quinvel::crt
