// Reading key codes from a descriptor, here the read end of a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crt/keys.hpp"
#include "crt/reader.hpp"

namespace crt = quinvel::crt;

namespace {

using Codes = std::vector<int>;
using namespace std::chrono_literals;

// A key reader on a pipe of its own: what is written on the pipe, its
// input ended, and every code read up to the end. Both ends are closed
// with it.
struct ReaderOnPipe {
  crt::KeyReader reader;
  int read_fd = -1;
  int write_fd = -1;

  explicit ReaderOnPipe(bool utf8 = false) { open(utf8); }
  ~ReaderOnPipe() { close_both(); }
  ReaderOnPipe(const ReaderOnPipe&) = delete;
  ReaderOnPipe& operator=(const ReaderOnPipe&) = delete;

  // True once every byte is written.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write_fd >= 0 ? write(write_fd, bytes.data(), bytes.size()) : -1;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void end_input() {
    if (write_fd >= 0) close(write_fd);
    write_fd = -1;
  }
  void close_both() {
    end_input();
    if (read_fd >= 0) close(read_fd);
    read_fd = -1;
  }
  // A fresh pipe, and the reader reset on it.
  void open(bool utf8) {
    close_both();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_fd = fds[0];
      write_fd = fds[1];
    }
    crt::reader_reset(reader, read_fd, utf8);
  }
  Codes rest() {
    Codes codes;
    std::uint8_t code = 0;
    while (crt::reader_next_key(reader, code)) codes.push_back(code);
    return codes;
  }
};

class PipeReader : public testing::Test {
 protected:
  void SetUp() override {
    pipe_.open(false);
    ASSERT_GE(read_fd_, 0);
  }
  void TearDown() override { pipe_.close_both(); }

  void send(std::string_view bytes) { ASSERT_TRUE(pipe_.send(bytes)); }
  void close_input() { pipe_.end_input(); }
  int next() {
    std::uint8_t code = 0;
    if (!crt::reader_next_key(reader_, code)) return -1;
    return code;
  }
  Codes next(int count) {
    Codes codes;
    for (int i = 0; i < count; ++i) codes.push_back(next());
    return codes;
  }
  // Every code up to the end of input.
  Codes rest() { return pipe_.rest(); }

  // Writes the pieces one after the other, `gap` apart, then ends the input;
  // gives every code read up to the end.
  Codes rest_of_pieces(const std::vector<std::string>& pieces, std::chrono::milliseconds gap) {
    // The writing needs its own thread because the reader has to be waiting already while the
    // pauses pass; its waits are what the callers test.
    std::thread writer([&] {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        send(pieces[i]);
      }
      close_input();
    });
    Codes codes = rest();
    // The thread uses `pieces`, `gap` and write_fd_ by reference, so it has to be finished before
    // this returns and TearDown looks at write_fd_.
    writer.join();
    return codes;
  }

  ReaderOnPipe pipe_;
  crt::KeyReader& reader_ = pipe_.reader;
  const int& read_fd_ = pipe_.read_fd;
};

// Writes the pieces on a pipe of their own, one after the other, `gap`
// apart, then ends the input; gives every code a reader reads up to the end.
Codes keys_of(const std::vector<std::string>& pieces, std::chrono::milliseconds gap, bool utf8 = false) {
  ReaderOnPipe pipe(utf8);
  if (pipe.read_fd < 0) return {};
  std::thread writer([&] {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(gap);
      pipe.send(pieces[i]);
    }
    pipe.end_input();
  });
  Codes codes = pipe.rest();
  writer.join();
  return codes;
}

// The wait after Escape, seen from outside: what counts is that a terminal's
// sequence, its bytes a few milliseconds apart, is one key, and that keys
// typed by hand after Escape are keys of their own.
TEST_F(PipeReader, ASequenceWithItsBytesAFewMillisecondsApartIsOneKey) {
  EXPECT_EQ(keys_of({"\x1b", "[", "A"}, 3ms), (Codes{0, 72}));
}

TEST_F(PipeReader, BytesTypedByHandAfterEscapeAreKeysOfTheirOwn) {
  // 40 ms is well past the 10 ms an Escape is held, so 27 is out before '[' comes, and '[' and 'A'
  // have no sequence left to join.
  EXPECT_EQ(keys_of({"\x1b", "[", "A"}, 40ms), (Codes{27, '[', 'A'}));
}

// rxvt-unicode's Alt with a special key: Escape and the key's sequence in
// one burst. Escapes typed by hand, or with the rest long after them, are
// Escape twice.
TEST_F(PipeReader, EscapeAndAKeysSequenceInOneBurstIsAltWithTheKey) {
  EXPECT_EQ(keys_of({"\x1b\x1b[A"}, 0ms), (Codes{0, 152}));
  EXPECT_EQ(keys_of({"\x1b", "\x1b[3~"}, 2ms), (Codes{0, 163}));
  EXPECT_EQ(keys_of({"\x1b", "\x1b", "[", "11~"}, 2ms), (Codes{0, 104}));
}

