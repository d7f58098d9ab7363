// The menu engine and the number entry, fed with keys from a pipe. Each
// dialogue runs in a child process whose console reads the pipe and writes
// plain text into a file, so that a dialogue that reads past its keys (and
// ends the process) or never returns cannot take the test run with it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

using namespace quinvel::literals;

namespace {

// Given to alarm() in the child: a dialogue that never returns is ended by SIGALRM after this many
// seconds, and the signal then shows in the wait status that describe() prints.
constexpr unsigned time_limit_s = 20;

// A pipe may take fewer bytes than offered, so the loop goes on from `done` until the rest is
// written. An error or a count of 0 ends it without a report.
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads until end of file or an error. On a pipe the end comes once the last write end is closed,
// in both processes, so the caller has to close its own copy first.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// What the parent learns of one child. With no result line from the child the defaults stand:
// `returned` is false, and `result` and `keys_left` are empty.
struct Outcome {
  bool returned = false;   // the dialogue gave a result
  std::string result;      // what it gave
  std::string keys_left;   // the key codes it did not read, in order
  std::string written;     // the console's output, plain text
  int status = 0;          // the child's wait status
};

// Runs the dialogue on a console attached to a pipe that holds exactly
// `keys` and is then closed. After the dialogue returns, the child reads
// the remaining keys until the end of input ends it with status 2.
Outcome run_with_keys(const std::string& keys, const std::function<std::string()>& dialogue) {
  Outcome o;
  int key_pipe[2];
  int result_pipe[2];
  if (pipe(key_pipe) != 0 || pipe(result_pipe) != 0) {
    ADD_FAILURE() << "pipe";
    return o;
  }
  // Nothing reads the pipe yet, so the keys must fit in its buffer or this write would block. The
  // longest case, 254 zeros, 300 nines and Enter, is 555 bytes.
  write_all(key_pipe[1], keys);
  // Closed before the fork, so that the child inherits no write end. Otherwise its read after the
  // last key would wait instead of meeting the end of input.
  close(key_pipe[1]);
  std::FILE* screen = std::tmpfile();
  if (screen == nullptr) {
    ADD_FAILURE() << "tmpfile";
    return o;
  }
  // Text still in stdio buffers would be copied by the fork and could come out twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(time_limit_s);
    setenv("LC_ALL", "C", 1);  // single-byte texts, whatever the test run's locale
    close(result_pipe[0]);
    // What the child writes on standard error is dropped, so that it does not mix with the test
    // output.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    crt::ATTACH(key_pipe[0], fileno(screen));
    std::string result = dialogue();
    // The line feed marks a finished dialogue: the parent cuts at the first one, so a result must
    // not hold a line feed itself. The key codes that follow may.
    write_all(result_pipe[1], result + "\n");
    // No exit condition: READKEY ends the process when the pipe runs dry. Sending a key as soon as
    // it is read keeps the earlier ones when that happens.
    for (;;) {
      char key = static_cast<char>(crt::READKEY());
      write_all(result_pipe[1], std::string(1, key));
    }
  }
  close(key_pipe[0]);
  // While the parent held this write end, read_all below would never see the end of the pipe.
  close(result_pipe[1]);
  // Read before waiting: a child blocked on a full pipe would not end, and waitpid would not
  // return.
  std::string reported = read_all(result_pipe[0]);
  close(result_pipe[0]);
  waitpid(pid, &o.status, 0);
  auto line_end = reported.find('\n');
  if (line_end != std::string::npos) {
    o.returned = true;
    o.result = reported.substr(0, line_end);
    o.keys_left = reported.substr(line_end + 1);
  }
  // Parent and child share one file offset, which the child's output has left at the end, so it
  // goes back to the start before the descriptor is read.
  std::rewind(screen);
  o.written = read_all(fileno(screen));
  std::fclose(screen);
  return o;
}

// Tells the expected end, READKEY out of keys, from a crash, the alarm or another exit status.
bool ended_by_end_of_input(const Outcome& o) {
  return WIFEXITED(o.status) && WEXITSTATUS(o.status) == crt::exit_input_ended;
}

