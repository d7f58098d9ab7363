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

struct KeyDecoder {
  bool utf8 = false;              // the terminal sends UTF-8
  std::uint8_t pending[8] = {};   // bytes of the sequence still open
  int pending_len = 0;
  std::uint8_t ready[16] = {};    // codes decoded and not yet taken
  int ready_head = 0;
  int ready_len = 0;
};

void key_reset(KeyDecoder& decoder, bool utf8);

// Feed one input byte. Only call it when key_take() has nothing left.
void key_feed(KeyDecoder& decoder, std::uint8_t byte);

// The wait after the last byte of an open sequence ran out.
void key_expire(KeyDecoder& decoder);

// True while a sequence is open and the reader should wait for more bytes.
bool key_waiting(const KeyDecoder& decoder);

// Take the next decoded code; false when none is ready.
bool key_take(KeyDecoder& decoder, std::uint8_t& code);

}  // namespace quinvel::crt
