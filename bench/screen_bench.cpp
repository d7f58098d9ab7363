// Response and output cost of charcodes, beside dialog and whiptail. Each
// program runs on an 80x25 pseudo-terminal (TERM=xterm-256color, LC_ALL=C)
// whose cursor query is answered, and is driven through the same steps:
// first screen, one move of the menu highlight, a lone Escape; for charcodes
// also the table of menu entry 3. A second pass under strace counts the
// write() calls of the move. Figures are the median, minimum and maximum
// over the runs.
//
//   screen_bench [--runs N] [--quiet MS] [--charcodes PATH] [--no-strace]
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "byte_view.hpp"
#include "lower_bound.hpp"
#include "screen_harness.hpp"
#include "syscall_log.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using screentest::Session;

struct Settings {
  int runs = 20;
  int quiet_ms = 200;
  std::string charcodes = CHARCODES_PATH;
  bool strace = true;
};

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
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

struct Figures {
  Samples first_ms, first_bytes, first_writes;
  Samples move_bytes, move_ms, move_writes, move_write_bytes;
  Samples escape_ms, escape_bytes;
  Samples table_bytes, table_ms, table_writes;
  std::string move_key;
  std::string first_screen;   // bytes of the first screen, first run
  std::string move_output;    // bytes of the move, first run
  std::string table_output;   // bytes of the table, first run
  std::vector<std::string> move_write_calls;  // the move's write() calls, first strace run
  std::string first_screen_text;
  int failed_runs = 0;
  std::string failure;
};

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("timed out waiting for " + what);
}

screentest::Options terminal_options() {
  screentest::Options o;
  o.cols = 80;
  o.rows = 25;
  o.answer_cursor_query = true;
  o.utf8 = false;
  o.env = {"LC_ALL=C"};
  return o;
}

// ---------------------------------------------------------------- waiting

// When output last came, and how much had come by then.
struct Arrival {
  std::size_t seen = 0;
  Clock::time_point last;
};

// Pumps until `ready` holds and nothing more has come for quiet_ms. The
// time of the last byte stays in `a`, not the end of the quiet period.
bool await_quiet(Session& s, Arrival& a, const std::function<bool(const Session&)>& ready,
                 int quiet_ms, int timeout_ms) {
  return s.wait_until(
      [&](const Session& ss) {
        auto now = Clock::now();
        if (ss.raw_output().size() != a.seen) {
          a.seen = ss.raw_output().size();
          a.last = now;
        }
        return ready(ss) && ms_between(a.last, now) >= quiet_ms;
      },
      timeout_ms);
}

struct KeyPress {
  std::size_t mark;  // output before the key
  Clock::time_point sent;
};

KeyPress press(Session& s, Arrival& a, std::string_view key) {
  a.seen = s.raw_output().size();
  KeyPress k{a.seen, Clock::now()};
  a.last = k.sent;
  s.type(key);
  return k;
}

// The moment the process ends, seen through a pidfd from a thread of its
// own, so that the harness may go on pumping and reaping meanwhile.
class ExitWatch {
 public:
  explicit ExitWatch(pid_t pid) {
    fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 30000) == 1) {
        at_ = Clock::now();
        seen_ = true;
      }
    });
  }
  ~ExitWatch() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool wait(Clock::time_point& at) {
    if (thread_.joinable()) thread_.join();
    at = at_;
    return seen_;
  }

 private:
  int fd_ = -1;
  std::thread thread_;
  Clock::time_point at_;
  bool seen_ = false;
};

// ---------------------------------------------------------------- screens

bool has_text(const Session& s, std::string_view text) {
  for (int row = 1; row <= s.rows(); ++row)
    if (s.row_text(row).find(text) != std::string::npos) return true;
  return false;
}

bool row_starts_with(const Session& s, std::string_view text) {
  for (int row = 1; row <= s.rows(); ++row)
    if (s.row_text(row).starts_with(text)) return true;
  return false;
}

