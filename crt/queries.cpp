// What the environment does not say, asked of the terminal: where its
// cursor is, and, when the locale names no encoding, whether it reads
// UTF-8. The cursor query goes out only when something first needs the
// position (a text before any absolute move or clear, WHEREX, WHEREY);
// the encoding probe at start. Everything but the codes of 128 or more is
// drawn meanwhile; those wait for the probe's answer, which is awaited
// before the first key, no longer than a bound.
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "crt/console.hpp"

namespace quinvel::crt {
namespace {

// Shorter than the wait for the position: over a slow link the accented
// cells show late, or in a single-byte encoding, but the menu never waits.
constexpr int encoding_wait_ms = 400;

// The terminal the encoding was checked on, and what the check decided:
// an ATTACH to the same terminal checks no more, since the check's trip
// to the alternate screen would take the terminal off a screen of the
// program's own.
struct CheckedTerminal {
  bool checked = false;
  dev_t device = 0;
  bool utf8 = false;
};
CheckedTerminal checked_terminal;

dev_t terminal_device(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 ? st.st_rdev : 0;
}

bool checked_before(int fd) {
  return checked_terminal.checked && checked_terminal.device == terminal_device(fd);
}

bool names_utf8(const char* name) {
  if (name == nullptr) return false;
  return std::strstr(name, "UTF-8") != nullptr || std::strstr(name, "utf-8") != nullptr ||
         std::strstr(name, "UTF8") != nullptr || std::strstr(name, "utf8") != nullptr;
}

void send_cursor_query() {
  send_position_query(side_of(console.output, console.sink));
  sink_flush(console.sink);
  reader_expect_report(console.keys);
  console.cursor_asked = true;
}

// The probe's first answer: where the cursor stood at start.
bool take_probe_start(int wait_ms) {
  if (console.probe_start_taken) return true;
  console.probe_start_taken =
      reader_await_cursor_report(console.keys, wait_ms, console.probe_row, console.probe_col);
  return console.probe_start_taken;
}

void await_start_answers() {
  Screen& s = console.output.screen;
  // An answer given while another process has the terminal would be its.
  if (!s.position_known && !console.cursor_asked && holder() == Holder::foreground) send_cursor_query();
  int row = 0;
  int col = 0;
  bool answered = false;
  if (console.probing_encoding) {
    answered = take_probe_start(answer_wait_ms);
    row = console.probe_row;
    col = console.probe_col;
  } else {
    answered = console.cursor_asked && reader_await_cursor_report(console.keys, answer_wait_ms, row, col);
    // Answers that come after all are still owed, and dropped.
    if (!answered) reader_forget_reports(console.keys);
  }
  if (answered) out_position_found(console.output, col, row);
  if (console.probing_encoding && !answered) finish_encoding_probe();
  if (!s.position_known) out_goto(console.output, console.sink, 1, 1);
  s.position_known = true;
}

}  // namespace

void finish_encoding_probe() { finish_encoding_probe_by(-1); }

bool finish_encoding_probe_by(long long until_ms) {
  if (!console.probing_encoding) return true;
  long long bound = console.probe_sent_ms + encoding_wait_ms;
  bool early = until_ms >= 0 && until_ms < bound;
  long long end = early ? until_ms : bound;
  auto left = [end] {
    long long ms = end - reader_clock_ms();
    return ms < 0 ? 0 : static_cast<int>(ms);
  };
  bool answered = take_probe_start(left());
  int row = 0;
  int col = 0;
  if (answered) out_position_found(console.output, console.probe_col, console.probe_row);
  if (answered) answered = reader_await_cursor_report(console.keys, left(), row, col);
  if (!answered && early) return false;  // the check goes on
  console.probing_encoding = false;
  // One column for a two-byte character: the terminal reads UTF-8. On a
  // window of one or two columns, one row for one row of them.
  if (answered) {
    set_utf8(console.probe_by_rows ? row == 1 : col == 2);
  } else {
    // The answer, still to come, is dropped when it does.
    bool keys_say_utf8 = false;
    if (reader_keys_tell_encoding(console.keys, keys_say_utf8)) set_utf8(keys_say_utf8);
    reader_forget_reports(console.keys);
  }
  checked_terminal = {true, terminal_device(console.out_fd), console.utf8};
  reader_encoding_known(console.keys, console.keys.decoder.utf8);
  out_encoding_known(console.output, console.sink);
  return true;
}

long long encoding_check_ends() { return console.probe_sent_ms + encoding_wait_ms; }

void finish_encoding_probe_if_due() {
  if (console.probing_encoding && reader_clock_ms() >= console.probe_sent_ms + encoding_wait_ms)
    finish_encoding_probe();
}

bool key_before_encoding(std::uint8_t& code, long long until_ms) {
  if (!console.probing_encoding) return false;
  long long bound = console.probe_sent_ms + encoding_wait_ms;
  return reader_key_before(console.keys, until_ms >= 0 && until_ms < bound ? until_ms : bound, code);
}

// The locale tells the terminal's encoding, without the process's own
// locale changing: a name that says UTF-8 is taken at its word, with no
// locale file loaded; any other is looked up in a locale object of its
// own, and a locale that is not installed is taken to name a single-byte
// encoding. No locale at all, C or POSIX names none: the terminal is
// asked.
Encoding locale_encoding() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
    return Encoding::unnamed;
  if (names_utf8(name)) return Encoding::utf8;
  locale_t named = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
  if (named == static_cast<locale_t>(nullptr)) return Encoding::single_byte;
  bool utf8 = names_utf8(nl_langinfo_l(CODESET, named));
  freelocale(named);
  return utf8 ? Encoding::utf8 : Encoding::single_byte;
}

void set_utf8(bool utf8) {
  console.utf8 = utf8;
  console.output.screen.utf8 = utf8 && console.out_tty;
  console.keys.decoder.utf8 = utf8 && console.in_tty;
}

void need_position() {
  if (!console.output.screen.position_known) await_start_answers();
}

// The terminal's colours reset, going out with the first output. When the
// locale names no encoding, the encoding check, once for a terminal;
// otherwise nothing is asked yet. A window of one row and one or two
// columns cannot tell: it is taken to be single-byte.
void ask_terminal(bool probe_encoding) {
  Sink& sink = console.sink;
  int columns = console.output.screen.terminal_width;
  if (columns <= 2 && console.output.screen.terminal_height <= 1) probe_encoding = false;
  if (probe_encoding && checked_before(console.out_fd)) {
    set_utf8(checked_terminal.utf8);
    probe_encoding = false;
  }
  if (probe_encoding) send_colours_reset(side_of(console.output, sink));
  else out_reset_owed(console.output);
  console.probing_encoding = probe_encoding;
  console.cursor_asked = probe_encoding;
  out_position_unknown(console.output);
  if (!probe_encoding) return;
  send_encoding_check(side_of(console.output, sink), columns);
  console.probe_by_rows = columns < 3;
  sink_flush(sink);
  console.probe_sent_ms = reader_clock_ms();
  console.probe_start_taken = false;
  console.output.screen.encoding_pending = true;
  console.keys.hold_high = console.in_tty;
  reader_expect_report(console.keys);
  reader_expect_report(console.keys);
}

}  // namespace quinvel::crt
