// Attaching the console to the process's terminal and giving it back: at
// start, around DETACH and ATTACH, and at exit.
#include <sys/stat.h>
#include <unistd.h>

#include "crt/console.hpp"
#include "crt/terminfo.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {

// Constructed before anything of the program, so that a first use from a
// global constructor finds it ready.
Console console __attribute__((init_priority(101)));

// Two descriptors on one terminal: the same character device, whatever
// path each was opened by.
bool same_terminal(int a, int b) {
  struct stat sa{};
  struct stat sb{};
  if (isatty(b) == 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

namespace {

bool is_pipe(int fd) {
  struct stat s{};
  return fstat(fd, &s) == 0 && (S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode));
}

// The answers still owed to the console's queries are awaited until a
// fraction of a second after they were due (the program may have stopped
// waiting for them much earlier, as for the encoding probe), and dropped
// with whatever was typed meanwhile: none reaches the next reader of the
// terminal. Only in raw mode, where a read takes bytes as they come.
constexpr int last_answers_wait_ms = 300;

void settle_answers() {
  KeyReader& keys = console.keys;
  if (!console.raw || keys.decoder.reports_expected <= 0) return;
  long long left = keys.report_deadline_ms + last_answers_wait_ms - reader_clock_ms();
  if (left <= 0) return;
  keys.before_wait = nullptr;
  keys.on_interrupt = nullptr;
  keys.around_wait = nullptr;
  reader_settle_reports(keys, static_cast<int>(left));
}

}  // namespace

void attach(int input_fd, int output_fd) {
  console.in_fd = input_fd;
  console.out_fd = output_fd;
  console.attach_pid = getpid();
  forked.store(false);
  given_back.store(false);
  cancel_handover();
  console.owner = claim_terminal();
  console.in_tty = isatty(input_fd) != 0 && console.owner;
  console.out_tty = isatty(output_fd) != 0 && console.owner;
  console.keyboard_only = console.in_tty && !same_terminal(input_fd, output_fd);
  console.out_pipe = is_pipe(output_fd);
  Encoding encoding = locale_encoding();
  console.dying = false;
  console.mode_saved = false;
  console.mode_refused = false;
  console.raw = false;
  console.group_depth = 0;
  console.probing_encoding = false;
  if (console.owner) install_signal_handlers();
  watch_forks();
  watch_keyboard(input_fd);
  reader_reset(console.keys, input_fd, false);
  console.keys.on_interrupt = on_interrupted_wait;
  console.keys.before_wait = before_key_wait;

  // Started in the background ("&"), the job stops here until it is in
  // the foreground: the mode to save and the size to read are the ones it
  // will have there. When it cannot stop, raw mode waits for the foreground.
  if (console.in_tty && wait_for_foreground()) take_terminal_mode();
  int width = 80;
  int height = 25;
  if (console.out_tty) read_screen_size(output_fd, width, height);
  if (console.owner) mark_terminal(console.mode_saved ? &console.saved_mode : nullptr);
  out_reset(console.output, width, height, console.out_tty, false);
  console.output.screen.bare_line_feed = !output_translates_line_feeds(output_fd);
  console.output.screen.back_colour_erase = !console.out_tty || terminal_erases_in_pen_background();
  console.sink.len = 0;
  console.sink.clear_held = false;
  console.sink.drain = drain_to_terminal;
  set_utf8(encoding == Encoding::utf8);
  console.attached = true;

  if (console.out_tty && console.raw) ask_terminal(encoding == Encoding::unnamed);
  else if (console.out_tty) send_colours_reset_home(side_of(console.output, console.sink));
  if (console.out_tty && console.cursor_hidden) send_cursor_visibility(side_of(console.output, console.sink), false);
}

// In the foreground the output goes out, the answers owed are settled and
// the mode comes back. In the background nothing is written on the
// terminal and the mode is left to the shell; a forked child leaves all of
// it to the process that attached.
void detach() {
  if (!console.attached) return;
  notice_streams_left();
  console.group_depth = 0;
  Holder now = holder();
  if (now == Holder::foreground || (now == Holder::background && !console.out_tty)) {
    finish_encoding_probe();
    out_end_group(console.output, console.sink);
    if (console.out_tty && console.cursor_hidden) send_cursor_visibility(side_of(console.output, console.sink), true);
    flush_now();
    settle_answers();
    restore_mode();
  } else if (now == Holder::child) {
    out_give_up_group(console.output);
    sink_flush(console.sink);
  } else {
    out_give_up_group(console.output);
    console.sink.len = 0;
    console.sink.clear_held = false;
  }
  console.mode_saved = false;
  console.raw = false;
  cancel_handover();
  console.attached = false;
  if (console.owner) unmark_terminal();
  console.owner = false;
}

void ensure_attached() {
  if (console.owner) give_this_thread_a_signal_stack();
  if (console.started) return;
  console.started = true;
  attach(0, 1);
  route_streams();
}

namespace {

struct StartAndEnd {
  StartAndEnd() { ensure_attached(); }
  ~StartAndEnd() {
    ConsoleLock lock;
    detach();
    unroute_streams();
  }
};

// After the console and the stream buffer (priority 101) are constructed.
StartAndEnd start_and_end __attribute__((init_priority(102)));

}  // namespace

}  // namespace quinvel::crt
