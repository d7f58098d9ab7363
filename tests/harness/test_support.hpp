// What the screen tests, the hardening tests and the screenshot tool share
// beside the harness itself: how long a test waits for a screen, the
// program a case runs, texts shown in failure messages, ISO-8859-1 texts
// written in UTF-8 source, the terminal mode checks, the state of a
// process, and an output pipe on descriptor 9.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screen_harness.hpp"

namespace screentest {

// How long a test waits for a screen (or an end) it expects before it gives
// up. Every wait returns as soon as what it waits for is there, so this
// only sets how long a failing test takes to fail.
inline constexpr int wait_ms = 15000;

// Text-mode colour numbers, as text_colour() and background_colour() give
// them (yellow and white are the bright brown and bright light grey).
namespace colours {
inline constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6;
inline constexpr int light_grey = 7, yellow = 14, white = 15;
}  // namespace colours

// The program a case runs: `built`, unless NAME_UNDER_TEST in the
// environment names another build of the same program (an older one, say)
// to see whether the case fails there.
std::string under_test(std::string_view name, const char* built);

// Milliseconds from `since` to now.
long long ms_since(std::chrono::steady_clock::time_point since);

// Pumps the child's output into the screen for `ms` milliseconds.
void pump_for(Session& s, int ms);

// How many times `piece` stands in `text`, overlapping ones counted.
std::size_t occurrences(std::string_view text, std::string_view piece);

// The bytes as text for a failure message: printable ASCII and line ends as
// they are, a backslash doubled, any other byte as \xNN.
std::string printable(std::string_view bytes);

// The ISO-8859-1 bytes of a UTF-8 text (the test sources are UTF-8; the
// programs write ISO-8859-1). Throws std::invalid_argument for a text that
// is not UTF-8 or holds a character above U+00FF.
std::string latin1(std::string_view utf8);

// A row of the screen and the text it shows, UTF-8 in the source and
// compared as ISO-8859-1; whether the screen shows every one of them.
struct Row {
  int row;
  std::string text;
};
bool rows_shown(const Session& s, const std::vector<Row>& rows);

// A new empty file under /tmp, for a program's output; a file's contents.
std::string scratch_file();
std::string file_contents(const std::string& path);

// A test failure unless the terminal has the mode it had before the child.
void expect_mode_restored(const Session& s);

// The terminal's mode is raw: no line editing, no echo, no signal keys.
bool raw(const termios& mode);

// The first child of `parent` (a shell's job, say) once it has one; 0 if
// none comes within wait_ms.
pid_t child_of(pid_t parent);

// The state letter of the process as /proc shows it ("R", "S", "T", ...),
// "" once it is gone.
std::string proc_state(pid_t pid);
bool stopped(pid_t pid);  // by a signal or a tracer
bool gone(pid_t pid);     // ended, reaped or not

// A pipe whose write end is descriptor 9, open across exec so that a child
// started now gets it (a shell hands it on with >&9); the test reads the
// other end.
class OutputPipe {
 public:
  static constexpr int child_fd = 9;

  OutputPipe();
  ~OutputPipe();
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  int read_end() const { return read_end_; }
  int write_end() const { return write_end_; }  // child_fd, or -1 when closed or not made
  void close_read_end();
  void close_write_end();

  // Reads until `enough` holds of what came, the end of the pipe, or the time-out.
  std::string read_until(const std::function<bool(const std::string&)>& enough, int timeout_ms);
  // Reads until `wanted` has come, the end of the pipe, or the time-out.
  std::string read_until(const std::string& wanted, int timeout_ms);

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

}  // namespace screentest
