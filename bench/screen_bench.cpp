// Output cost, response time and footprint of charcodes beside `dialog
// --menu` and `whiptail --menu` showing the same title and entries, each on a
// pseudo-terminal of the screen-test harness (TERM=xterm-256color), every
// figure printed beside its floor and its goal.
//
// Every program goes through the same steps: first screen, one move of the
// highlight from the first entry to the second; for charcodes also the table
// of entry 3. Each measured key is sent only once the screen has been quiet
// for --quiet ms, and its window runs from the key to the end of the quiet
// that follows it, so every byte and every write() in a window answers that
// key. A start's window opens when the harness's own set-up is over (pty,
// emulator, fork, and the exec handshake: the close-on-exec pipe that tells
// the harness the program is running) and closes at the last byte of the
// first screen.
//
// Passes, interleaved program by program within each round:
//   timing    80x25, C locale: bytes on the pty and times (steady clock,
//             last byte seen) of the move and the table;
//   start     80x25 and 255x255, C.UTF-8, on a bare pty (no emulator, the
//             program on a processor of its own): exec to the last byte of
//             the first screen, its bytes, and the program's resident memory
//             and page faults at that moment (/proc/PID/stat);
//   repaint   the same bare pty resized from 80x25 to 255x255 and back: the
//             redraw's bytes and time;
//   no-answer charcodes alone, C locale, on a terminal that never answers:
//             when the menu shows, and when its last byte comes;
//   line ends charcodes alone, 20,000 keys into the key code screen, one
//             line each on the bottom row, at 80x25 and at 255x255: the
//             program's CPU time (utime + stime), on a bare pty that keeps
//             no screen, so that only the program is measured;
//   strace    the same steps as timing under `strace -f -y -ttt -e
//             trace=write,writev`: write() and writev() calls on a terminal
//             whose wall-clock entry time falls inside a window;
//   ssh       (--via CMD --packets FILE) the same steps run through CMD, an ssh
//             command line, while tcpdump writes FILE (`tcpdump -n -tt -l`):
//             packets and TCP payload inside each window.
//
//   screen_bench [--runs N] [--quiet MS] [--charcodes PATH] [--no-strace]
//                [--line-end-runs N] [--via "ssh ARGS HOST" --packets FILE]
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen_harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using screentest::Session;

const std::string title = "--------- CODE ASCII ---------";
const std::vector<std::string> entries{"Afficher le code d'une touche",
                                       "Afficher le caractere correspondant a un code.",
                                       "Afficher la table ascii", "Quitter le programme"};

struct Settings {
  int runs = 20;
  int quiet_ms = 200;
  std::string charcodes = CHARCODES_PATH;
  bool strace = true;
  int line_end_runs = 3;
  std::vector<std::string> via;  // ssh command line, empty: local
  std::string packets;           // tcpdump text output for the ssh pass
};

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Samples {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  bool empty() const { return values.empty(); }
  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double min() const { return *std::min_element(values.begin(), values.end()); }
  double max() const { return *std::max_element(values.begin(), values.end()); }
};

struct Target {
  std::string name;
  std::vector<std::string> argv;
  bool is_charcodes = false;
};

// A key's window in wall-clock seconds: from just before the key is typed to
// the end of the quiet after its answer.
struct Window {
  double from = 0, to = 0;
};

// What one pass over one program gives.
struct Run {
  double first_ms = 0, first_bytes = 0;
  double move_ms = 0, move_bytes = 0;
  double table_ms = 0, table_bytes = 0;
  Window start, move, table;
};

// A start: exec to the last byte of the first screen, and the program's
// footprint then.
struct Start {
  double ms = 0, bytes = 0, rss_mb = 0, faults = 0;
};

struct Figures {
  Samples first_ms, first_bytes;
  Samples move_ms, move_bytes, move_writes, move_written, move_packets, move_payload;
  Samples table_ms, table_bytes, table_writes, table_written, table_packets, table_payload;
  Samples start_writes;
  Samples utf8_start_ms, utf8_start_ratio, utf8_start_bytes, rss_mb, faults;
  Samples big_start_ms, big_start_faults, big_start_ratio;
  Samples repaint_big_ms, repaint_big_bytes, repaint_small_ms, repaint_small_bytes, repaint_ratio;
  Samples no_answer_menu_ms, no_answer_last_ms;
  Samples line_ends_small_s, line_ends_big_s, line_ends_ratio;
  Samples ssh_move_ms, ssh_move_bytes, ssh_table_bytes;
  int failed_runs = 0;
  std::string failure;
};

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("timed out waiting for " + what);
}

