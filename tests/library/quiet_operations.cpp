// A program that counts what the console asks the system about who holds
// the terminal (its pid, its process group, the terminal's foreground)
// while it repeats the operation named by its argument, in the foreground
// with nothing happened to it meanwhile; then it shows the count.
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

namespace {

int questions = 0;

}  // namespace

// Defined here, the library's calls come to these.
extern "C" pid_t getpid() noexcept {
  ++questions;
  return static_cast<pid_t>(syscall(SYS_getpid));
}
extern "C" pid_t getpgrp() noexcept {
  ++questions;
  return static_cast<pid_t>(syscall(SYS_getpgrp));
}
extern "C" pid_t tcgetpgrp(int fd) noexcept {
  ++questions;
  pid_t group = 0;
  return ioctl(fd, TIOCGPGRP, &group) == 0 ? group : -1;
}

namespace {

void operation(const char* name, int i) {
  auto column = static_cast<std::uint8_t>(1 + i % 40);
  if (std::strcmp(name, "write") == 0) crt::WRITE("ab");
  else if (std::strcmp(name, "char") == 0) crt::WRITE_CHAR('c');
  else if (std::strcmp(name, "number") == 0) crt::WRITE_NUMBER(i);
  else if (std::strcmp(name, "goto") == 0) crt::GOTOXY(column, 3);
  else if (std::strcmp(name, "clreol") == 0) crt::CLREOL();
  else if (std::strcmp(name, "colours") == 0) {
    crt::TEXTCOLOR(static_cast<std::uint8_t>(i % 16));
    crt::TEXTBACKGROUND(static_cast<std::uint8_t>(i % 8));
  } else if (std::strcmp(name, "where") == 0) {
    crt::WHEREX();
    crt::WHEREY();
  } else if (std::strcmp(name, "cout") == 0) std::cout << 'o';
  else if (std::strcmp(name, "printf") == 0) std::printf("p");
  else if (std::strcmp(name, "group") == 0) {
    crt::BEGIN_GROUP();
    crt::GOTOXY(column, 4);
    crt::WRITE("g");
    crt::END_GROUP();
  } else if (std::strcmp(name, "lines") == 0) {
    crt::GOTOXY(1, crt::SCREENHEIGHT());
    crt::WRITE("l");
    crt::WRITELN();
  }
}

}  // namespace

// quiet_operations <operation>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  crt::CLRSCR();
  crt::GOTOXY(1, 3);
  int before = questions;
  for (int i = 0; i < 50; ++i) operation(argv[1], i);
  int asked = questions - before;
  crt::TEXTCOLOR(7);
  crt::TEXTBACKGROUND(0);
  crt::GOTOXY(1, 1);
  crt::WRITE("questions: ");
  crt::WRITE_NUMBER(asked);
  crt::READKEY();
  return 0;
}
