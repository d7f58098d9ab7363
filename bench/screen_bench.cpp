// Output cost and response time of charcodes beside `dialog --menu` and
// `whiptail --menu` showing the same title and entries, each on an 80x25
// pseudo-terminal of the screen-test harness (TERM=xterm-256color, LC_ALL=C).
//
// Every program goes through the same steps: first screen, one move of the
// highlight from the first entry to the second; for charcodes also the table
// of entry 3. Each measured key is sent only once the screen has been quiet
// for --quiet ms, and its window runs from the key to the end of the quiet
// that follows it, so every byte and every write() in a window answers that
// key.
//
// Passes, interleaved program by program within each run:
//   timing   bytes on the pty and times (steady clock, last byte seen);
//   no-answer charcodes alone, its cursor query left without an answer;
//   strace   the same steps under `strace -f -y -ttt -e trace=write,writev`:
//            write() and writev() calls on a terminal whose wall-clock entry
//            time falls inside a key's window;
//   ssh      (--via CMD --packets FILE) the same steps run through CMD, an ssh
//            command line, while tcpdump writes FILE (`tcpdump -n -tt -l`):
//            packets and TCP payload inside each window.
//
//   screen_bench [--runs N] [--quiet MS] [--charcodes PATH] [--no-strace]
//                [--via "ssh ARGS HOST" --packets FILE]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  Window move, table;
};