// ---------------------------------------------------------------- waiting

struct Arrival {
  std::size_t seen = 0;   // output bytes seen so far
  Clock::time_point last;  // when the last of them came
};

// Pumps until `ready` holds and nothing more has come for quiet_ms; the time
// of the last byte stays in `a`.
void await_quiet(Session& s, Arrival& a, const std::function<bool(const Session&)>& ready,
                 int quiet_ms, const std::string& what) {
  bool ok = s.wait_until(
      [&](const Session& ss) {
        auto now = Clock::now();
        if (ss.raw_output().size() != a.seen) {
          a.seen = ss.raw_output().size();
          a.last = now;
        }
        return ready(ss) && ms_between(a.last, now) >= quiet_ms;
      },
      20000);
  require(ok, what);
}

struct KeyPress {
  std::size_t mark;  // output bytes before the key
  Clock::time_point sent;
  double wall;
};

KeyPress press(Session& s, Arrival& a, std::string_view key) {
  a.seen = s.raw_output().size();
  KeyPress k{a.seen, Clock::now(), wall_now()};
  a.last = k.sent;
  s.type(key);
  return k;
}

// ---------------------------------------------------------------- screens

bool has_text(const Session& s, std::string_view text) {
  for (int row = 1; row <= s.rows(); ++row)
    if (s.row_text(row).find(text) != std::string::npos) return true;
  return false;
}

bool charcodes_menu_shown(const Session& s) {
  return s.row_text(6) == "  4) Quitter le programme" && s.row_text(7).starts_with(" Votre choix :");
}

bool highlighted(const Session& s, int row) {
  return screentest::background_colour(s.cell(1, row)) == 6;
}

// Entry n chosen: its digit after the prompt and its row highlighted alone.
bool charcodes_chosen(const Session& s, int n) {
  if (s.row_text(7) != " Votre choix : " + std::to_string(n)) return false;
  for (int entry = 1; entry <= 4; ++entry)
    if (highlighted(s, entry + 2) != (entry == n)) return false;
  return true;
}

bool charcodes_table_shown(const Session& s) { return has_text(s, "254 \xfe 255 \xff"); }

bool reference_menu_shown(const Session& s) {
  return has_text(s, "CODE ASCII") && has_text(s, "<Cancel>") && has_text(s, entries[3]);
}

std::vector<screentest::Cell> cells_of(const Session& s) {
  std::vector<screentest::Cell> cells;
  for (int row = 1; row <= s.rows(); ++row)
    for (int col = 1; col <= s.cols(); ++col) cells.push_back(s.cell(col, row));
  return cells;
}

// Down as the terminal sends it: ESC O B once the program has put the cursor
// keys in application mode (DECCKM), ESC [ B otherwise.
std::string down_key(const std::string& output) {
  std::size_t set = output.rfind("\x1b[?1h");
  std::size_t reset = output.rfind("\x1b[?1l");
  bool application = set != std::string::npos && (reset == std::string::npos || reset < set);
  return application ? "\x1bOB" : "\x1b[B";
}

// ---------------------------------------------------------------- one pass

std::string shell_quoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The command line of a pass: the program itself, or run under a prefix
// (strace), or through ssh as one remote shell command.
std::vector<std::string> command(const Target& t, const std::vector<std::string>& prefix,
                                 bool remote) {
  std::vector<std::string> argv = prefix;
  if (!remote) {
    argv.insert(argv.end(), t.argv.begin(), t.argv.end());
    return argv;
  }
  std::string line = "LC_ALL=C exec";
  for (const auto& word : t.argv) line += " " + shell_quoted(word);
  argv.push_back(line);
  return argv;
}

std::function<bool(const Session&)> first_screen(const Target& t) {
  return t.is_charcodes ? charcodes_menu_shown : reference_menu_shown;
}

