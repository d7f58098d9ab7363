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

class PipeReader : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    crt::reader_reset(reader_, read_fd_, false);
  }
  void TearDown() override {
    close_input();
    if (read_fd_ >= 0) close(read_fd_);
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(write_fd_, bytes.data(), bytes.size());
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void close_input() {
    if (write_fd_ >= 0) close(write_fd_);
    write_fd_ = -1;
  }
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
  Codes rest() {
    Codes codes;
    std::uint8_t code = 0;
    while (crt::reader_next_key(reader_, code)) codes.push_back(code);
    return codes;
  }

  crt::KeyReader reader_;
  int read_fd_ = -1;
  int write_fd_ = -1;
};

TEST_F(PipeReader, BytesComeOutAsKeyCodes) {
  send("a\x1b[Ab\x7f\r\x1bx");
  close_input();
  EXPECT_EQ(rest(), (Codes{'a', 0, 72, 'b', 8, 13, 0, 45}));
}

TEST_F(PipeReader, ASequenceWrittenAtOnceIsOneKey) {
  send("\x1b[A");
  EXPECT_EQ(next(2), (Codes{0, 72}));
}

TEST_F(PipeReader, ALoneEscapeIsHeldForTheWaitThenDelivered) {
  send("\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(next(), 27);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(crt::key_wait_ms - 2));
}

TEST_F(PipeReader, BytesAfterTheWaitAreOrdinaryKeys) {
  send("\x1b");
  EXPECT_EQ(next(), 27);
  send("[A");
  EXPECT_EQ(next(2), (Codes{'[', 'A'}));
}

TEST_F(PipeReader, BytesLongAfterEscapeAreOrdinaryKeys) {
  std::thread writer([this] {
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
  EXPECT_EQ(next(), 'a');
  send("[B");
  EXPECT_EQ(next(2), (Codes{0, 80}));
}

TEST_F(PipeReader, MoreBytesThanTheBufferHolds) {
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
      {"\x1b[", false, {27, '['}},
      {"\x1b[1;", false, {27, '[', '1', ';'}},
      {"\xc3", true, {195}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    crt::KeyReader reader;
    crt::reader_reset(reader, fds[0], c.utf8);
    ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    close(fds[1]);
    Codes codes;
    std::uint8_t code = 0;
    while (crt::reader_next_key(reader, code)) codes.push_back(code);
    EXPECT_EQ(codes, c.codes);
    EXPECT_FALSE(crt::reader_next_key(reader, code));
    close(fds[0]);
  }
}

TEST_F(PipeReader, Utf8ReaderJoinsTheTwoBytes) {
  crt::reader_reset(reader_, read_fd_, true);
  send("\xc3\xa9\xc2\xa0");
  close_input();
  EXPECT_EQ(rest(), (Codes{233, 160}));
}

TEST(FindCursorReport, FindsTheReportAmongOtherBytes) {
  struct ReportCase {
    std::string bytes;
    int at;
    int len;
    int row;
    int col;
  };
  const ReportCase cases[] = {
      {"\x1b[12;40R", 0, 8, 12, 40},
      {"ab\x1b[12;40Rcd", 2, 8, 12, 40},
      {"\x1b[A\x1b[3;7R", 3, 6, 3, 7},
      {"\x1b\x1b[1;1R", 1, 6, 1, 1},
      {"\x1b[12R\x1b[3;4R", 5, 6, 3, 4},
      {"\x1b[;5R\x1b[9;9R", 5, 6, 9, 9},
      {"\x1b[255;255R", 0, 10, 255, 255},
      {"\x1b[007;010R", 0, 10, 7, 10},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    int at = -1, len = -1, row = -1, col = -1;
    ASSERT_TRUE(crt::find_cursor_report(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                        static_cast<int>(c.bytes.size()), at, len, row, col));
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
  }
}

TEST(FindCursorReport, RejectsWhatIsNoReport) {
  const std::string cases[] = {
      "",
      "\x1b",
      "\x1b[",
      "\x1b[12R",
      "\x1b[;5R",
      "\x1b[5;R",
      "\x1b[;R",
      "\x1b[12;40",
      "\x1b[12;40r",
      "\x1b[12;40~",
      "\x1b[1;2;3R",
      "\x1b[a;5R",
      "\x1b[1 ;5R",
      "\x1b" "12;40R",
      "[12;40R",
      "\x1bO12;40R",
      "abc",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    int at = -1, len = -1, row = -1, col = -1;
    EXPECT_FALSE(crt::find_cursor_report(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         static_cast<int>(bytes.size()), at, len, row, col));
  }
}

TEST(FindCursorReport, LooksNoFurtherThanTheLengthGiven) {
  const std::string bytes = "\x1b[12;40R";
  int at = -1, len = -1, row = -1, col = -1;
  EXPECT_FALSE(crt::find_cursor_report(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       static_cast<int>(bytes.size()) - 1, at, len, row, col));
}

TEST_F(PipeReader, CursorReportAmongTypedKeys) {
  send("ab\x1b[3;7Rc");
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 7);
  close_input();
  EXPECT_EQ(rest(), (Codes{'a', 'b', 'c'}));
}

TEST_F(PipeReader, CursorReportAmongSpecialKeys) {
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
  send("[5;6Rz");
  int row = 0, col = 0;
  ASSERT_TRUE(crt::reader_await_cursor_report(reader_, 2000, row, col));
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 6);
  close_input();
  EXPECT_EQ(rest(), (Codes{'z'}));
}

}  // namespace
