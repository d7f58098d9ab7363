// The frames benchmark: frames_quinvel, frames_ncurses, frames_termbox and
// frames_slang draw the same seeded frames of each kind (frames.hpp) on a
// pseudo-terminal of the screen-test harness (libvterm,
// TERM=xterm-256color), at each size, taking turns. For each program: the
// bytes it sent, its write() calls (syscw of /proc/self/io, reported by
// the program after its last frame), its CPU (user + sys, getrusage of the
// reaped child), each the median over the runs; and whether its screen
// after the first frame and after the last equals the expected one
// (frames_expected.hpp), cell by cell, characters and colours (a blank's
// text colour does not show and is not compared).
//
// Then the frames after the first, a frame: bytes of the whole run less
// those of a run of the first frame alone, round by round; CPU by the
// program's own getrusage at the end of the first frame and of the last;
// quinvel's ratio to each peer, and the verdict: bytes at most the fewest
// of the peers', CPU at most the least (or within that peer's runs).
// Last, how a frame's CPU grows from the first size to the last, and the
// CPU of single calls outside a group: a one-character WRITE, a printf.
//
//   frames_bench [--runs N] [--frames N] [--sizes 80x25,132x43,255x255]
//                [--kinds clock,list,...] [--quinvel PATH] [--ncurses PATH]
//                [--termbox PATH] [--slang PATH]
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
#include "frames_expected.hpp"
#include "screen_harness.hpp"