TEST_F(PipeReader, TwoEscapesWithoutAKeysSequenceInTheSameBurstAreEscapeTwice) {
  EXPECT_EQ(keys_of({"\x1b\x1b"}, 0ms), (Codes{27, 27}));
  EXPECT_EQ(keys_of({"\x1b\x1b", "[A"}, 40ms), (Codes{27, 27, '[', 'A'}));
  EXPECT_EQ(keys_of({"\x1b", "\x1b", "[A"}, 40ms), (Codes{27, 27, '[', 'A'}));
  EXPECT_EQ(keys_of({"\x1b\x1b", "\x1b[A"}, 40ms), (Codes{27, 27, 0, 72}));
}

// st's Ctrl+Delete, "ESC [ M", is also how an X10 mouse report begins: the
// keys typed after it are keys.
TEST_F(PipeReader, KeysTypedAfterCtrlDeleteAreKeys) {
  EXPECT_EQ(keys_of({"\x1b[M", "abc"}, 40ms), (Codes{0, 147, 'a', 'b', 'c'}));
  EXPECT_EQ(keys_of({"\x1b[M", "\x1b[M", "x"}, 40ms), (Codes{0, 147, 0, 147, 'x'}));
}

// Strings and reports that an earlier program's terminal modes bring in:
// no key, whether they come in one read or in pieces within the wait.
struct DroppedCase {
  const char* name;
  // One test joins the pieces into a single write, the other sends them one by one, so each entry
  // is checked both whole and cut at the places given here.
  std::vector<std::string> pieces;
  bool utf8;
};

// An X10 mouse report is ESC [ M and three more bytes of any value. That is why an Escape among
// them must not start a new sequence, and why 0xc3 0xa9 must not be joined into the key 233 even
// with utf8 set.
const DroppedCase dropped_cases[] = {
    {"OSC ended by BEL", {"\x1b]0;ti", "tle\a"}, false},
    {"OSC ended by ST", {"\x1b]11;rgb:0/0/0\x1b", "\\"}, false},
    {"OSC cut after its introducer", {"\x1b]", "0;title\a"}, false},
    {"OSC cut after Escape", {"\x1b", "]0;title\a"}, false},
    {"DCS", {"\x1bP1$r", "0m\x1b\\"}, false},
    {"SOS", {"\x1bX", "text\x1b\\"}, false},
    {"PM", {"\x1b^te", "xt\x1b\\"}, false},
    {"APC", {"\x1b_text", "\x1b\\"}, false},
    {"OSC longer than a read", {"\x1b]0;" + std::string(600, 't'), std::string(600, 'u') + "\a"}, false},
    {"X10 mouse", {"\x1b[M", " !!"}, false},
    {"X10 mouse cut in its coordinates", {"\x1b[M ", "!!"}, false},
    {"X10 mouse with UTF-8-like coordinates", {"\x1b[M \xc3", "\xa9"}, true},
    {"X10 mouse with Escape as a coordinate", {"\x1b[M", "\x1b", "!!"}, false},
    {"SGR mouse press", {"\x1b[<0;12", ";40M"}, false},
    {"SGR mouse release", {"\x1b[", "<0;12;40m"}, false},
    {"SGR mouse far right", {"\x1b[<35;1234;", "5678M"}, false},
    {"focus in", {"\x1b[", "I"}, false},
    {"focus out", {"\x1b", "[O"}, false},
};

TEST_F(PipeReader, StringsAndReportsInOneReadAreNoKeys) {
  for (const DroppedCase& c : dropped_cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (const std::string& piece : c.pieces) bytes += piece;
    // The 'a' and 'z' around the sequence show both kinds of mistake: bytes that leak out as keys
    // appear between them, and a sequence that runs on too far swallows the 'z'.
    EXPECT_EQ(keys_of({"a" + bytes + "z"}, 0ms, c.utf8), (Codes{'a', 'z'}));
  }
}

TEST_F(PipeReader, StringsAndReportsInPiecesWithinTheWaitAreNoKeys) {
  for (const DroppedCase& c : dropped_cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces = {"a"};
    pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
    pieces.push_back("z");
    // Each gap of 2 ms is shorter than the 10 ms wait, also the one between the 'a' and the
    // sequence and the one before the 'z'.
    EXPECT_EQ(keys_of(pieces, 2ms, c.utf8), (Codes{'a', 'z'}));
  }
}

TEST_F(PipeReader, BytesComeOutAsKeyCodes) {
  // In order: 'a' is itself, ESC [ A gives the pair 0, 72, 'b' is itself, 0x7f becomes 8, the
  // carriage return stays 13, and Escape with 'x' right behind it is Alt+X, the pair 0, 45.
  send("a\x1b[Ab\x7f\r\x1bx");
  close_input();
  EXPECT_EQ(rest(), (Codes{'a', 0, 72, 'b', 8, 13, 0, 45}));
}

