// The frames benchmark: frames_quinvel and frames_ncurses draw the same
// seeded frames of each kind (frames.hpp) on a pseudo-terminal of the
// screen-test harness (libvterm, TERM=xterm-256color), at each size. For
// each program: the bytes it sent, its write() calls (syscw of
// /proc/self/io, reported by the program after its last frame), its CPU
// (user + sys, getrusage of the reaped child), each the median over the
// runs; their ratios, quinvel over ncurses; and whether the two final
// screens are equal cell by cell, characters and colours (a blank's text
// colour does not show and is not compared).
//
// For the scrolled list, also the bytes of the frames after the first
// (the run minus a run of the first frame alone), beside the obvious
// encoding of each: scroll region, line feed at its bottom, the new line
// in its colours, region reset.
//
//   frames_bench [--runs N] [--frames N] [--sizes 80x25,132x43,255x255]
//                [--kinds clock,list,...] [--quinvel PATH] [--ncurses PATH]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frames.hpp"
#include "screen_harness.hpp"

namespace {

using screentest::Cell;
using screentest::Session;

struct Size {
  int cols, rows;
};

struct Settings {
  int runs = 5;
  int frames = 200;
  std::vector<Size> sizes{{80, 25}, {132, 43}, {255, 255}};
  std::vector<const frames::KindName*> kinds;
  std::string quinvel = FRAMES_QUINVEL_PATH;
  std::string ncurses = FRAMES_NCURSES_PATH;
};

struct Run {
  long bytes = 0;
  long writes = -1;
  double cpu_ms = 0;
  std::vector<Cell> screen;
  bool exited = false;
};

double cpu_ms_of_children() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

long reported_writes(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  long n = -1;
  if (in >> word >> n && word == "writes") return n;
  return -1;
}

Run run_program(const std::string& program, const frames::KindName& kind, Size size, int frames) {
  std::string report = "/tmp/frames_bench." + std::to_string(getpid()) + ".report";
  std::remove(report.c_str());
  screentest::Options options;
  options.cols = size.cols;
  options.rows = size.rows;
  options.env = {"FRAMES_REPORT=" + report, "LC_ALL=C"};
  Run run;
  double before = cpu_ms_of_children();
  auto session = Session::start({program, kind.name, std::to_string(frames)}, options);
  int status = session->wait_exit(30 * 60 * 1000);
  run.cpu_ms = cpu_ms_of_children() - before;
  run.exited = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.bytes = static_cast<long>(session->raw_output().size());
  run.writes = reported_writes(report);
  std::remove(report.c_str());
  for (int row = 1; row <= size.rows; ++row)
    for (int col = 1; col <= size.cols; ++col) run.screen.push_back(session->cell(col, row));
  return run;
}

bool blank(const Cell& c) { return c.ch == 0 || c.ch == U' '; }

bool look_the_same(const Cell& a, const Cell& b) {
  if (screentest::background_colour(a) != screentest::background_colour(b)) return false;
  if (blank(a) && blank(b)) return true;
  return a.ch == b.ch && screentest::text_colour(a) == screentest::text_colour(b) && a.blink == b.blink &&
         a.reverse == b.reverse;
}

// "equal", or how many cells differ and where the first one is.
std::string compare(const std::vector<Cell>& a, const std::vector<Cell>& b, Size size) {
  long differ = 0;
  std::string first;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (look_the_same(a[i], b[i])) continue;
    if (differ++ == 0) {
      std::ostringstream where;
      where << " first at " << i % size.cols + 1 << "," << i / size.cols + 1 << ": " << a[i] << " / " << b[i];
      first = where.str();
    }
  }
  if (differ == 0) return "equal";
  return std::to_string(differ) + " cells differ" + first;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A painter that counts the bytes of the obvious encoding of one frame of
// the scrolled list: only the line that comes in at the bottom of the pane.
struct NewLineOnly {
  long bytes = 0;
  int row = 0, pen_colour = 7, pen_background = 0, pane_bottom = 0;
  bool counting() const { return row == pane_bottom; }
  void begin() {}
  void end() {}
  void go(int, int r) { row = r; }
  void colour(int c) { pen_colour = c; }
  void background(int c) { pen_background = c; }
  void text(std::string_view s) {
    if (!counting()) return;
    static constexpr int ecma48[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string sgr = std::string("\x1b[") + (pen_colour >= 8 ? "1;" : "0;") + "3" +
                      std::to_string(ecma48[pen_colour & 7]) + ";4" + std::to_string(ecma48[pen_background]) + "m";
    bytes += static_cast<long>(sgr.size() + s.size());
  }
  void clear_eol() {
    if (counting()) bytes += 3;  // ESC [ K
  }
  void clear_screen() {}
};

// Scroll region 2..H-1, the cursor to its bottom row, a line feed, the new
// line, the region reset: summed over frames 1..frames-1.
long obvious_list_bytes(Size size, int frames) {
  frames::Scene scene(frames::Kind::list, size.cols, size.rows);
  long total = 0;
  int bottom = size.rows - 1;
  std::string fixed = "\x1b[2;" + std::to_string(bottom) + "r" + "\x1b[" + std::to_string(bottom) + "H" + "\n" +
                      "\x1b[r";
  for (int f = 1; f < frames; ++f) {
    NewLineOnly count;
    count.pane_bottom = bottom;
    frames::draw_frame(count, scene, f);
    total += static_cast<long>(fixed.size()) + count.bytes;
  }
  return total;
}

struct Measured {
  std::vector<long> bytes, writes;
  std::vector<double> cpu;
  std::vector<Cell> screen;
  bool exited = true;