Run drive(const Target& t, const std::vector<std::string>& argv, const Settings& st) {
  screentest::Options o;
  o.cols = 80;
  o.rows = 25;
  o.env = {"LC_ALL=C"};
  const int q = st.quiet_ms;
  Run r;
  double wall_before = wall_now();
  auto s = Session::start(argv, o);
  Clock::time_point t0 = Clock::now();
  Arrival a{0, t0};
  await_quiet(*s, a, first_screen(t), q, "the first screen");
  r.first_ms = ms_between(t0, a.last);
  r.first_bytes = static_cast<double>(a.seen);
  r.start = {wall_before, wall_now()};

  auto measure = [&](std::string_view key, const std::function<bool(const Session&)>& done,
                     const std::string& what, double& ms, double& bytes, Window& w) {
    KeyPress k = press(*s, a, key);
    await_quiet(*s, a, done, q, what);
    ms = ms_between(k.sent, a.last);
    bytes = static_cast<double>(a.seen - k.mark);
    w = {k.wall, wall_now()};
  };

  if (t.is_charcodes) {
    press(*s, a, "+");
    await_quiet(*s, a, [](const Session& ss) { return charcodes_chosen(ss, 1); }, q, "entry 1");
    measure("+", [](const Session& ss) { return charcodes_chosen(ss, 2); }, "entry 2", r.move_ms,
            r.move_bytes, r.move);
    press(*s, a, "3");
    await_quiet(*s, a, [](const Session& ss) { return charcodes_chosen(ss, 3); }, q, "entry 3");
    measure("\r", charcodes_table_shown, "the table", r.table_ms, r.table_bytes, r.table);
    press(*s, a, "\r");
    await_quiet(*s, a, charcodes_menu_shown, q, "the menu after the table");
    press(*s, a, "4\r");
  } else {
    std::vector<screentest::Cell> before = cells_of(*s);
    measure(down_key(s->raw_output()), [&](const Session& ss) { return cells_of(ss) != before; },
            "the move", r.move_ms, r.move_bytes, r.move);
    press(*s, a, "\r");
  }
  int status = s->wait_exit(20000);
  require(status != -1, "the end of " + t.name);
  if (t.is_charcodes && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
    throw std::runtime_error("charcodes ended with wait status " + std::to_string(status));
  return r;
}

// ---------------------------------------------------------------- the program's own figures

// Fields of /proc/PID/stat after the command name: minflt, utime, stime
// (clock ticks) and rss (pages).
struct ProcStat {
  double minflt = 0, cpu_s = 0, rss_mb = 0;
};

ProcStat proc_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = all.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("no /proc stat for the program");
  std::istringstream fields(all.substr(close + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;) f.push_back(w);
  // f[0] is field 3 (state): field n is f[n - 3].
  if (f.size() < 22) throw std::runtime_error("short /proc stat");
  ProcStat p;
  double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  p.minflt = std::stod(f[10 - 3]);
  p.cpu_s = (std::stod(f[14 - 3]) + std::stod(f[15 - 3])) / tick;
  p.rss_mb = std::stod(f[24 - 3]) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
  return p;
}

// charcodes in the C locale on a terminal that never answers: the moment the
// menu shows (its entries and prompt), and the moment its last byte comes,
// the accented entry included.
std::pair<double, double> start_without_answer(const Target& t, const Settings& st) {
  screentest::Options o;
  o.env = {"LC_ALL=C"};
  o.answer_cursor_query = false;
  auto s = Session::start(t.argv, o);
  Clock::time_point t0 = Clock::now();
  Arrival a{0, t0};
  double menu_ms = -1;
  auto accented = [&](const Session& ss) {
    if (menu_ms < 0 && charcodes_menu_shown(ss)) menu_ms = ms_between(t0, a.last);
    return menu_ms >= 0 && ss.row_text(4) == "  2) Afficher le caract\xe8re correspondant \xe0 un code.";
  };
  await_quiet(*s, a, accented, st.quiet_ms, "the first screen without an answer");
  return {menu_ms, ms_between(t0, a.last)};
}

// The bench and the programs on the bare pty run on two processors of
// their own: a program that never blocks while it draws its first screen
// would otherwise keep the bench from seeing its bytes until it is done,
// and its time would look like nothing.
int program_cpu = -1;

void pin_bench_and_programs() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (first < 0) {
      first = cpu;
    } else {
      program_cpu = cpu;
      break;
    }
  }
  if (program_cpu < 0) return;
  cpu_set_t bench;
  CPU_ZERO(&bench);
  CPU_SET(first, &bench);
  sched_setaffinity(0, sizeof bench, &bench);
}

