// A program that asks nothing of the screen before its first key. With no
// argument: after the first key, "é" at the start position in the encoding
// decided, then a key ends it. With "keys": the screen cleared, then the
// codes of the keys typed, each on a line of its own, until "q". With
// "codes": the same, each code followed by a comma, with no line end.
#include <cstring>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "keys") == 0) {
    crt::CLRSCR();
    for (std::uint8_t key = crt::READKEY(); key != 'q'; key = crt::READKEY()) {
      crt::WRITE_NUMBER(key);
      crt::WRITELN();
    }
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "codes") == 0) {
    crt::CLRSCR();
    for (std::uint8_t key = crt::READKEY(); key != 'q'; key = crt::READKEY()) {
      crt::WRITE_NUMBER(key);
      crt::WRITE(",");
    }
    return 0;
  }
  crt::READKEY();
  crt::WRITE("\xe9");
  crt::READKEY();
  return 0;
}