std::string describe(const Outcome& o) {
  std::string d = "wait status " + std::to_string(o.status);
  if (WIFSIGNALED(o.status)) d += " (signal " + std::to_string(WTERMSIG(o.status)) + ")";
  return d + ", output \"" + o.written + "\"";
}

// The dialogue must give `result` having read all the keys and no more.
void expect_result(const Outcome& o, const std::string& result) {
  // A failed ASSERT leaves this helper, not the test that called it, so checks after the call
  // still run.
  ASSERT_TRUE(o.returned) << "read past its keys or never returned; " << describe(o);
  EXPECT_EQ(o.result, result);
  EXPECT_EQ(o.keys_left, "") << "keys left unread";
  EXPECT_TRUE(ended_by_end_of_input(o)) << describe(o);
}

// ---------------------------------------------------------------- menu engine

quinvel::TABMENU menu_of(std::int16_t count) {
  quinvel::TABMENU menu;
  menu.TITRE = "Menu";
  menu.NB_CHOIX = count;
  // Entries count from 1. Each slot up to MAX_CHOIX gets a text, whatever the count, so that an
  // entry drawn beyond the count would be seen in the output.
  for (int i = 1; i <= quinvel::MAX_CHOIX; ++i) {
    std::string text = "E" + std::to_string(i);
    menu.CHOIX[i] = std::string_view(text);
  }
  return menu;
}

// The count is captured by value because the function object runs later, in the child. The chosen
// entry comes back as decimal text, for comparison with the result line.
std::function<std::string()> menu_dialogue(std::int16_t count) {
  return [count] { return std::to_string(quinvel::GERE_MENU(menu_of(count))); };
}

struct MenuCase {
  const char* name;
  std::int16_t count;
  std::string keys;
  int chosen;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the bytes of
// the struct.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuEngine : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuEngine, GivesTheChosenEntry) {
  const MenuCase& c = GetParam();
  Outcome o = run_with_keys(c.keys, menu_dialogue(c.count));
  expect_result(o, std::to_string(c.chosen));
}