// A bare pty for a long run: the output is read and dropped, the cursor
// queries answered, so that the program's CPU time is all that counts.
struct BarePty {
  int master = -1;
  pid_t pid = -1;
  std::string pending;  // the tail of the output, where a query may be split
  Clock::time_point started;  // when the exec handshake ended: the program runs
  Clock::time_point last;     // when the last output byte came
  std::size_t bytes = 0;      // output bytes so far

  BarePty(const std::vector<std::string>& argv, const std::string& locale, int cols, int rows) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    int handshake[2];
    if (pipe2(handshake, O_CLOEXEC) < 0) throw std::runtime_error("pipe2 failed");
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      close(handshake[0]);
      if (program_cpu >= 0) {
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(program_cpu, &own);
        sched_setaffinity(0, sizeof own, &own);
      }
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", locale.c_str(), 1);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(handshake[1]);
    // The pipe closes when the program is executed.
    char byte;
    while (read(handshake[0], &byte, 1) < 0 && errno == EINTR) {
    }
    started = Clock::now();
    last = started;
    close(handshake[0]);
  }
  ~BarePty() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    if (master >= 0) close(master);
  }
  BarePty(const BarePty&) = delete;
  BarePty& operator=(const BarePty&) = delete;

  // Reads for up to `ms`; false when nothing came.
  bool read_some(int ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    last = Clock::now();
    bytes += static_cast<std::size_t>(n);
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t at; (at = pending.find("\x1b[6n")) != std::string::npos;) {
      pending.erase(0, at + 4);
      const char answer[] = "\x1b[1;1R";
      if (write(master, answer, sizeof answer - 1) < 0) throw std::runtime_error("write to pty");
    }
    if (pending.size() > 8) pending.erase(0, pending.size() - 8);
    return true;
  }
  void quiet(int ms) {
    while (read_some(ms)) {
    }
  }
  void type(std::string_view keys) {
    while (!keys.empty()) {
      pollfd p[2] = {{master, POLLOUT, 0}, {master, POLLIN, 0}};
      poll(p, 2, 1000);
      if (p[1].revents & POLLIN) read_some(0);
      if (!(p[0].revents & POLLOUT)) continue;
      ssize_t n = write(master, keys.data(), std::min<std::size_t>(keys.size(), 256));
      if (n > 0) keys.remove_prefix(static_cast<std::size_t>(n));
    }
  }
};

// A start on a bare pty, so that no emulator's work counts: from the exec
// handshake to the last byte before the output is quiet, and the
// program's footprint then.
Start start_in(const Target& t, const std::string& locale, int cols, int rows, const Settings& st) {
  BarePty pty(t.argv, locale, cols, rows);
  pty.quiet(st.quiet_ms);
  if (pty.bytes == 0) throw std::runtime_error("no first screen in " + locale);
  ProcStat p = proc_stat(pty.pid);
  return {ms_between(pty.started, pty.last), static_cast<double>(pty.bytes), p.rss_mb, p.minflt};
}

struct Redraw {
  double ms = 0, bytes = 0;
};

// The window changes size once the first screen is quiet: what the program
// sends for it, and how long until the last byte, on a bare pty.
Redraw repaint_after_resize(const Target& t, int cols, int rows, int to_cols, int to_rows,
                            const Settings& st) {
  BarePty pty(t.argv, "C.UTF-8", cols, rows);
  pty.quiet(st.quiet_ms);
  std::size_t mark = pty.bytes;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(to_cols);
  ws.ws_row = static_cast<unsigned short>(to_rows);
  Clock::time_point sent = Clock::now();
  pty.last = sent;
  if (ioctl(pty.master, TIOCSWINSZ, &ws) < 0) throw std::runtime_error("TIOCSWINSZ failed");
  // Some programs wait before they redraw: the first byte may come late.
  for (int waited = 0; pty.bytes == mark && waited < 3000; waited += 100) pty.read_some(100);
  pty.quiet(st.quiet_ms);
  return {pty.bytes == mark ? 0 : ms_between(sent, pty.last), static_cast<double>(pty.bytes - mark)};
}

constexpr int line_end_keys = 20000;

