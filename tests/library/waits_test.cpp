// A program's own waits through the console, on a pty: keys with a
// deadline and a test for a waiting key, right with keys typed ahead,
// split across reads and typed before the encoding check's answer; its
// own poll() of READKEY_FD(); dialogues that its SIGINT handler or another
// thread ends, and resizes and continues repainted whichever thread their
// signal lands on; a resize handler that prints while another thread holds
// stdout's lock; a hidden cursor given back on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace {

using screentest::Options;
using screentest::Session;
using screentest::wait_ms;

std::string program() { return screentest::under_test("WAITS", WAITS_PATH); }

std::unique_ptr<Session> start(const std::vector<std::string>& args, Options o = {}) {
  if (o.env.empty()) o.env = {"LC_ALL=C.UTF-8"};
  o.env.push_back("TSAN_OPTIONS=halt_on_error=1");
  o.utf8 = true;
  std::vector<std::string> argv{program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Session::start(argv, o);
}

struct Key {
  int code;
  int frame;
};

// The keys row 3 shows, as " code/frame" each.
std::vector<Key> keys_shown(const Session& s) {
  static const std::regex one(" ([0-9]+)/([0-9]+)");
  std::vector<Key> keys;
  std::string row = s.row_text(3);
  for (std::sregex_iterator i(row.begin(), row.end(), one), end; i != end; ++i)
    keys.push_back({std::stoi((*i)[1]), std::stoi((*i)[2])});
  return keys;
}

std::vector<int> codes_of(const std::vector<Key>& keys) {
  std::vector<int> codes;
  for (const Key& k : keys) codes.push_back(k.code);
  return codes;
}

bool frames_go_on(Session& s) {
  return s.wait_until([](const Session& now) { return now.row_text(1).rfind("image ", 0) == 0; }, wait_ms);
}

void quit(Session& s) {
  s.type("q");
  EXPECT_EQ(s.wait_exit(wait_ms), 0) << s.screen_text();
  screentest::expect_mode_restored(s);
}

// ---------------------------------------------------------------- keys

struct KeysCase {
  const char* name;
  std::vector<std::string> pieces;  // typed one after the other
  int gap_ms;
  std::vector<int> codes;
  bool one_frame;  // every key comes in the frame it was typed in
};


const KeysCase keys_cases[] = {
    {"ThreeKeysInOneWrite", {"klm"}, 0, {107, 108, 109}, true},
    {"ThreeKeysApart", {"k", "l", "m"}, 30, {107, 108, 109}, false},
    {"ASequenceSplitAcrossReads", {"\x1b[", "A"}, 3, {0, 72}, false},
    {"ASequenceAndKeysInOneWrite", {"\x1b[Bxy"}, 0, {0, 80, 'x', 'y'}, true},
    {"EscapeAlone", {"\x1b"}, 0, {27}, false},
    {"EscapeThenAKeyLongAfter", {"\x1b", "x"}, 150, {27, 'x'}, false},
};

struct WaitCase {
  const char* how;
  KeysCase keys;
};

std::ostream& operator<<(std::ostream& os, const WaitCase& c) { return os << c.how << "_" << c.keys.name; }

class Waits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(Waits, GiveEveryKeyAtOnceInOrder) {
  const WaitCase& c = GetParam();
  auto s = start({c.how});
  ASSERT_TRUE(frames_go_on(*s)) << s->screen_text();
  for (std::size_t i = 0; i < c.keys.pieces.size(); ++i) {
    if (i > 0) screentest::pump_for(*s, c.keys.gap_ms);
    s->type(c.keys.pieces[i]);
  }
  std::size_t count = c.keys.codes.size();
  ASSERT_TRUE(s->wait_until([&](const Session& now) { return keys_shown(now).size() >= count; }, wait_ms))
      << s->screen_text();
  std::vector<Key> keys = keys_shown(*s);
  EXPECT_EQ(codes_of(keys), c.keys.codes) << s->row_text(3);
  if (c.keys.one_frame) {
    for (const Key& k : keys) EXPECT_EQ(k.frame, keys.front().frame) << s->row_text(3);
  }
  quit(*s);
}

std::vector<WaitCase> wait_cases() {
  std::vector<WaitCase> cases;
  for (const char* how : {"within", "pressed", "poll"})
    for (const KeysCase& k : keys_cases) cases.push_back({how, k});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Library, Waits, ::testing::ValuesIn(wait_cases()), [](const auto& info) {
  return std::string(info.param.how) + "_" + info.param.keys.name;
});

// The frames go on while nothing is typed: the deadline is kept.
TEST(Waits, ADeadlineWithNoKeyRunsOut) {
  auto s = start({"within"});
  ASSERT_TRUE(frames_go_on(*s)) << s->screen_text();
  EXPECT_TRUE(s->wait_for_text("image 5", wait_ms)) << s->screen_text();
  quit(*s);
}

// In a locale that names no encoding, keys typed before the terminal
// answers the check: the ASCII ones come at once, the accented one as the
// answer says, all in the order typed, and the frames go on meanwhile.
class BeforeTheAnswer : public ::testing::TestWithParam<const char*> {};

TEST_P(BeforeTheAnswer, KeysComeInOrderAsTheAnswerSays) {
  Options o;
  o.env = {"LC_ALL=C"};
  o.answer_delay_ms = 300;
  auto s = start({GetParam()}, o);
  s->type("a\xc3\xa9" "b");
  ASSERT_TRUE(s->wait_until([](const Session& now) { return keys_shown(now).size() >= 3; }, wait_ms))
      << s->screen_text();
  EXPECT_EQ(codes_of(keys_shown(*s)), (std::vector<int>{'a', 0xe9, 'b'})) << s->row_text(3);
  quit(*s);
}

INSTANTIATE_TEST_SUITE_P(Library, BeforeTheAnswer, ::testing::Values("within", "pressed", "poll"));

// ---------------------------------------------------------------- dialogues

class Stopping : public ::testing::TestWithParam<const char*> {};

// Each dialogue waits until the program's SIGINT handler, or a thread of
// its own, calls STOP_WAITING; the signal lands on the waiting thread, on
// another one, or is taken by a thread that calls it.
TEST_P(Stopping, EndsEveryDialogueAndWait) {
  auto s = start({"dialogues", GetParam()});
  auto step = [&](const char* shown, const char* then) {
    ASSERT_TRUE(s->wait_for_text(shown, wait_ms)) << s->screen_text();
    screentest::pump_for(*s, 50);
    kill(s->pid(), SIGINT);
    ASSERT_TRUE(s->wait_for_text(then, wait_ms)) << shown << "\n" << s->screen_text();
  };
  step("Votre choix", "menu 0");
  step("nombre ? ", "nombre []");
  ASSERT_TRUE(s->wait_for_text("controle ? ", wait_ms));
  s->type("12\r");
  step("Le nombre doit", "controle []");
  step("message", "message fin");
  step("message fin", "within -2");
  step("within -2", "readkey 4 woken 1");
  ASSERT_TRUE(s->wait_for_text("fin", wait_ms));
  s->type("x");
  EXPECT_EQ(s->wait_exit(wait_ms), 0) << s->screen_text();
  screentest::expect_mode_restored(*s);
}

// A resize and a continue while the menu waits: drawn again at once,
// without a key, whichever thread the signal lands on.
TEST_P(Stopping, ResizesAndContinuesRepaintAtOnce) {
  Options o;
  o.resize_clears = true;
  auto s = start({"dialogues", GetParam()}, o);
  ASSERT_TRUE(s->wait_for_text("Votre choix", wait_ms)) << s->screen_text();
  s->settle(100);
  s->resize(70, 25);
  EXPECT_TRUE(s->wait_for_text("Votre choix", 3000)) << "no repaint after the resize\n" << s->screen_text();
  s->settle(100);
  std::size_t before = s->raw_output().size();
  kill(s->pid(), SIGSTOP);
  screentest::pump_for(*s, 50);
  kill(s->pid(), SIGCONT);
  EXPECT_TRUE(s->wait_until([&](const Session& now) { return now.raw_output().find("Votre choix", before) != std::string::npos; },
                            3000))
      << "no repaint after the continue";
  kill(s->pid(), SIGINT);
  EXPECT_TRUE(s->wait_for_text("menu 0", wait_ms)) << s->screen_text();
}

INSTANTIATE_TEST_SUITE_P(Library, Stopping, ::testing::Values("", "elsewhere", "thread"), [](const auto& info) {
  std::string where = info.param;
  return where.empty() ? std::string("OnTheWaitingThread") : where == "elsewhere" ? std::string("OnAnotherThread")
                                                                                  : std::string("FromAThread");
});

// ---------------------------------------------------------------- locks

// A thread holds stdout's lock across two prints while the main thread
// waits for a key and its resize handler prints: the window changes size
// again and again, and the program still ends when asked.
TEST(Locks, AResizeHandlerThatPrintsNeverWaitsWithTheConsolesLockHeld) {
  auto s = start({"stdio-lock"});
  ASSERT_TRUE(s->wait_for_text("suite", wait_ms)) << s->screen_text();
  for (int i = 0; i < 600; ++i) {
    s->resize(i % 2 == 0 ? 70 : 80, 25);
    screentest::pump_for(*s, 1);
    if (s->exited()) break;
  }
  s->resize(80, 25);
  EXPECT_TRUE(s->wait_for_text("redessins", wait_ms)) << s->screen_text();
  s->type("q");
  int status = s->wait_exit(10000);
  EXPECT_EQ(status, 0) << (status == -1 ? "stuck: the program no longer answers\n" : "") << s->screen_text();
}

// ---------------------------------------------------------------- cursor

std::unique_ptr<Session> hidden_cursor() {
  auto s = start({"cursor"});
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.row_text(1) == "cache" && !now.cursor_visible(); },
                            wait_ms))
      << s->screen_text();
  return s;
}