  void add(const Run& r) {
    bytes.push_back(r.bytes);
    writes.push_back(r.writes);
    cpu.push_back(r.cpu_ms);
    exited = exited && r.exited;
    if (screen.empty()) screen = r.screen;
  }
};

std::string ratio(double a, double b) {
  if (a < 0 || b <= 0) return "-";
  char s[32];
  std::snprintf(s, sizeof s, "%.2f", a / b);
  return s;
}

void print_header() {
  std::printf("%-10s %10s %10s %6s  %7s %7s %6s  %9s %9s %6s  %s\n", "kind", "bytes q", "bytes n", "q/n",
              "writes q", "n", "q/n", "CPU ms q", "n", "q/n", "final screens");
}

void print_row(const frames::KindName& kind, const Measured& q, const Measured& n, Size size) {
  long qb = median(q.bytes), nb = median(n.bytes), qw = median(q.writes), nw = median(n.writes);
  double qc = median(q.cpu), nc = median(n.cpu);
  std::string screens = compare(q.screen, n.screen, size);
  if (!q.exited || !n.exited) screens += " (a program failed)";
  std::printf("%-10s %10ld %10ld %6s  %7ld %7ld %6s  %9.1f %9.1f %6s  %s\n", kind.name, qb, nb,
              ratio(static_cast<double>(qb), static_cast<double>(nb)).c_str(), qw, nw,
              ratio(static_cast<double>(qw), static_cast<double>(nw)).c_str(), qc, nc, ratio(qc, nc).c_str(),
              screens.c_str());
}

void print_list_frames(const Settings& s, Size size, const Measured& q, const Measured& n) {
  const frames::KindName& list = *frames::find_kind("list");
  long q_rest = median(q.bytes) - run_program(s.quinvel, list, size, 1).bytes;
  long n_rest = median(n.bytes) - run_program(s.ncurses, list, size, 1).bytes;
  long obvious = obvious_list_bytes(size, s.frames);
  double per = s.frames > 1 ? s.frames - 1.0 : 1.0;
  std::printf("%-10s frames 2..%d, bytes a frame: quinvel %.0f, ncurses %.0f, obvious %.0f; "
              "quinvel/obvious %s, ncurses/obvious %s\n",
              "", s.frames, q_rest / per, n_rest / per, obvious / per,
              ratio(static_cast<double>(q_rest), static_cast<double>(obvious)).c_str(),
              ratio(static_cast<double>(n_rest), static_cast<double>(obvious)).c_str());
}

void measure_size(const Settings& s, Size size) {
  std::printf("\n%dx%d, %d frames, median of %d runs\n", size.cols, size.rows, s.frames, s.runs);
  print_header();
  for (const frames::KindName* kind : s.kinds) {
    Measured q, n;
    for (int r = 0; r < s.runs; ++r) {
      // Turns alternate, so that both share the same moments of a noisy machine.
      if (r % 2 == 0) {
        q.add(run_program(s.quinvel, *kind, size, s.frames));
        n.add(run_program(s.ncurses, *kind, size, s.frames));
      } else {
        n.add(run_program(s.ncurses, *kind, size, s.frames));
        q.add(run_program(s.quinvel, *kind, size, s.frames));
      }
    }
    print_row(*kind, q, n, size);
    if (kind->kind == frames::Kind::list) print_list_frames(s, size, q, n);
    std::fflush(stdout);
  }
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

bool parse_sizes(const std::string& text, std::vector<Size>& sizes) {
  sizes.clear();
  for (const std::string& part : split(text)) {
    Size size{};
    if (std::sscanf(part.c_str(), "%dx%d", &size.cols, &size.rows) != 2 || size.cols < 2 || size.rows < 4 ||
        size.cols > 255 || size.rows > 255)
      return false;
    sizes.push_back(size);
  }
  return !sizes.empty();
}

bool parse_kinds(const std::string& text, std::vector<const frames::KindName*>& kinds) {
  kinds.clear();
  for (const std::string& part : split(text)) {
    const frames::KindName* kind = frames::find_kind(part);
    if (!kind) return false;
    kinds.push_back(kind);
  }
  return !kinds.empty();
}

bool parse(int argc, char** argv, Settings& s) {
  for (const frames::KindName& k : frames::kinds) s.kinds.push_back(&k);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (a == "--runs") s.runs = std::atoi(v.c_str());
    else if (a == "--frames") s.frames = std::atoi(v.c_str());
    else if (a == "--sizes") { if (!parse_sizes(v, s.sizes)) return false; }
    else if (a == "--kinds") { if (!parse_kinds(v, s.kinds)) return false; }
    else if (a == "--quinvel") s.quinvel = v;
    else if (a == "--ncurses") s.ncurses = v;
    else return false;
  }
  return s.runs > 0 && s.frames > 0;
}

void print_kinds(const Settings& s) {
  std::printf("frames benchmark: q = quinvel (each frame one group), n = ncurses (each frame one refresh(), "
              "idlok);\nCPU = user + sys of the drawing program; writes = its write() calls\n");
  for (const frames::KindName* k : s.kinds) std::printf("  %-10s %s\n", k->name, k->what);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parse(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: frames_bench [--runs N] [--frames N] [--sizes 80x25,132x43,255x255]\n"
                 "                    [--kinds clock,list,...] [--quinvel PATH] [--ncurses PATH]\n");
    return 64;
  }
  try {
    print_kinds(s);
    for (Size size : s.sizes) measure_size(s, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "frames_bench: %s\n", e.what());
    return 1;
  }
}
