#include "crt/reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace quinvel::crt {
namespace {

long long now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

long long now_ms() { return now_us() / 1000; }

void compact(KeyReader& r) {
  if (r.start == 0) return;
  std::memmove(r.buffer, r.buffer + r.start, static_cast<std::size_t>(r.end - r.start));
  r.end -= r.start;
  r.start = 0;
}

// Another thread may have read what came while the lock was given up: then
// the input is asked again, without waiting, before it is read. 0 then
// means that the caller has to look again at what it holds.
int wait_letting_others_in(KeyReader& r, pollfd& p) {
  unsigned long reads = r.reads;
  r.around_wait(r.wait_context, true);
  int ready = poll(&p, 1, -1);
  int error = errno;
  r.around_wait(r.wait_context, false);
  if (ready > 0 && r.reads != reads) ready = poll(&p, 1, 0);
  else errno = error;
  return ready;
}

// Wait up to timeout_ms (negative: without limit) for input, and read what
// is there. False on time-out, at the end of input and on a read error.
bool fill(KeyReader& r, int timeout_ms) {
  if (r.ended) return false;
  compact(r);
  if (r.end == static_cast<int>(sizeof r.buffer)) return false;
  // Kept in microseconds and rounded up, so that a wait is never cut short
  // by a millisecond boundary.
  long long deadline_us = timeout_ms < 0 ? 0 : now_us() + timeout_ms * 1000LL;
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      long long left_us = deadline_us - now_us();
      wait = left_us > 0 ? static_cast<int>((left_us + 999) / 1000) : 0;
    }
    int pause = r.before_wait != nullptr ? r.before_wait(r.interrupt_context) : 0;
    if (pause > 0) {
      bool others = wait < 0 && r.around_wait != nullptr;
      if (others) r.around_wait(r.wait_context, true);
      poll(nullptr, 0, wait >= 0 && wait < pause ? wait : pause);
      if (others) r.around_wait(r.wait_context, false);
      if (others || (timeout_ms >= 0 && now_us() >= deadline_us)) return false;
      continue;
    }
    pollfd p{r.fd, POLLIN, 0};
    int ready = wait < 0 && r.around_wait != nullptr ? wait_letting_others_in(r, p) : poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) {
      if (r.on_interrupt != nullptr) r.on_interrupt(r.interrupt_context);
      continue;
    }
    if (ready == 0) return false;
    if (ready < 0) {
      r.ended = true;
      return false;
    }
    ssize_t n = read(r.fd, r.buffer + r.end, sizeof r.buffer - static_cast<std::size_t>(r.end));
    if (n > 0) {
      r.end += static_cast<int>(n);
      ++r.reads;
      r.last_read_ms = r.clock != nullptr ? r.clock(r.clock_context) : now_ms();
      return true;
    }
    if (n < 0 && errno == EINTR) {
      if (r.on_interrupt != nullptr) r.on_interrupt(r.interrupt_context);
      continue;
    }
    if (n < 0 && errno == EAGAIN) continue;
    r.ended = true;  // end of input, a hang-up or a read error
    return false;
  }
}

constexpr std::uint8_t line_feed = 10;
constexpr std::uint8_t carriage_return = 13;

// The next byte, waiting up to timeout_ms for it (negative: without limit).
bool next_byte(KeyReader& r, int timeout_ms, std::uint8_t& byte) {
  if (r.start == r.end && !fill(r, timeout_ms)) return false;
  byte = r.buffer[r.start++];
  if (r.cooked_bytes_left > 0) {
    --r.cooked_bytes_left;
    if (byte == line_feed) byte = carriage_return;
  }
  return true;
}

// Reports that came and that nobody wants go at once, so that they take
// no room from the wanted ones.
void drop_unwanted_reports(KeyReader& r) {
  int row = 0;
  int col = 0;
  while (r.reports_unwanted > 0 && key_take_report(r.decoder, row, col)) --r.reports_unwanted;
}

// How long the open sequence waits for its next byte: a report on its way
// may be held up far longer than a key's sequence.
int open_sequence_wait_ms(const KeyReader& r) {
  if (r.decoder.reports_expected <= 0 || !key_escape_open(r.decoder)) return key_wait_ms;
  long long left = r.report_deadline_ms - now_ms();
  // Reports nobody awaits any more are still taken out when they come,
  // but an Escape waits no longer than for a late report's next piece.
  bool awaited = r.reports_unwanted < r.decoder.reports_expected;
  if (left > answer_piece_wait_ms && awaited) return static_cast<int>(left);
  if (left > -late_answer_ms) return answer_piece_wait_ms;
  return key_wait_ms;
}