TEST(Cursor, HiddenAndShownOnRequest) {
  auto s = hidden_cursor();
  s->type("v");
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.cursor_visible(); }, wait_ms));
  s->type("h");
  EXPECT_TRUE(s->wait_until([](const Session& now) { return !now.cursor_visible(); }, wait_ms));
  quit(*s);
  EXPECT_TRUE(s->cursor_visible());
}

TEST(Cursor, ShownAgainWhenASignalEndsTheProgram) {
  auto s = hidden_cursor();
  kill(s->pid(), SIGTERM);
  int status = s->wait_exit(wait_ms);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(s->cursor_visible());
  screentest::expect_mode_restored(*s);
}

TEST(Cursor, ShownWhileDetachedAndHiddenAgainOnAttach) {
  auto s = hidden_cursor();
  s->type("d");
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.cursor_visible() && now.row_text(1) == "cache detache"; },
                            wait_ms))
      << s->screen_text();
  s->type("a\r");  // in line mode
  EXPECT_TRUE(s->wait_until([](const Session& now) { return !now.cursor_visible() && now.row_text(2) == " attache"; },
                            wait_ms))
      << s->screen_text();
  quit(*s);
  EXPECT_TRUE(s->cursor_visible());
}

// Stopped by the shell, the cursor is the shell's; continued, hidden again.
TEST(Cursor, ShownWhileStoppedAndHiddenAgainOnTheContinue) {
  std::string marks = ::testing::TempDir() + "waits_stopped";
  std::remove(marks.c_str());
  std::string script = "set -m; \"$0\" cursor; echo arrete > " + marks + "; read x; fg; echo fin=$?";
  Options o;
  o.env = {"LC_ALL=C.UTF-8"};
  o.utf8 = true;
  auto s = Session::start({"bash", "--norc", "--noprofile", "-c", script, program()}, o);
  ASSERT_TRUE(s->wait_until([](const Session& now) { return now.row_text(1) == "cache" && !now.cursor_visible(); },
                            wait_ms))
      << s->screen_text();
  pid_t shown = screentest::child_of(s->pid());
  ASSERT_GT(shown, 0);
  kill(shown, SIGTSTP);
  for (int i = 0; i < 500 && std::ifstream(marks).peek() == EOF; ++i) screentest::pump_for(*s, 10);
  ASSERT_NE(std::ifstream(marks).peek(), EOF) << "the shell never saw the program stop";
  EXPECT_TRUE(s->wait_until([](const Session& now) { return now.cursor_visible(); }, wait_ms));
  s->type("\n");
  EXPECT_TRUE(s->wait_until([](const Session& now) { return !now.cursor_visible(); }, wait_ms)) << s->screen_text();
  s->type("q");
  EXPECT_TRUE(s->wait_for_text("fin=0", wait_ms)) << s->screen_text();
  EXPECT_TRUE(s->cursor_visible());
}

}  // namespace
