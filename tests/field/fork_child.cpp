// A library program that forks a child which ends (by exit() or by a
// signal) while the program goes on reading keys.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

int main(int argc, char** argv) {
  bool by_signal = argc > 1 && std::strcmp(argv[1], "signal") == 0;
  crt::WRITE("parent ");
  pid_t child = fork();
  if (child == 0) {
    if (by_signal) raise(SIGTERM);
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  crt::WRITE("enfant fini ");
  for (int i = 0; i < 2; ++i) {
    crt::WRITE("code=");
    crt::WRITE_NUMBER(crt::READKEY());
    crt::WRITE(" ");
  }
  return 0;
}
