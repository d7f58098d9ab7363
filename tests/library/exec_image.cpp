// A library program that execs another one (here itself) in place: the
// new image must own the terminal, and give it back as it was before the
// first image took it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

// The console's mark made another process's: its pid given a digit more.
void mark_of_another_pid() {
  const char* mark = std::getenv("QUINVEL_CONSOLE_OWNER");
  const char* colon = mark != nullptr ? std::strchr(mark, ':') : nullptr;
  if (colon == nullptr) return;
  char other[256];
  std::snprintf(other, sizeof other, "%.*s7%s", static_cast<int>(colon - mark), mark, colon);
  setenv("QUINVEL_CONSOLE_OWNER", other, 1);
}

// exec_image <parent | parent-detached | parent-other-pid | child>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "child") == 0) {
    crt::TEXTCOLOR(14);
    crt::TEXTBACKGROUND(1);
    crt::GOTOXY(1, 2);
    crt::WRITE("enfant\nligne");
    crt::READKEY();
    return 0;
  }
  crt::GOTOXY(1, 1);
  crt::WRITE("parent");
  if (std::strcmp(argv[1], "parent-detached") == 0) crt::DETACH();
  if (std::strcmp(argv[1], "parent-other-pid") == 0) mark_of_another_pid();
  char child[] = "child";
  char* args[] = {argv[0], child, nullptr};
  execv("/proc/self/exe", args);
  return 3;
}
