// Ten thousand random keys typed into charcodes on a terminal, some of them
// with pauses around the 10 ms that an Escape waits for the rest of its
// sequence. The program must stay alive, leave every run with status 0 and
// the terminal's mode restored, and still answer afterwards: from whatever
// state the keys left it in, a fixed sequence of keys brings it back to the
// main menu, where entry 4 ends it.
//
// The keys come from a seeded generator; the seed is printed first and can
// be given in CHARCODES_SOAK_SEED to replay a run (CHARCODES_SOAK_KEYS sets
// the number of keys).
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hardening.hpp"
#include "screen_harness.hpp"

namespace {

using namespace hardening;
using screentest::Session;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t default_seed = 20250214;
constexpr long default_keys = 10000;
// The random phase stops here even if not every key was typed, so that a
// loaded machine does not push the test past its time-out.
constexpr auto random_phase_budget = std::chrono::seconds(60);

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 0);
  return end != v ? n : fallback;
}

// ---------------------------------------------------------------- keys

struct Key {
  std::string bytes;
  int gap_before_ms = -1;   // -1: typed right after the key before
  int gap_after_esc_ms = -1;  // a sequence split after its Escape, or -1
  int gap_after_ms = -1;      // a pause before the next key, or -1
};

class KeyGenerator {
 public:
  explicit KeyGenerator(std::uint32_t seed) : rng_(seed) {}

  Key next() {
    Key k;
    k.bytes = pick();
    if (chance(10)) k.gap_before_ms = between(0, 20);
    if (k.bytes.size() > 1 && k.bytes[0] == '\x1b' && chance(20)) k.gap_after_esc_ms = between(0, 20);
    // An Escape is alone only if nothing follows within its wait.
    if (k.bytes == "\x1b" && chance(50)) k.gap_after_ms = between(0, 20);
    return k;
  }

 private:
  bool chance(int percent) { return between(0, 99) < percent; }
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::string byte(int b) { return std::string(1, static_cast<char>(b)); }

  std::string pick() {
    // Weighted choice among the keys that mean something somewhere.
    int roll = between(0, 99);
    if (roll < 8) return "+";
    if (roll < 16) return "-";
    if (roll < 32) return byte('0' + between(0, 9));
    if (roll < 44) return "\r";
    if (roll < 50) return "\x1b";
    if (roll < 60) {
      static const char* const sequences[] = {
          "\x1b[A", "\x1b[B", "\x1b[1~", "\x1b[3~", "\x1b[24~", "\x1bOP", "\x1bOA", "\x1b[[A",
          "\x1b[1;5A", "\x1b[G", "\x1b[99~", "\x1b[?1;2c", "\x1bx", "\x1b\x1b", "\x1b\n",
          "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[["};
      return sequences[between(0, static_cast<int>(std::size(sequences)) - 1)];
    }
    if (roll < 64) return "\x7f";
    if (roll < 66) return "\b";
    if (roll < 74) return byte('a' + between(0, 25));
    if (roll < 80) return "o";
    if (roll < 83) return "n";
    if (roll < 86) return "Q";
    if (roll < 87) return "O";
    if (roll < 89) return std::string(1, '\0');
    if (roll < 96) return byte(between(128, 255));
    return byte(between(1, 31));
  }

  std::mt19937 rng_;
};

// ---------------------------------------------------------------- runs

std::string tail(const std::string& bytes, std::size_t n) {
  return printable(bytes.substr(bytes.size() > n ? bytes.size() - n : 0));
}

std::string recent_keys(const std::vector<std::string>& keys) {
  std::string out;
  std::size_t from = keys.size() > 40 ? keys.size() - 40 : 0;
  for (std::size_t i = from; i < keys.size(); ++i) out += "[" + printable(keys[i]) + "]";
  return out;
}

// How often the run's output showed each screen: a rough view of which
// states the keys reached.
struct Coverage {
  std::size_t menus = 0, key_codes = 0, code_entries = 0, tables = 0, bands = 0, questions = 0;

  void add(const Session& s) {
    const std::string& out = s.raw_output();
    menus += screentest::occurrences(out, menu_prompt);
    key_codes += screentest::occurrences(out, key_codes_prompt);
    code_entries += screentest::occurrences(out, code_entry_prompt);
    tables += screentest::occurrences(out, "254 ");
    bands += screentest::occurrences(out, range_error);
    questions += screentest::occurrences(out, leaving_question);
  }
};

std::ostream& operator<<(std::ostream& os, const Coverage& c) {
  return os << c.menus << " menus, " << c.key_codes << " key code screens, " << c.code_entries
            << " code entry screens, " << c.tables << " tables, " << c.bands << " error bands, "
            << c.questions << " leaving questions";
}

