#include "crt/reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace quinvel::crt {
namespace {

long long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void compact(KeyReader& r) {
  if (r.start == 0) return;
  std::memmove(r.buffer, r.buffer + r.start, static_cast<std::size_t>(r.end - r.start));
  r.end -= r.start;
  r.start = 0;
}

// Wait up to timeout_ms (negative: without limit) for input, and read what
// is there. False on time-out, at the end of input and on a read error.
bool fill(KeyReader& r, int timeout_ms) {
  if (r.ended) return false;
  compact(r);
  if (r.end == static_cast<int>(sizeof r.buffer)) return false;
  long long deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      long long left = deadline - now_ms();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd p{r.fd, POLLIN, 0};
    int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    if (ready < 0) {
      r.ended = true;
      return false;
    }
    ssize_t n = read(r.fd, r.buffer + r.end, sizeof r.buffer - static_cast<std::size_t>(r.end));
    if (n > 0) {
      r.end += static_cast<int>(n);
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    r.ended = true;  // end of input, a hang-up or a read error
    return false;
  }
}

bool byte_within(KeyReader& r, int timeout_ms, std::uint8_t& byte) {
  if (r.start == r.end && !fill(r, timeout_ms)) return false;
  byte = r.buffer[r.start++];
  return true;
}

bool parse_number(const std::uint8_t* b, int len, int& i, int& value) {
  int digits = 0;
  value = 0;
  while (i < len && b[i] >= '0' && b[i] <= '9') {
    if (value < 10000) value = value * 10 + (b[i] - '0');
    ++i;
    ++digits;
  }
  return digits > 0;
}

}  // namespace

void reader_reset(KeyReader& reader, int fd, bool utf8) {
  reader = KeyReader{};
  reader.fd = fd;
  key_reset(reader.decoder, utf8);
}

bool reader_next_key(KeyReader& r, std::uint8_t& code) {
  for (;;) {
    if (key_take(r.decoder, code)) return true;
    std::uint8_t byte = 0;
    if (key_waiting(r.decoder)) {
      if (byte_within(r, key_wait_ms, byte)) key_feed(r.decoder, byte);
      else key_expire(r.decoder);
    } else {
      if (!byte_within(r, -1, byte)) return false;
      key_feed(r.decoder, byte);
    }
  }
}

bool find_cursor_report(const std::uint8_t* b, int len, int& at, int& report_len, int& row,
                        int& col) {
  for (int s = 0; s + 1 < len; ++s) {
    if (b[s] != 27 || b[s + 1] != '[') continue;
    int i = s + 2;
    if (!parse_number(b, len, i, row)) continue;
    if (i >= len || b[i] != ';') continue;
    ++i;
    if (!parse_number(b, len, i, col)) continue;
    if (i >= len || b[i] != 'R') continue;
    at = s;
    report_len = i + 1 - s;
    return true;
  }
  return false;
}

bool reader_await_cursor_report(KeyReader& r, int timeout_ms, int& row, int& col) {
  long long deadline = now_ms() + timeout_ms;
  for (;;) {
    int at = 0;
    int report_len = 0;
    if (find_cursor_report(r.buffer + r.start, r.end - r.start, at, report_len, row, col)) {
      std::uint8_t* report = r.buffer + r.start + at;
      std::memmove(report, report + report_len,
                   static_cast<std::size_t>(r.end - (r.start + at + report_len)));
      r.end -= report_len;
      return true;
    }
    long long left = deadline - now_ms();
    if (left <= 0 || !fill(r, static_cast<int>(left))) return false;
  }
}

}  // namespace quinvel::crt