TEST_F(PipeReader, ASequenceWrittenAtOnceIsOneKey) {
  send("\x1b[A");
  // The write end is still open, so the key has to come out without an end of input to push it.
  EXPECT_EQ(next(2), (Codes{0, 72}));
}

// A terminal's sequence gets 10 ms after its Escape to come in whole.
TEST_F(PipeReader, ALoneEscapeIsHeldForTheWaitThenDelivered) {
  constexpr auto escape_wait = 10ms;
  send("\x1b");
  // The clock starts after the Escape is in the pipe but before the reader is asked, so the time
  // measured includes the reader's whole wait.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(next(), 27);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, escape_wait);
}

TEST_F(PipeReader, BytesAfterTheWaitAreOrdinaryKeys) {
  send("\x1b");
  // Reading the 27 before sending more makes sure the wait is over, whatever the speed of the
  // machine.
  EXPECT_EQ(next(), 27);
  send("[A");
  EXPECT_EQ(next(2), (Codes{'[', 'A'}));
}

TEST_F(PipeReader, BytesLongAfterEscapeAreOrdinaryKeys) {
  std::thread writer([this] {
    // Unlike the test above, the reader is already inside one unbroken reading loop when the 200
    // ms pass, and has to give up the Escape by itself.
    send("\x1b");
    std::this_thread::sleep_for(200ms);
    send("[A");
    close_input();
  });
  Codes codes = rest();
  writer.join();
  EXPECT_EQ(codes, (Codes{27, '[', 'A'}));
}

TEST_F(PipeReader, ASequenceGoesOnInTheNextRead) {
  send("a\x1b");
  // One read can bring both the 'a' and the Escape. Delivering 'a' must leave the Escape held, so
  // that "[B" from a later read completes it to 0, 80.
  EXPECT_EQ(next(), 'a');
  send("[B");
  EXPECT_EQ(next(2), (Codes{0, 80}));
}

TEST_F(PipeReader, MoreBytesThanTheBufferHolds) {
  // 255 letters make the Escape byte 256 and put "[A" behind it, so a read of 256 bytes would cut
  // the arrow just after its Escape. The 300 letters that follow make the input, 561 bytes in all,
  // span several such reads.
  std::string bytes(255, 'x');
  bytes += "\x1b[A";
  bytes += std::string(300, 'y');
  bytes += "\x1b[B";
  send(bytes);
  close_input();
  Codes expected(255, 'x');
  expected.insert(expected.end(), {0, 72});
  expected.insert(expected.end(), 300, 'y');
  expected.insert(expected.end(), {0, 80});
  EXPECT_EQ(rest(), expected);
}

TEST_F(PipeReader, EndOfInputAfterEverything) {
  send("ab");
  close_input();
  EXPECT_EQ(next(3), (Codes{'a', 'b', -1}));
  // The end of input lasts: asking again gives the same answer.
  EXPECT_EQ(next(), -1);
}

TEST_F(PipeReader, EndOfInputWithNothing) {
  close_input();
  EXPECT_EQ(next(), -1);
}

TEST_F(PipeReader, OpenSequencesAtTheEndAreDeliveredFirst) {
  struct EndCase {
    std::string bytes;
    bool utf8;
    Codes codes;
  };
  const EndCase cases[] = {
      {"x\x1b", false, {'x', 27}},
      {"\x1b[", false, {0, 26}},
      {"\x1b[1;", false, {0, 26, '1', ';'}},
      {"\xc3", true, {195}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    ReaderOnPipe pipe(c.utf8);
    ASSERT_GE(pipe.read_fd, 0);
    ASSERT_TRUE(pipe.send(c.bytes));
    pipe.end_input();
    EXPECT_EQ(pipe.rest(), c.codes);
    std::uint8_t code = 0;
    EXPECT_FALSE(crt::reader_next_key(pipe.reader, code));
  }
}

TEST_F(PipeReader, Utf8ReaderJoinsTheTwoBytes) {
  // SetUp made a single-byte reader. It is set up again on the same descriptor before any byte is
  // sent, so nothing read earlier can be lost. 0xc3 0xa9 then gives 3 * 64 + 41 = 233, and 0xc2
  // 0xa0 gives 2 * 64 + 32 = 160.
  crt::reader_reset(reader_, read_fd_, true);
  send("\xc3\xa9\xc2\xa0");
  close_input();
  EXPECT_EQ(rest(), (Codes{233, 160}));
}

TEST_F(PipeReader, CursorReportAmongTypedKeys) {
  send("ab\x1b[3;7Rc");
  int row = 0, col = 0;
  // The 2000 is an upper limit in milliseconds. The keys on both sides of the report must stay in
  // the reader in their order, for rest() to find.
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 7);
  close_input();
  EXPECT_EQ(rest(), (Codes{'a', 'b', 'c'}));
}

