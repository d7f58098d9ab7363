#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace screentest {

std::string under_test(std::string_view name, const char* built) {
  const char* other = std::getenv((std::string(name) + "_UNDER_TEST").c_str());
  // A variable that is set but empty counts as unset.
  return other != nullptr && other[0] != '\0' ? other : built;
}

long long ms_since(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
      .count();
}

void pump_for(Session& s, int ms) {
  // The predicate never holds, so the wait ends at the time-out, or sooner once the child is
  // reaped and its output closed.
  s.wait_until([](const Session&) { return false; }, ms);
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  // Stepping by one rather than by the piece's length counts overlaps: "aa" stands twice in "aaa".
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

bool rows_shown(const Session& s, const std::vector<Row>& rows) {
  for (const Row& r : rows)
    if (s.row_text(r.row) != latin1(r.text)) return false;
  return true;
}

std::string scratch_file() {
  char path[] = "/tmp/quinvel-test-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

std::string file_contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n' || (c >= 32 && c < 127)) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string latin1(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // Two bytes, C2 or C3 then a continuation byte: U+0080 to U+00FF.
    auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    // A lead byte at the very end gets 0 as its next byte, which fails the continuation test and
    // so throws too.
    if ((c != 0xC2 && c != 0xC3) || (next & 0xC0) != 0x80)
      throw std::invalid_argument("not ISO-8859-1 text in UTF-8: \"" + printable(utf8) + "\"");
    // For C3 A9, 3 << 6 gives C0, and with the low six bits 29 the result is E9.
    out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    ++i;
  }
  return out;
}

void expect_mode_restored(const Session& s) {
  EXPECT_TRUE(same_mode(s.initial_mode(), s.slave_mode()))
      << "terminal mode after the run differs from before:\n"
      << mode_difference(s.initial_mode(), s.slave_mode());
}

bool raw(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0; }

pid_t child_of(pid_t parent) {
  std::string children_file = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  auto started = std::chrono::steady_clock::now();
  do {
    // Opened anew on each round, so that a child started meanwhile is seen.
    std::ifstream children(children_file);
    pid_t pid = 0;
    if (children >> pid) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (ms_since(started) < wait_ms);
  return 0;
}

std::string proc_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "pid (name) state ...": the name may hold spaces and parentheses.
  auto name_end = line.rfind(')');
  // The state letter stands two places after the last parenthesis; an unreadable file leaves the
  // line empty and ends here.
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return "";
  return line.substr(name_end + 2, 1);
}

bool stopped(pid_t pid) {
  std::string state = proc_state(pid);
  return state == "T" || state == "t";
}

bool gone(pid_t pid) {
  std::string state = proc_state(pid);
  return state.empty() || state == "Z";
}

OutputPipe::OutputPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  if (fds[0] == child_fd) {  // keep the read end out of the child's descriptor
    int moved = fcntl(fds[0], F_DUPFD_CLOEXEC, child_fd + 1);
    close(fds[0]);
    fds[0] = moved;
  }
  read_end_ = fds[0];
  if (fds[1] != child_fd) {
    // dup2 does not copy the close-on-exec flag, and it closes whatever descriptor 9 was before.
    write_end_ = dup2(fds[1], child_fd);  // the copy is open across exec
    close(fds[1]);
  } else {
    // Already on descriptor 9, so no copy is made and the flag set by pipe2 has to be cleared by
    // hand.
    fcntl(child_fd, F_SETFD, 0);
    write_end_ = child_fd;
  }
}

OutputPipe::~OutputPipe() {
  close_read_end();
  close_write_end();
}

void OutputPipe::close_read_end() {
  if (read_end_ >= 0) close(read_end_);
  // The -1 makes a second close, such as the destructor's, do nothing.
  read_end_ = -1;
}

void OutputPipe::close_write_end() {
  if (write_end_ >= 0) close(write_end_);
  write_end_ = -1;
}

std::string OutputPipe::read_until(const std::function<bool(const std::string&)>& enough, int timeout_ms) {
  std::string got;
  auto started = std::chrono::steady_clock::now();
  while (!enough(got) && ms_since(started) < timeout_ms) {
    pollfd p{read_end_, POLLIN, 0};
    // Waiting in slices of 50 ms lets the loop look at the time-out again while the pipe is
    // silent.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = read(read_end_, buf, sizeof buf);
    // The end of the pipe shows only when every copy of the write end is closed, this object's own
    // included, so call close_write_end() first to read up to it.
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string OutputPipe::read_until(const std::string& wanted, int timeout_ms) {
  return read_until([&](const std::string& got) { return got.find(wanted) != std::string::npos; }, timeout_ms);
}

}  // namespace screentest
