// What a drawing program of the frames benchmark tells the driver once its
// last frame is out: the write() calls it has made (syscw of /proc/self/io),
// into the file named by FRAMES_REPORT. The driver measures the rest (bytes
// on the pty, CPU by getrusage of the child).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace frames {

inline long write_calls_so_far() {
  int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* at = std::strstr(text, "syscw:");
  return at ? std::strtol(at + 6, nullptr, 10) : -1;
}

inline void report(long write_calls) {
  const char* path = std::getenv("FRAMES_REPORT");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[64];
  int len = std::snprintf(line, sizeof line, "writes %ld\n", write_calls);
  if (write(fd, line, static_cast<std::size_t>(len)) < 0) {
  }
  close(fd);
}

// argv: KIND [FRAMES]
struct Arguments {
  const KindName* kind = nullptr;
  int frames = 200;
};

inline bool parse(int argc, char** argv, Arguments& a) {
  if (argc < 2 || !(a.kind = find_kind(argv[1]))) return false;
  if (argc > 2) a.frames = std::atoi(argv[2]);
  return a.frames > 0;
}

}  // namespace frames