bool charcodes_menu_shown(const Session& s) {
  return s.row_text(6) == "  4) Quitter le programme" && s.row_text(7) == " Votre choix :" &&
         s.cursor() == std::pair{16, 7};
}

bool highlighted(const Session& s, int row) {
  return screentest::background_colour(s.cell(1, row)) == 6;
}

bool charcodes_answer_shown(const Session& s, char digit) {
  return s.row_text(7) == std::string(" Votre choix : ") + digit && s.cursor() == std::pair{17, 7};
}

bool charcodes_plus_done(const Session& s) {
  return charcodes_answer_shown(s, '1') && highlighted(s, 3) && !highlighted(s, 6);
}

bool charcodes_key_prompt_shown(const Session& s) {
  return s.row_text(1).starts_with("Saisissez le caract") && s.cursor() == std::pair{1, 2};
}

bool charcodes_escape_answered(const Session& s) {
  return has_text(s, " vaut : 27") &&
         has_text(s, "Voulez vous vraiment quitter cette fonction ? o)ui - n)on");
}

bool charcodes_table_shown(const Session& s) { return row_starts_with(s, "254 "); }

bool reference_menu_shown(const Session& s) {
  return has_text(s, "Title") && has_text(s, "<Cancel>") && has_text(s, "d");
}

std::function<bool(const Session&)> first_screen_ready(const Target& t) {
  if (t.is_charcodes) return charcodes_menu_shown;
  return reference_menu_shown;
}

std::vector<screentest::Cell> cells_of(const Session& s) {
  std::vector<screentest::Cell> cells;
  for (int row = 1; row <= s.rows(); ++row)
    for (int col = 1; col <= s.cols(); ++col) cells.push_back(s.cell(col, row));
  return cells;
}

// The Down key as the terminal sends it: ESC O B once the program has set
// the cursor keys to application mode (DECCKM), ESC [ B otherwise.
std::string down_key(const std::string& output) {
  std::size_t set = output.rfind("\x1b[?1h");
  std::size_t reset = output.rfind("\x1b[?1l");
  bool application = set != std::string::npos && (reset == std::string::npos || reset < set);
  return application ? "\x1bOB" : "\x1b[B";
}

std::string move_key_of(const Target& t, const std::string& output) {
  return t.is_charcodes ? "+" : down_key(output);
}

// ---------------------------------------------------------------- one run

void first_screen(const Target& t, const Settings& st, Session& s, Arrival& a,
                  Clock::time_point t0, Figures& f, bool keep) {
  require(await_quiet(s, a, first_screen_ready(t), st.quiet_ms, 10000), "the first screen");
  f.first_ms.add(ms_between(t0, a.last));
  f.first_bytes.add(static_cast<double>(a.seen));
  if (keep) {
    f.first_screen = s.raw_output().substr(0, a.seen);
    f.first_screen_text = s.screen_text();
  }
}

void move_highlight(const Target& t, const Settings& st, Session& s, Arrival& a, Figures& f,
                    bool keep) {
  std::string key = move_key_of(t, s.raw_output());
  std::vector<screentest::Cell> before = cells_of(s);
  KeyPress k = press(s, a, key);
  auto done = [&](const Session& ss) {
    return t.is_charcodes ? charcodes_plus_done(ss) : cells_of(ss) != before;
  };
  require(await_quiet(s, a, done, st.quiet_ms, 10000), "the redraw after the move key");
  f.move_bytes.add(static_cast<double>(a.seen - k.mark));
  f.move_ms.add(ms_between(k.sent, a.last));
  if (keep) {
    f.move_key = key;
    f.move_output = s.raw_output().substr(k.mark, a.seen - k.mark);
  }
}