// CPU seconds that charcodes spends on 20,000 keys in the key code screen,
// each answered by one line on the bottom row.
double line_ends_cpu(const Target& t, int cols, int rows, const Settings& st) {
  BarePty pty(t.argv, "C.UTF-8", cols, rows);
  pty.quiet(st.quiet_ms);
  pty.type("1\r");
  pty.quiet(st.quiet_ms);
  // The screen's rows filled first, so that every key's line scrolls.
  pty.type(std::string(static_cast<std::size_t>(rows), 'a'));
  pty.quiet(st.quiet_ms);
  double before = proc_stat(pty.pid).cpu_s;
  pty.type(std::string(line_end_keys, 'a'));
  pty.quiet(st.quiet_ms);
  return proc_stat(pty.pid).cpu_s - before;
}

// ---------------------------------------------------------------- logs

// write() and writev() calls on a terminal in the window, and the bytes they
// wrote, from a log of `strace -f -y -ttt`:
// "[PID ]SECONDS.MICROS write(FD</dev/pts/N>, ...) = RESULT". A call counts
// at its entry; its bytes only when its result is on the same line (the
// bytes are a check on the window against the pty's own count).
std::pair<double, double> writes_in(const std::string& log, const Window& w) {
  std::ifstream in(log);
  std::string line;
  double calls = 0, bytes = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, call;
    double at = -1;
    while (words >> word) {
      if (word.find('.') != std::string::npos) {
        at = std::stod(word);
        words >> call;
        break;
      }
    }
    bool is_write = call.starts_with("write(") || call.starts_with("writev(");
    bool on_terminal = call.find("</dev/pts/") != std::string::npos ||
                       call.find("</dev/tty>") != std::string::npos;
    if (!is_write || !on_terminal || at < w.from || at >= w.to) continue;
    ++calls;
    std::size_t eq = line.rfind(") = ");
    if (eq != std::string::npos) bytes += std::max(0.0, std::stod(line.substr(eq + 4)));
  }
  return {calls, bytes};
}

// Packets and TCP payload in the window, from `tcpdump -n -tt -l` lines:
// "SECONDS.MICROS IP A.p > B.q: Flags [P.], ..., length N".
std::pair<double, double> packets_in(const std::string& file, const Window& w) {
  std::ifstream in(file);
  std::string line;
  double packets = 0, payload = 0;
  while (std::getline(in, line)) {
    double at = 0;
    try {
      at = std::stod(line);
    } catch (const std::exception&) {
      continue;
    }
    if (at < w.from || at >= w.to) continue;
    ++packets;
    std::size_t l = line.rfind("length ");
    if (l != std::string::npos) payload += std::stod(line.substr(l + 7));
  }
  return {packets, payload};
}

// ---------------------------------------------------------------- report

std::string number(double v) {
  char text[32];
  if (v == static_cast<long long>(v) || v >= 100) std::snprintf(text, sizeof text, "%.0f", v);
  else std::snprintf(text, sizeof text, "%.3g", v);
  return text;
}

std::string figure(const Samples& s) {
  if (s.empty()) return "-";
  return number(s.median()) + " [" + number(s.min()) + ".." + number(s.max()) + "]";
}

std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s + " ";
}

// What the program took at its first screen before each group was sent as
// the shortest change, in the build that was then the package's (it loaded
// the shared C++ run time), measured by this benchmark: the memory goal is
// not to take more.
constexpr double today_rss_mb = 3.33;
constexpr double today_faults = 165;

// A figure's line: charcodes, dialog and whiptail where measured, the floor
// (the shortest string for that screen, found once by a dynamic-programming
// encoder and replayed in an emulator: a fixed number, not measured here),
// and the goal checked on charcodes' median.
struct Line {
  std::string name;
  const Samples Figures::*field;
  std::string floor;                                // "" when there is none
  std::string goal;                                 // "" when there is none
  std::function<std::optional<bool>(double)> met;   // on charcodes' median
};

void print_lines(const std::vector<Figures>& f, const std::vector<Line>& lines) {
  std::cout << pad("median [min..max]", 44) << pad("charcodes", 22) << pad("dialog", 22)
            << pad("whiptail", 22) << pad("floor*", 16) << "goal for charcodes\n";
  for (const Line& l : lines) {
    const Samples& c = f[0].*l.field;
    std::string verdict;
    if (!l.goal.empty() && !c.empty() && l.met) {
      std::optional<bool> ok = l.met(c.median());
      verdict = !ok ? "" : *ok ? "  met" : "  NOT MET";
    }
    std::cout << pad(l.name, 44) << pad(figure(c), 22) << pad(figure(f[1].*l.field), 22)
              << pad(figure(f[2].*l.field), 22) << pad(l.floor.empty() ? "-" : l.floor, 16)
              << l.goal << verdict << "\n";
  }
}

