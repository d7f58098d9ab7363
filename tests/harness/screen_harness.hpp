// Screen-test harness: runs a program on a pseudo-terminal and reads its
// screen back through libvterm.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace screentest {

struct Cell {
  char32_t ch = 0;  // U+0000 for an empty cell (and the right half of a wide character)
  int fg = -1;      // palette index (0..7 for SGR 30-37, 8..15 for SGR 90-97, up to 255
  int bg = -1;      // for 38;5;n), -1 for the terminal default, -2 for a direct RGB colour
  bool bold = false, blink = false, reverse = false;

  friend bool operator==(const Cell&, const Cell&) = default;
};
std::ostream& operator<<(std::ostream&, const Cell&);

struct Options {
  int cols = 80, rows = 25;
  bool answer_cursor_query = true;  // when false, a child's ESC[6n gets no reply
  // A slow terminal: each answer is sent this long after its query, and
  // with answer_split > 0, in two writes answer_split_gap_ms apart, its
  // first answer_split bytes first.
  int answer_delay_ms = 0;
  int answer_split = 0;
  int answer_split_gap_ms = 30;
  bool utf8 = false;                // read the child's output as UTF-8 (true) or as ISO-8859-1 bytes (false)
  std::vector<std::string> env;     // extra NAME=VALUE entries for the child's environment
  // resize() blanks the screen read back (the cursor stays), as a terminal
  // that keeps nothing of it would, so that what shows afterwards is only
  // what the child draws again.
  bool resize_clears = false;
  // A terminal that gives U+00AD (soft hyphen) no width, as kitty does:
  // the character never reaches the screen read back, so the cursor stays.
  bool soft_hyphen_no_width = false;
  // A terminal that shows DEL (127) as a glyph of one column, as
  // rxvt-unicode does, where others ignore it: here as U+2421.
  bool del_takes_a_column = false;
  // The alternate screen (ESC [ ? 1049 h), which most terminals have and
  // the Linux text console has not.
  bool alternate_screen = true;
  // A light theme: the terminal's default colours are black on white
  // (cells in them still read as fg -1 and bg -1).
  bool light_theme = false;
  // A terminal without "bce", as GNU screen and kitty: its erases, the
  // lines it inserts and the rows it scrolls in take its default
  // background, whatever the current one. Give it a TERM whose terminfo
  // entry has no bce too (in env).
  bool erase_in_default_background = false;
};

class Session {
 public:
  // Starts argv[0] (looked up in PATH when it has no '/') on a new pty.
  // Throws std::system_error when the pty cannot be made or the program
  // cannot be executed, std::invalid_argument for an empty argv or bad size.
  static std::unique_ptr<Session> start(const std::vector<std::string>& argv, const Options& = {});

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();  // SIGKILL to the child's process group if still running, then reap

  void type(std::string_view bytes);                     // what a user types
  void type_slowly(std::string_view bytes, int gap_ms);  // one byte at a time, output pumped in the gaps
  // The window changes size: the pty gets the new size (the kernel sends
  // SIGWINCH to the foreground process group) and the screen read back
  // takes it too, so that cell(), cols() and rows() follow. Throws
  // std::invalid_argument for a bad size, std::system_error when the pty
  // refuses it.
  void resize(int cols, int rows);

  // Pump the child's output into the screen until pred is true (checked
  // before the first read and after every read) or timeout_ms passes.
  // Returns early with false once nothing can change any more (the child was
  // reaped and its output is closed).
  bool wait_until(const std::function<bool(const Session&)>& pred, int timeout_ms = 5000);
  // True when the ISO-8859-1 text appears within one row of the screen.
  bool wait_for_text(std::string_view latin1_text, int timeout_ms = 5000);
  // Pump until no output has come for quiet_ms (or the output is closed, or timeout_ms).
  void settle(int quiet_ms = 100, int timeout_ms = 5000);

  Cell cell(int col, int row) const;     // 1-based; throws std::out_of_range
  std::string row_text(int row) const;   // ISO-8859-1, '?' above U+00FF, blank for empty, right-trimmed
  std::string screen_text() const;       // all rows joined with '\n'
  std::pair<int, int> cursor() const;    // 1-based {col,row}
  bool cursor_visible() const;           // as ESC [ ? 25 h and l last left it
  int cols() const { return cols_; }
  int rows() const { return rows_; }

  // Pumps output until the child is reaped, then reads its remaining output.
  // Returns the raw wait status, or -1 on timeout (the child keeps running).
  int wait_exit(int timeout_ms = 5000);
  bool exited() const;  // reaps without blocking

  // tcgetattr on the slave. The parent holds a slave fd until the child is
  // reaped (or hangup()); from then on this returns the mode read at that moment.
  termios slave_mode() const;
  termios initial_mode() const;             // the mode the slave had when the child started
  // Waits until the child has read every byte typed so far (the terminal's
  // input queue is empty), pumping output meanwhile; false on timeout.
  bool wait_input_taken(int timeout_ms = 5000);
  const std::string& raw_output() const;    // every byte read from the child, in order
  pid_t pid() const { return pid_; }
  void hangup();                            // close the master and the slave copy

 private:
  Session() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  pid_t pid_ = -1;
  int cols_ = 0, rows_ = 0;
};

// The 16-colour text-mode numbering (0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 white, +8 bright) of a cell.
int text_colour(const Cell&);        // 0..15; default fg counts as 7, bold or SGR 90-97 add 8; -1 if not representable
int background_colour(const Cell&);  // 0..7; default bg counts as 0; -1 if not representable

// Compares c_iflag, c_oflag, c_cflag, c_lflag and the control characters.
bool same_mode(const termios&, const termios&);
std::string utf8_of(char32_t c);  // the character's UTF-8 form
// Human-readable list of what differs ("" when same_mode is true).
std::string mode_difference(const termios&, const termios&);

}  // namespace screentest
