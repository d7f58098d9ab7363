#include <string_view>

#include "quinvel/crt.hpp"
#include "quinvel/quinvel.hpp"

namespace crt = quinvel::crt;

using namespace quinvel::literals;

int main() {
  bool right = quinvel::STR2INT("$1F") == 31 && quinvel::ISNUM(std::string_view("\t-7")) &&
               "être"_latin1.size() == 4;
  crt::WRITE(right ? "consumer ok" : "consumer wrong");
  crt::WRITELN();
  return right ? 0 : 1;
}