void print_report(const std::vector<Figures>& f, const Settings& st) {
  auto median_of = [](const Samples& s) { return s.empty() ? -1.0 : s.median(); };
  auto known = [](double bound, bool ok) { return bound < 0 ? std::optional<bool>() : ok; };
  auto at_most = [](double bound) { return [bound](double v) { return std::optional<bool>(v <= bound); }; };
  auto below = [](double bound) { return [bound](double v) { return std::optional<bool>(v < bound); }; };
  const Figures& c = f[0];
  double small_start = median_of(c.utf8_start_ms);
  double small_repaint = median_of(c.repaint_small_ms);
  double small_line_ends = median_of(c.line_ends_small_s);
  std::vector<Line> lines{
      {"move 1->2: bytes on the pty", &Figures::move_bytes, "113", "<= 118", at_most(118)},
      {"move 1->2: write() calls (strace)", &Figures::move_writes, "", "1 call", at_most(1)},
      {"move 1->2: bytes written (strace)", &Figures::move_written, "", "", {}},
      {"move 1->2: key to last byte (ms)", &Figures::move_ms, "", "<= 0.25 ms", at_most(0.25)},
      {"table: bytes on the pty", &Figures::table_bytes, "2475", "<= 2850", at_most(2850)},
      {"table: write() calls (strace)", &Figures::table_writes, "", "1 call", at_most(1)},
      {"table: bytes written (strace)", &Figures::table_written, "", "", {}},
      {"table: Enter to last byte (ms)", &Figures::table_ms, "", "", {}},
      {"first screen, C.UTF-8: bytes", &Figures::utf8_start_bytes, "232", "<= 243", at_most(243)},
      {"start, C.UTF-8: exec to last byte (ms)", &Figures::utf8_start_ms, "0.61 / 0.42", "", {}},
      {"start, C.UTF-8: / dialog, paired rounds", &Figures::utf8_start_ratio, "", "<= 0.5",
       at_most(0.5)},
      {"start, C: exec to last byte (ms)", &Figures::first_ms, "", "", {}},
      {"start, C: first screen bytes", &Figures::first_bytes, "", "", {}},
      {"start, C: write() calls (strace)", &Figures::start_writes, "", "", {}},
      {"start, C, never answered: menu shown (ms)", &Figures::no_answer_menu_ms, "0", "< 100 ms",
       below(100)},
      {"start, C, never answered: last byte (ms)", &Figures::no_answer_last_ms, "", "< 1000 ms",
       below(1000)},
      {"start at 255x255, C.UTF-8 (ms)", &Figures::big_start_ms, "",
       "<= 1.2 x 80x25 (" + number(1.2 * small_start) + ")",
       [&](double v) { return known(small_start, v <= 1.2 * small_start); }},
      {"start at 255x255: page faults", &Figures::big_start_faults, "", "", {}},
      {"repaint, resize 80x25 -> 255x255: bytes", &Figures::repaint_big_bytes, "", "", {}},
      {"repaint, resize 80x25 -> 255x255 (ms)", &Figures::repaint_big_ms, "",
       "<= 1.2 x 80x25 (" + number(1.2 * small_repaint) + ")",
       [&](double v) { return known(small_repaint, v <= 1.2 * small_repaint); }},
      {"repaint, resize 255x255 -> 80x25: bytes", &Figures::repaint_small_bytes, "", "", {}},
      {"repaint, resize 255x255 -> 80x25 (ms)", &Figures::repaint_small_ms, "", "", {}},
      {"20,000 line ends at 80x25: CPU (s)", &Figures::line_ends_small_s, "", "<= 0.26 s",
       at_most(0.26)},
      {"20,000 line ends at 255x255: CPU (s)", &Figures::line_ends_big_s, "",
       "<= 2 x 80x25 (" + number(2 * small_line_ends) + ")",
       [&](double v) { return known(small_line_ends, v <= 2 * small_line_ends); }},
      {"memory at first screen, C.UTF-8: RSS (MB)", &Figures::rss_mb, "1.1",
       "<= " + number(today_rss_mb) + " MB (before)", at_most(today_rss_mb)},
      {"memory at first screen: page faults", &Figures::faults, "",
       "<= " + number(today_faults) + " (before)", at_most(today_faults)},
  };
  if (!st.via.empty()) {
    lines = {
        {"ssh: move, packets on lo", &Figures::move_packets, "", "", {}},
        {"ssh: move, TCP payload bytes", &Figures::move_payload, "", "", {}},
        {"ssh: move, pty bytes at the client", &Figures::ssh_move_bytes, "", "", {}},
        {"ssh: move, key to last byte (ms)", &Figures::ssh_move_ms, "", "", {}},
        {"ssh: table, packets on lo", &Figures::table_packets, "", "", {}},
        {"ssh: table, TCP payload bytes", &Figures::table_payload, "", "", {}},
        {"ssh: table, pty bytes at the client", &Figures::ssh_table_bytes, "", "", {}},
    };
  }
  print_lines(f, lines);
  if (st.via.empty()) {
    std::cout << "* floor: the shortest byte string for charcodes' own screens, found once by a "
                 "shortest-string encoder\n  (fixed numbers, not measured by this run); start floor 0.61 ms for a C program "
                 "linked dynamically, 0.42 ms static.\n";
  }
}