void run_charcodes(const Target& t, const Settings& st, Figures& f, bool keep) {
  int q = st.quiet_ms;
  Clock::time_point t0 = Clock::now();
  auto s = Session::start(t.argv, terminal_options());
  Arrival a{0, t0};
  first_screen(t, st, *s, a, t0, f, keep);
  move_highlight(t, st, *s, a, f, keep);

  press(*s, a, "\r");
  require(await_quiet(*s, a, charcodes_key_prompt_shown, q, 10000), "the key code display");
  KeyPress k = press(*s, a, "\x1b");
  require(await_quiet(*s, a, charcodes_escape_answered, q, 10000), "the line of Escape");
  f.escape_ms.add(ms_between(k.sent, a.last));
  f.escape_bytes.add(static_cast<double>(a.seen - k.mark));

  press(*s, a, "o");
  require(await_quiet(*s, a, charcodes_menu_shown, q, 10000), "the menu after the key display");
  press(*s, a, "3");
  auto three = [](const Session& ss) { return charcodes_answer_shown(ss, '3'); };
  require(await_quiet(*s, a, three, q, 10000), "entry 3 highlighted");
  k = press(*s, a, "\r");
  require(await_quiet(*s, a, charcodes_table_shown, q, 10000), "the table");
  f.table_bytes.add(static_cast<double>(a.seen - k.mark));
  f.table_ms.add(ms_between(k.sent, a.last));
  if (keep) f.table_output = s->raw_output().substr(k.mark, a.seen - k.mark);

  press(*s, a, "\r");
  require(await_quiet(*s, a, charcodes_menu_shown, q, 10000), "the menu after the table");
  press(*s, a, "4\r");
  int status = s->wait_exit(10000);
  require(status != -1, "the end of charcodes");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("charcodes ended with wait status " + std::to_string(status));
}

void run_reference(const Target& t, const Settings& st, Figures& f, bool keep) {
  Clock::time_point t0 = Clock::now();
  auto s = Session::start(t.argv, terminal_options());
  Arrival a{0, t0};
  first_screen(t, st, *s, a, t0, f, keep);
  move_highlight(t, st, *s, a, f, keep);

  ExitWatch watch(s->pid());
  KeyPress k = press(*s, a, "\x1b");
  require(s->wait_exit(15000) != -1, "the end of " + t.name + " after Escape");
  Clock::time_point ended;
  require(watch.wait(ended), "the exit of " + t.name);
  f.escape_ms.add(ms_between(k.sent, ended));
  f.escape_bytes.add(static_cast<double>(s->raw_output().size() - k.mark));
}

// The same first screen and move under strace, then the program is ended
// and its log read.
void count_writes(const Target& t, const Settings& st, const std::string& dir, Figures& f,
                  bool keep) {
  std::string log = dir + "/" + t.name + ".strace";
  std::vector<std::string> argv{"strace", "-f", "-y", "-xx", "-s", "65536",
                                "-e", "trace=read,write", "-o", log};
  argv.insert(argv.end(), t.argv.begin(), t.argv.end());
  auto s = Session::start(argv, terminal_options());
  Arrival a{0, Clock::now()};
  require(await_quiet(*s, a, first_screen_ready(t), st.quiet_ms, 20000),
          "the first screen under strace");
  std::string key = move_key_of(t, s->raw_output());
  std::vector<screentest::Cell> before = cells_of(*s);
  press(*s, a, key);
  auto done = [&](const Session& ss) {
    return t.is_charcodes ? charcodes_plus_done(ss) : cells_of(ss) != before;
  };
  require(await_quiet(*s, a, done, st.quiet_ms, 20000), "the redraw under strace");
  if (t.is_charcodes) {
    press(*s, a, "3");
    auto three = [](const Session& ss) { return charcodes_answer_shown(ss, '3'); };
    require(await_quiet(*s, a, three, st.quiet_ms, 20000), "entry 3 under strace");
    press(*s, a, "\r");
    require(await_quiet(*s, a, charcodes_table_shown, st.quiet_ms, 20000), "the table under strace");
    press(*s, a, "\r");
    require(await_quiet(*s, a, charcodes_menu_shown, st.quiet_ms, 20000), "the menu under strace");
  }
  press(*s, a, t.is_charcodes ? "4\r" : "\r");
  require(s->wait_exit(20000) != -1, "the end of " + t.name + " under strace");

  bench::SyscallLog calls = bench::read_syscall_log(log);
  bench::KeyWrites w = bench::writes_for_key(calls, key);
  bench::KeyWrites table;
  if (t.is_charcodes && w.found) {
    bench::KeyWrites three = bench::writes_for_key(calls, "3", w.input_end);
    if (three.found) table = bench::writes_for_key(calls, "\r", three.input_end);
    if (!table.found) throw std::runtime_error("the strace log shows no Enter for the table");
    f.table_writes.add(static_cast<double>(table.writes.size()));
  }
  std::filesystem::remove(log);
  if (!w.found) throw std::runtime_error("the strace log shows no read of the move key");
  if (calls.unparsed_reads_and_writes > 0)
    throw std::runtime_error(std::to_string(calls.unparsed_reads_and_writes) +
                             " strace lines could not be read");
  f.first_writes.add(static_cast<double>(w.writes_before));
  f.move_writes.add(static_cast<double>(w.writes.size()));
  f.move_write_bytes.add(static_cast<double>(w.bytes));
  if (keep) f.move_write_calls = w.writes;
}

