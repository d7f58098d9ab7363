// A library program whose threads write with std::cout and printf while
// the main thread reads keys: every sequence stays whole, and the screen
// ends as the last write of each row left it. Built with ThreadSanitizer
// too (the "tsan" preset), where a race ends the program with status 66.
#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <regex>
#include <string>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::Options;
using screentest::Session;
using screentest::wait_ms;

std::string program() { return screentest::under_test("THREADED_WRITERS", THREADED_WRITERS_PATH); }

bool row_is_written(const Session& s, int row) {
  static const std::regex line("ligne ([0-9]+) tour [0-9]{6}");
  std::smatch m;
  std::string text = s.row_text(row);
  return std::regex_match(text, m, line) && m[1] == std::to_string(row);
}

// The program started, once both writer threads have shown a line.
std::unique_ptr<Session> start_with_writers() {
  Options o;
  o.env = {"LC_ALL=C.UTF-8", "TSAN_OPTIONS=halt_on_error=1"};
  o.utf8 = true;
  auto s = Session::start({program()}, o);
  EXPECT_TRUE(s->wait_until([](const Session& now) { return row_is_written(now, 3) && row_is_written(now, 13); },
                            wait_ms))
      << s->screen_text();
  return s;
}

TEST(Threads, WritersAndAKeyReaderKeepEverySequenceWhole) {
  auto s = start_with_writers();
  if (::testing::Test::HasFailure()) return;
  for (const char* key : {"a", "b", "c"}) {
    s->type(key);
    screentest::pump_for(*s, 60);
  }
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.row_text(23) == "touches 3"; }, wait_ms))
      << s->screen_text();
  s->type("q");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.row_text(25) == "fini"; }, wait_ms))
      << s->screen_text();
  for (int row = 1; row <= 25; ++row) {
    bool written = (row >= 3 && row <= 10) || (row >= 13 && row <= 20);
    if (written) {
      EXPECT_TRUE(row_is_written(*s, row)) << "row " << row << ": " << s->row_text(row);
    } else if (row != 23 && row != 25) {
      EXPECT_EQ(s->row_text(row), "") << "row " << row;
    }
  }
  s->type("\r");
  EXPECT_EQ(s->wait_exit(10000), 0) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

// The window changes size again and again while the threads write and
// the main thread waits for keys: what the resize handler records is read
// by every thread, and ThreadSanitizer finds no race in it.
TEST(Threads, ResizesWhileTheThreadsWriteRaceWithNothing) {
  auto s = start_with_writers();
  if (::testing::Test::HasFailure()) return;
  for (int i = 0; i < 20; ++i) {
    s->resize(i % 2 == 0 ? 70 : 80, 25);
    screentest::pump_for(*s, 20);
  }
  s->resize(80, 25);
  s->type("q");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.row_text(25) == "fini"; }, wait_ms))
      << s->screen_text();
  s->type("\r");
  EXPECT_EQ(s->wait_exit(10000), 0) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

// The program's first text comes from a thread while the main thread waits
// for a key, the terminal's cursor at column 4 of row 4: the thread asks
// and gets the position, and the key reader, woken by the answer it did
// not read, goes on waiting without holding the console.
TEST(Threads, AThreadsFirstTextAsksForThePositionWhileTheMainThreadWaits) {
  Options o;
  o.env = {"LC_ALL=C.UTF-8", "TSAN_OPTIONS=halt_on_error=1"};
  o.utf8 = true;
  auto s = Session::start({"/bin/sh", "-c", "printf '\\033[4;4H'; exec \"$0\" --first-text", program()}, o);
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.row_text(4) == "   hi 6,4"; }, wait_ms))
      << s->screen_text();
  s->type("a");
  s->type("q");
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.row_text(4) == "   hi 6,4 fin"; }, wait_ms))
      << s->screen_text();
  EXPECT_EQ(s->wait_exit(5000), 0) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

// ---------------------------------------------------------------- another thread's output during a dialogue

// The system's monotonic clock, which the program stamps its ticks with.
long long monotonic_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// How old the tick shown on the row is; -1 when the row shows none.
long long tick_age(const Session& s, int row) {
  static const std::regex tick("tick ([0-9]+)");
  std::smatch m;
  std::string text = s.row_text(row);
  if (!std::regex_match(text, m, tick)) return -1;
  return monotonic_ms() - std::stoll(m[1]);
}

