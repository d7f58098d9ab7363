// A program that writes from a global constructor, before main: the
// console attaches at that first use, and follows the cursor from there.
#include <iostream>

#include "quinvel/crt.hpp"

namespace crt = quinvel::crt;

namespace {

struct EarlyWriter {
  EarlyWriter() {
    crt::WRITE("avant main ");
    std::cout << "flux ";
  }
};

EarlyWriter early_writer;

}  // namespace

int main() {
  crt::WRITE("main");
  int column = crt::WHEREX();
  crt::WRITELN();
  crt::WRITE_NUMBER(column);
  crt::WRITELN();
  crt::READKEY();
  return 0;
}
