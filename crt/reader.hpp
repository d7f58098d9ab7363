// Reading key codes from a descriptor: the bytes come in through poll() and
// read(), go through the key decoder, and an open sequence is given its
// short wait with poll() alone. No termios here, so a pipe serves as well.
#pragma once

#include <cstdint>

#include "crt/keys.hpp"

namespace quinvel::crt {

struct KeyReader {
  int fd = 0;
  KeyDecoder decoder;
  std::uint8_t buffer[256] = {};  // bytes read and not yet decoded
  int start = 0;
  int end = 0;
  bool ended = false;  // the input reached its end or failed
};

void reader_reset(KeyReader& reader, int fd, bool utf8);

// The next key code, waiting as long as it takes. False once the input has
// ended and every byte read before has been delivered.
bool reader_next_key(KeyReader& reader, std::uint8_t& code);

// Ask-and-wait for the terminal's cursor report ("ESC [ row ; col R"),
// after the caller has sent the request. Bytes that arrive around the
// report stay in the reader, in order, as typed-ahead keys.
bool reader_await_cursor_report(KeyReader& reader, int timeout_ms, int& row, int& col);

// Where a cursor report stands in a run of bytes: true with its offset and
// length and the row and column it gives.
bool find_cursor_report(const std::uint8_t* bytes, int len, int& at, int& report_len,
                        int& row, int& col);

}  // namespace quinvel::crt