// A digit extends the run if the longer number names an entry, else it starts afresh: with 12
// entries, "123" gives 1, 12, then 3, since 123 names none. 7077889 is 108 * 65536 + 1, so 16 bits
// keep 1, while none of its digits names one of 4 entries. Minus with no current entry goes to the
// last but one, 3 of 4 or 19 of 20. A count of 25 acts as 20, so "25" ends on 5.
INSTANTIATE_TEST_SUITE_P(
    Quinvel, MenuEngine,
    ::testing::Values(
        MenuCase{"digit_then_enter", 4, "3\r", 3},
        MenuCase{"typed_number_wraps_at_16_bits", 4, "7077889\r", 1},
        MenuCase{"digits_naming_nothing_give_0", 4, "9\r", 0},
        MenuCase{"enter_alone_is_ignored", 4, "\r\r2\r", 2},
        MenuCase{"enter_alone_then_digits_naming_nothing", 4, "\r9\r", 0},
        MenuCase{"plus_first", 4, "+\r", 1},
        MenuCase{"minus_first", 4, "-\r", 3},
        MenuCase{"minus_from_1", 4, "+-\r", 4},
        MenuCase{"plus_wraps", 4, "+++++\r", 1},
        MenuCase{"digit_naming_nothing_keeps_current", 4, "+7\r", 1},
        MenuCase{"plus_after_digit", 4, "2+\r", 3},
        MenuCase{"zero_then_three", 4, "03\r", 3},
        MenuCase{"other_keys_are_ignored", 4, "x ?\x1b[A\r+\r", 1},
        MenuCase{"twelve_entries_one_two_three", 12, "123\r", 3},
        MenuCase{"twelve_entries_one_two", 12, "12\r", 12},
        MenuCase{"twelve_entries_one_three", 12, "13\r", 3},
        MenuCase{"twenty_entries_two_one", 20, "21\r", 1},
        MenuCase{"twenty_entries_two_zero", 20, "20\r", 20},
        // 21 names no entry: the run goes on from 1, and 15 does.
        MenuCase{"twenty_entries_two_one_five", 20, "215\r", 15},
        MenuCase{"twenty_entries_minus_first", 20, "-\r", 19},
        MenuCase{"single_entry_plus", 1, "+\r", 1},
        MenuCase{"single_entry_minus", 1, "-\r", 1},
        MenuCase{"single_entry_plus_minus_plus", 1, "+-+\r", 1},
        MenuCase{"single_entry_digit_naming_nothing", 1, "2\r", 0},
        MenuCase{"count_above_20_reads_20_minus", 25, "-\r", 19},
        MenuCase{"count_above_20_reads_20_wrap", 25, "+-\r", 20},
        MenuCase{"count_above_20_twenty_five", 25, "25\r", 5},
        MenuCase{"count_above_20_twenty_one", 25, "21\r", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuEngine, DrawsTitleEntriesAndPrompt) {
  Outcome o = run_with_keys("2\r", menu_dialogue(4));
  expect_result(o, "2");
  // rfind at position 0 makes this a prefix check; what is echoed after the prompt is left open.
  EXPECT_EQ(o.written.rfind("\n *** Menu ***\n  1) E1\n  2) E2\n  3) E3\n  4) E4\n Votre choix : ", 0), 0u)
      << o.written;
}

TEST(MenuEngine, CountAbove20DrawsOnly20Entries) {
  Outcome o = run_with_keys("+\r", menu_dialogue(25));
  expect_result(o, "1");
  // The prompt straight after entry 20 shows that the list ends there.
  EXPECT_NE(o.written.find("\n  20) E20\n Votre choix : "), std::string::npos) << o.written;
  EXPECT_EQ(o.written.find("21)"), std::string::npos) << o.written;
}

// A menu with no entry (a count of 0 or below) draws none and returns 0
// without reading a key: those typed are left for the program.
TEST(MenuEngine, NoEntriesDrawsNoneAndReturnsZeroAtOnce) {
  for (std::int16_t count : {0, -3}) {
    // expect_result does not fit here, as it wants no key left. The child's loop after the
    // dialogue hands back the four unread keys.
    Outcome o = run_with_keys("+-5\r", menu_dialogue(count));
    ASSERT_TRUE(o.returned) << describe(o);
    EXPECT_EQ(o.result, "0") << "count " << count;
    EXPECT_EQ(o.keys_left, "+-5\r") << "count " << count;
    EXPECT_TRUE(ended_by_end_of_input(o)) << describe(o);
    // Entry numbers are written with a ")" and neither title nor prompt has one, so its absence
    // means no entry was drawn.
    EXPECT_EQ(o.written.find(')'), std::string::npos) << o.written;
  }
}

// ---------------------------------------------------------------- number entry

std::function<std::string()> number_dialogue() {
  // The text itself is compared, not its value, so a leading zero left in would fail. The view is
  // copied into a string while the returned temporary still exists.
  return [] { return std::string(quinvel::SAISIR_NOMBRE().view()); };
}

struct NumberCase {
  const char* name;
  std::string keys;
  std::string number;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberEntry : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberEntry, GivesTheNormalForm) {
  const NumberCase& c = GetParam();
  Outcome o = run_with_keys(c.keys, number_dialogue());
  expect_result(o, c.number);
}

// The entry stores 254 characters: after 253 zeros a 5 still fits and gives 5, after 254 zeros it
// is dropped and gives 0. A backspace then removes a stored zero. Leading zeros do not count
// against the limit of 2147483647; one more than that is refused and the next digits start a new
// number. "\x7f" is split from a following digit, which would otherwise join the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Quinvel, NumberEntry,
    ::testing::Values(
        NumberCase{"leading_zeros_dropped", "007\r", "7"},
        NumberCase{"zero", "0\r", "0"},
        NumberCase{"three_zeros", "000\r", "0"},
        NumberCase{"backspace_takes_back_8", "12\b\r", "1"},
        NumberCase{"backspace_takes_back_127", "12\x7f\r", "1"},
        NumberCase{"backspace_before_any_digit", "\b\x7f" "5\r", "5"},
        NumberCase{"backspace_everything_then_enter_waits", "12\b\b\r34\r", "34"},
        NumberCase{"enter_before_any_digit_waits", "\r5\r", "5"},
        NumberCase{"letters_signs_blanks_ignored", "a-+ $%\t4x2\r", "42"},
        NumberCase{"special_key_codes_ignored", "\x1b[A\x1b[3~" "8\r", "8"},
        NumberCase{"largest_whole_number", "2147483647\r", "2147483647"},
        NumberCase{"one_more_is_typed_again", "2147483648\r7\r", "7"},
        NumberCase{"eleven_digits_typed_again", "12345678901\r7\r", "7"},
        NumberCase{"leading_zeros_before_largest", "0002147483647\r", "2147483647"},
        NumberCase{"253_zeros_then_5_is_stored", std::string(253, '0') + "5\r", "5"},
        NumberCase{"254_zeros_then_5_is_not_stored", std::string(254, '0') + "5\r", "0"},
        NumberCase{"300_nines_after_254_zeros", std::string(254, '0') + std::string(300, '9') + "\r", "0"},
        NumberCase{"backspace_at_capacity_takes_back_a_zero",
                   std::string(254, '0') + "5\b\r", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberEntry, EchoesTheDigitsAndEndsTheLine) {
  Outcome o = run_with_keys("a0\r", number_dialogue());
  expect_result(o, "0");
  // The whole output is compared: the refused "a" leaves no echo, and Enter adds one line feed.
  EXPECT_EQ(o.written, "0\n");
}

// Both bounds are copied into the lambda, which runs after this function has returned.
std::function<std::string()> checked_dialogue(std::int32_t lowest, std::int32_t highest) {
  return [=] { return std::string(quinvel::CONTROLER_SAISIE(lowest, highest).view()); };
}

struct RangeCase {
  const char* name;
  std::int32_t lowest, highest;
  std::string keys;
  std::string number;
  std::string message;  // "" when no number is refused
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class CheckedEntry : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CheckedEntry, RefusesNumbersOutsideTheRange) {
  const RangeCase& c = GetParam();
  Outcome o = run_with_keys(c.keys, checked_dialogue(c.lowest, c.highest));
  expect_result(o, c.number);
  // The refusal messages of these cases all start with "Le nombre", so its absence shows that no
  // number was refused.
  if (c.message.empty()) {
    EXPECT_EQ(o.written.find("Le nombre"), std::string::npos) << o.written;
  } else {
    EXPECT_NE(o.written.find(c.message), std::string::npos) << o.written;
  }
}

// The child runs in the C locale and writes single bytes, so the expected text has to be
// ISO-8859-1 too.
const std::string between_0_and_255{"Le nombre doit être compris entre 0 et 255"_latin1};

// In "256\r\r42\r" the first Enter ends 256, which is refused, the second dismisses the message,
// and 42 is accepted. With "xy" before that second Enter, both letters are swallowed by the wait
// and do not reach the next number.
INSTANTIATE_TEST_SUITE_P(
    Quinvel, CheckedEntry,
    ::testing::Values(
        RangeCase{"above_then_inside", 0, 255, "256\r\r42\r", "42", between_0_and_255},
        RangeCase{"band_waits_for_enter", 0, 255, "256\rxy\r42\r", "42", between_0_and_255},
        RangeCase{"lowest_accepted", 0, 255, "0\r", "0", ""},
        RangeCase{"highest_accepted", 0, 255, "255\r", "255", ""},
        RangeCase{"refused_twice", 0, 255, "300\r\r2147483647\r\r1\r", "1", between_0_and_255},
        RangeCase{"below_the_range", 10, 20, "5\r\r15\r", "15",
                  std::string{"Le nombre doit être compris entre 10 et 20"_latin1}},
        RangeCase{"negative_bound_in_the_message", -5, 5, "7\r\r3\r", "3",
                  std::string{"Le nombre doit être compris entre -5 et 5"_latin1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
