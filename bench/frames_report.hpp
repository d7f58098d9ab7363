// What a drawing program of the frames benchmark tells the driver once its
// last frame is out, into the file named by FRAMES_REPORT: the write()
// calls it has made (syscw of /proc/self/io), and its own CPU at the end of
// the first frame and of the last, so that the frames after the first are
// measured without the start-up. The driver measures the rest (bytes on
// the pty, the whole run's CPU by getrusage of the child).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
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

inline long cpu_us_so_far() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

struct Report {
  long writes = -1;
  long cpu_us_after_first = 0;
  long cpu_us_after_last = 0;
};

inline void report(const Report& r) {
  const char* path = std::getenv("FRAMES_REPORT");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[128];
  int len = std::snprintf(line, sizeof line, "writes %ld cpu_us_after_first %ld cpu_us_after_last %ld\n",
                          r.writes, r.cpu_us_after_first, r.cpu_us_after_last);
  if (write(fd, line, static_cast<std::size_t>(len)) < 0) {
  }
  close(fd);
}

// Draws every frame with the painter and reports.
template <class Painter>
void draw_and_report(Painter& painter, Scene& scene, int frames) {
  Report r;
  for (int f = 0; f < frames; ++f) {
    draw_frame(painter, scene, f);
    if (f == 0) r.cpu_us_after_first = cpu_us_so_far();
  }
  r.cpu_us_after_last = cpu_us_so_far();
  r.writes = write_calls_so_far();
  report(r);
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