TEST_F(PipeReader, CursorReportAmongSpecialKeys) {
  // Arrows and the report all begin with ESC [, so the report must be told from them by the rest
  // of its bytes, and the arrows must stay whole pairs.
  send("\x1b[A\x1b[24;80R\x1b[B");
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 24);
  EXPECT_EQ(col, 80);
  close_input();
  EXPECT_EQ(rest(), (Codes{0, 72, 0, 80}));
}

TEST_F(PipeReader, CursorReportArrivingInPieces) {
  std::thread writer([this] {
    send("ab\x1b[3");
    std::this_thread::sleep_for(30ms);
    send(";7");
    std::this_thread::sleep_for(30ms);
    send("Rc");
  });
  int row = 0, col = 0;
  bool found = crt::reader_await_cursor_report(reader_, 5000, row, col);
  // The join comes before the ASSERT, because a failed ASSERT returns from the test, and
  // destroying a thread that was not joined ends the whole program.
  writer.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 7);
  close_input();
  EXPECT_EQ(rest(), (Codes{'a', 'b', 'c'}));
}

TEST_F(PipeReader, NoCursorReportKeepsTheKeys) {
  send("xy\x1b[A");
  int row = 0, col = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(crt::reader_await_cursor_report(reader_, 50, row, col));
  // The limit is 50 ms; 5 ms less is accepted to allow for rounding between the clocks.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  close_input();
  EXPECT_EQ(rest(), (Codes{'x', 'y', 0, 72}));
}

TEST_F(PipeReader, NoCursorReportWhenTheInputEnds) {
  send("q");
  close_input();
  int row = 0, col = 0;
  EXPECT_FALSE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(rest(), (Codes{'q'}));
}

TEST_F(PipeReader, ReportBegunInAnEarlierRead) {
  send("a\x1b");
  EXPECT_EQ(next(), 'a');
  // The Escape was already taken in with the 'a', so the await has to join what the reader holds
  // with the bytes still in the pipe.
  send("[5;6Rz");
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 6);
  close_input();
  EXPECT_EQ(rest(), (Codes{'z'}));
}

// A report expected: the console asked with "ESC [ 6 n" and reads on.
TEST_F(PipeReader, ExpectedReportsAreTakenOutOfTheKeys) {
  crt::reader_expect_report(reader_);
  crt::reader_expect_report(reader_);
  send("a\x1b[1;2R\x1b[A\x1b[3;4Rb");
  close_input();
  // Reading the keys takes the reports out on the way. They are kept in order of arrival, so the
  // takes below give 1;2 first, then 3;4, then nothing.
  EXPECT_EQ(rest(), (Codes{'a', 0, 72, 'b'}));
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_take_report(reader_, row, col));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);
  ASSERT_TRUE(crt::reader_take_report(reader_, row, col));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 4);
  EXPECT_FALSE(crt::reader_take_report(reader_, row, col));
  EXPECT_EQ(reader_.decoder.reports_expected, 0);
}

TEST_F(PipeReader, AReportSplitAfterItsEscapeIsStillTakenOutWhole) {
  crt::reader_expect_report(reader_);
  // 30 ms would be long enough to release an Escape typed by hand as a key. An expected report
  // makes the reader hold it longer.
  EXPECT_EQ(rest_of_pieces({"\x1b", "[14;40Rz"}, 30ms), (Codes{'z'}));
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_take_report(reader_, row, col));
  EXPECT_EQ(row, 14);
  EXPECT_EQ(col, 40);
}

TEST_F(PipeReader, AReportInManyPiecesIsStillTakenOutWhole) {
  crt::reader_expect_report(reader_);
  // From the Escape to the 'R' there are five gaps, 150 ms in all, so no piece may end the
  // sequence early just because the next is slow.
  EXPECT_EQ(rest_of_pieces({"x\x1b", "[", "14", ";", "40", "R", "y"}, 30ms), (Codes{'x', 'y'}));
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_take_report(reader_, row, col));
  EXPECT_EQ(row, 14);
  EXPECT_EQ(col, 40);
}