struct Figures {
  Samples first_ms, first_bytes, first_no_answer_ms;
  Samples move_ms, move_bytes, move_writes, move_written, move_packets, move_payload;
  Samples table_ms, table_bytes, table_writes, table_written, table_packets, table_payload;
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

Run drive(const Target& t, const std::vector<std::string>& argv, const Settings& st) {
  screentest::Options o;
  o.cols = 80;
  o.rows = 25;
  o.env = {"LC_ALL=C"};
  const int q = st.quiet_ms;
  Run r;
  Clock::time_point t0 = Clock::now();
  auto s = Session::start(argv, o);
  Arrival a{0, t0};
  await_quiet(*s, a, t.is_charcodes ? charcodes_menu_shown : reference_menu_shown, q,
              "the first screen");
  r.first_ms = ms_between(t0, a.last);
  r.first_bytes = static_cast<double>(a.seen);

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

// charcodes on a terminal that never answers the cursor query: the time to
// its first screen, the locale saying what the terminal speaks (UTF-8), so
// that nothing needs an answer.
double first_screen_without_answer(const Target& t, const Settings& st) {
  screentest::Options o;
  o.env = {"LC_ALL=C.UTF-8"};
  o.utf8 = true;
  o.answer_cursor_query = false;
  Clock::time_point t0 = Clock::now();
  auto s = Session::start(t.argv, o);
  Arrival a{0, t0};
  await_quiet(*s, a, charcodes_menu_shown, st.quiet_ms, "the first screen without an answer");
  return ms_between(t0, a.last);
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

struct Line {
  std::string name;
  const Samples Figures::*field;
  std::string goal;                                   // "" when there is none
  std::function<std::optional<bool>(double)> met;     // on charcodes' median
};

void print_lines(const std::vector<Figures>& f, const std::vector<Line>& lines) {
  std::cout << pad("median [min..max]", 40) << pad("charcodes", 22) << pad("dialog", 22)
            << pad("whiptail", 22) << pad("c/dialog", 8) << "goal for charcodes\n";
  for (const Line& l : lines) {
    const Samples& c = f[0].*l.field;
    const Samples& d = f[1].*l.field;
    std::string r = "-";
    if (!c.empty() && !d.empty() && d.median() != 0) r = number(c.median() / d.median());
    std::string verdict;
    if (!l.goal.empty() && !c.empty()) {
      std::optional<bool> ok = l.met(c.median());
      verdict = !ok ? "" : *ok ? "  met" : "  NOT MET";
    }
    std::cout << pad(l.name, 40) << pad(figure(c), 22) << pad(figure(d), 22)
              << pad(figure(f[2].*l.field), 22) << pad(r, 8) << l.goal << verdict << "\n";
  }
}

void print_report(const std::vector<Figures>& f, const Settings& st) {
  auto median_of = [](const Samples& s) { return s.empty() ? -1.0 : s.median(); };
  double whiptail_down = median_of(f[2].move_bytes);
  double dialog_start = median_of(f[1].first_ms);
  auto known = [](double bound, bool ok) { return bound < 0 ? std::optional<bool>() : ok; };
  std::vector<Line> lines{
      {"move: write() calls (strace)", &Figures::move_writes, "1 call",
       [](double v) { return v == 1; }},
      {"move: bytes on the pty", &Figures::move_bytes,
       "< whiptail's Down (" + number(whiptail_down) + ")",
       [&](double v) { return known(whiptail_down, v < whiptail_down); }},
      {"move: bytes written (strace)", &Figures::move_written, "", {}},
      {"move: key to last byte (ms)", &Figures::move_ms, "<= 0.25 ms",
       [](double v) { return v <= 0.25; }},
      {"table: write() calls (strace)", &Figures::table_writes, "<= 4 calls",
       [](double v) { return v <= 4; }},
      {"table: bytes on the pty", &Figures::table_bytes, "", {}},
      {"table: bytes written (strace)", &Figures::table_written, "", {}},
      {"table: Enter to last byte (ms)", &Figures::table_ms, "", {}},
      {"start: to last byte of first screen (ms)", &Figures::first_ms,
       "<= 0.7 x dialog (" + number(0.7 * dialog_start) + " ms)",
       [&](double v) { return known(dialog_start, v <= 0.7 * dialog_start); }},
      {"start: first screen bytes", &Figures::first_bytes, "", {}},
      {"start, cursor query unanswered (ms)", &Figures::first_no_answer_ms, "< 100 ms",
       [](double v) { return v < 100; }},
  };
  if (!st.via.empty()) {
    lines = {
        {"ssh: move, packets on lo", &Figures::move_packets, "", {}},
        {"ssh: move, TCP payload bytes", &Figures::move_payload, "", {}},
        {"ssh: move, pty bytes at the client", &Figures::ssh_move_bytes, "", {}},
        {"ssh: move, key to last byte (ms)", &Figures::ssh_move_ms, "", {}},
        {"ssh: table, packets on lo", &Figures::table_packets, "", {}},
        {"ssh: table, TCP payload bytes", &Figures::table_payload, "", {}},
        {"ssh: table, pty bytes at the client", &Figures::ssh_table_bytes, "", {}},
    };
  }
  print_lines(f, lines);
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
    else if (a == "--packets") st.packets = value();
    else if (a == "--via") {
      std::istringstream words(value());
      for (std::string w; words >> w;) st.via.push_back(w);
    } else return false;
  }
  return st.runs >= 1 && st.quiet_ms >= 1 && st.via.empty() == st.packets.empty();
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
                   "                    [--via \"ssh ARGS HOST\" --packets FILE]\n";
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

  std::cout << "80x25 pty, TERM=xterm-256color, LC_ALL=C; " << st.runs << " runs, quiet "
            << st.quiet_ms << " ms; load average " << load_average() << "\n";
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

  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("screen_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<Figures> f(targets.size());
  for (int run = 0; run < st.runs; ++run) {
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
          pass = "no-answer";
          f[i].first_no_answer_ms.add(first_screen_without_answer(t, st));
        }
        if (!st.strace) continue;
        pass = "strace";
        std::string log = (dir / (t.name + ".strace")).string();
        std::vector<std::string> strace{"strace", "-f", "-y", "-ttt", "-e", "trace=write,writev",
                                        "-o", log};
        Run s = drive(t, command(t, strace, false), st);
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
  }
  std::filesystem::remove_all(dir);

  std::cout << "\n";
  print_report(f, st);
  std::cout << "(move: charcodes \"+\" from entry 1 to entry 2, dialog and whiptail Down from the "
               "first entry to the second;\n table: from the Enter that opens entry 3 to the end of "
               "the table; start: from the start of the\n pty session to the last byte of the first "
               "screen, cursor query answered at once)\n";
  bool failed = false;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (f[i].failed_runs == 0) continue;
    failed = true;
    std::cout << targets[i].name << ": " << f[i].failed_runs << " failed runs; first: "
              << f[i].failure << "\n";
  }
  return failed ? 1 : 0;
}
