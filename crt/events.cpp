// What the system did to the program between two operations, taken into
// account: a continue after a stop, a change of the window's size, raw
// mode that waited for the foreground; the screen drawn again after them.
#include <sys/ioctl.h>
#include <unistd.h>

#include "crt/console.hpp"

namespace quinvel::crt {

void read_screen_size(int fd, int& width, int& height) {
  width = 80;
  height = 25;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
}

namespace {

// Only a continue, a resize or raw mode not yet taken gives take_events()
// anything to do; without one, nobody is asked who holds the terminal.
bool events_waiting() {
  return continued.load() || window_changed.load() || (!console.raw && mode_wanted());
}

}  // namespace

namespace {

// The program's redraw, one at a time, with the console's lock given up:
// the console's operations it makes take no event meanwhile, and resizes
// that come in the meantime are taken together afterwards. What it drew,
// in an open group too, goes out with the rest: as one change, in a group
// of this thread's where none is open (a dialogue waiting for a key has
// lent its own).
void redraw_for_program() {
  RESIZE_REDRAW redraw = console.on_resize;
  void* context = console.on_resize_context;
  console.redraw_owed = false;
  console.redrawing = true;
  bool grouped = console.group_depth == 0;
  if (grouped) BEGIN_GROUP();
  {
    ConsoleLockGivenUp others_may_come_in;
    redraw(context);
  }
  if (grouped) END_GROUP();
  console.redrawing = false;
  flush_unless_others_group();
}

// After a continue, raw mode again, the size read again (a resize while
// stopped went to the shell) and the screen drawn again; after a resize,
// the new size and the screen drawn again within it.
void take_events_once() {
  bool repaint = false;
  bool resized = window_changed.exchange(false);
  if (continued.exchange(false)) {
    out_forget_terminal(console.output);  // others had the terminal meanwhile
    resized = true;
    repaint = true;
    if (mode_wanted()) take_terminal_mode();
  } else if (mode_wanted() && !console.raw && take_terminal_mode()) {
    repaint = true;  // raw mode waited for the foreground
  }
  if (resized && console.out_tty) {
    int width = 80;
    int height = 25;
    read_screen_size(console.out_fd, width, height);
    if (width != console.output.screen.terminal_width || height != console.output.screen.terminal_height) {
      out_resize(console.output, width, height);
      repaint = true;
    } else {
      resized = false;
    }
  }
  if (repaint && console.out_tty) {
    out_repaint(console.output, console.sink);
    if (console.cursor_hidden) send_cursor_visibility(side_of(console.output, console.sink), false);
    if (resized && console.on_resize != nullptr) console.redraw_owed = true;
    // What the program drew in an open group goes out with the rest.
    if (console.group_depth > 0) out_settle(console.output, console.sink);
    sink_flush(console.sink);
  }
}

// Kept out of the check every operation makes, which stays a few loads.
[[gnu::noinline]] void take_waiting_events() {
  while (events_waiting() && terminal_is_ours()) {
    bool mode_only = !continued.load() && !window_changed.load();
    take_events_once();
    if (mode_only) return;  // raw mode taken, or refused: asked once
  }
}

}  // namespace

// Only in the foreground; in the background what happened waits for it.
// Once the terminal is given back, nothing is taken any more.
void take_events() {
  if (!events_waiting() || !console.attached || console.redrawing || given_back.load()) return;
  take_waiting_events();
}

// The thread that waits for a key does the program's redraw; another one
// when none waits, once it is out of every other call of the console's.
void run_owed_redraw() {
  for (int turn = 0; turn < 8 && console.redraw_owed && !console.redrawing; ++turn) {
    if (console.on_resize == nullptr) {
      console.redraw_owed = false;
      return;
    }
    pid_t waiter = console.key_waiter;
    if (waiter != 0 && waiter != gettid()) {
      ring_doorbell();
      return;
    }
    if (!lock_held_once()) return;  // the next operation out of this one does it
    redraw_for_program();
    take_events();
  }
}

// The wait goes on after the doorbell: the program's redraw is done there,
// out of the key reader.
void on_interrupted_wait(void*) {
  take_events();
  if (console.redraw_owed) ring_doorbell();
}

}  // namespace quinvel::crt
