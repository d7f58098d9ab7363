// The terminal's mode: raw mode taken, the mode found given back.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <climits>

#include "crt/console.hpp"

namespace quinvel::crt {
namespace {

// The mode calls, tried again when a signal interrupts them (a stop for
// SIGTTOU and its continue, among others).
int set_mode(const termios& mode) {
  int result = 0;
  do result = tcsetattr(console.in_fd, TCSANOW, &mode);
  while (result != 0 && errno == EINTR);
  return result;
}

int get_mode(int fd, termios& mode) {
  int result = 0;
  do result = tcgetattr(fd, &mode);
  while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

// Only in the foreground: a process in the background, or a forked child,
// leaves the mode to whoever has the terminal.
void restore_mode() {
  if (!console.mode_saved || !console.raw || !terminal_is_ours()) return;
  while (tcflush(console.in_fd, TCIFLUSH) != 0 && errno == EINTR) {
  }  // what was typed for the program stays with it
  set_mode(console.saved_mode);
  console.raw = false;
}

namespace {

// What cfmakeraw() sets: no echo, no line editing, no signal keys, no
// translation either way, 8-bit characters; one byte is enough for a read.
// When the output goes elsewhere (a file, a pipe), the user does not see
// the program: the keyboard keeps its signal keys, so that Ctrl-C still
// ends it, and the terminal its output processing, for whatever else
// writes on it.
termios raw_of(const termios& mode, bool keyboard_only) {
  termios raw = mode;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (keyboard_only) {
    raw.c_lflag |= mode.c_lflag & ISIG;
    raw.c_oflag = mode.c_oflag;
  }
  return raw;
}


// Bytes typed before raw mode came on went through the terminal's input
// translation: an Enter among them arrived as a line feed.
int bytes_typed_before_raw_mode() {
  if ((console.saved_mode.c_iflag & ICRNL) == 0 || (console.saved_mode.c_iflag & INLCR) != 0) return 0;
  int queued = 0;
  if (ioctl(console.in_fd, FIONREAD, &queued) != 0) return 0;
  return queued;
}

}  // namespace

// A line feed moves straight down only when the output adds no CR to it.
bool output_translates_line_feeds(int fd) {
  termios mode{};
  if (get_mode(fd, mode) != 0) return false;
  return (mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0;
}

// In the foreground: the mode in force saved the first time, then raw
// mode. The keys typed before it went through the line discipline.
bool take_terminal_mode() {
  bool first = !console.mode_saved;
  bool inherited = false;
  if (first) {
    if (get_mode(console.in_fd, console.saved_mode) != 0) {
      console.mode_refused = true;
      return false;
    }
    inherited = take_inherited_mode(console.saved_mode);
    console.mode_saved = true;
    console.raw_mode = raw_of(console.saved_mode, console.keyboard_only);
    if (console.attached && console.owner) mark_terminal(&console.saved_mode);
  }
  if (set_mode(console.raw_mode) != 0) {
    // The terminal keeps its mode, which stays sane: keys come a line at
    // a time, with the line feed of Enter taken as Enter.
    report("mode brut du terminal impossible, le clavier reste en mode ligne", errno);
    console.mode_saved = false;
    console.mode_refused = true;
    console.keys.cooked_bytes_left = INT_MAX;
    return false;
  }
  console.raw = true;
  if (first) console.keys.cooked_bytes_left = inherited ? 0 : bytes_typed_before_raw_mode();
  return true;
}

bool mode_wanted() { return console.in_tty && !console.mode_refused; }

}  // namespace quinvel::crt
