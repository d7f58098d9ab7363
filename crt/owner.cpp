// Which copy of the library owns the terminal. The mark in the environment
// names the process image that owns it: its pid and the random bytes the
// kernel gives each exec (AT_RANDOM), so that a plugin's copy in the same
// image finds the terminal taken, while a program exec'd in place, or a
// child, owns it. The mark also carries the terminal mode from before the
// first owner, for an image exec'd without DETACH: the raw mode it finds
// is its predecessor's, and the mode to give back at the end is that one.
#include <sys/auxv.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crt/console.hpp"

namespace quinvel::crt {
namespace {

constexpr const char* owner_variable = "QUINVEL_CONSOLE_OWNER";

// The mode's fields that raw mode changes.
struct ModeFields {
  unsigned long iflag, oflag, cflag, lflag, vmin, vtime;
};

bool inherited = false;
ModeFields inherited_mode{};
char this_image[48];  // image_name(), once claim_terminal() has run

// "<pid>:<16 hex digits of this exec's random bytes>"
void image_name(char* name, std::size_t size) {
  unsigned char random[8] = {};
  auto bytes = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM));
  if (bytes != nullptr) std::memcpy(random, bytes, sizeof random);
  int n = std::snprintf(name, size, "%ld:", static_cast<long>(getpid()));
  for (unsigned char b : random) n += std::snprintf(name + n, size - static_cast<std::size_t>(n), "%02x", b);
}

// The pid of a mark, up to its first colon.
bool same_pid(const char* mark, const char* name) {
  const char* colon = std::strchr(name, ':');
  auto len = static_cast<std::size_t>(colon - name);
  return std::strncmp(mark, name, len) == 0 && mark[len] == ':';
}

bool read_mode(const char* mark, ModeFields& mode) {
  const char* fields = std::strchr(mark, ':');
  if (fields != nullptr) fields = std::strchr(fields + 1, ':');
  return fields != nullptr && std::sscanf(fields + 1, "%lx:%lx:%lx:%lx:%lx:%lx", &mode.iflag, &mode.oflag,
                                          &mode.cflag, &mode.lflag, &mode.vmin, &mode.vtime) == 6;
}

}  // namespace

bool claim_terminal() {
  char* name = this_image;
  image_name(name, sizeof this_image);
  inherited = false;
  const char* mark = std::getenv(owner_variable);
  if (mark == nullptr) return true;
  std::size_t len = std::strlen(name);
  if (std::strncmp(mark, name, len) == 0 && (mark[len] == '\0' || mark[len] == ':')) return false;
  inherited = same_pid(mark, name) && read_mode(mark, inherited_mode);
  return true;
}

bool take_inherited_mode(termios& mode) {
  if (!inherited) return false;
  mode.c_iflag = static_cast<tcflag_t>(inherited_mode.iflag);
  mode.c_oflag = static_cast<tcflag_t>(inherited_mode.oflag);
  mode.c_cflag = static_cast<tcflag_t>(inherited_mode.cflag);
  mode.c_lflag = static_cast<tcflag_t>(inherited_mode.lflag);
  mode.c_cc[VMIN] = static_cast<cc_t>(inherited_mode.vmin);
  mode.c_cc[VTIME] = static_cast<cc_t>(inherited_mode.vtime);
  return true;
}

void mark_terminal(const termios* saved_mode) {
  char mark[160];
  std::snprintf(mark, sizeof mark, "%s", this_image);
  if (saved_mode != nullptr) {
    std::size_t n = std::strlen(mark);
    std::snprintf(mark + n, sizeof mark - n, ":%lx:%lx:%lx:%lx:%lx:%lx",
                  static_cast<unsigned long>(saved_mode->c_iflag), static_cast<unsigned long>(saved_mode->c_oflag),
                  static_cast<unsigned long>(saved_mode->c_cflag), static_cast<unsigned long>(saved_mode->c_lflag),
                  static_cast<unsigned long>(saved_mode->c_cc[VMIN]),
                  static_cast<unsigned long>(saved_mode->c_cc[VTIME]));
  }
  setenv(owner_variable, mark, 1);
}

void unmark_terminal() { unsetenv(owner_variable); }

}  // namespace quinvel::crt
