// The ways out of the program that the console takes itself: a line on
// standard error in French, the terminal left usable, the exit.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crt/console.hpp"
#include "quinvel/crt.hpp"

namespace quinvel::crt {
namespace {

const char* error_in_french(int error) {
  switch (error) {
    case EPIPE: return "tube ferm\xe9 par le lecteur";
    case EIO: return "erreur d'entr\xe9" "e-sortie";
    case ENOSPC: return "plus de place sur le p\xe9riph\xe9rique";
    case EBADF: return "descripteur ferm\xe9";
    case ENXIO: case ENODEV: return "terminal disparu";
    case ENOTTY: return "ce n'est pas un terminal";
    case EPERM: case EACCES: return "op\xe9ration refus\xe9" "e";
    case EINVAL: return "r\xe9glage refus\xe9";
    default: return std::strerror(error);
  }
}

}  // namespace

void report(const char* what, int error) {
  char line[512];
  std::size_t n = 0;
  auto add = [&](const char* s) {
    for (; *s != '\0' && n + 2 < sizeof line; ++s) {
      auto c = static_cast<unsigned char>(*s);
      if (console.utf8 && c >= 0xA0) {
        latin1_to_utf8(c, line + n);
        n += 2;
      } else {
        line[n++] = static_cast<char>(c);
      }
    }
  };
  add(program_invocation_short_name);
  add(" : ");
  add(what);
  if (error != 0) {
    add(" (");
    add(error_in_french(error));
    add(")");
  }
  add("\n");
  ssize_t ignored = write_keeping_pipes_quiet(2, line, n, true);
  (void)ignored;
}

namespace {

// Bytes for the terminal on the way out: whatever it takes at once, and
// nothing it would make the program wait for.
void write_without_waiting(const char* bytes, std::size_t len) {
  int flags = fcntl(console.out_fd, F_GETFL);
  if (flags < 0) return;
  fcntl(console.out_fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t ignored = write(console.out_fd, bytes, len);
  (void)ignored;
  fcntl(console.out_fd, F_SETFL, flags);
}

// What the terminal still needs to be usable after the program: the
// gathered output, the terminal's own colours and a fresh line.
void leave_terminal_usable(const char* ending) {
  if (!console.out_tty || console.output_gone || !terminal_is_ours()) return;
  if (!console.dying && console.output.group.side_effects == 0) {
    // What the operations changed and did not send yet, as a group's end
    // would send it.
    console.sink.drain = [](void*, const char* bytes, std::size_t len) { write_without_waiting(bytes, len); };
    out_settle(console.output, console.sink);
  }
  if (!console.dying && console.sink.len > 0) {
    write_without_waiting(console.sink.bytes, console.sink.len);
  }
  console.sink.len = 0;
  console.sink.clear_held = false;
  write_without_waiting(ending, std::strlen(ending));
  if (console.cursor_hidden) write_without_waiting(cursor_show, std::strlen(cursor_show));
}

}  // namespace

// A fault of the program that the library found: the terminal given back
// as on the way out, the line, then abort(), so that whatever handler the
// program has for SIGABRT finds the terminal usable already.
[[noreturn]] void end_at_a_fault(const char* what) noexcept {
  {
    ConsoleLock lock;
    ensure_attached();
    console.dying = true;
    restore_mode();
    leave_terminal_usable("\x1b[0m\r\n");
    report(what, 0);
  }
  std::abort();
}

[[noreturn]] void fail(const char* what, int error, int status) {
  bool write_failed = status == exit_write_failed;
  console.dying = true;
  restore_mode();
  if (!write_failed) leave_terminal_usable("\x1b[0m\r\n");
  report(what, error);
  std::exit(status);
}

}  // namespace quinvel::crt
