// The read() and write() calls of a program, from the log that
// `strace -f -y -xx -s 65536 -e trace=read,write -o FILE` writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Syscall {
  bool is_write = false;
  std::string fd_path;  // what the descriptor names (-y), "" when not shown
  std::string data;     // the bytes passed or read
  long result = -1;
};

struct SyscallLog {
  std::vector<Syscall> calls;
  int unparsed_reads_and_writes = 0;  // lines that name read or write but did not parse
};

SyscallLog read_syscall_log(const std::string& path);

// A descriptor on a terminal: a pseudo-terminal slave or /dev/tty.
bool names_terminal(std::string_view fd_path);

struct KeyWrites {
  bool found = false;
  std::vector<std::string> writes;  // bytes of each write() to the terminal
  long bytes = 0;
  int writes_before = 0;            // write() calls to the terminal before the key came
  std::size_t input_end = 0;        // where the key ends in everything read
};

// The writes to the terminal from the read() that brings the first byte of
// `key` (its first occurrence in everything read from the terminal, from
// the offset `from` on) to the next read() from the terminal that returns
// bytes after the key's last one.
KeyWrites writes_for_key(const SyscallLog& log, std::string_view key, std::size_t from = 0);

}  // namespace bench
