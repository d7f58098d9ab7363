// The wait for a key, with or without a deadline, which is also the
// program's wait for what the system and the other threads do meanwhile:
// the doorbell ends it, and what was recorded (a resize, a continue, a
// STOP_WAITING) is taken in the waiting thread.
#include <unistd.h>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

// A key of ASCII typed before the encoding check's answer needs none; any
// other waits for it, no longer than the deadline. What waited for the
// encoding follows the rest, before the key. False with no key: `ready`
// then says whether the encoding is known.
bool key_before_the_encoding(long long until_ms, std::uint8_t& code, bool& ready) {
  ready = true;
  if (!console.probing_encoding) return false;
  if (key_before_encoding(code, until_ms)) return true;
  ready = finish_encoding_probe_by(until_ms);
  flush_unless_others_group();
  return false;
}

// The doorbell rang: what it was rung for is done here.
bool stop_after_doorbell(bool stoppable) {
  empty_doorbell();
  take_events();
  run_owed_redraw();
  return stoppable && stop_requested.exchange(false);
}

int wait_in_reader(long long until_ms, bool stoppable) {
  KeyReader& keys = console.keys;
  keys.around_wait = release_while_waiting;
  keys.wake_fd = doorbell_fd.load();
  for (;;) {
    std::uint8_t code = 0;
    KeyWait got = reader_key_within(keys, until_ms, code);
    if (got == KeyWait::key) return code;
    if (got == KeyWait::ended) return wait_input_ended;
    if (got == KeyWait::none) return wait_timed_out;
    if (stop_after_doorbell(stoppable)) return wait_stopped;
  }
}

}  // namespace

int wait_for_key(long long until_ms, bool stoppable) {
  open_doorbell();
  if (stoppable && stop_requested.exchange(false)) return wait_stopped;
  std::uint8_t code = 0;
  bool encoding_known = true;
  if (key_before_the_encoding(until_ms, code, encoding_known)) return code;
  if (!encoding_known) return wait_timed_out;
  if (console.input_ended || console.output_error != 0) return TOUCHE_FIN;
  pid_t before = console.key_waiter;
  console.key_waiter = gettid();
  int got = 0;
  if (until_ms >= 0 && until_ms <= reader_clock_ms()) {
    got = wait_in_reader(until_ms, stoppable);  // no wait: the group stays
  } else {
    GroupLent lent;
    got = wait_in_reader(until_ms, stoppable);
  }
  console.key_waiter = before;
  settle_doorbell();
  return got;
}

int READKEY_WITHIN(int milliseconds) noexcept {
  ConsoleLock lock;
  begin_operation();
  flush_unless_others_group();
  end_as_by_default_if_due();
  long long until = reader_clock_ms() + (milliseconds > 0 ? milliseconds : 0);
  int code = wait_for_key(until, true);
  if (code == wait_input_ended) {
    input_has_ended();
    return TOUCHE_FIN;
  }
  return code;
}

// A key waiting is taken and put back; the end of the input counts as one,
// since READKEY would not wait for it.
bool KEYPRESSED() noexcept {
  ConsoleLock lock;
  begin_operation();
  int code = wait_for_key(reader_clock_ms(), false);
  if (code >= 0 && !console.input_ended && console.output_error == 0) reader_unget(console.keys, static_cast<std::uint8_t>(code));
  return code >= 0 || code == wait_input_ended;
}

bool WOKEN() noexcept {
  ConsoleLock lock;
  return console.woken_reader != 0 && console.woken_reader == gettid();
}

int READKEY_FD() noexcept {
  ConsoleLock lock;
  ensure_attached();
  return events_descriptor();
}

}  // namespace quinvel::crt
