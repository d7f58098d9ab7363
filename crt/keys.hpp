// Key decoding: turns the bytes a terminal sends into key codes, one code
// per READKEY call. Pure code over bytes: the caller reads the descriptor,
// feeds every byte in, and calls key_expire() when the short wait after an
// unfinished sequence has passed with nothing more.
#pragma once

#include <cstdint>

namespace quinvel::crt {

// How long an unfinished sequence (a lone Escape, "ESC [", a UTF-8 lead
// byte) waits for its next byte before it is taken as it stands.
inline constexpr int key_wait_ms = 10;

// How long after "ESC [ 6 n" its answer may still come.
inline constexpr int key_report_wait_ms = 1000;

// Cursor reports kept until taken; a newer one pushes out the oldest.
inline constexpr int key_reports_kept = 2;

// Where the decoder stands beyond the bytes kept in `pending`.
enum class KeyStage : std::uint8_t {
  sequence,       // pending holds the open sequence, if any
  string,         // inside OSC, DCS, SOS, PM or APC: pending holds ESC and the introducer
  string_escape,  // an Escape inside such a string: pending holds it alone
  mouse,          // the raw bytes of an X10 mouse report after "ESC [ M", kept in pending
};

struct CursorReport {
  int row = 0;
  int col = 0;
};

struct KeyDecoder {
  bool utf8 = false;              // the terminal sends UTF-8
  std::uint8_t pending[16] = {};  // bytes of the sequence still open
  int pending_len = 0;
  KeyStage stage = KeyStage::sequence;
  bool string_content = false;  // the open string has had a byte after its introducer
  // An Escape came just before the open sequence: Alt with its key, or
  // Escape typed alone when the sequence is no key.
  bool alt_prefix = false;
  std::uint8_t ready[32] = {};  // codes decoded and not yet taken
  int ready_head = 0;
  int ready_len = 0;

  // Cursor reports ("ESC [ row ; col R"). The caller counts up
  // reports_expected for every "ESC [ 6 n" sent; while it is above zero a
  // report is no key but is kept here, and counts it down.
  int reports_expected = 0;
  CursorReport reports[key_reports_kept] = {};
  int reports_head = 0;
  int reports_len = 0;       // kept and not yet taken
  int reports_received = 0;  // taken out of the input since the reset
};

void key_reset(KeyDecoder& decoder, bool utf8);

// Feed one input byte. Only call it when key_take() has nothing left.
void key_feed(KeyDecoder& decoder, std::uint8_t byte);

// The wait after the last byte of an open sequence ran out.
void key_expire(KeyDecoder& decoder);

// True while a sequence is open and the reader should wait for more bytes.
bool key_waiting(const KeyDecoder& decoder);

// True while the open sequence began with Escape (a cursor report may be
// on its way in it).
bool key_escape_open(const KeyDecoder& decoder);

// Take the next decoded code; false when none is ready.
bool key_take(KeyDecoder& decoder, std::uint8_t& code);

// Take the oldest cursor report kept; false when none is.
bool key_take_report(KeyDecoder& decoder, int& row, int& col);

}  // namespace quinvel::crt