void note_failure(Figures& f, const Target& t, const std::string& pass, const std::exception& e) {
  ++f.failed_runs;
  if (f.failure.empty()) f.failure = t.name + " (" + pass + "): " + e.what();
  std::cerr << "  " << t.name << " " << pass << " run failed: " << e.what() << "\n";
}

// ---------------------------------------------------------------- screens compared

struct Shot {
  std::vector<std::string> cells;  // character, colours and bold of each cell
  int row = 0, col = 0;
  std::string pen;
  bool operator==(const Shot&) const = default;
};

void ignore_output(const char*, size_t, void*) {}

std::string colour_text(const VTermColor& c) {
  if (VTERM_COLOR_IS_INDEXED(&c)) return std::to_string(c.indexed.idx);
  if (VTERM_COLOR_IS_DEFAULT_FG(&c)) return "dfg";
  if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return "dbg";
  return "rgb";
}

// What an xterm-like terminal shows after the bytes, ISO-8859-1 as text.
Shot render(const std::string& bytes) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, ignore_output, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  VTermState* state = vterm_obtain_state(vt);
  vterm_screen_reset(screen, 1);
  vterm_state_set_bold_highbright(state, 0);
  std::string recoded;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      recoded.push_back(ch);
    } else {
      recoded.push_back(static_cast<char>(0xC0 | (b >> 6)));
      recoded.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  vterm_input_write(vt, recoded.data(), recoded.size());
  Shot shot;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      VTermScreenCell c{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
      // A blank shows only its background: its text colour is not compared.
      bool blank = c.chars[0] == 0 || c.chars[0] == ' ';
      std::string cell = (blank ? std::string("blank") : std::to_string(c.chars[0])) + " on " +
                         colour_text(c.bg);
      if (!blank) cell += std::string(" in ") + (c.attrs.bold ? "bold " : "") + colour_text(c.fg);
      shot.cells.push_back(cell);
    }
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(state, &pos);
  shot.row = pos.row + 1;
  shot.col = pos.col + 1;
  VTermValue bold{}, fg{}, bg{};
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  shot.pen = std::string(bold.boolean ? "bold " : "") + colour_text(fg.color) + " on " +
             colour_text(bg.color);
  vterm_free(vt);
  return shot;
}

// ---------------------------------------------------------------- report