bool take_typed_ahead(KeyReader& r, std::uint8_t& code) {
  if (r.typed_len == 0 || (r.hold_high && r.typed_raw[r.typed_head])) return false;
  code = r.typed_ahead[r.typed_head];
  r.typed_head = (r.typed_head + 1) % static_cast<int>(sizeof r.typed_ahead);
  --r.typed_len;
  return true;
}

constexpr int typed_room = static_cast<int>(sizeof KeyReader::typed_ahead);

bool push_typed(KeyReader& r, std::uint8_t code, bool raw) {
  if (r.typed_len == typed_room) return false;
  int slot = (r.typed_head + r.typed_len) % typed_room;
  r.typed_ahead[slot] = code;
  r.typed_raw[slot] = raw;
  ++r.typed_len;
  return true;
}

// Move the codes the decoder has ready to the typed-ahead ones; false when
// there is no room left for all of them.
bool hold_typed_ahead(KeyReader& r) {
  while (r.typed_len < typed_room) {
    std::uint8_t code = 0;
    if (!key_take(r.decoder, code)) return true;
    push_typed(r, code, false);
  }
  return r.decoder.ready_len == 0;
}

// A byte in: while the encoding is not known, one of 128 or more outside a
// sequence is kept as it came, and every code keeps its place after it.
void feed(KeyReader& r, std::uint8_t byte) {
  if (r.hold_high && byte >= 0x80 && !key_waiting(r.decoder)) {
    hold_typed_ahead(r);
    push_typed(r, byte, true);
    return;
  }
  key_feed(r.decoder, byte);
  if (r.hold_high) hold_typed_ahead(r);
}

void expire(KeyReader& r) {
  key_expire(r.decoder);
  if (r.hold_high) hold_typed_ahead(r);
}

}  // namespace

void reader_reset(KeyReader& reader, int fd, bool utf8) {
  reader = KeyReader{};
  reader.fd = fd;
  key_reset(reader.decoder, utf8);
}

long long reader_clock_ms() { return now_ms(); }

void reader_expect_report(KeyReader& r) {
  ++r.decoder.reports_expected;
  r.report_deadline_ms = now_ms() + key_report_wait_ms;
}

void reader_forget_reports(KeyReader& r) {
  r.reports_unwanted = r.decoder.reports_expected + r.decoder.reports_len;
  drop_unwanted_reports(r);
}

bool reader_settle_reports(KeyReader& r, int timeout_ms) {
  KeyDecoder& d = r.decoder;
  long long until = now_ms() + timeout_ms;
  for (;;) {
    std::uint8_t code = 0;
    while (key_take(d, code)) {
    }
    int row = 0;
    int col = 0;
    while (key_take_report(d, row, col)) {
    }
    if (d.reports_expected <= 0) {
      r.reports_unwanted = 0;
      return true;
    }
    long long left = until - now_ms();
    if (left <= 0) return false;
    int limit = static_cast<int>(left);
    std::uint8_t byte = 0;
    if (next_byte(r, key_waiting(d) && open_sequence_wait_ms(r) < limit ? open_sequence_wait_ms(r) : limit, byte))
      key_feed(d, byte);
    else if (r.ended || !key_waiting(d))
      return false;
    else
      key_expire(d);
  }
}

bool reader_next_key(KeyReader& r, std::uint8_t& code) {
  for (;;) {
    drop_unwanted_reports(r);
    if (take_typed_ahead(r, code)) return true;
    if (key_take(r.decoder, code)) return true;
    std::uint8_t byte = 0;
    if (key_waiting(r.decoder)) {
      if (next_byte(r, open_sequence_wait_ms(r), byte)) feed(r, byte);
      else expire(r);
    } else {
      if (!next_byte(r, -1, byte)) {
        if (r.ended) return false;
        continue;  // another thread read meanwhile: what it left is looked at
      }
      feed(r, byte);
    }
  }
}

long long reader_now(const KeyReader& r) { return r.clock != nullptr ? r.clock(r.clock_context) : now_ms(); }

