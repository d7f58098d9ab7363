// TERM's terminfo entry read from the file system, once, when the console
// attaches; its bytes are read by terminfo.cpp.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crt/terminfo.hpp"

namespace quinvel::crt {
namespace {

// Entries are a few kilobytes; the booleans come right after the names.
constexpr std::size_t entry_capacity = 4096;
constexpr std::size_t path_capacity = 1024;

struct Entry {
  char bytes[entry_capacity];
  std::size_t len = 0;
};

bool read_entry(const char* path, Entry& e) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  e.len = 0;
  while (e.len < entry_capacity) {
    ssize_t n = read(fd, e.bytes + e.len, entry_capacity - e.len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    e.len += static_cast<std::size_t>(n);
  }
  close(fd);
  return e.len > 0;
}

// "dir/x/name", and "dir/78/name" as some systems lay entries out.
bool read_from_dir(std::string_view dir, std::string_view tail, const char* name, Entry& e) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t name_len = std::strlen(name);
  if (dir.empty() || dir.size() + name_len + tail.size() + 5 > path_capacity) return false;
  char path[path_capacity];
  auto first = static_cast<unsigned char>(name[0]);
  for (int form = 0; form < 2; ++form) {
    std::size_t n = 0;
    for (char c : dir) path[n++] = c;
    for (char c : tail) path[n++] = c;
    path[n++] = '/';
    if (form == 0) {
      path[n++] = name[0];
    } else {
      path[n++] = hex[first >> 4];
      path[n++] = hex[first & 15];
    }
    path[n++] = '/';
    std::memcpy(path + n, name, name_len + 1);
    if (read_entry(path, e)) return true;
  }
  return false;
}

bool read_from_dir_list(const char* list, const char* name, Entry& e) {
  for (const char* at = list; at != nullptr && *at != '\0';) {
    const char* colon = std::strchr(at, ':');
    std::string_view dir(at, colon ? static_cast<std::size_t>(colon - at) : std::strlen(at));
    if (read_from_dir(dir, {}, name, e)) return true;
    at = colon ? colon + 1 : nullptr;
  }
  return false;
}

bool find_entry(const char* name, Entry& e) {
  const char* own = std::getenv("TERMINFO");
  if (own != nullptr && read_from_dir(own, {}, name, e)) return true;
  const char* home = std::getenv("HOME");
  if (home != nullptr && read_from_dir(home, "/.terminfo", name, e)) return true;
  if (read_from_dir_list(std::getenv("TERMINFO_DIRS"), name, e)) return true;
  return read_from_dir_list("/etc/terminfo:/lib/terminfo:/usr/share/terminfo", name, e);
}

}  // namespace

bool terminal_erases_in_pen_background() {
  const char* name = std::getenv("TERM");
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return true;
  Entry e;
  if (!find_entry(name, e)) return true;
  return terminfo_erase_colour({e.bytes, e.len}) != EraseColour::default_background;
}

}  // namespace quinvel::crt