std::string number(double v) {
  char text[32];
  if (v == static_cast<long long>(v)) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  else std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string figure(const Samples& s) {
  if (s.empty()) return "-";
  return number(s.median()) + " [" + number(s.min()) + ".." + number(s.max()) + "]";
}

std::string ratio(const Samples& a, const Samples& b) {
  if (a.empty() || b.empty() || b.median() == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a.median() / b.median());
  return text;
}

std::string ratio_to(const Samples& a, double bound) {
  if (a.empty() || bound <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a.median() / bound);
  return text;
}

std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

struct Row {
  std::string name;
  const Samples Figures::*field;
  double bound;  // 0: none
};

void print_table(const std::vector<Figures>& f, double plus_bound) {
  const std::vector<Row> rows{
      {"first screen: time to last byte (ms)", &Figures::first_ms, 0},
      {"first screen: bytes", &Figures::first_bytes, 0},
      {"first screen: write() calls (strace)", &Figures::first_writes, 0},
      {"move (+ / Down): bytes", &Figures::move_bytes, plus_bound},
      {"move: write() calls (strace)", &Figures::move_writes, 1},
      {"move: bytes written (strace)", &Figures::move_write_bytes, plus_bound},
      {"move: key to last byte (ms)", &Figures::move_ms, 0},
      {"Escape: reaction (ms)", &Figures::escape_ms, 0},
      {"Escape: bytes", &Figures::escape_bytes, 0},
      {"table (entry 3): bytes", &Figures::table_bytes, 0},
      {"table (entry 3): write() calls (strace)", &Figures::table_writes, 0},
      {"table (entry 3): Enter to last byte (ms)", &Figures::table_ms, 0},
  };
  std::cout << pad("figure: median [min..max]", 42) << pad("charcodes", 26) << pad("dialog", 26)
            << pad("whiptail", 26) << pad("bound", 7) << pad("c/dialog", 10) << pad("c/whiptail", 12)
            << "c/bound\n";
  for (const Row& r : rows) {
    const Samples& c = f[0].*r.field;
    const Samples& d = f[1].*r.field;
    const Samples& w = f[2].*r.field;
    std::cout << pad(r.name, 42) << pad(figure(c), 26) << pad(figure(d), 26) << pad(figure(w), 26)
              << pad(r.bound > 0 ? number(r.bound) : "-", 7) << pad(ratio(c, d), 10)
              << pad(ratio(c, w), 12) << ratio_to(c, r.bound) << "\n";
  }
}

void print_pieces(std::string_view bytes, const std::string& indent) {
  for (const bench::Piece& p : bench::split_output(bytes))
    std::cout << indent << pad(bench::kind_name(p.kind), 7) << pad(std::to_string(p.bytes.size()), 4)
              << bench::visible(p.bytes) << "\n";
}

void print_kind_totals(std::string_view bytes) {
  std::map<std::string, std::pair<int, std::size_t>> totals;
  for (const bench::Piece& p : bench::split_output(bytes)) {
    auto& t = totals[bench::kind_name(p.kind)];
    ++t.first;
    t.second += p.bytes.size();
  }
  std::cout << "    by kind:";
  for (const auto& [kind, t] : totals)
    std::cout << "  " << kind << " " << t.second << " B in " << t.first;
  std::cout << "\n";
}

void print_plan(const std::string& title, const bench::Plan& plan) {
  std::cout << title << ": " << plan.bytes().size() << " bytes\n";
  for (const auto& step : plan.steps)
    std::cout << "    " << pad(std::to_string(step.bytes.size()), 4)
              << pad(bench::visible(step.bytes), 40) << step.what << "\n";
}

void print_move_dump(const Target& t, const Figures& f) {
  std::cout << "\n" << t.name << ": the move key " << bench::visible(f.move_key) << ", "
            << f.move_output.size() << " bytes (first run):\n    " << bench::visible(f.move_output)
            << "\n";
  print_kind_totals(f.move_output);
  if (f.move_write_calls.empty()) return;
  std::cout << "  as written, one line per write() call (first strace run, "
            << f.move_write_calls.size() << " calls):\n";
  for (std::size_t i = 0; i < f.move_write_calls.size(); ++i) {
    const std::string& w = f.move_write_calls[i];
    std::cout << "    " << pad("#" + std::to_string(i + 1), 5) << pad(std::to_string(w.size()), 5)
              << bench::visible(w) << "\n";
  }
}

void print_lower_bound(const Figures& charcodes) {
  bench::PlusSituation s;
  bench::Plan hand = bench::hand_plan_for_plus(s);
  bench::Plan searched = bench::cheapest_plan(bench::plus_drawings(s, true), s.start_x, s.start_y,
                                              s.normal, s.start_x + 1, s.start_y, s.normal);
  bench::Plan in_engine_order =
      bench::cheapest_plan(bench::plus_drawings(s, true), s.start_x, s.start_y, s.normal,
                           s.start_x + 1, s.start_y, s.normal, false);
  bench::Plan with_save = bench::hand_plan_for_plus_with_save(s);
  bench::Plan changes = bench::hand_plan_for_plus_changes_only(s);
  bench::Plan changes_searched =
      bench::cheapest_plan(bench::plus_drawings(s, false), s.start_x, s.start_y, s.normal,
                           s.start_x + 1, s.start_y, s.normal);

  std::cout << "\nLower bound for one \"+\" on the first screen (terminal: bold white on cyan, "
               "cursor at column 16 row 7;\nafter it the cursor after the answer and the pen as "
               "found):\n";
  print_plan("  built by hand", hand);
  std::cout << "  search over every order of the three drawings and every move and SGR form: "
            << searched.bytes().size() << " bytes"
            << (searched.bytes().size() == hand.bytes().size() ? " (the hand-built string is as short)"
                                                              : " (SHORTER than the hand-built one)")
            << "\n";
  print_plan("  the same, kept in the engine's order (entry 4, entry 1, answer)", in_engine_order);
  std::cout << "  measured: " << figure(charcodes.move_bytes) << " bytes, ratio "
            << ratio_to(charcodes.move_bytes, static_cast<double>(hand.bytes().size())) << "\n";
  print_plan("  variant with DECSC/DECRC (ESC 7, ESC 8: cursor and pen saved together)", with_save);
  print_plan("  variant that leaves entry 4 alone (its cells do not change)", changes);
  if (changes_searched.bytes().size() != changes.bytes().size())
    std::cout << "    (search finds " << changes_searched.bytes().size() << " bytes)\n";

  if (charcodes.first_screen.empty() || charcodes.move_output.empty()) return;
  Shot measured = render(charcodes.first_screen + charcodes.move_output);
  auto check = [&](const std::string& name, const bench::Plan& plan) {
    Shot got = render(charcodes.first_screen + plan.bytes());
    std::cout << "  " << name << " after the first screen gives "
              << (got == measured ? "the same screen, cursor and pen as charcodes' own bytes"
                                  : "a DIFFERENT result from charcodes' own bytes")
              << "\n";
    for (std::size_t i = 0; i < got.cells.size(); ++i)
      if (got.cells[i] != measured.cells[i])
        std::cout << "      cell (" << i % 80 + 1 << "," << i / 80 + 1 << "): " << got.cells[i]
                  << ", charcodes: " << measured.cells[i] << "\n";
    if (got.row != measured.row || got.col != measured.col)
      std::cout << "      cursor (" << got.col << "," << got.row << "), charcodes: (" << measured.col
                << "," << measured.row << ")\n";
    if (got.pen != measured.pen)
      std::cout << "      pen " << got.pen << ", charcodes: " << measured.pen << "\n";
  };
  std::cout << "  checked through libvterm:\n";
  check("  the hand-built string", hand);
  check("  the searched string", searched);
  check("  the engine-order string", in_engine_order);
  check("  the DECSC/DECRC string", with_save);
  check("  the entry-4-alone string", changes);
}

void print_reproduce(const Settings& st) {
  std::cout << "\nTo reproduce: bench/run.sh --runs " << st.runs << " --quiet " << st.quiet_ms << "\n"
            << "The bytes and write() calls of one \"+\" alone:\n"
            << "    bench/run.sh --runs 1 | sed -n '/^charcodes: the move key/,/^dialog: the move key/p'\n";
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
    else if (a == "--charcodes") st.charcodes = value();
    else if (a == "--no-strace") st.strace = false;
    else return false;
  }
  return st.runs >= 1 && st.quiet_ms >= 1;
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
      std::cerr << "usage: screen_bench [--runs N] [--quiet MS] [--charcodes PATH] [--no-strace]\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "screen_bench: " << e.what() << "\n";
    return 2;
  }

  const std::vector<std::string> menu{"--menu", "Title", "12", "50", "4", "1", "a", "2", "b", "3", "c", "4", "d"};
  std::vector<Target> targets{{"charcodes", {st.charcodes}, true}, {"dialog", {"dialog"}, false},
                              {"whiptail", {"whiptail"}, false}};
  for (std::size_t i = 1; i < targets.size(); ++i)
    targets[i].argv.insert(targets[i].argv.end(), menu.begin(), menu.end());

  std::cout << "80x25 pseudo-terminal, TERM=xterm-256color, LC_ALL=C, cursor query answered; "
            << st.runs << " runs, quiet period " << st.quiet_ms << " ms; load average "
            << load_average() << "\n";
  for (const Target& t : targets) {
    std::cout << "  " << t.name << ":";
    for (const auto& a : t.argv) std::cout << " " << a;
    std::cout << "\n";
  }
  std::cout << std::flush;

  std::vector<Figures> figures(targets.size());
  for (int run = 0; run < st.runs; ++run) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      bool keep = figures[i].first_screen.empty();
      try {
        if (targets[i].is_charcodes) run_charcodes(targets[i], st, figures[i], keep);
        else run_reference(targets[i], st, figures[i], keep);
      } catch (const std::exception& e) {
        note_failure(figures[i], targets[i], "timing", e);
      }
    }
  }

  if (st.strace) {
    char dir_template[] = "/tmp/screen_bench.XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    for (int run = 0; run < st.runs; ++run) {
      for (std::size_t i = 0; i < targets.size(); ++i) {
        bool keep = figures[i].move_write_calls.empty();
        try {
          count_writes(targets[i], st, dir, figures[i], keep);
        } catch (const std::exception& e) {
          note_failure(figures[i], targets[i], "strace", e);
        }
      }
    }
    std::filesystem::remove_all(dir);
  }

  bench::PlusSituation plus;
  double bound = static_cast<double>(bench::hand_plan_for_plus(plus).bytes().size());

  std::cout << "\n";
  print_table(figures, bound);
  std::cout << "(Escape: charcodes in its key code display, to the last byte of the line \"... vaut : 27\"\n"
               " and the question; dialog and whiptail cancel the menu, to the moment the process ends.\n"
               " Table: from the Enter that confirms entry 3, to the last byte of the table.)\n";

  for (std::size_t i = 0; i < targets.size(); ++i) print_move_dump(targets[i], figures[i]);
  std::cout << "\ncharcodes: the \"+\" redraw, piece by piece:\n";
  print_pieces(figures[0].move_output, "    ");
  print_lower_bound(figures[0]);

  std::cout << "\ncharcodes: the first screen, " << figures[0].first_screen.size() << " bytes:\n    "
            << bench::visible(figures[0].first_screen) << "\n";
  print_kind_totals(figures[0].first_screen);
  std::cout << "\ncharcodes: the table, " << figures[0].table_output.size() << " bytes, begins:\n    "
            << bench::visible(figures[0].table_output.substr(0, 240)) << "\n";
  print_kind_totals(figures[0].table_output);

  print_reproduce(st);

  bool failed = false;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (figures[i].failed_runs == 0) continue;
    failed = true;
    std::cout << targets[i].name << ": " << figures[i].failed_runs << " failed runs; first: "
              << figures[i].failure << "\n";
  }
  return failed ? 1 : 0;
}
