// Reading key codes from a descriptor: the bytes come in through poll() and
// read(), go through the key decoder, and an open sequence is given its
// short wait with poll() alone. No termios here, so a pipe serves as well.
#pragma once

#include <cstdint>

#include "crt/keys.hpp"

namespace quinvel::crt {

struct KeyReader {
  int fd = 0;
  KeyDecoder decoder;             // decoder.reports_expected: cursor reports to come
  std::uint8_t buffer[256] = {};  // bytes read and not yet decoded
  int start = 0;
  int end = 0;
  bool ended = false;  // the input reached its end or failed

  // Codes decoded while waiting for a cursor report, delivered before any
  // other: as many as the terminal's input queue holds (4096 bytes in
  // Linux's line discipline), so that every key typed before raw mode came
  // on, and before the terminal could answer, finds room.
  std::uint8_t typed_ahead[4096] = {};
  bool typed_raw[4096] = {};  // a byte kept as it came, to be decoded once the encoding is known
  int typed_head = 0;
  int typed_len = 0;
  // The terminal's encoding is not known yet: bytes of 128 or more outside
  // a sequence are kept as they came, and the keys after them wait with
  // them, until reader_encoding_known().
  bool hold_high = false;

  // While reports are expected and this CLOCK_MONOTONIC time (ms) is still
  // ahead, an open sequence that began with Escape waits for its next byte
  // up to it rather than key_wait_ms. Past it the reports are still owed,
  // and never keys: for late_answer_ms more, such a sequence waits
  // answer_piece_wait_ms for each next byte, since a late answer may come
  // in pieces; afterwards a whole report is still taken out.
  long long report_deadline_ms = 0;
  // The oldest reports owed that nobody awaits any more: taken out of the
  // input like the others when they come, and dropped.
  int reports_unwanted = 0;

  // Bytes that were queued before raw mode: they went through the input
  // translation, so a line feed among them was the Enter key.
  int cooked_bytes_left = 0;
  // Called when a wait for input is interrupted by a signal, before the
  // wait goes on: the console's edge draws the screen again there.
  void (*on_interrupt)(void* context) = nullptr;
  void* interrupt_context = nullptr;
  // Called before each wait for input, with interrupt_context. A positive
  // result: the input is not to be touched now (the terminal is another
  // process's); the reader sleeps that many ms and asks again.
  int (*before_wait)(void* context) = nullptr;
  // Called with true before a wait for keys without time limit and with
  // false after it: other threads may use the reader in between (a cursor
  // report awaited), so what came is looked at again before it is read.
  void (*around_wait)(void* context, bool waiting) = nullptr;
  void* wait_context = nullptr;
  unsigned long reads = 0;  // read() calls that brought bytes in

  // Watched beside the input by reader_key_within(): readable, it ends the
  // wait (a doorbell that signal handlers and other threads ring). -1: none.
  int wake_fd = -1;
  // The clock reader_key_within() measures its deadlines and the short
  // wait of an open sequence on, in ms: CLOCK_MONOTONIC unless set.
  long long (*clock)(void* context) = nullptr;
  void* clock_context = nullptr;
  long long last_read_ms = 0;  // on that clock, when the last bytes came in
};

// How a wait for a key ended.
enum class KeyWait { key, none, woken, ended };

void reader_reset(KeyReader& reader, int fd, bool utf8);

// The clock report_deadline_ms is measured on (CLOCK_MONOTONIC, ms).
long long reader_clock_ms();

// How long past the report deadline a late report is still awaited piece
// by piece, and how long each piece may take.
inline constexpr int late_answer_ms = 5000;
inline constexpr int answer_piece_wait_ms = 100;

// The caller has just sent "ESC [ 6 n": one more report expected, up to
// key_report_wait_ms from now.
void reader_expect_report(KeyReader& reader);

// Every report owed or kept is no longer wanted: those to come are still
// taken out of the input, and dropped.
void reader_forget_reports(KeyReader& reader);

// Reads and decodes for up to timeout_ms, until no report is owed any more;
// every key and report read meanwhile is dropped. True when none is owed.
bool reader_settle_reports(KeyReader& reader, int timeout_ms);

// The next key code, waiting as long as it takes. False once the input has
// ended and every byte read before has been delivered.
bool reader_next_key(KeyReader& reader, std::uint8_t& code);

// The next key code, waiting until until_ms on the reader's clock at most
// (negative: without limit): key, or none when the time came first, woken
// when wake_fd became readable (left for the caller to empty), ended once
// the input has ended and every byte read before has been delivered. An
// open sequence is taken as it stands key_wait_ms after the read that
// brought its last byte, however many calls that takes.
KeyWait reader_key_within(KeyReader& reader, long long until_ms, std::uint8_t& code);

// The code goes back in front of the others, to be the next one given.
void reader_unget(KeyReader& reader, std::uint8_t code);

// Bytes or codes are held that no read of the descriptor would show.
bool reader_holds_input(const KeyReader& reader);

// A key can be given without reading: a code held, or bytes to decode.
// Keys that wait for the encoding do not count.
bool reader_key_ready(const KeyReader& reader);

// When the open sequence is to be taken as it stands, on the reader's
// clock; -1 when none is open.
long long reader_sequence_ends(const KeyReader& reader);

// The reader's clock, in ms.
long long reader_now(const KeyReader& reader);

// Wait up to timeout_ms for the next cursor report ("ESC [ row ; col R"),
// after the caller has sent the request; with none expected yet, one is
// expected from now on, for timeout_ms. Bytes that arrive around the
// report stay in the reader, in order, as typed-ahead keys.
bool reader_await_cursor_report(KeyReader& reader, int timeout_ms, int& row, int& col);

// The next key code that needs no encoding, waiting up to the CLOCK_MONOTONIC
// time until_ms (reader_clock_ms()) while hold_high is set. False at that
// time, once no report is owed any more, at the end of input, and when the
// next key waits for the encoding.
bool reader_key_before(KeyReader& reader, long long until_ms, std::uint8_t& code);

// The encoding is known: the bytes kept as they came are decoded in it, in
// their place among the keys.
void reader_encoding_known(KeyReader& reader, bool utf8);

// The keys typed ahead fill the store while bytes of 128 or more are kept
// for the encoding: nothing more can be read before it is known, so the
// keys kept say what it is. A UTF-8 terminal sends whole UTF-8 characters
// only, and a single-byte one seldom sends what reads as them. False when
// the store is not full or holds no such byte.
bool reader_keys_tell_encoding(const KeyReader& reader, bool& utf8);

// Take the oldest cursor report that came in with the keys; false when none did.
bool reader_take_report(KeyReader& reader, int& row, int& col);

}  // namespace quinvel::crt
