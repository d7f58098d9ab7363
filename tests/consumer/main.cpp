#include <iostream>
#include <string_view>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

using namespace quinvel::literals;

// The standard streams set up before the console starts, as a C++ run time
// does that sets them up itself: std::cout then holds the C library's own
// standard output, and only the console's routing of std::cout itself
// brings what it writes to the console.
static std::ios_base::Init streams_set_up_first __attribute__((init_priority(101)));

int main() {
  // The colour and key names come with the public headers.
  bool right = quinvel::STR2INT("$1F") == 31 && quinvel::ISNUM(std::string_view("\t-7")) &&
               "être"_latin1.size() == 4 && quinvel::JAUNE == crt::JAUNE &&
               crt::TOUCHE_ENTREE == '\r' && crt::CODE_F12 == 134;
  // std::cout goes through the console, which follows what it writes.
  std::uint8_t column = crt::WHEREX();
  std::cout << "consumer ";
  right = right && crt::WHEREX() == column + 9;
  crt::WRITE(right ? "ok" : "wrong");
  crt::WRITELN();
  return right ? 0 : 1;
}
