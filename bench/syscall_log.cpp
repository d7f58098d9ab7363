/*
 * Turns a strace text log into a list of read and write calls, then measures what a program wrote
 * to its terminal in response to a key. Each line goes through one left-to-right parse in which a
 * shared index moves past every piece that matches, and the first mismatch rejects the line. The
 * measuring step joins the terminal reads into one byte string, finds the key in it, and maps the
 * match back to positions in the call list.
 */
#include "syscall_log.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace bench {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "\xHH\xHH..." (the -xx form) up to `stop`; false on anything else.
bool decode_hex_run(std::string_view s, std::size_t& i, char stop, std::string& out) {
  while (i < s.size() && s[i] != stop) {
    // A full four-character escape must remain, so a raw character or a cut-off escape fails the
    // line. For `\x1b` the digits 1 and 11 give 1 * 16 + 11 = 27.
    if (i + 3 >= s.size() || s[i] != '\\' || s[i + 1] != 'x') return false;
    int hi = hex_digit(s[i + 2]);
    int lo = hex_digit(s[i + 3]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 4;
  }
  if (i >= s.size()) return false;
  ++i;  // the stop character
  return true;
}

bool skip(std::string_view s, std::size_t& i, std::string_view what) {
  if (s.substr(i, what.size()) != what) return false;
  i += what.size();
  return true;
}

// "[PID ]read(FD<PATH>, "DATA", COUNT) = RESULT"
bool parse_line(std::string_view line, Syscall& call) {
  std::size_t i = 0;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (skip(line, i, "write(")) call.is_write = true;
  else if (skip(line, i, "read(")) call.is_write = false;
  else return false;
  std::size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == digits) return false;
  if (i < line.size() && line[i] == '<') {
    ++i;
    if (!decode_hex_run(line, i, '>', call.fd_path)) return false;
  }
  if (!skip(line, i, ", \"")) return false;
  if (!decode_hex_run(line, i, '"', call.data)) return false;
  std::size_t eq = line.find(") = ", i);
  if (eq == std::string_view::npos) return false;
  // strtol stops at the first character that is not part of the number, so "-1 EAGAIN (...)" gives
  // -1.
  call.result = std::strtol(std::string(line.substr(eq + 4)).c_str(), nullptr, 10);
  if (!call.is_write && call.result >= 0 && static_cast<std::size_t>(call.result) < call.data.size())
    call.data.resize(static_cast<std::size_t>(call.result));
  return true;
}

}  // namespace

SyscallLog read_syscall_log(const std::string& path) {
  SyscallLog log;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // A fresh Syscall per line, because a failed parse can leave fields partly filled.
    Syscall call;
    if (parse_line(line, call)) {
      log.calls.push_back(std::move(call));
    } else if (line.find("write(") != std::string::npos || line.find("read(") != std::string::npos ||
               line.find("resumed>") != std::string::npos) {
      // Counts lines, not calls: a call that strace splits into an unfinished and a resumed line
      // adds two.
      ++log.unparsed_reads_and_writes;
    }
  }
  return log;
}

bool names_terminal(std::string_view fd_path) {
  return fd_path.starts_with("/dev/pts/") || fd_path == "/dev/tty";
}

KeyWrites writes_for_key(const SyscallLog& log, std::string_view key, std::size_t from) {
  KeyWrites found;
  std::string input;              // every byte read from the terminal, in order
  std::vector<std::size_t> ends;  // where each terminal read ends in `input`
  std::vector<std::size_t> index; // that read's place in log.calls
  for (std::size_t i = 0; i < log.calls.size(); ++i) {
    const Syscall& c = log.calls[i];
    if (c.is_write || c.result <= 0 || !names_terminal(c.fd_path)) continue;
    input += c.data;
    ends.push_back(input.size());
    index.push_back(i);
  }
  std::size_t at = input.find(key, from);
  if (at == std::string::npos) return found;
  std::size_t last = at + key.size() - 1;
  std::size_t first_read = 0;
  while (ends[first_read] <= at) ++first_read;
  // The key may span reads. With reads "ab" and "cd", `ends` is {2, 4}; key "bc" has at = 1 and
  // last = 2, so first_read is 0 and last_read is 1.
  std::size_t last_read = first_read;
  while (ends[last_read] <= last) ++last_read;
  std::size_t start = index[first_read];
  // With no later terminal read, the window runs to the end of the log.
  std::size_t to = last_read + 1 < index.size() ? index[last_read + 1] : log.calls.size();
  found.found = true;
  found.input_end = last + 1;
  for (std::size_t i = 0; i < start; ++i)
    if (log.calls[i].is_write && names_terminal(log.calls[i].fd_path)) ++found.writes_before;
  for (std::size_t i = start + 1; i < to; ++i) {
    const Syscall& c = log.calls[i];
    if (!c.is_write || !names_terminal(c.fd_path)) continue;
    found.writes.push_back(c.data);
    // A failed write stays in `writes` but adds nothing to `bytes`.
    if (c.result > 0) found.bytes += c.result;
  }
  return found;
}

}  // namespace bench
