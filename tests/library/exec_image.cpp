// A library program that execs another one (here itself) in place: the
// new image must own the terminal, and give it back as it was before the
// first image took it.
#include <unistd.h>

#include <cstring>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

// exec_image <parent | parent-detached | child>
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
  char child[] = "child";
  char* args[] = {argv[0], child, nullptr};
  execv("/proc/self/exe", args);
  return 3;
}
