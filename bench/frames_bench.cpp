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
// Then the frames after the first, a frame: bytes of the whole run less
// those of a run of the first frame alone, round by round; CPU by the
// program's own getrusage at the end of the first frame and of the last;
// for the
// scrolled lists beside the obvious encoding of each frame (scroll region,
// line feed at its bottom or reverse index at its top, the new line in its
// colours, region reset).
// Last, how a frame's CPU grows from the first size to the last.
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
  double later_cpu_us = -1;  // the frames after the first, by the program's own count
  std::vector<Cell> screen;
  bool exited = false;
};

double cpu_ms_of_children() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// What the program reported: its write() calls and its CPU (µs) over the
// frames after the first; -1 where it said nothing.
void read_report(const std::string& path, Run& run) {
  std::ifstream in(path);
  std::string w1, w2, w3;
  long writes = -1, after_first = 0, after_last = 0;
  if (in >> w1 >> writes >> w2 >> after_first >> w3 >> after_last && w1 == "writes" &&
      w2 == "cpu_us_after_first" && w3 == "cpu_us_after_last") {
    run.writes = writes;
    run.later_cpu_us = static_cast<double>(after_last - after_first);
  }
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
  read_report(report, run);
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
// a scrolled list: only the line that comes in at the edge of the pane.
struct NewLineOnly {
  long bytes = 0;
  int row = 0, pen_colour = 7, pen_background = 0, new_row = 0;
  bool counting() const { return row == new_row; }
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

// Scroll region 2..H-1, the cursor to its bottom row and a line feed (to
// its top row and a reverse index for the list scrolled down), the new
// line, the region reset: summed over frames 1..frames-1.
long obvious_list_bytes(Size size, int frames, frames::Kind kind) {
  frames::Scene scene(kind, size.cols, size.rows);
  long total = 0;
  bool down = kind == frames::Kind::list_down;
  int bottom = size.rows - 1, new_row = down ? 2 : bottom;
  std::string fixed = "\x1b[2;" + std::to_string(bottom) + "r" + "\x1b[" + std::to_string(new_row) + "H" +
                      (down ? "\x1bM" : "\n") + "\x1b[r";
  for (int f = 1; f < frames; ++f) {
    NewLineOnly count;
    count.new_row = new_row;
    frames::draw_frame(count, scene, f);
    total += static_cast<long>(fixed.size()) + count.bytes;
  }
  return total;
}

// One program's runs of one kind at one size: whole runs, and runs of the
// first frame alone, round by round.
struct Measured {
  std::vector<long> bytes, writes, first_bytes;
  std::vector<double> cpu, later_cpu_us;
  std::vector<Cell> screen;
  bool exited = true;

  void add(const Run& whole, const Run& first) {
    bytes.push_back(whole.bytes);
    writes.push_back(whole.writes);
    cpu.push_back(whole.cpu_ms);
    first_bytes.push_back(first.bytes);
    later_cpu_us.push_back(whole.later_cpu_us);
    exited = exited && whole.exited && first.exited;
    if (screen.empty()) screen = whole.screen;
  }
  // The frames after the first, a frame, the median over the rounds: bytes
  // of the whole run less the first frame alone of the same round; CPU
  // between the program's own counts at the end of the first frame and of
  // the last.
  double bytes_a_frame(int frames) const {
    std::vector<double> v;
    for (std::size_t r = 0; r < bytes.size(); ++r) v.push_back(static_cast<double>(bytes[r] - first_bytes[r]));
    return median(v) / std::max(frames - 1, 1);
  }
  double cpu_us_a_frame(int frames) const { return median(later_cpu_us) / std::max(frames - 1, 1); }
};

struct KindResult {
  const frames::KindName* kind;
  Measured q, n;
};

std::string ratio(double a, double b) {
  if (a < 0 || b <= 0) return "-";
  char s[32];
  std::snprintf(s, sizeof s, "%.2f", a / b);
  return s;
}

void print_whole_runs(const std::vector<KindResult>& results, Size size) {
  std::printf("whole runs:\n%-11s %10s %10s %6s  %8s %7s %6s  %9s %9s %6s  %s\n", "kind", "bytes q", "n", "q/n",
              "writes q", "n", "q/n", "CPU ms q", "n", "q/n", "final screens");
  for (const KindResult& k : results) {
    long qb = median(k.q.bytes), nb = median(k.n.bytes), qw = median(k.q.writes), nw = median(k.n.writes);
    double qc = median(k.q.cpu), nc = median(k.n.cpu);
    std::string screens = compare(k.q.screen, k.n.screen, size);
    if (!k.q.exited || !k.n.exited) screens += " (a program failed)";
    std::printf("%-11s %10ld %10ld %6s  %8ld %7ld %6s  %9.1f %9.1f %6s  %s\n", k.kind->name, qb, nb,
                ratio(static_cast<double>(qb), static_cast<double>(nb)).c_str(), qw, nw,
                ratio(static_cast<double>(qw), static_cast<double>(nw)).c_str(), qc, nc, ratio(qc, nc).c_str(),
                screens.c_str());
  }
}

void print_frames_after_the_first(const std::vector<KindResult>& results, Size size, int frames) {
  std::printf("a frame after the first (frames 2..%d):\n%-11s %10s %10s %6s  %9s %9s %6s%s\n", frames, "kind",
              "bytes q", "n", "q/n", "CPU us q", "n", "q/n", "  obvious bytes, q/obvious, n/obvious");
  for (const KindResult& k : results) {
    double qb = k.q.bytes_a_frame(frames), nb = k.n.bytes_a_frame(frames);
    double qc = k.q.cpu_us_a_frame(frames), nc = k.n.cpu_us_a_frame(frames);
    std::string obvious;
    if (k.kind->kind == frames::Kind::list || k.kind->kind == frames::Kind::list_down) {
      double o = static_cast<double>(obvious_list_bytes(size, frames, k.kind->kind)) / std::max(frames - 1, 1);
      char text[64];
      std::snprintf(text, sizeof text, "  %.0f, %s, %s", o, ratio(qb, o).c_str(), ratio(nb, o).c_str());
      obvious = text;
    }
    std::printf("%-11s %10.0f %10.0f %6s  %9.0f %9.0f %6s%s\n", k.kind->name, qb, nb, ratio(qb, nb).c_str(), qc,
                nc, ratio(qc, nc).c_str(), obvious.c_str());
  }
}

std::vector<KindResult> measure_size(const Settings& s, Size size) {
  std::printf("\n%dx%d, %d frames, median of %d runs\n", size.cols, size.rows, s.frames, s.runs);
  std::vector<KindResult> results;
  for (const frames::KindName* kind : s.kinds) {
    KindResult k{kind, {}, {}};
    for (int r = 0; r < s.runs; ++r) {
      // Turns alternate, so that both share the same moments of a noisy machine.
      for (int turn = 0; turn < 2; ++turn) {
        bool quinvel = (turn == 0) == (r % 2 == 0);
        const std::string& program = quinvel ? s.quinvel : s.ncurses;
        Run whole = run_program(program, *kind, size, s.frames);
        Run first = run_program(program, *kind, size, 1);
        (quinvel ? k.q : k.n).add(whole, first);
      }
    }
    results.push_back(std::move(k));
  }
  print_whole_runs(results, size);
  print_frames_after_the_first(results, size, s.frames);
  std::fflush(stdout);
  return results;
}

// How the CPU of a full-screen change grows from the first size to the last.
void print_growth(const Settings& s, const std::vector<std::vector<KindResult>>& by_size) {
  if (by_size.size() < 2) return;
  Size small = s.sizes.front(), large = s.sizes.back();
  double cells = static_cast<double>(large.cols * large.rows) / (small.cols * small.rows);
  std::printf("\nCPU a frame at %dx%d / at %dx%d (%.1f times the cells):\n", large.cols, large.rows, small.cols,
              small.rows, cells);
  for (std::size_t i = 0; i < s.kinds.size(); ++i) {
    const Measured& q0 = by_size.front()[i].q;
    const Measured& q1 = by_size.back()[i].q;
    const Measured& n0 = by_size.front()[i].n;
    const Measured& n1 = by_size.back()[i].n;
    std::printf("  %-11s quinvel %s, ncurses %s\n", s.kinds[i]->name,
                ratio(q1.cpu_us_a_frame(s.frames), q0.cpu_us_a_frame(s.frames)).c_str(),
                ratio(n1.cpu_us_a_frame(s.frames), n0.cpu_us_a_frame(s.frames)).c_str());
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
  for (const frames::KindName* k : s.kinds) std::printf("  %-11s %s\n", k->name, k->what);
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
    std::vector<std::vector<KindResult>> by_size;
    for (Size size : s.sizes) by_size.push_back(measure_size(s, size));
    print_growth(s, by_size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "frames_bench: %s\n", e.what());
    return 1;
  }
}
