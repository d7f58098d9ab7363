// Key decoder: arbitrary bytes, with the short wait running out at
// arbitrary points, with cursor reports expected or not. Nothing is
// invented (never more codes than bytes, never more reports than
// expected), nothing is left open once the wait has run out, bytes that
// start no sequence pass unchanged, and the queues never overflow.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crt/keys.hpp"

namespace crt = quinvel::crt;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool starts_sequence(std::uint8_t b, bool utf8) {
  return b == 27 || (utf8 && b >= 0xC2 && b <= 0xF4);  // Escape, or a UTF-8 lead byte
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool utf8 = (data[0] & 1) != 0;
  int reports_expected = (data[0] >> 1) & 3;
  // Second byte: a mask of where the wait runs out (every n-th byte).
  int expire_every = size > 1 ? data[1] % 8 : 0;
  crt::KeyDecoder decoder;
  crt::key_reset(decoder, utf8);
  decoder.reports_expected = reports_expected;
  std::vector<std::uint8_t> codes;
  std::size_t fed = 0;
  bool plain = true;  // no byte that starts a sequence
  for (std::size_t i = 2; i < size; ++i) {
    std::uint8_t b = data[i];
    if (starts_sequence(b, utf8)) plain = false;
    crt::key_feed(decoder, b);
    ++fed;
    check(decoder.ready_len <= static_cast<int>(sizeof decoder.ready));
    check(decoder.pending_len <= static_cast<int>(sizeof decoder.pending) + 1);
    check(decoder.reports_len <= crt::key_reports_kept);
    if (expire_every != 0 && fed % static_cast<std::size_t>(expire_every) == 0 &&
        crt::key_waiting(decoder))
      crt::key_expire(decoder);
    std::uint8_t code = 0;
    while (crt::key_take(decoder, code)) codes.push_back(code);
  }
  if (crt::key_waiting(decoder)) crt::key_expire(decoder);
  check(!crt::key_waiting(decoder));
  std::uint8_t code = 0;
  while (crt::key_take(decoder, code)) codes.push_back(code);
  check(codes.size() <= fed);
  check(decoder.reports_received + decoder.reports_expected == reports_expected);
  if (plain) {
    check(codes.size() == fed);
    for (std::size_t i = 0; i < fed; ++i) {
      std::uint8_t b = data[i + 2];
      check(codes[i] == (b == 127 ? 8 : b));
    }
  }
  return 0;
}