// Past the deadline a report is still owed: it is never keys, whole or in
// pieces. Only a terminal silent for long gets the short Escape wait back,
// and even then a whole report is taken out.
TEST_F(PipeReader, PastTheReportDeadlineAReportOwedIsNoKey) {
  struct LateCase {
    const char* name;
    // How far in the past the deadline lies when the reading starts.
    long long deadline_ago_ms;
    std::vector<std::string> pieces;
    Codes codes;
    // Whether the report is recognised and can be taken; if not, its bytes come out as keys.
    bool taken;
  };
  const LateCase cases[] = {
      {"just past, split after the Escape", 1, {"\x1b", "[14;40Rz"}, {'z'}, true},
      {"just past, split in the numbers", 1, {"\x1b[1", "4;40Rz"}, {'z'}, true},
      {"long past, whole", crt::late_answer_ms + 1000, {"\x1b[14;40Rz"}, {'z'}, true},
      {"long past, split after the Escape", crt::late_answer_ms + 1000, {"\x1b", "[14;40R"},
       {27, '[', '1', '4', ';', '4', '0', 'R'}, false},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework runs these two once for a whole test. Each case needs a new pipe and reader,
    // as rest_of_pieces closes the write end.
    TearDown();
    SetUp();
    // Setting the fields directly puts the deadline in the past without having to wait for it.
    reader_.decoder.reports_expected = 1;
    reader_.report_deadline_ms = crt::reader_clock_ms() - c.deadline_ago_ms;
    EXPECT_EQ(rest_of_pieces(c.pieces, 40ms), c.codes);
    int row = 0, col = 0;
    EXPECT_EQ(crt::reader_take_report(reader_, row, col), c.taken);
    // A report that came out as keys does not count as an answer, so it is still owed.
    EXPECT_EQ(reader_.decoder.reports_expected, c.taken ? 0 : 1);
  }
}

// Reports nobody awaits any more are taken out when they come, dropped, and
// never taken for the answer to a later query.
TEST_F(PipeReader, ForgottenReportsAreDroppedAndNotTakenForLaterOnes) {
  crt::reader_expect_report(reader_);
  crt::reader_expect_report(reader_);
  crt::reader_forget_reports(reader_);
  crt::reader_expect_report(reader_);
  // Three reports are owed, the first two of them forgotten. Answers come in the order of the
  // queries, so 1;1 and 1;2 are dropped and 7;8 belongs to the query made after the forgetting.
  send("a\x1b[1;1Rb\x1b[1;2R\x1b[7;8Rc");
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 8);
  close_input();
  EXPECT_EQ(rest(), (Codes{'a', 'b', 'c'}));
  EXPECT_EQ(reader_.decoder.reports_expected, 0);
  EXPECT_FALSE(crt::reader_take_report(reader_, row, col));
}

// At the end the reports owed are awaited for a bounded time and dropped,
// with whatever was typed meanwhile.
TEST_F(PipeReader, SettlingTakesTheReportsOwedAndDropsTheKeys) {
  crt::reader_expect_report(reader_);
  std::thread writer([this] {
    // The report is cut after its Escape by 50 ms, so settling must wait for the rest and not take
    // the Escape for a key.
    send("ab\x1b");
    std::this_thread::sleep_for(50ms);
    send("[3;4R");
  });
  EXPECT_TRUE(crt::reader_settle_reports(reader_, 1000));
  writer.join();
  // Sent after settling, the 'z' shows that the 'a' and 'b' are gone and that the reader still
  // works.
  send("z");
  close_input();
  EXPECT_EQ(rest(), (Codes{'z'}));
}

TEST_F(PipeReader, SettlingASilentTerminalGivesUpInTime) {
  crt::reader_expect_report(reader_);
  send("ab");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(crt::reader_settle_reports(reader_, 100));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 95ms);
  // The upper bound is loose so that a busy machine passes, yet it still shows that the 100 ms
  // limit holds.
  EXPECT_LT(waited, 400ms);
}

