// A program whose first operation is the one named by its argument, then
// a text written by the path named second: where the text lands and what
// WHEREX and WHEREY say afterwards show whether the start position was
// awaited the same way on every path.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

namespace {

void write_by(const char* path, const char* text) {
  if (std::strcmp(path, "cout") == 0) std::cout << text;
  else if (std::strcmp(path, "printf") == 0) std::printf("%s", text);
  else if (std::strcmp(path, "puts") == 0) std::fputs(text, stdout);
  else if (std::strcmp(path, "cerr") == 0) std::cerr << text;
  else if (std::strcmp(path, "stderr") == 0) std::fputs(text, stderr);
  else crt::WRITE(text);
}

void first_operation(const char* name) {
  if (std::strcmp(name, "clrscr") == 0) crt::CLRSCR();
  else if (std::strcmp(name, "goto") == 0) crt::GOTOXY(3, 2);
  else if (std::strcmp(name, "wherex") == 0) crt::WHEREX();
  else if (std::strcmp(name, "wherey") == 0) crt::WHEREY();
  else if (std::strcmp(name, "colour") == 0) crt::TEXTCOLOR(14);
  else if (std::strcmp(name, "empty") == 0) {
    std::cout << "";
    crt::WRITE("");
    crt::GOTOXY(3, 2);
  }
}

}  // namespace

// first_write <first operation or "-"> <path>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  first_operation(argv[1]);
  write_by(argv[2], "hi");
  write_by(argv[2], "jk");
  int x = crt::WHEREX();
  int y = crt::WHEREY();
  crt::WRITE(" ");
  crt::WRITE_NUMBER(x);
  crt::WRITE(",");
  crt::WRITE_NUMBER(y);
  crt::READKEY();
  return 0;
}
