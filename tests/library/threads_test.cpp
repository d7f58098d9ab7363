// A library program whose threads write with std::cout and printf while
// the main thread reads keys: every sequence stays whole, and the screen
// ends as the last write of each row left it. Built with ThreadSanitizer
// too (the "tsan" preset), where a race ends the program with status 66.
#include <gtest/gtest.h>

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

}  // namespace