TEST_F(PipeReader, EscapeTypedWhileAReportIsExpectedWaitsForTheDeadline) {
  reader_.decoder.reports_expected = 1;
  reader_.report_deadline_ms = crt::reader_clock_ms() + 150;
  send("\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(next(), 27);
  auto waited = std::chrono::steady_clock::now() - start;
  // The deadline is 150 ms away. The bound of 100 ms leaves room for delays before the clock
  // starts, and is still ten times the usual wait for an Escape.
  EXPECT_GE(waited, 100ms);
}

// Once the reports owed are forgotten, nobody waits for them: an Escape
// waits only as long as for a late report's next piece.
TEST_F(PipeReader, EscapeTypedAfterTheReportsAreForgottenWaitsForAPieceOnly) {
  crt::reader_expect_report(reader_);
  crt::reader_forget_reports(reader_);
  send("\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(next(), 27);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::milliseconds(crt::key_report_wait_ms / 2));
}

// While the encoding is not known, keys of ASCII come before it; a byte
// of 128 or more and everything after it wait, and are decoded as the
// encoding says once it is known, a character begun and not yet read
// whole too.
struct HeldCase {
  const char* name;
  bool utf8;
  std::string before, after;  // bytes sent before and after the encoding is known
  // at_once holds the codes read while the encoding is unknown, then those read after it is set. A
  // character cut in two shows up in the second list, whole.
  Codes at_once, then;
};

TEST_F(PipeReader, BytesOfNoKnownEncodingWaitForIt) {
  const HeldCase cases[] = {
      {"ASCII comes at once", true, "ab", "", {'a', 'b'}, {}},
      {"e acute in UTF-8", true, "a\xc3\xa9" "b", "", {'a'}, {233, 'b'}},
      {"e acute single-byte", false, "a\xc3\xa9", "", {'a'}, {0xc3, 0xa9}},
      {"a character read in two pieces", true, "a\xc3", "\xa9" "b", {'a'}, {233, 'b'}},
      {"a three-byte character in two pieces", true, "\xe2\x82", "\xac", {}, {26}},
      {"an arrow after e acute keeps its place", true, "\xc3\xa9\x1b[A", "", {}, {233, 0, 72}},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderOnPipe pipe;
    ASSERT_GE(pipe.read_fd, 0);
    crt::KeyReader& r = pipe.reader;
    r.hold_high = true;
    r.decoder.reports_expected = 1;
    ASSERT_TRUE(pipe.send(c.before));
    Codes at_once;
    std::uint8_t code = 0;
    while (crt::reader_key_before(r, crt::reader_clock_ms() + 50, code)) at_once.push_back(code);
    EXPECT_EQ(at_once, c.at_once);
    r.decoder.utf8 = c.utf8;
    crt::reader_encoding_known(r, c.utf8);
    r.decoder.reports_expected = 0;
    ASSERT_TRUE(pipe.send(c.after));
    pipe.end_input();
    EXPECT_EQ(pipe.rest(), c.then);
  }
}

// More keys typed before the answer than the store holds, the first of
// them accented: the reader reads no further, and the keys kept tell the
// encoding; nothing typed is lost, and the answer, forgotten, gives no key.
struct FullStoreCase {
  const char* name;
  std::string accented;
  bool utf8;  // what the keys kept tell
};

TEST_F(PipeReader, KeysThatFillTheStoreTellTheEncoding) {
  const FullStoreCase cases[] = {
      {"whole UTF-8 characters", "\xc3\xa9", true},
      {"a byte that begins none", "\xe9", false},
  };
  constexpr int typed = 5000;
  for (const FullStoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderOnPipe pipe;
    ASSERT_GE(pipe.read_fd, 0);
    crt::KeyReader& r = pipe.reader;
    r.hold_high = true;
    crt::reader_expect_report(r);
    ASSERT_TRUE(pipe.send(c.accented + std::string(typed, 'a') + "\x1b[3;4R"));
    pipe.end_input();
    int row = 0, col = 0;
    EXPECT_FALSE(crt::reader_await_cursor_report(r, 200, row, col));
    bool utf8 = !c.utf8;
    ASSERT_TRUE(crt::reader_keys_tell_encoding(r, utf8));
    EXPECT_EQ(utf8, c.utf8);
    r.decoder.utf8 = utf8;
    crt::reader_forget_reports(r);
    crt::reader_encoding_known(r, utf8);
    Codes expected{233};
    expected.insert(expected.end(), typed, 'a');
    EXPECT_EQ(pipe.rest(), expected);
  }
}

// A report that came in time but was not read before the wait's end is
// still found by a wait of no time.
TEST_F(PipeReader, AnAwaitOfNoTimeTakesAReportThatHasCome) {
  crt::reader_expect_report(reader_);
  send("a\x1b[3;4R");
  // Nothing has been read yet, so the report is still in the pipe when the await begins. A limit
  // of 0 must still let it read what is there.
  std::this_thread::sleep_for(20ms);
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 0, row, col));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 4);
  close_input();
  EXPECT_EQ(rest(), (Codes{'a'}));
}

TEST_F(PipeReader, WithNoReportExpectedAReportIsDroppedLikeAnyUnknownSequence) {
  send("a\x1b[5;6Rb");
  close_input();
  EXPECT_EQ(rest(), (Codes{'a', 'b'}));
  int row = 0, col = 0;
  // The sequence gives no key, and as nobody expected it, it is not kept as a report either.
  EXPECT_FALSE(crt::reader_take_report(reader_, row, col));
}

TEST_F(PipeReader, AwaitGivesAReportThatCameInWithTheKeys) {
  crt::reader_expect_report(reader_);
  send("a\x1b[8;9Rb");
  // To get to the 'b' the reader has to pass the report, which is then already set aside. The
  // await finds it there, with nothing left in the pipe.
  EXPECT_EQ(next(2), (Codes{'a', 'b'}));
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 0, row, col));
  EXPECT_EQ(row, 8);
  EXPECT_EQ(col, 9);
}

TEST_F(PipeReader, AwaitTakesTwoReportsInOrder) {
  crt::reader_expect_report(reader_);
  crt::reader_expect_report(reader_);
  send("\x1b[1;1Ra\x1b[2;2Rb");
  int row = 0, col = 0;
  // One await takes one report, even if both came in a single read; the second must stay for the
  // next call.
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 1);
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 2);
  close_input();
  EXPECT_EQ(rest(), (Codes{'a', 'b'}));
}

