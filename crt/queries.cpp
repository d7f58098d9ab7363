// What the environment does not say, asked of the terminal: where its
// cursor is, and, when the locale names no encoding, whether it reads
// UTF-8. The answers are awaited only when something needs them: the
// cursor position before an absolute move or a clear has fixed it, the
// encoding before a character of 128 or more goes out.
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "crt/console.hpp"

namespace quinvel::crt {
namespace {

bool names_utf8(const char* name) {
  if (name == nullptr) return false;
  return std::strstr(name, "UTF-8") != nullptr || std::strstr(name, "utf-8") != nullptr ||
         std::strstr(name, "UTF8") != nullptr || std::strstr(name, "utf8") != nullptr;
}

void await_start_answers() {
  Screen& s = console.screen;
  int row = 0;
  int col = 0;
  bool answered = reader_await_cursor_report(console.keys, answer_wait_ms, row, col);
  if (answered) out_position_found(s, col, row);
  if (console.probing_encoding) {
    console.probing_encoding = false;
    int probe_row = 0;
    int probe_col = 0;
    if (answered && reader_await_cursor_report(console.keys, answer_wait_ms, probe_row, probe_col)) {
      // One column for a two-byte character: the terminal reads UTF-8.
      set_utf8(probe_row == row && probe_col - col <= 1);
    }
  }
  if (!s.position_known) out_goto(s, console.sink, 1, 1);
  s.position_known = true;
}

}  // namespace

// The locale tells the terminal's encoding. A locale that is not installed
// still names its encoding, so its name is read when setlocale refuses it.
// No locale at all, C or POSIX names none: the terminal is asked.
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
  if (std::setlocale(LC_CTYPE, "") != nullptr) name = nl_langinfo(CODESET);
  return names_utf8(name) ? Encoding::utf8 : Encoding::single_byte;
}

void set_utf8(bool utf8) {
  console.utf8 = utf8;
  console.screen.utf8 = utf8 && console.out_tty;
  console.keys.decoder.utf8 = utf8 && console.in_tty;
}

void need_position() {
  if (!console.screen.position_known || console.probing_encoding) await_start_answers();
}

bool has_high_byte(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The cursor query, and when the locale names no encoding, a two-byte
// UTF-8 character between two queries, saved and erased at once.
void ask_terminal(bool probe_encoding) {
  Sink& sink = console.sink;
  sink_put(sink, "\x1b[0m\x1b[6n");
  if (probe_encoding) sink_put(sink, "\x1b" "7\xc3\xa9\x1b[6n\x1b" "8\x1b[2X");
  sink_flush(sink);
  reader_expect_report(console.keys);
  if (probe_encoding) reader_expect_report(console.keys);
  console.probing_encoding = probe_encoding;
  out_position_unknown(console.screen);
}

}  // namespace quinvel::crt