// The program waits a while in its dialogue: the tick the thread wrote
// last shows at once, not at the next key.
void expect_ticks_shown(Session& s, int row, const char* during) {
  screentest::pump_for(s, 400);
  bool fresh = s.wait_until([row](const Session& now) {
    long long age = tick_age(now, row);
    return age >= 0 && age < 200;
  }, 1500);
  EXPECT_TRUE(fresh) << during << ": the tick is " << tick_age(s, row) << " ms old\n" << s.screen_text();
}

std::unique_ptr<Session> start_in(const std::vector<std::string>& args) {
  Options o;
  o.env = {"LC_ALL=C.UTF-8", "TSAN_OPTIONS=halt_on_error=1"};
  o.utf8 = true;
  std::vector<std::string> argv{program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Session::start(argv, o);
}

bool row_is(Session& s, int row, const std::string& text) {
  return s.wait_until([&](const Session& now) { return now.row_text(row) == text; }, wait_ms);
}

// A thread writes its ticks on row 22 (with std::cout, with WRITE, in a
// group of its own) while the main thread goes through the menu, number
// entry and a message: every wait shows the ticks at once, and every
// answer lands where the dialogue stands, whatever the thread moved.
class TicksDuringDialogues : public ::testing::TestWithParam<const char*> {};

TEST_P(TicksDuringDialogues, ShowAtOnceAndLeaveTheAnswersInPlace) {
  auto s = start_in({"--dialogues", GetParam()});
  ASSERT_TRUE(row_is(*s, 6, " Votre choix :")) << s->screen_text();
  expect_ticks_shown(*s, 22, "the menu");
  s->type("+");
  ASSERT_TRUE(row_is(*s, 6, " Votre choix : 1")) << s->screen_text();
  EXPECT_EQ(screentest::background_colour(s->cell(3, 3)), 6) << "entry 1 highlighted";
  expect_ticks_shown(*s, 22, "the menu, an entry highlighted");
  s->type("\r");
  ASSERT_TRUE(row_is(*s, 8, "Choix 1. Nombre :")) << s->screen_text();
  expect_ticks_shown(*s, 22, "number entry");
  s->type("42");
  ASSERT_TRUE(row_is(*s, 8, "Choix 1. Nombre : 42")) << s->screen_text();
  expect_ticks_shown(*s, 22, "number entry, two digits typed");
  s->type("\r");
  ASSERT_TRUE(row_is(*s, 9, "Lu 42")) << s->screen_text();
  ASSERT_TRUE(row_is(*s, 10, "Message")) << s->screen_text();
  expect_ticks_shown(*s, 22, "the message's wait for Enter");
  s->type("x");
  s->type("\r");
  ASSERT_TRUE(row_is(*s, 11, "fini")) << s->screen_text();
  EXPECT_EQ(s->row_text(10), "Message");
  EXPECT_EQ(screentest::background_colour(s->cell(40, 10)), 1) << "the band stays whole";
  for (int row : {1, 7, 12, 21, 23})
    EXPECT_EQ(s->row_text(row), "") << "row " << row;
  s->type("\r");
  EXPECT_EQ(s->wait_exit(10000), 0) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

INSTANTIATE_TEST_SUITE_P(Threads, TicksDuringDialogues, ::testing::Values("stream", "write", "group"),
                         [](const auto& info) { return std::string(info.param); });

// A thread writes its ticks in groups, their stamps through printf, while
// the main thread writes its own row with printf: nothing of the main
// thread's lands in a group, nothing of a group on the main thread's
// row, and neither waits for the other in a way that could hang on
// stdout's lock. Then the main thread waits for a key inside a group of
// its own: the ticks go on showing, and the answer comes after the
// question, where the group left the cursor.
TEST(Threads, AGroupBelongsToTheThreadThatOpenedIt) {
  auto s = start_in({"--groups"});
  ASSERT_TRUE(row_is(*s, 8, "question ?")) << s->screen_text();
  EXPECT_EQ(s->row_text(5), "main 000599");
  static const std::regex tick("tick [0-9]+");
  EXPECT_TRUE(std::regex_match(s->row_text(20), tick)) << s->row_text(20);
  for (int row = 1; row <= 25; ++row) {
    if (row != 5 && row != 8 && row != 20) {
      EXPECT_EQ(s->row_text(row), "") << "row " << row;
    }
  }
  expect_ticks_shown(*s, 20, "a key awaited inside the main thread's group");
  s->type("a");
  ASSERT_TRUE(row_is(*s, 10, "fini")) << s->screen_text();
  EXPECT_EQ(s->row_text(8), "question ? reponse a");
  EXPECT_TRUE(std::regex_match(s->row_text(20), tick)) << s->row_text(20);
  s->type("\r");
  EXPECT_EQ(s->wait_exit(10000), 0) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

}  // namespace
