// The terminal's mode: raw mode taken, the mode found given back.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <climits>

#include "crt/console.hpp"

namespace quinvel::crt {
namespace {

// The mode calls, tried again when a signal interrupts them (a stop for
// SIGTTOU and its continue, among others). None once a handler has given
// the terminal back: 1 then.
int set_mode(const termios& mode) {
  TerminalUse use;
  if (!use.allowed) return 1;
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
  cancel_handover();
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

// The mode fields that raw mode sets.
bool same_raw_fields(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The mode an earlier image of this process saved, taken only when the
// terminal is as that image leaves it, in the raw mode made from it: a
// mark that does not fit the terminal (stale, or not ours) is not
// believed, and the mode found is the one given back.
bool take_earlier_owners_mode(termios& found) {
  termios earlier = found;
  if (!take_inherited_mode(earlier) || !same_raw_fields(raw_of(earlier, console.keyboard_only), found)) return false;
  found = earlier;
  return true;
}

void prepare_giving_back() {
  Handover ready;
  ready.in_fd = console.in_fd;
  ready.out_fd = console.out_fd;
  ready.out_tty = console.out_tty;
  ready.attach_pid = console.attach_pid;
  ready.saved_mode = console.saved_mode;
  prepare_handover(ready);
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
    inherited = take_earlier_owners_mode(console.saved_mode);
    console.mode_saved = true;
    console.raw_mode = raw_of(console.saved_mode, console.keyboard_only);
    if (console.attached && console.owner) mark_terminal(&console.saved_mode);
  }
  // Ready before raw mode comes on, so that a signal at any point finds it.
  prepare_giving_back();
  int refused = set_mode(console.raw_mode);
  if (refused != 0) cancel_handover();
  if (refused > 0) return false;  // given back: the process is on its way out or stopping
  if (refused != 0 && !first) {
    // Taken before and refused now: the terminal hung up, and the end of
    // the input or a failed write tells the program.
    console.mode_refused = true;
    return false;
  }
  if (refused != 0) {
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

// From now on for this terminal: raw mode with the output's line feeds
// going back to the line's start, and the console's own line ends and
// moves made for that.
void translate_line_feeds() {
  constexpr tcflag_t translated = OPOST | ONLCR;
  if (!console.raw || console.keyboard_only || (console.raw_mode.c_oflag & translated) == translated) return;
  console.raw_mode.c_oflag |= translated;
  if (set_mode(console.raw_mode) == 0) console.output.screen.bare_line_feed = false;
}

}  // namespace quinvel::crt