bool parse_arguments(int argc, char** argv, Settings& st) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--runs") st.runs = std::stoi(value());
    else if (a == "--quiet") st.quiet_ms = std::stoi(value());
    else if (a == "--charcodes") st.charcodes = std::filesystem::absolute(value());
    else if (a == "--no-strace") st.strace = false;
    else if (a == "--line-end-runs") st.line_end_runs = std::stoi(value());
    else if (a == "--packets") st.packets = value();
    else if (a == "--via") {
      std::istringstream words(value());
      for (std::string w; words >> w;) st.via.push_back(w);
    } else return false;
  }
  return st.runs >= 1 && st.quiet_ms >= 1 && st.line_end_runs >= 0 &&
         st.via.empty() == st.packets.empty();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  Settings st;
  try {
    if (!parse_arguments(argc, argv, st)) {
      std::cerr << "usage: screen_bench [--runs N] [--quiet MS] [--charcodes PATH] [--no-strace]\n"
                   "                    [--line-end-runs N] [--via \"ssh ARGS HOST\" --packets FILE]\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "screen_bench: " << e.what() << "\n";
    return 2;
  }

  std::vector<std::string> menu{"--title", title, "--menu", "Votre choix :", "12", "60", "4"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    menu.push_back(std::to_string(i + 1));
    menu.push_back(entries[i]);
  }
  std::vector<Target> targets{{"charcodes", {st.charcodes}, true}, {"dialog", {"dialog"}, false},
                              {"whiptail", {"whiptail"}, false}};
  for (std::size_t i = 1; i < targets.size(); ++i)
    targets[i].argv.insert(targets[i].argv.end(), menu.begin(), menu.end());

  std::cout << "pty of the screen-test harness, TERM=xterm-256color; 80x25 and LC_ALL=C unless "
               "said; "
            << st.runs << " rounds, quiet " << st.quiet_ms << " ms; load average " << load_average()
            << "\n";
  if (!st.via.empty()) {
    std::cout << "through:";
    for (const auto& w : st.via) std::cout << " " << w;
    std::cout << "\n";
  }
  for (const Target& t : targets) {
    std::cout << "  " << t.name << ":";
    for (const auto& a : t.argv) std::cout << " " << shell_quoted(a);
    std::cout << "\n";
  }
  std::cout << std::flush;

  pin_bench_and_programs();
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("screen_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<Figures> f(targets.size());
  for (int run = 0; run < st.runs; ++run) {
    std::vector<double> small_start(targets.size(), -1);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Target& t = targets[i];
      std::string pass;
      try {
        if (!st.via.empty()) {
          pass = "ssh";
          Run r = drive(t, command(t, st.via, true), st);
          f[i].ssh_move_ms.add(r.move_ms);
          f[i].ssh_move_bytes.add(r.move_bytes);
          auto [mp, mb] = packets_in(st.packets, r.move);
          f[i].move_packets.add(mp);
          f[i].move_payload.add(mb);
          if (t.is_charcodes) {
            f[i].ssh_table_bytes.add(r.table_bytes);
            auto [tp, tb] = packets_in(st.packets, r.table);
            f[i].table_packets.add(tp);
            f[i].table_payload.add(tb);
          }
          continue;
        }
        pass = "timing";
        Run r = drive(t, command(t, {}, false), st);
        f[i].first_ms.add(r.first_ms);
        f[i].first_bytes.add(r.first_bytes);
        f[i].move_ms.add(r.move_ms);
        f[i].move_bytes.add(r.move_bytes);
        if (t.is_charcodes) {
          f[i].table_ms.add(r.table_ms);
          f[i].table_bytes.add(r.table_bytes);
        }
        pass = "start";
        Start small = start_in(t, "C.UTF-8", 80, 25, st);
        f[i].utf8_start_ms.add(small.ms);
        f[i].utf8_start_bytes.add(small.bytes);
        f[i].rss_mb.add(small.rss_mb);
        f[i].faults.add(small.faults);
        small_start[i] = small.ms;
        pass = "start at 255x255";
        Start big = start_in(t, "C.UTF-8", 255, 255, st);
        f[i].big_start_ms.add(big.ms);
        f[i].big_start_faults.add(big.faults);
        pass = "repaint";
        Redraw to_big = repaint_after_resize(t, 80, 25, 255, 255, st);
        f[i].repaint_big_ms.add(to_big.ms);
        f[i].repaint_big_bytes.add(to_big.bytes);
        Redraw to_small = repaint_after_resize(t, 255, 255, 80, 25, st);
        f[i].repaint_small_ms.add(to_small.ms);
        f[i].repaint_small_bytes.add(to_small.bytes);
        if (t.is_charcodes) {
          pass = "no-answer";
          auto [menu_ms, last_ms] = start_without_answer(t, st);
          f[i].no_answer_menu_ms.add(menu_ms);
          f[i].no_answer_last_ms.add(last_ms);
          if (run < st.line_end_runs) {
            pass = "line ends";
            f[i].line_ends_small_s.add(line_ends_cpu(t, 80, 25, st));
            f[i].line_ends_big_s.add(line_ends_cpu(t, 255, 255, st));
          }
        }
        if (!st.strace) continue;
        pass = "strace";
        std::string log = (dir / (t.name + ".strace")).string();
        std::vector<std::string> strace{"strace", "-f", "-y", "-ttt", "-e", "trace=write,writev",
                                        "-o", log};
        Run s = drive(t, command(t, strace, false), st);
        f[i].start_writes.add(writes_in(log, s.start).first);
        auto [mc, mb] = writes_in(log, s.move);
        f[i].move_writes.add(mc);
        f[i].move_written.add(mb);
        if (t.is_charcodes) {
          auto [tc, tb] = writes_in(log, s.table);
          f[i].table_writes.add(tc);
          f[i].table_written.add(tb);
        }
        std::filesystem::remove(log);
      } catch (const std::exception& e) {
        ++f[i].failed_runs;
        if (f[i].failure.empty()) f[i].failure = pass + ": " + e.what();
        std::cerr << "  " << t.name << " " << pass << " run failed: " << e.what() << "\n";
      }
    }
    // The start beside dialog's in the same round, so that both saw the same
    // moment of a noisy machine.
    if (small_start[0] > 0 && small_start[1] > 0)
      f[0].utf8_start_ratio.add(small_start[0] / small_start[1]);
  }
  std::filesystem::remove_all(dir);

  std::cout << "\n";
  print_report(f, st);
  std::cout << "(move: charcodes \"+\" from entry 1 to entry 2, dialog and whiptail Down from the "
               "first entry to the second;\n table: from the Enter that opens entry 3 to the end of "
               "the table; start: from the end of the harness's\n set-up (the exec handshake) to the "
               "last byte of the first screen, cursor query answered at once;\n line ends: "
            << st.line_end_runs << " rounds, on a bare pty)\n";
  bool failed = false;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (f[i].failed_runs == 0) continue;
    failed = true;
    std::cout << targets[i].name << ": " << f[i].failed_runs << " failed runs; first: "
              << f[i].failure << "\n";
  }
  return failed ? 1 : 0;
}