std::unique_ptr<Session> start_charcodes() {
  auto s = Session::start({CHARCODES_PATH}, c_locale());
  EXPECT_TRUE(s->wait_for_text(menu_prompt, wait_ms)) << s->screen_text();
  return s;
}

// A run that has ended must have left through the menu's last entry.
void check_clean_end(Session& s, const std::string& context) {
  int status = s.wait_exit(5000);
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << describe_status(status) << " " << context << "\noutput ends: " << tail(s.raw_output(), 300);
  ASSERT_TRUE(screentest::same_mode(s.initial_mode(), s.slave_mode()))
      << context << "\n" << screentest::mode_difference(s.initial_mode(), s.slave_mode());
}

// From any state to the main menu. Without Escape, the keys "\r\r0\ro"
// take each state to the menu, except the key code display, which takes
// every one of them as a key, and the menu's highlighted entry 4, which
// quits. An Escape alone, once it has shown the leaving question, then "o"
// leave the key code display too. The steps wait for quiet output so that
// no pending sequence swallows the next key.
void back_to_menu_and_quit(Session& s, const std::string& context) {
  s.settle(200, 5000);
  if (s.exited()) return check_clean_end(s, context + " (before the return to the menu)");
  s.type("\r\r0\ro");
  s.settle(200, 5000);
  if (s.exited()) return check_clean_end(s, context + " (after \\r\\r0\\ro)");
  std::size_t mark = s.raw_output().size();
  s.type("\x1b");
  s.wait_until(
      [&](const Session& t) { return t.raw_output().find(leaving_question, mark) != std::string::npos; },
      1500);
  s.type("o");
  s.settle(200, 5000);
  ASSERT_FALSE(s.exited()) << context << ": ended before the menu was chosen, "
                           << describe_status(s.wait_exit(0));
  s.type("4\r");
  int status = s.wait_exit(10000);
  ASSERT_NE(status, -1) << context << ": no end after 4 Enter; the program no longer answers.\nscreen:\n"
                        << s.screen_text() << "\noutput ends: " << tail(s.raw_output(), 400);
  check_clean_end(s, context);
}

TEST(Soak, RandomKeysNeverBreakTheProgram) {
  auto seed = static_cast<std::uint32_t>(env_number("CHARCODES_SOAK_SEED", default_seed));
  long total = env_number("CHARCODES_SOAK_KEYS", default_keys);
  std::cout << "soak: seed " << seed << ", " << total
            << " keys (CHARCODES_SOAK_SEED and CHARCODES_SOAK_KEYS replay or change this)" << std::endl;
  RecordProperty("seed", std::to_string(seed));

  KeyGenerator keys(seed);
  auto started = Clock::now();
  auto s = start_charcodes();
  ASSERT_FALSE(s->exited());
  int runs = 1;
  long typed = 0;
  std::vector<std::string> this_run;
  Coverage seen;

  for (; typed < total && Clock::now() - started < random_phase_budget; ++typed) {
    Key k = keys.next();
    if (k.gap_before_ms >= 0) screentest::pump_for(*s, k.gap_before_ms);
    if (k.gap_after_esc_ms >= 0) {
      s->type(k.bytes.substr(0, 1));
      screentest::pump_for(*s, k.gap_after_esc_ms);
      s->type(k.bytes.substr(1));
    } else {
      s->type(k.bytes);
    }
    if (k.gap_after_ms >= 0) screentest::pump_for(*s, k.gap_after_ms);
    this_run.push_back(k.bytes);
    if (typed % 20 != 19) continue;
    screentest::pump_for(*s, 1);
    if (!s->exited()) continue;
    seen.add(*s);
    // Entry 4 came up among the keys: a normal end, and a new run.
    check_clean_end(*s, "seed " + std::to_string(seed) + ", run " + std::to_string(runs) +
                            " ended after key " + std::to_string(typed) +
                            "; last keys: " + recent_keys(this_run));
    if (HasFatalFailure()) return;
    s = start_charcodes();
    ++runs;
    this_run.clear();
  }

  auto random_ms = screentest::ms_since(started);
  std::cout << "soak: " << typed << " keys in " << random_ms << " ms over " << runs << " run(s)"
            << std::endl;
  seen.add(*s);
  std::cout << "soak: seen " << seen << std::endl;
  RecordProperty("keys", std::to_string(typed));
  RecordProperty("runs", std::to_string(runs));
  if (typed < total)
    std::cout << "soak: time budget reached before all " << total << " keys" << std::endl;

  back_to_menu_and_quit(*s, "seed " + std::to_string(seed) + ", last run " + std::to_string(runs) +
                                "; last keys: " + recent_keys(this_run));
}

}  // namespace
