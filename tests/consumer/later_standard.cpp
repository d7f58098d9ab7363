// Built with -std=c++23 ahead of pkg-config's flags: the consumer's
// standard must still be the one in force.
#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

static_assert(__cplusplus > 202002L, "the library's flags took the consumer's C++23 away");

int main() {
  quinvel::crt::WRITE(quinvel::STR2INT("$1F") == 31 ? "consumer ok" : "consumer wrong");
  quinvel::crt::WRITELN();
  return 0;
}