TEST_F(PipeReader, AwaitKeepsAKeyBegunBeforeIt) {
  send("\x1b[A");
  // This is the first half of the pair 0, 72. The 72 is still pending in the reader and must
  // outlast the await.
  EXPECT_EQ(next(), 0);
  send("\x1b[3;7R");
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  close_input();
  EXPECT_EQ(rest(), (Codes{72}));
}

TEST_F(PipeReader, AwaitWithEscapeTypedJustBeforeTheReport) {
  // The second Escape starts the report, so the first has to stand as a key of its own and not be
  // joined with it.
  send("\x1b\x1b[3;7R");
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 7);
  close_input();
  EXPECT_EQ(rest(), (Codes{27}));
}

TEST_F(PipeReader, AwaitWithALoneEscapeTypedAndNoReport) {
  send("\x1b");
  int row = 0, col = 0;
  // The await lasts longer than an Escape is held, but the Escape must not be lost with the failed
  // wait: it is read afterwards as 27.
  EXPECT_FALSE(crt::reader_await_cursor_report(reader_, 50, row, col));
  close_input();
  EXPECT_EQ(rest(), (Codes{27}));
}

// While the terminal is another process's, the reader touches no input:
// it sleeps as long as it is told, asks again, and reads once allowed.
TEST_F(PipeReader, ATerminalHeldElsewhereIsNotRead) {
  struct Held {
    int pauses_left = 3;
    int asked = 0;
  } held;
  reader_.interrupt_context = &held;
  // The lambda captures nothing; its state comes in through the context pointer.
  reader_.before_wait = [](void* context) {
    auto* h = static_cast<Held*>(context);
    ++h->asked;
    // The count is compared before it goes down: 3, 2 and 1 each ask for 20 ms of sleep, and 0
    // gives leave to read. That makes 60 ms of sleep and four calls, as checked below.
    return h->pauses_left-- > 0 ? 20 : 0;
  };
  send("k");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(next(), 'k');
  EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);
  EXPECT_EQ(held.asked, 4);
}

// Bytes typed before raw mode came in through the terminal's translation
// of Enter into a line feed.
TEST_F(PipeReader, BytesTypedBeforeRawModeGiveEnterForALineFeed) {
  struct CookedCase {
    const char* name;
    std::string bytes;
    int cooked;
    Codes codes;
  };
  const CookedCase cases[] = {
      {"Enter typed ahead", "ab\n", 3, {'a', 'b', 13}},
      {"line feed after the cooked bytes", "a\n\n", 2, {'a', 13, 10}},
      {"no cooked bytes", "a\n", 0, {'a', 10}},
      {"an arrow among them", "\x1b[A\n\n", 4, {0, 72, 13, 10}},
      {"Escape and Enter typed ahead are Alt+Enter", "\x1b\n", 2, {0, 28}},
      {"a carriage return stays", "\r\n", 2, {13, 13}},
  };
  for (const CookedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderOnPipe pipe;
    ASSERT_GE(pipe.read_fd, 0);
    pipe.reader.cooked_bytes_left = c.cooked;
    ASSERT_TRUE(pipe.send(c.bytes));
    pipe.end_input();
    EXPECT_EQ(pipe.rest(), c.codes);
    EXPECT_EQ(pipe.reader.cooked_bytes_left, 0);
  }
}

TEST_F(PipeReader, BytesTypedBeforeRawModeCountDownWhileAReportIsAwaited) {
  // The count covers the 'x' and the first line feed, which becomes 13. Both are read inside the
  // await, so it has to count them down too, or the line feed after the report would also turn
  // into 13.
  reader_.cooked_bytes_left = 2;
  send("x\n\x1b[2;3R\n");
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  close_input();
  EXPECT_EQ(rest(), (Codes{'x', 13, 10}));
}

// ---------------------------------------------------------------- waits with a deadline

// The reader's clock is the test's: a deadline already reached is a wait
// of no time, and the short wait of an open sequence passes when the test
// moves the clock on, without sleeping. A pipe stands for the doorbell.
class TimedReader : public PipeReader {
 protected:
  void SetUp() override {
    PipeReader::SetUp();
    reader_.clock = [](void* context) { return *static_cast<long long*>(context); };
    reader_.clock_context = &now_;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    bell_read_ = fds[0];
    bell_write_ = fds[1];
    reader_.wake_fd = bell_read_;
  }
  void TearDown() override {
    close(bell_read_);
    close(bell_write_);
    PipeReader::TearDown();
  }
  void ring() { ASSERT_EQ(write(bell_write_, "x", 1), 1); }