namespace {

using screentest::Cell;
using screentest::Session;

struct Size {
  int cols, rows;
};

// The drawing programs, quinvel first; the others are its peers.
constexpr int programs = 4;
constexpr const char* program_names[programs] = {"quinvel", "ncurses", "termbox", "slang"};
constexpr const char* letters[programs] = {"q", "n", "t", "s"};

struct Settings {
  int runs = 5;
  int frames = 200;
  int single_calls = 20000;
  std::vector<Size> sizes{{80, 25}, {132, 43}, {255, 255}};
  std::vector<const frames::KindName*> kinds;
  std::string paths[programs] = {FRAMES_QUINVEL_PATH, FRAMES_NCURSES_PATH, FRAMES_TERMBOX_PATH, FRAMES_SLANG_PATH};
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

Run run_program(const std::string& program, const std::string& what, Size size, int count) {
  std::string report = "/tmp/frames_bench." + std::to_string(getpid()) + ".report";
  std::remove(report.c_str());
  screentest::Options options;
  options.cols = size.cols;
  options.rows = size.rows;
  options.env = {"FRAMES_REPORT=" + report, "LC_ALL=C"};
  Run run;
  double before = cpu_ms_of_children();
  auto session = Session::start({program, what, std::to_string(count)}, options);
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

bool blank(char32_t c) { return c == 0 || c == U' '; }

bool as_expected(const Cell& got, const frames::ExpectedCell& want) {
  if (screentest::background_colour(got) != want.background) return false;
  if (blank(got.ch) && blank(static_cast<unsigned char>(want.ch))) return true;
  return got.ch == static_cast<unsigned char>(want.ch) && screentest::text_colour(got) == want.colour && !got.blink &&
         !got.reverse;
}

// How many cells differ from the expected screen, and the first of them.
struct Check {
  long differ = 0;
  std::string first;
};

Check check(const std::vector<Cell>& screen, const frames::Expected& want, Size size) {
  Check c;
  for (std::size_t i = 0; i < screen.size() && i < want.cells.size(); ++i) {
    if (as_expected(screen[i], want.cells[i])) continue;
    if (c.differ++ == 0) {
      std::ostringstream where;
      const frames::ExpectedCell& w = want.cells[i];
      where << i % size.cols + 1 << "," << i / size.cols + 1 << ": " << screen[i] << ", expected '" << w.ch
            << "' colour " << w.colour << " on " << w.background;
      c.first = where.str();
    }
  }
  return c;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One program's runs of one kind at one size: whole runs, and runs of the
// first frame alone, round by round; the screens checked in each.
struct Measured {
  std::vector<long> bytes, writes, first_bytes;
  std::vector<double> cpu, later_cpu_us;
  Check first_check, last_check;
  bool exited = true;

  void add(const Run& whole, const Run& first, const frames::Expected& want_whole,
           const frames::Expected& want_first, Size size) {
    bytes.push_back(whole.bytes);
    writes.push_back(whole.writes);
    cpu.push_back(whole.cpu_ms);
    first_bytes.push_back(first.bytes);
    later_cpu_us.push_back(whole.later_cpu_us);
    exited = exited && whole.exited && first.exited;
    if (bytes.size() == 1) {
      last_check = check(whole.screen, want_whole, size);
      first_check = check(first.screen, want_first, size);
    }
  }
  // The frames after the first, a frame, over the rounds: bytes of the
  // whole run less the first frame alone of the same round; CPU between
  // the program's own counts at the end of the first frame and of the last.
  std::vector<double> bytes_frames(int frames) const {
    std::vector<double> v;
    for (std::size_t r = 0; r < bytes.size(); ++r)
      v.push_back(static_cast<double>(bytes[r] - first_bytes[r]) / std::max(frames - 1, 1));
    return v;
  }
  std::vector<double> cpu_frames(int frames) const {
    std::vector<double> v;
    for (double us : later_cpu_us) v.push_back(us / std::max(frames - 1, 1));
    return v;
  }
  double bytes_a_frame(int frames) const { return median(bytes_frames(frames)); }
  double cpu_us_a_frame(int frames) const { return median(cpu_frames(frames)); }
  std::string screens() const {
    if (!exited) return "failed";
    if (first_check.differ == 0 && last_check.differ == 0) return "ok";
    return std::to_string(first_check.differ) + "/" + std::to_string(last_check.differ);
  }
};

struct KindResult {
  const frames::KindName* kind;
  Measured m[programs];
};

std::string ratio(double a, double b) {
  if (a < 0 || b <= 0) return "-";
  char s[32];
  std::snprintf(s, sizeof s, "%.2f", a / b);
  return s;
}

// The peer with the smallest median of a figure.
int best_peer(const double (&figure)[programs]) {
  int best = 1;
  for (int p = 2; p < programs; ++p)
    if (figure[p] < figure[best]) best = p;
  return best;
}

void print_header(const char* what) {
  std::printf("%-11s", what);
  for (const char* l : letters) std::printf(" %9s", l);
  for (int p = 1; p < programs; ++p) std::printf(" %5s/%s", "q", letters[p]);
  std::printf("  verdict\n");
}

void print_figures(const char* name, const double (&figure)[programs], const char* format) {
  std::printf("%-11s", name);
  for (double f : figure) {
    char text[32];
    std::snprintf(text, sizeof text, format, f);
    std::printf(" %9s", text);
  }
  for (int p = 1; p < programs; ++p) std::printf(" %7s", ratio(figure[0], figure[p]).c_str());
}

struct Verdict {
  bool bytes = true, cpu = true;
};

// Bytes at most the fewest of the peers'.
bool print_bytes_verdict(const double (&figure)[programs]) {
  int best = best_peer(figure);
  bool met = figure[0] <= figure[best];
  if (met) std::printf("  met\n");
  else std::printf("  behind %s (%s)\n", letters[best], ratio(figure[0], figure[best]).c_str());
  return met;
}

// CPU at most the least of the peers', or within that peer's runs.
bool print_cpu_verdict(const KindResult& k, const double (&figure)[programs], int frames) {
  int best = best_peer(figure);
  std::vector<double> runs = k.m[best].cpu_frames(frames);
  double slowest = *std::max_element(runs.begin(), runs.end());
  bool met = figure[0] <= figure[best], within = !met && figure[0] <= slowest;
  if (met) std::printf("  met\n");
  else if (within) std::printf("  met, within %s's runs\n", letters[best]);
  else std::printf("  behind %s (%s)\n", letters[best], ratio(figure[0], figure[best]).c_str());
  return met || within;
}

void print_whole_runs(const std::vector<KindResult>& results) {
  std::printf("whole runs (first screen included): bytes, CPU ms; screens after the first frame and the last\n"
              "%-11s", "kind");
  for (const char* l : letters) std::printf(" %9s", (std::string("bytes ") + l).c_str());
  for (const char* l : letters) std::printf(" %8s", (std::string("CPU ") + l).c_str());
  std::printf("  screens q n t s (ok, or cells wrong after frame 1/the last)\n");
  for (const KindResult& k : results) {
    std::printf("%-11s", k.kind->name);
    for (const Measured& m : k.m) std::printf(" %9ld", median(m.bytes));
    for (const Measured& m : k.m) std::printf(" %8.1f", median(m.cpu));
    std::printf(" ");
    for (const Measured& m : k.m) std::printf(" %s", m.screens().c_str());
    std::printf("\n");
  }
  for (const KindResult& k : results)
    for (int p = 0; p < programs; ++p)
      for (const Check* c : {&k.m[p].first_check, &k.m[p].last_check})
        if (c->differ)
          std::printf("  %s %s, after %s: %ld cells wrong, first at %s\n", k.kind->name, program_names[p],
                      c == &k.m[p].first_check ? "frame 1" : "the last frame", c->differ, c->first.c_str());
}

std::vector<Verdict> print_frames_after_the_first(const std::vector<KindResult>& results, int frames) {
  std::vector<Verdict> verdicts;
  std::printf("first screen, bytes:\n");
  print_header("kind");
  for (const KindResult& k : results) {
    double figure[programs];
    for (int p = 0; p < programs; ++p) figure[p] = static_cast<double>(median(k.m[p].first_bytes));
    print_figures(k.kind->name, figure, "%.0f");
    print_bytes_verdict(figure);
  }
  std::printf("a frame after the first (frames 2..%d), bytes:\n", frames);
  print_header("kind");
  for (const KindResult& k : results) {
    double figure[programs];
    for (int p = 0; p < programs; ++p) figure[p] = k.m[p].bytes_a_frame(frames);
    print_figures(k.kind->name, figure, "%.0f");
    verdicts.push_back({print_bytes_verdict(figure), true});
  }
  std::printf("a frame after the first, CPU us:\n");
  print_header("kind");
  for (std::size_t i = 0; i < results.size(); ++i) {
    const KindResult& k = results[i];
    double figure[programs];
    for (int p = 0; p < programs; ++p) figure[p] = k.m[p].cpu_us_a_frame(frames);
    print_figures(k.kind->name, figure, "%.1f");
    verdicts[i].cpu = print_cpu_verdict(k, figure, frames);
  }
  return verdicts;
}

std::vector<KindResult> measure_size(const Settings& s, Size size, std::vector<Verdict>& verdicts) {
  std::printf("\n%dx%d, %d frames, median of %d runs\n", size.cols, size.rows, s.frames, s.runs);
  std::vector<KindResult> results;
  for (const frames::KindName* kind : s.kinds) {
    KindResult k{kind, {}};
    frames::Expected want_whole = frames::expected_screen(kind->kind, size.cols, size.rows, s.frames);
    frames::Expected want_first = frames::expected_screen(kind->kind, size.cols, size.rows, 1);
    for (int r = 0; r < s.runs; ++r) {
      // Turns rotate, so that all share the same moments of a noisy machine.
      for (int turn = 0; turn < programs; ++turn) {
        int p = (turn + r) % programs;
        Run whole = run_program(s.paths[p], kind->name, size, s.frames);
        Run first = run_program(s.paths[p], kind->name, size, 1);
        k.m[p].add(whole, first, want_whole, want_first, size);
      }
    }
    results.push_back(std::move(k));
  }
  print_whole_runs(results);
  verdicts = print_frames_after_the_first(results, s.frames);
  std::fflush(stdout);
  return results;
}

// How the CPU of a frame grows from the first size to the last.
void print_growth(const Settings& s, const std::vector<std::vector<KindResult>>& by_size) {
  if (by_size.size() < 2) return;
  Size small = s.sizes.front(), large = s.sizes.back();
  double cells = static_cast<double>(large.cols * large.rows) / (small.cols * small.rows);
  std::printf("\nCPU a frame at %dx%d / at %dx%d (%.1f times the cells):\n", large.cols, large.rows, small.cols,
              small.rows, cells);
  for (std::size_t i = 0; i < s.kinds.size(); ++i) {
    std::printf("  %-11s", s.kinds[i]->name);
    for (int p = 0; p < programs; ++p)
      std::printf(" %s %6s", letters[p],
                  ratio(by_size.back()[i].m[p].cpu_us_a_frame(s.frames),
                        by_size.front()[i].m[p].cpu_us_a_frame(s.frames)).c_str());
    std::printf("\n");
  }
}

void print_summary(const Settings& s, const std::vector<std::vector<Verdict>>& by_size) {
  std::printf("\ngoal a frame after the first (B bytes, C CPU: + met, - behind):\n%-11s", "kind");
  for (Size size : s.sizes) std::printf(" %8s", (std::to_string(size.cols) + "x" + std::to_string(size.rows)).c_str());
  std::printf("\n");
  int met = 0, all = 0;
  for (std::size_t i = 0; i < s.kinds.size(); ++i) {
    std::printf("%-11s", s.kinds[i]->name);
    for (const std::vector<Verdict>& v : by_size) {
      std::printf("    B%c C%c", v[i].bytes ? '+' : '-', v[i].cpu ? '+' : '-');
      met += v[i].bytes + v[i].cpu;
      all += 2;
    }
    std::printf("\n");
  }
  std::printf("%d of %d met\n", met, all);
}

// The CPU of single calls outside a group, quinvel alone at the first size.
void print_single_calls(const Settings& s) {
  Size size = s.sizes.front();
  std::printf("\nsingle calls outside a group, %dx%d, %d calls, median of %d runs:\n", size.cols, size.rows,
              s.single_calls, s.runs);
  for (const char* what : {"write-one", "printf"}) {
    std::vector<double> ns;
    for (int r = 0; r < s.runs; ++r)
      ns.push_back(run_program(s.paths[0], what, size, s.single_calls).later_cpu_us * 1000 / s.single_calls);
    std::printf("  %-10s %8.0f ns a call [%.0f..%.0f]\n", what, median(ns), *std::min_element(ns.begin(), ns.end()),
                *std::max_element(ns.begin(), ns.end()));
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
    else if (a == "--single-calls") s.single_calls = std::atoi(v.c_str());
    else if (a == "--sizes") { if (!parse_sizes(v, s.sizes)) return false; }
    else if (a == "--kinds") { if (!parse_kinds(v, s.kinds)) return false; }
    else {
      int p = 0;
      while (p < programs && a != std::string("--") + program_names[p]) ++p;
      if (p == programs) return false;
      s.paths[p] = v;
    }
  }
  return s.runs > 0 && s.frames > 0 && s.single_calls >= 0;
}

void print_kinds(const Settings& s) {
  std::printf("frames benchmark: q = quinvel (each frame one group), n = ncurses (each frame one refresh(), "
              "idlok),\nt = termbox (tb_present()), s = S-Lang (SLsmg_refresh()); CPU = user + sys of the "
              "drawing program\n");
  for (const frames::KindName* k : s.kinds) std::printf("  %-11s %s\n", k->name, k->what);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!parse(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: frames_bench [--runs N] [--frames N] [--sizes 80x25,132x43,255x255]\n"
                 "                    [--kinds clock,list,...] [--single-calls N]\n"
                 "                    [--quinvel PATH] [--ncurses PATH] [--termbox PATH] [--slang PATH]\n");
    return 64;
  }
  try {
    print_kinds(s);
    std::vector<std::vector<KindResult>> by_size;
    std::vector<std::vector<Verdict>> verdicts(s.sizes.size());
    for (std::size_t i = 0; i < s.sizes.size(); ++i) by_size.push_back(measure_size(s, s.sizes[i], verdicts[i]));
    print_growth(s, by_size);
    print_summary(s, verdicts);
    if (s.single_calls > 0) print_single_calls(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "frames_bench: %s\n", e.what());
    return 1;
  }
}