namespace {

enum class InputWait { bytes, timeout, woken, ended, again };

// The time left until `until` on the reader's clock, as poll() takes it.
int ms_until(const KeyReader& r, long long until) {
  if (until < 0) return -1;
  long long left = until - reader_now(r);
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// The keyboard and the doorbell polled together; the lock is given up
// meanwhile when others may come in, and what they read is looked at
// again (again). A terminal held elsewhere is not read: only the
// doorbell is watched for the pause asked.
InputWait poll_input(KeyReader& r, int wait, bool let_others_in) {
  int pause = r.before_wait != nullptr ? r.before_wait(r.interrupt_context) : 0;
  bool paused = pause > 0 && (wait < 0 || pause < wait);
  pollfd p[2] = {{pause > 0 ? -1 : r.fd, POLLIN, 0}, {r.wake_fd, POLLIN, 0}};
  unsigned long reads = r.reads;
  bool others = let_others_in && r.around_wait != nullptr && wait != 0;
  if (others) r.around_wait(r.wait_context, true);
  int ready = poll(p, r.wake_fd >= 0 ? 2 : 1, paused ? pause : wait);
  int error = errno;
  if (others) r.around_wait(r.wait_context, false);
  if (ready < 0 && error == EINTR) {
    if (r.on_interrupt != nullptr) r.on_interrupt(r.interrupt_context);
    return InputWait::again;
  }
  if (ready < 0) {
    r.ended = true;
    return InputWait::ended;
  }
  if ((p[1].revents & POLLIN) != 0) return InputWait::woken;
  if (others && r.reads != reads) return InputWait::again;
  if (ready == 0) return paused ? InputWait::again : InputWait::timeout;
  return pause > 0 ? InputWait::again : InputWait::bytes;
}

InputWait wait_for_input(KeyReader& r, int wait, bool let_others_in) {
  compact(r);
  InputWait got = poll_input(r, wait, let_others_in);
  if (got != InputWait::bytes) return got;
  ssize_t n = read(r.fd, r.buffer + r.end, sizeof r.buffer - static_cast<std::size_t>(r.end));
  if (n > 0) {
    r.end += static_cast<int>(n);
    ++r.reads;
    r.last_read_ms = reader_now(r);
    return InputWait::bytes;
  }
  if (n < 0 && errno == EINTR && r.on_interrupt != nullptr) r.on_interrupt(r.interrupt_context);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return InputWait::again;
  r.ended = true;  // end of input, a hang-up or a read error
  return InputWait::ended;
}

// When the open sequence is taken as it stands if no byte comes: a key's
// sequence key_wait_ms after its last byte came in; a report on its way
// is waited for as the reader always waits for one.
long long open_sequence_ends(const KeyReader& r) {
  if (r.decoder.reports_expected > 0 && key_escape_open(r.decoder)) return reader_now(r) + open_sequence_wait_ms(r);
  return r.last_read_ms + key_wait_ms;
}

}  // namespace

KeyWait reader_key_within(KeyReader& r, long long until_ms, std::uint8_t& code) {
  for (;;) {
    drop_unwanted_reports(r);
    if (take_typed_ahead(r, code) || key_take(r.decoder, code)) return KeyWait::key;
    std::uint8_t byte = 0;
    if (r.start < r.end && next_byte(r, 0, byte)) {
      feed(r, byte);
      continue;
    }
    bool open = key_waiting(r.decoder);
    if (r.ended && !open) return KeyWait::ended;
    long long ends = open ? open_sequence_ends(r) : -1;
    bool sequence_first = open && (until_ms < 0 || ends <= until_ms);
    if (r.ended) {
      expire(r);
      continue;
    }
    // An open sequence's short wait keeps the lock, as its bytes come
    // together; a wait for the next key lets the other threads in.
    InputWait got = wait_for_input(r, ms_until(r, sequence_first ? ends : until_ms), !open);
    if (got == InputWait::woken) return KeyWait::woken;
    if (got != InputWait::timeout) continue;
    if (sequence_first) expire(r);
    else if (reader_now(r) >= until_ms) return KeyWait::none;  // not a long wait cut in pieces
  }
}

void reader_unget(KeyReader& r, std::uint8_t code) {
  if (r.typed_len == typed_room) return;
  r.typed_head = (r.typed_head + typed_room - 1) % typed_room;
  r.typed_ahead[r.typed_head] = code;
  r.typed_raw[r.typed_head] = false;
  ++r.typed_len;
}

// Behind a key that waits for the encoding, every later one waits too.
bool reader_key_ready(const KeyReader& r) {
  if (r.typed_len > 0) return !(r.hold_high && r.typed_raw[r.typed_head]);
  return r.decoder.ready_len > 0 || r.start < r.end;
}

long long reader_sequence_ends(const KeyReader& r) { return key_waiting(r.decoder) ? open_sequence_ends(r) : -1; }

bool reader_holds_input(const KeyReader& r) {
  return r.typed_len > 0 || r.decoder.ready_len > 0 || r.start < r.end || key_waiting(r.decoder);
}

bool reader_await_cursor_report(KeyReader& r, int timeout_ms, int& row, int& col) {
  KeyDecoder& d = r.decoder;
  long long until = now_ms() + timeout_ms;
  if (d.reports_expected <= 0 && d.reports_len == 0) {
    d.reports_expected = 1;
    r.report_deadline_ms = until;
  }
  for (;;) {
    drop_unwanted_reports(r);
    if (key_take_report(d, row, col)) return true;
    // A full store reads no more, so that no key typed is lost.
    if (!hold_typed_ahead(r) || (r.hold_high && r.typed_len == typed_room)) return false;
    // Past the time, what has come already is still looked through.
    long long left = until - now_ms();
    if (d.reports_expected <= 0) return false;
    int limit = left > 0 ? static_cast<int>(left) : 0;
    std::uint8_t byte = 0;
    if (!key_waiting(d)) {
      if (!next_byte(r, limit, byte)) return false;
      feed(r, byte);
      continue;
    }
    int wait = open_sequence_wait_ms(r);
    if (next_byte(r, wait < limit ? wait : limit, byte)) feed(r, byte);
    else if (r.ended || wait > limit) return false;
    else expire(r);
  }
}

bool reader_key_before(KeyReader& r, long long until_ms, std::uint8_t& code) {
  KeyDecoder& d = r.decoder;
  for (;;) {
    drop_unwanted_reports(r);
    hold_typed_ahead(r);
    if (take_typed_ahead(r, code)) return true;
    long long left = until_ms - now_ms();
    if (r.typed_len > 0 || d.reports_expected <= 0 || left <= 0) return false;
    int limit = static_cast<int>(left);
    int wait = key_waiting(d) ? open_sequence_wait_ms(r) : limit;
    std::uint8_t byte = 0;
    if (next_byte(r, wait < limit ? wait : limit, byte)) feed(r, byte);
    else if (r.ended || !key_waiting(d) || wait >= limit) return false;
    else expire(r);
  }
}

// The store laid out from its start, then decoded in place: no key gives
// more codes than it has bytes, so what is written never overtakes what is
// still to be read.
void reader_encoding_known(KeyReader& r, bool utf8) {
  r.hold_high = false;
  std::rotate(r.typed_ahead, r.typed_ahead + r.typed_head, r.typed_ahead + typed_room);
  std::rotate(r.typed_raw, r.typed_raw + r.typed_head, r.typed_raw + typed_room);
  int n = r.typed_len;
  r.typed_head = 0;
  r.typed_len = 0;
  // The last bytes kept may be the start of a character whose rest is
  // still to be read: the reader's own decoder takes them.
  int tail = n;
  while (tail > 0 && r.typed_raw[tail - 1]) --tail;
  if (key_waiting(r.decoder)) tail = n;
  KeyDecoder d;
  key_reset(d, utf8);
  auto move_codes = [&] {
    std::uint8_t code = 0;
    while (key_take(d, code)) push_typed(r, code, false);
  };
  for (int i = 0; i < tail; ++i) {
    std::uint8_t code = r.typed_ahead[i];
    if (r.typed_raw[i]) {
      key_feed(d, code);
    } else {
      if (key_waiting(d)) key_expire(d);
      move_codes();
      push_typed(r, code, false);
    }
    move_codes();
  }
  if (key_waiting(d)) key_expire(d);
  move_codes();
  for (int i = tail; i < n; ++i) key_feed(r.decoder, r.typed_ahead[i]);
}

namespace {

// The bytes of 128 or more kept, read as UTF-8: a lead byte followed by
// as many continuation bytes as it says, the last character perhaps still
// coming. false for none kept.
bool kept_bytes_read_as_utf8(const KeyReader& r) {
  int owed = 0;  // continuation bytes still due
  bool any = false;
  for (int i = 0; i < r.typed_len; ++i) {
    int slot = (r.typed_head + i) % typed_room;
    std::uint8_t b = r.typed_ahead[slot];
    bool raw = r.typed_raw[slot];
    if (owed > 0) {
      if (!raw || b < 0x80 || b > 0xBF) return false;
      --owed;
      continue;
    }
    if (!raw) continue;
    any = true;
    if (b >= 0xC2 && b <= 0xDF) owed = 1;
    else if (b >= 0xE0 && b <= 0xEF) owed = 2;
    else if (b >= 0xF0 && b <= 0xF4) owed = 3;
    else return false;
  }
  return any;
}

bool any_byte_kept(const KeyReader& r) {
  for (int i = 0; i < r.typed_len; ++i)
    if (r.typed_raw[(r.typed_head + i) % typed_room]) return true;
  return false;
}

}  // namespace

bool reader_keys_tell_encoding(const KeyReader& r, bool& utf8) {
  if (!r.hold_high || r.typed_len < typed_room || !any_byte_kept(r)) return false;
  utf8 = kept_bytes_read_as_utf8(r);
  return true;
}

bool reader_take_report(KeyReader& r, int& row, int& col) {
  drop_unwanted_reports(r);
  return key_take_report(r.decoder, row, col);
}

}  // namespace quinvel::crt