  // What a wait until `until` gives: the code, or none, woken, ended.
  static constexpr int none = -1, woken = -2, ended = -3;
  int within(long long until) {
    std::uint8_t code = 0;
    switch (crt::reader_key_within(reader_, until, code)) {
      case crt::KeyWait::key: return code;
      case crt::KeyWait::none: return none;
      case crt::KeyWait::woken: return woken;
      case crt::KeyWait::ended: return ended;
    }
    return ended;
  }
  // Every code there is now, until the first wait of no time runs out.
  Codes now_ready() {
    Codes codes;
    for (int code = within(now_); code >= 0; code = within(now_)) codes.push_back(code);
    return codes;
  }

  long long now_ = 1000;
  int bell_read_ = -1;
  int bell_write_ = -1;
};

TEST_F(TimedReader, KeysInOneWriteAllComeWithoutWaiting) {
  send("klm");
  EXPECT_EQ(now_ready(), (Codes{'k', 'l', 'm'}));
  EXPECT_EQ(within(now_), none);
}

TEST_F(TimedReader, ASequenceSplitAcrossWritesIsOneKey) {
  send("\x1b[");
  EXPECT_EQ(now_ready(), Codes{});
  now_ += crt::key_wait_ms - 1;
  EXPECT_EQ(now_ready(), Codes{});
  send("A");
  EXPECT_EQ(now_ready(), (Codes{0, 72}));
}

// Measured from the read that brought its last byte, however many calls
// look at it meanwhile; what it gives then is what the blocking reader
// gives when nothing follows.
TEST_F(TimedReader, AnOpenSequenceIsTakenAsItStandsOnceItsWaitHasPassed) {
  for (const char* bytes : {"\x1b", "\x1b[", "ab\x1b", "\x1b[1;"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    send(bytes);
    Codes codes = now_ready();
    EXPECT_EQ(within(now_), none);
    now_ += crt::key_wait_ms;
    Codes later = now_ready();
    codes.insert(codes.end(), later.begin(), later.end());
    EXPECT_EQ(codes, keys_of({bytes}, 0ms));
  }
}

// Keys the reader holds come first; the doorbell ends the wait there is
// for the next ones, before the input is read again.
TEST_F(TimedReader, TheDoorbellEndsTheWaitButNotTheKeysHeld) {
  send("kl");
  EXPECT_EQ(within(-1), 'k');
  ring();
  send("m");
  EXPECT_EQ(within(-1), 'l');
  EXPECT_EQ(within(-1), woken);
  EXPECT_EQ(within(now_ + 60000), woken);  // left for the caller to empty
}

TEST_F(TimedReader, TheEndOfInputComesAfterEveryKey) {
  send("a\x1b");
  close_input();
  EXPECT_EQ(within(-1), 'a');
  EXPECT_EQ(within(-1), 27);
  EXPECT_EQ(within(-1), ended);
}

TEST_F(TimedReader, AKeyPutBackIsTheNextOne) {
  send("kl");
  int first = within(now_);
  ASSERT_EQ(first, 'k');
  EXPECT_TRUE(crt::reader_holds_input(reader_));
  crt::reader_unget(reader_, static_cast<std::uint8_t>(first));
  EXPECT_EQ(now_ready(), (Codes{'k', 'l'}));
  EXPECT_FALSE(crt::reader_holds_input(reader_));
}

// Keys that wait for the encoding are held, but none is ready to give,
// until the encoding is known.
TEST_F(TimedReader, KeysThatWaitForTheEncodingAreNotReady) {
  reader_.hold_high = true;
  crt::reader_expect_report(reader_);  // the encoding check's answer
  send("a\xc3\xa9" "b");
  std::uint8_t code = 0;
  ASSERT_TRUE(crt::reader_key_before(reader_, crt::reader_clock_ms() + 1000, code));
  EXPECT_EQ(code, 'a');
  EXPECT_FALSE(crt::reader_key_before(reader_, crt::reader_clock_ms() + 1000, code));
  EXPECT_FALSE(crt::reader_key_ready(reader_));
  EXPECT_TRUE(crt::reader_holds_input(reader_));
  reader_.decoder.utf8 = true;  // as the answer says
  crt::reader_encoding_known(reader_, true);
  EXPECT_TRUE(crt::reader_key_ready(reader_));
  EXPECT_EQ(now_ready(), (Codes{0xe9, 'b'}));
}

// A key typed after a cursor report that came in its place among the keys.
TEST_F(TimedReader, AReportAmongTheKeysIsNoKey) {
  crt::reader_expect_report(reader_);
  send("a\x1b[12;5Rb");
  EXPECT_EQ(now_ready(), (Codes{'a', 'b'}));
  int row = 0, col = 0;
  EXPECT_TRUE(crt::reader_take_report(reader_, row, col));
  EXPECT_EQ(row, 12);
  EXPECT_EQ(col, 5);
}

}  // namespace
