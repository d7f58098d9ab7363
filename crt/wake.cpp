// The console's doorbell: an eventfd that the signal handlers and the
// other threads write to, so that the thread waiting for a key wakes up
// and does what they recorded (a repaint, the end of the wait). Beside it
// an epoll instance that holds the keyboard and the doorbell, for a
// program's own event loop. Both close on exec and never block.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "crt/console.hpp"

namespace quinvel::crt {

std::atomic<int> doorbell_fd{-1};
std::atomic<bool> stop_requested{false};

namespace {

int events_fd = -1;   // the epoll instance READKEY_FD() gives
int watched_keys = -1;  // the keyboard it holds
// Readable once a key begun (an Escape) is to be taken as it stands, or
// the encoding check's wait is over, so that a poll of READKEY_FD() wakes
// then and not before.
int timer_fd = -1;

void watch(int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(events_fd, EPOLL_CTL_ADD, fd, &event);
}

// New descriptors on the numbers the old ones had, so that a handler that
// read the number before finds the new one there.
int fresh_in_place(int fresh, int old) {
  if (fresh < 0 || old < 0) return fresh;
  if (dup3(fresh, old, O_CLOEXEC) < 0) return fresh;
  close(fresh);
  return old;
}

}  // namespace

// Only a program that waits for keys gets the descriptors, at its first
// wait; until then nothing needs waking, and STOP_WAITING's request waits
// for that wait.
void open_doorbell() {
  if (doorbell_fd.load() >= 0) return;
  int bell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  events_fd = epoll_create1(EPOLL_CLOEXEC);
  timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (events_fd >= 0 && bell >= 0) watch(bell);
  if (events_fd >= 0 && timer_fd >= 0) watch(timer_fd);
  doorbell_fd.store(bell);
  watch_keyboard(console.attached ? console.in_fd : -1);
}

// Asked again at every attach: the same number may stand for another file.
void watch_keyboard(int fd) {
  if (events_fd < 0) return;
  if (watched_keys >= 0) epoll_ctl(events_fd, EPOLL_CTL_DEL, watched_keys, nullptr);
  watched_keys = fd;
  if (fd >= 0) watch(fd);  // refused for a regular file, which is always ready
}

// A forked child shares its parent's doorbell until it gets its own.
void renew_doorbell() {
  int old_bell = doorbell_fd.load();
  if (old_bell < 0) return;
  int bell = fresh_in_place(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), old_bell);
  events_fd = fresh_in_place(epoll_create1(EPOLL_CLOEXEC), events_fd);
  timer_fd = fresh_in_place(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK), timer_fd);
  doorbell_fd.store(bell);
  int keys = watched_keys;
  watched_keys = -1;
  if (events_fd >= 0 && bell >= 0) watch(bell);
  if (events_fd >= 0 && timer_fd >= 0) watch(timer_fd);
  watch_keyboard(keys);
}

// Async-signal-safe: one write, errno kept.
void ring_doorbell() noexcept {
  int bell = doorbell_fd.load();
  if (bell < 0) return;
  int saved = errno;
  std::uint64_t one = 1;
  ssize_t ignored = write(bell, &one, sizeof one);
  (void)ignored;
  errno = saved;
}

void empty_doorbell() {
  int bell = doorbell_fd.load();
  std::uint64_t count = 0;
  if (bell >= 0) {
    ssize_t ignored = read(bell, &count, sizeof count);
    (void)ignored;
  }
}

namespace {

// The timer set for `at_ms` (CLOCK_MONOTONIC, as reader_clock_ms()), or
// stopped for a negative one; setting it takes back a time already past.
void set_timer(long long at_ms) {
  if (timer_fd < 0) return;
  itimerspec when{};
  if (at_ms >= 0) {
    when.it_value.tv_sec = at_ms / 1000;
    when.it_value.tv_nsec = (at_ms % 1000) * 1000000 + 1;
  }
  timerfd_settime(timer_fd, at_ms >= 0 ? TFD_TIMER_ABSTIME : 0, &when, nullptr);
}

}  // namespace

// After a wait for keys: the doorbell rings on while something is there
// for the next call, so that a program's own poll() of READKEY_FD() sees
// it; a resize or a continue only in the foreground, where it is taken.
// A key begun, or keys that wait for the encoding, set the timer instead.
void settle_doorbell() {
  empty_doorbell();
  bool events = (window_changed.load() || continued.load()) && terminal_is_ours();
  if (stop_requested.load() || events || console.redraw_owed || reader_key_ready(console.keys)) ring_doorbell();
  long long at = reader_sequence_ends(console.keys);
  if (at < 0 && console.probing_encoding) at = encoding_check_ends();
  set_timer(at);
}

int events_descriptor() {
  open_doorbell();
  return events_fd;
}

void STOP_WAITING() noexcept {
  stop_requested.store(true);
  ring_doorbell();
}

}  // namespace quinvel::crt
